#!/usr/bin/env node
// Times the page's engine script against the native engine on the heaviest build (16 double
// slots = 64 discs, shaken hard with the sizzle on and the head kept ringing).
//
//   node bench/jsVsNative.js [path/to/brindolin-render] [seconds]
// Both renderers run the same script at two lengths; the difference of their wall times is
// the cost of the extra audio alone (start-up cancels; the renderers' own per-sample work,
// counting the draws and writing the file, stays in). The engines alone are timed too: the
// native renderer's --time, and the script's render in this process less its draw count.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");

const ROOT = path.join(__dirname, "..");
const NATIVE = process.argv[2] || process.env.BRINDOLIN_RENDER ||
               path.join(ROOT, "build", "brindolin-render");
const SECONDS = Number(process.argv[3] || 8);
const JS_TOOL = path.join(ROOT, "tools", "render.js");

function script(seconds) {
  const events = [];
  for (let t = 0.3; t < seconds; t += 0.4) {
    events.push({ at: t, type: "trigger", kind: "palm", vel: 0.9 });
    events.push({ at: t + 0.2, type: "trigger", kind: "edge", vel: 0.8 });
    events.push({ at: t + 0.1, type: "trigger", kind: "flick", vel: 1 });
  }
  return { sampleRate: 48000, seconds, block: 128,
           cfg: { slots: 16, rows: 2, jingle: "steel" },
           params: { shakeAmt: 80, shakeRate: 7, sizzle: 1, headDamp: 0 },
           events: events.filter((e) => e.at < seconds) };
}

function wallSeconds(cmd, args) {
  const t0 = process.hrtime.bigint();
  const out = execFileSync(cmd, args, { encoding: "utf8" });
  return { secs: Number(process.hrtime.bigint() - t0) / 1e9, stats: JSON.parse(out.trim()) };
}

// run(scriptPath, scriptObject, outPath) gives { secs, engineSecs, stats }.
function costPerAudioSecond(run, dir) {
  const short = SECONDS / 4, long = SECONDS;
  const times = {};
  for (const len of [short, long]) {
    const s = path.join(dir, `s${len}.json`);
    const obj = script(len);
    fs.writeFileSync(s, JSON.stringify(obj));
    let best = Infinity, bestEngine = Infinity, stats;
    for (let rep = 0; rep < 3; rep++) {
      const r = run(s, obj, path.join(dir, "o.wav"));
      best = Math.min(best, r.secs);
      bestEngine = Math.min(bestEngine, r.engineSecs);
      stats = r.stats;
    }
    times[len] = { best, bestEngine, stats };
  }
  return { perSecond: (times[long].best - times[short].best) / (long - short),
           enginePerSecond: (times[long].bestEngine - times[short].bestEngine) / (long - short),
           stats: times[long].stats };
}

function seconds(t0) { return Number(process.hrtime.bigint() - t0) / 1e9; }

function nativeRun(s, obj, out) {
  const r = wallSeconds(NATIVE, [s, out, "--time"]);
  const { engineSeconds, ...stats } = r.stats;
  return { secs: r.secs, engineSecs: engineSeconds, stats };
}

function jsRun(s, obj, out) {
  const wall = wallSeconds(process.execPath, [JS_TOOL, s, out]);
  const { render, drawsTo } = require(JS_TOOL);
  const t0 = process.hrtime.bigint();
  const r = render(obj);
  const rendered = seconds(t0);
  const t1 = process.hrtime.bigint();
  drawsTo(r.engine.seed);
  return { secs: wall.secs, engineSecs: rendered - seconds(t1), stats: wall.stats };
}

function main() {
  if (!fs.existsSync(NATIVE)) {
    console.error(`no native renderer at ${NATIVE}; pass its path or set BRINDOLIN_RENDER`);
    return 2;
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "brindolin-bench-"));
  try {
    const nat = costPerAudioSecond(nativeRun, dir);
    const js = costPerAudioSecond(jsRun, dir);
    const same = JSON.stringify(nat.stats) === JSON.stringify(js.stats);
    const ms = (x) => `${(x * 1000).toFixed(1)} ms per audio second (${(1 / x).toFixed(1)}x real time)`;
    console.log(`build: 16 double slots (64 discs), shakeAmt 80, sizzle 1, head ringing; ` +
                `${SECONDS} s at 48 kHz`);
    console.log(`renderers, wall time:  native ${ms(nat.perSecond)}; js ${ms(js.perSecond)}`);
    console.log(`native speed / js speed, renderers: ${(js.perSecond / nat.perSecond).toFixed(2)}`);
    console.log(`engines alone:         native ${ms(nat.enginePerSecond)}; js ${ms(js.enginePerSecond)}`);
    console.log(`native speed / js speed, engines: ${(js.enginePerSecond / nat.enginePerSecond).toFixed(2)}`);
    console.log(`same draws and seed at the end: ${same ? "yes" : "no"} ` +
                `(${JSON.stringify(nat.stats)})`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return 0;
}

if (require.main === module) process.exitCode = main();
