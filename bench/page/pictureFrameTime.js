#!/usr/bin/env node
// Frame time of the drum picture in headless Chromium, measured with the page's performance
// clock, for the default build and the largest (14 inches, 16 double-row slots of 65 mm
// jingles), upright and flat, while the page's engine script plays hard (a fast shake with the
// sizzle up and the head undamped, palm, edge and flick strokes every 0.4 s).
//
//   node bench/page/pictureFrameTime.js [pictures per case]      (default 600)
// BRINDOLIN_PAGE picks the built page (build/page/index.html by default).
//
// Each picture is one call of the page's own draw(), fed a frame made as the worklet makes it
// (eight blocks of 128 samples at 48 kHz, then the frame message). The engine's rendering is
// not timed. "script" is draw() alone, which records the canvas commands; "with raster" also
// reads one pixel back, which makes the browser rasterise what draw() recorded.
"use strict";

const { launchBrowser, startServer } = require("../../tests/browser/support");

const PICTURES = Number(process.argv[2] || 600);
const WARM_UP = 60;

const BUILDS = [
  ["default", {}],
  ["largest", { diameter: 14, slots: 16, rows: 2, jsize: 65 }]
];
const SCREENS = [
  ["1400x900 @1", { width: 1400, height: 900 }, 1],
  ["1920x1200 @2", { width: 1920, height: 1200 }, 2]
];

// Runs in the page: the picture's own loop is held (draw() asks for no further frames) and
// the benchmark calls draw() itself.
function runInPage({ cfg, hold, pictures, warmUp }) {
  window.requestAnimationFrame = function () { return 0; };
  state.cfg = Object.assign({}, DEFAULT_CFG, cfg);
  state.params.hold = hold;
  viewAng = null;
  yawV = null;
  const e = new BrindolinEngine(48000);
  e.configure(state.cfg);
  const hard = { shakeAmt: 80, shakeRate: 7, sizzle: 1, headDamp: 0 };
  for (const k of Object.keys(hard)) e.setParam(k, hard[k]);
  state.layout = brLayoutMessage(e);
  const L = new Float32Array(128), R = new Float32Array(128);
  const blocksPerStroke = Math.round(0.4 * 48000 / 128);
  let block = 0;
  const script = [], raster = [];
  for (let p = 0; p < warmUp + pictures; p++) {
    for (let b = 0; b < 8; b++, block++) {
      const phase = block % blocksPerStroke;
      if (phase === 0) e.trigger("palm", 0.9, 1);
      if (phase === Math.round(blocksPerStroke / 4)) e.trigger("flick", 1, 1);
      if (phase === Math.round(blocksPerStroke / 2)) e.trigger("edge", 0.8, 1);
      e.process(L, R, 128);
    }
    state.frame = brFrameMessage(e);
    const t0 = performance.now();
    draw();
    const t1 = performance.now();
    pictureG.getImageData(0, 0, 1, 1);
    const t2 = performance.now();
    if (p >= warmUp) {
      script.push(t1 - t0);
      raster.push(t2 - t0);
    }
  }
  return { script, raster, backing: [pictureCanvas.width, pictureCanvas.height], hits: e.hits };
}

function stats(values) {
  const v = values.slice().sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];
  const mean = v.reduce((s, x) => s + x, 0) / v.length;
  return { min: v[0], median: at(0.5), mean, p95: at(0.95), max: v[v.length - 1] };
}

const ms = (x) => x.toFixed(2).padStart(6);
const row = (s) => [s.min, s.median, s.mean, s.p95, s.max].map(ms).join(" ");
// The machine may be shared: its load is printed beside the figures.
const load = () => require("os").loadavg().map((x) => x.toFixed(1)).join(" ");

(async () => {
  const server = await startServer();
  const browser = await launchBrowser();
  console.log(`drum picture frame time, ${PICTURES} pictures per case after ${WARM_UP} to warm up (ms);` +
              ` load average ${load()} on ${require("os").cpus().length} cores`);
  console.log("build    view     screen        backing      script:  min median   mean    p95    max" +
              " | with raster:  min median   mean    p95    max");
  try {
    for (const [screenName, viewport, ratio] of SCREENS) {
      for (const [buildName, cfg] of BUILDS) {
        for (const [viewName, hold] of [["upright", 0], ["flat", 90]]) {
          const context = await browser.newContext({ viewport, deviceScaleFactor: ratio });
          const page = await context.newPage();
          await page.goto(server.url);
          await page.evaluate(() => { document.getElementById("start").hidden = true; });
          const r = await page.evaluate(runInPage, { cfg, hold, pictures: PICTURES, warmUp: WARM_UP });
          await context.close();
          const s = stats(r.script), w = stats(r.raster);
          console.log(`${buildName.padEnd(8)} ${viewName.padEnd(8)} ${screenName.padEnd(13)} ` +
                      `${(r.backing[0] + "x" + r.backing[1]).padEnd(12)} ` +
                      `        ${row(s)} |              ${row(w)}   (${r.hits} collisions)`);
        }
      }
    }
    console.log(`load average ${load()}`);
  } finally {
    await browser.close();
    await server.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
