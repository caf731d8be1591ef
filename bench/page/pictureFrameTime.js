#!/usr/bin/env node
// Frame time of the drum picture in headless Chromium, measured with the page's performance
// clock, for the default build and the largest (14 inches, 16 double-row slots of 65 mm
// jingles), upright and flat, while the engine plays hard in the page's real audio worklet (a
// fast shake with the sizzle up and the head undamped; a palm, flick, edge or flick stroke
// every 0.1 s through the pads' own fire()); the largest upright at rest, and still: at rest
// with no frame after the first (its jingles creep along their pins at rest, so every frame
// the engine posts moves them a little); and both builds resting with jitter: the engine's
// frame at rest posted again on every picture with only a few jingles moved along their pins,
// as the engine's frames at rest move them (the default build's jingles 5, 6 and 7 jitter by
// 5e-6 m, the largest build's creep by 5e-7 m a frame: moves the picture shows only once they
// add up to a quarter of a device pixel).
//
//   node bench/page/pictureFrameTime.js [pictures per case] [case filter]   (default 300, all)
// The filter is a regular expression matched against "build view screen", e.g. "jitter".
// BRINDOLIN_PAGE picks the built page (build/page/index.html by default).
//
// The page runs as a user starts it (Start pressed, the worklet posting layouts and frames);
// its own animation loop draws, kept going on every frame even where it would rest, and every
// draw() is timed, whether or not it paints (a picture
// that would come out as the one on the canvas is not painted; how many were is printed).
// "script" is draw() alone, which records the canvas commands (and, for a picture repainted in
// regions, rasterises the scratch canvas the regions are copied from); "with raster" also
// reads one pixel back in the same frame, which makes the browser rasterise what draw()
// recorded (in software here: the tests' chromium runs without a GPU). "px a picture" is the
// device pixels of the canvas cleared for painting, on average.
"use strict";

const os = require("os");
const { launchBrowser, startServer } = require("../../tests/browser/support");

const PICTURES = Number(process.argv[2] || 300);
const FILTER = new RegExp(process.argv[3] || "");

// Each build with the jingles its resting frames move: disc indices, metres a frame, and
// whether they creep (one way, frame after frame) or jitter (there and back).
const BUILDS = [
  ["default", {}, { discs: [5, 6, 7], by: 5e-6, creep: false }],
  ["largest", { diameter: 14, slots: 16, rows: 2, jsize: 65 }, { discs: [20, 21, 22, 23, 25, 26, 27], by: 5e-7, creep: true }]
];
const SCREENS = [
  ["1400x900 @1", { width: 1400, height: 900 }, 1],
  ["1920x1200 @2", { width: 1920, height: 1200 }, 2]
];

// In the page: the build and Hold, sent to the engine as the controls send them; the engine
// played hard (or left at rest, upright); draw() timed for the next `pictures` pictures once
// the build's frames come (still: the engine's later frames not taken; moving: not taken
// either, its first frame posted again before every picture with the moving discs' position
// along the pin moved).
function measureInPage({ cfg, hold, pictures, raster, hard, still, moving }) {
  state.cfg = Object.assign({}, DEFAULT_CFG, cfg);
  reconfigure();
  applyParam("hold", hold);
  let beat = 0, strokes = 0;
  if (hard) {
    const playing = { shakeAmt: 80, shakeRate: 7, sizzle: 1, headDamp: 0 };
    for (const k of Object.keys(playing)) applyParam(k, playing[k]);
    strokes = setInterval(() => {
      fire(["palm", "flick", "edge", "flick"][beat++ % 4], 0.9, 1);
    }, 100);
  }
  const want = Math.trunc(state.cfg.slots) * (state.cfg.rows === 2 ? 4 : 2); // discs of the build
  // A picture that paints begins by clearing the canvas, or the part of it it paints: the
  // device pixels cleared are counted.
  let clears = 0, cleared = 0;
  const clear = pictureG.clearRect;
  pictureG.clearRect = function (x, y, w, h) {
    const m = this.getTransform();
    clears++;
    cleared += Math.abs(w * m.a * h * m.d);
    return clear.apply(this, arguments);
  };
  let rest = null;
  const move = (p) => {
    const d = Array.from(rest.d);
    for (const i of moving.discs) d[4 * i] += moving.by * (moving.creep ? p : p % 2);
    state.frame = Object.assign({}, rest, { d });
  };
  return new Promise((resolve) => {
    const times = [];
    let painted = 0, pixels = 0;
    const original = draw;
    const timed = function () {
      const ready = state.layout && state.frame && state.layout.N === want &&
                    state.frame.version === state.layout.version;
      if (ready && moving) {
        if (!rest) {
          node.port.onmessage = null;
          rest = state.frame;
        }
        move(times.length);
      }
      const before = clears, area = cleared, t0 = performance.now();
      original();
      if (raster) pictureG.getImageData(0, 0, 1, 1);
      const t1 = performance.now();
      // A picture at rest asks for no next frame: every frame is timed all the same.
      requestPicture();
      if (ready) {
        if (still) node.port.onmessage = null;
        times.push(t1 - t0);
        if (clears > before) painted++;
        pixels += cleared - area;
      }
      if (times.length >= pictures) {
        window.draw = original;
        pictureG.clearRect = clear;
        clearInterval(strokes);
        resolve({ times, painted, pixels: pixels / times.length, backing: [pictureCanvas.width, pictureCanvas.height],
                  hits: state.frame.hits });
      }
    };
    window.draw = timed;
  });
}

function stats(values) {
  const v = values.slice().sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];
  return { min: v[0], median: at(0.5), mean: v.reduce((s, x) => s + x, 0) / v.length, p95: at(0.95),
           max: v[v.length - 1] };
}

const ms = (x) => x.toFixed(2).padStart(6);
const row = (s) => [s.min, s.median, s.mean, s.p95, s.max].map(ms).join(" ");
// The machine may be shared: its load is printed beside the figures.
const load = () => os.loadavg().map((x) => x.toFixed(1)).join(" ");

async function openStarted(browser, url, viewport, ratio) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: ratio });
  const page = await context.newPage();
  await page.goto(url);
  await page.click("#startBtn");
  await page.waitForFunction(() => node && state.frame, null, { timeout: 60000 });
  return { context, page };
}

(async () => {
  const server = await startServer();
  const browser = await launchBrowser();
  console.log(`drum picture frame time, ${PICTURES} pictures per case (ms); ` +
              `load average ${load()} on ${os.cpus().length} cores`);
  console.log("build    view     screen        backing      script:  min median   mean    p95    max" +
              " | with raster:  min median   mean    p95    max");
  try {
    for (const [screenName, viewport, ratio] of SCREENS) {
      for (const [buildName, cfg, moving] of BUILDS) {
        const views = [["upright", 0, true], ["flat", 90, true]];
        // At rest, with nothing ringing, the discs share their gradients.
        if (buildName === "largest") views.push(["resting", 0, false], ["still", 0, false, true]);
        views.push(["jitter", 0, false, false, moving]);
        for (const [viewName, hold, hard, still, moves] of views) {
          if (!FILTER.test(`${buildName} ${viewName} ${screenName}`)) continue;
          const figures = [];
          for (const raster of [false, true]) {
            const { context, page } = await openStarted(browser, server.url, viewport, ratio);
            figures.push(await page.evaluate(measureInPage,
                                             { cfg, hold, pictures: PICTURES, raster, hard, still, moving: moves || null }));
            await context.close();
          }
          const [s, w] = figures;
          console.log(`${buildName.padEnd(8)} ${viewName.padEnd(8)} ${screenName.padEnd(13)} ` +
                      `${(s.backing[0] + "x" + s.backing[1]).padEnd(12)}         ${row(stats(s.times))} |` +
                      `              ${row(stats(w.times))}   (${w.painted} painted, ` +
                      `${Math.round(w.pixels)} px a picture, ${w.hits} collisions)`);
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
