// The page's engine script against the native engine: the same scripted performances must
// give the same samples, the same random draws and the same loudness calibration.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { render, interleave } = require("../../tools/render.js");
const { calibrateConfig } = require("../../ui/page/engine.js");
const native = require("./nativeRenderer.js");
const { oracleSkipReason, withLibmMath } = require("./libmOracle.js");

const skip = native.skipReason() || false;
const skipExact = skip || oracleSkipReason() || false;

// One performance: flicks, strokes on the head and the frame, a shake, a held roll and its
// release, a choke and its release, a drag, and a new build two seconds in.
function performance(cfg, sampleRate, change) {
  return {
    sampleRate, seconds: 3, block: 128, cfg, params: { sizzle: 0.8, couple: 0.7 },
    events: [
      { at: 0.3, type: "trigger", kind: "flick", vel: 0.9 },
      { at: 0.42, type: "trigger", kind: "flickL", vel: 0.7, sharp: 0.7 },
      { at: 0.55, type: "trigger", kind: "palm", vel: 0.8 },
      { at: 0.7, type: "trigger", kind: "edge", vel: 0.9 },
      { at: 0.8, type: "param", name: "shakeAmt", value: 35 },
      { at: 0.8, type: "param", name: "shakeRate", value: 7 },
      { at: 1.1, type: "param", name: "shakeAmt", value: 0 },
      { at: 1.15, type: "trigger", kind: "roll", vel: 0.7 },
      { at: 1.45, type: "release", kind: "roll" },
      { at: 1.5, type: "trigger", kind: "choke" },
      { at: 1.55, type: "trigger", kind: "alt", vel: 1 },
      { at: 1.65, type: "release", kind: "choke" },
      { at: 1.7, type: "drag", active: true, x: 0.012, y: -0.006 },
      { at: 1.8, type: "drag", active: true, x: -0.01, y: 0.004 },
      { at: 1.9, type: "drag", active: false, x: 0, y: 0 },
      { at: 1.95, type: "trigger", kind: "flickR", vel: 0.6 },
      { at: 2.0, type: "config", cfg: change },
      { at: 2.3, type: "trigger", kind: "slap", vel: 1 },
      { at: 2.4, type: "param", name: "shakeAmt", value: 50 },
      { at: 2.45, type: "trigger", kind: "knock", vel: 0.8 },
      { at: 2.6, type: "param", name: "bend", value: 1.5 },
      { at: 2.7, type: "trigger", kind: "push", vel: 0.9 }
    ]
  };
}

const BUILDS = [
  ["the default build", undefined, 48000, { slots: 6 }],
  ["a double-row half moon", { shape: "halfmoon", rows: 2, slots: 9, jingle: "steel" }, 48000,
    { shape: "halfmoon", rows: 2, slots: 12, jingle: "bronze" }],
  ["a headless 14-inch metal frame with titanium jingles",
    { diameter: 14, headed: false, frame: "metal", jingle: "titanium" }, 48000,
    { diameter: 14, headed: true, head: "synthetic", frame: "metal", jingle: "titanium" }],
  ["a 6-inch fish-skin head at 44.1 kHz", { diameter: 6, head: "fish", slots: 5, jsize: 35 },
    44100, { diameter: 6, head: "fish", slots: 7, concave: 0.6, play: 9 }]
];

// Settings a page rarely sends: pan, air, a tilted hold, a choke set as a parameter, a
// negative roll rate (a reversal every step), a zero stroke force, a loud master that drives
// the limiter, odd sizes, a single-slot rebuild, 32 kHz in blocks of 100.
const UNUSUAL = {
  sampleRate: 32000, seconds: 3, block: 100,
  cfg: { diameter: 12, head: "calf", frame: "plastic", slots: 3, rows: 2, jingle: "glass",
         jsize: 62, play: 11, clearance: 1.9, concave: 1 },
  params: { pan: -0.6, air: 0.9, hold: 60, tension: 3, headDamp: 0.9, strokeMs: 20, couple: 1,
            sizzle: 0.3 },
  events: [
    { at: 0.3, type: "trigger", kind: "slap", vel: 1 },
    { at: 0.35, type: "trigger", kind: "flick", vel: 1.4, sharp: 0.2 },
    { at: 0.5, type: "param", name: "choke", value: 0.5 },
    { at: 0.6, type: "param", name: "rollRate", value: -1 },
    { at: 0.6, type: "trigger", kind: "roll", vel: 1 },
    { at: 0.62, type: "release", kind: "roll" },
    { at: 0.7, type: "param", name: "choke", value: 0 },
    { at: 0.8, type: "param", name: "strokeForce", value: 0 },
    { at: 0.8, type: "trigger", kind: "alt" },
    { at: 0.82, type: "trigger", kind: "flickR" },
    { at: 0.9, type: "param", name: "strokeForce", value: 200 },
    { at: 1.0, type: "param", name: "pan", value: 0.9 },
    { at: 1.0, type: "param", name: "shakeAmt", value: 60 },
    { at: 1.0, type: "param", name: "snap", value: 1 },
    { at: 1.0, type: "param", name: "shakeAxial", value: 0.1 },
    { at: 1.3, type: "param", name: "shakeAmt", value: 0 },
    { at: 1.3, type: "param", name: "bend", value: -2 },
    { at: 1.4, type: "trigger", kind: "edge", vel: 0.3 },
    { at: 1.45, type: "trigger", kind: "knock", vel: 0.2 },
    { at: 1.5, type: "param", name: "master", value: 30 },
    { at: 1.5, type: "trigger", kind: "palm", vel: 1 },
    { at: 1.6, type: "param", name: "hold", value: 90 },
    { at: 1.7, type: "trigger", kind: "pull", vel: 1 },
    { at: 1.9, type: "param", name: "master", value: 1 },
    { at: 2.0, type: "config",
      cfg: { diameter: 8, shape: "round", slots: 1, rows: 1, jingle: "coconut", jsize: 30 } },
    { at: 2.3, type: "trigger", kind: "flickL" },
    { at: 2.4, type: "trigger", kind: "choke" },
    { at: 2.5, type: "trigger", kind: "alt" },
    { at: 2.6, type: "release", kind: "choke" }
  ]
};

// Numbers a saved state or a page message can hold as infinite (JSON's 1e999): every build
// number and the sharpness, then the other infinities in a new build; the counts go to their
// clamps, the other build numbers play as the default build's, the sharpness as 1.
const INFINITE = {
  sampleRate: 48000, seconds: 2.5, block: 128,
  cfg: { diameter: Infinity, slots: Infinity, rows: Infinity, jsize: -Infinity, play: Infinity,
         clearance: -Infinity, concave: Infinity },
  params: { sizzle: 0.9, shakeAmt: 20 },
  events: [
    { at: 0.3, type: "trigger", kind: "alt", vel: 1, sharp: Infinity },
    { at: 0.4, type: "trigger", kind: "flick", vel: 0.8, sharp: -Infinity },
    { at: 0.5, type: "trigger", kind: "push", vel: 0.9, sharp: Infinity },
    { at: 0.6, type: "trigger", kind: "palm", vel: 1, sharp: Infinity },
    { at: 1.0, type: "config",
      cfg: { diameter: -Infinity, slots: -Infinity, rows: -Infinity, jsize: Infinity, play: -Infinity,
             clearance: Infinity, concave: -Infinity } },
    { at: 1.4, type: "trigger", kind: "pull", vel: 1, sharp: Infinity },
    { at: 1.5, type: "trigger", kind: "edge", vel: 0.7, sharp: -Infinity },
    { at: 1.9, type: "trigger", kind: "alt", vel: 0.6, sharp: Infinity }
  ]
};

const SCRIPTS = [
  ...BUILDS.map(([what, cfg, sr, change]) => [what, performance(cfg, sr, change)]),
  ["unusual settings", UNUSUAL],
  ["infinite build numbers and sharpness", INFINITE]
];

// How far two interleaved renderings agree: seconds bit-equal, seconds within 1e-6, largest gap.
function agreement(a, b, sampleRate) {
  let firstBit = -1, firstTol = -1, worst = 0, worstAt = -1;
  for (let i = 0; i < a.length; i++) {
    const d = Math.abs(a[i] - b[i]);
    if (!(d === 0) && firstBit < 0) firstBit = i;
    if (!(d <= 1e-6) && firstTol < 0) firstTol = i;
    if (d > worst || d !== d) { worst = d; worstAt = i; }
  }
  const secs = (i) => (i < 0 ? a.length : i) / 2 / sampleRate;
  return { bitEqual: secs(firstBit), within: secs(firstTol), worst, worstAt: worstAt >> 1,
           firstBit: firstBit >> 1, firstTol: firstTol >> 1 };
}

for (const [what, script] of SCRIPTS) {
  test(`${what}: the native engine renders the same samples and draws`, { skip }, (t) => {
    const sr = script.sampleRate;
    const js = render(script);
    const nat = native.nativeRender(script);
    const mine = interleave(js.L, js.R);
    assert.equal(nat.samples.length, mine.length, "sample count");
    const ag = agreement(mine, nat.samples, sr);
    t.diagnostic(`bit-equal for ${ag.bitEqual.toFixed(4)} s (first differing sample ` +
                 `${ag.firstBit}), within 1e-6 for ${ag.within.toFixed(4)} s, largest gap ` +
                 `${ag.worst} at sample ${ag.worstAt}`);
    assert.ok(ag.within >= 2, `within 1e-6 only until sample ${ag.firstTol} ` +
                               `(${ag.within.toFixed(4)} s)`);
    assert.deepEqual(js.stats, nat.stats, "frames, seed, draws and version at the end");
  });
}

// V8's exp, sin, cos, pow and log2 differ from the C library's in the last bit for a few
// per cent of arguments, which parts the two renderings after a while. With the C library's
// results the only remaining difference could be the order of the arithmetic or of the draws.
for (const [what, script] of SCRIPTS) {
  test(`${what}: with the C library's maths the page engine renders the native samples bit for bit`,
       { skip: skipExact }, () => {
    const sr = script.sampleRate;
    const nat = native.nativeRender(script);
    const js = withLibmMath(() => render(script));
    const mine = interleave(js.L, js.R);
    const ag = agreement(mine, nat.samples, sr);
    assert.ok(ag.worst === 0, `first differing sample ${ag.firstBit} ` +
                 `(${ag.bitEqual.toFixed(4)} s), largest gap ${ag.worst} at ${ag.worstAt}`);
    assert.deepEqual(js.stats, nat.stats);
  });
}

test("calibrateConfig gives the native calibration's gain within 1e-6 relative", { skip }, (t) => {
  const cases = [...BUILDS.map(([, cfg, sr]) => [cfg, sr]),
                 [{ slots: 16, rows: 2 }, 96000], [{}, 22050], [{}, 8000],
                 [{}, 200]]; // below 320 Hz the stroke interval is held at one block
  for (const [cfg, sr] of cases) {
    const mine = calibrateConfig(cfg === undefined ? {} : cfg, sr);
    const theirs = native.nativeCalibrate(cfg === undefined ? {} : cfg, sr);
    t.diagnostic(`${JSON.stringify(cfg || {})} at ${sr} Hz: ${mine} vs ${theirs}`);
    assert.ok(Math.abs(mine - theirs) <= 1e-6 * Math.abs(theirs),
              `${JSON.stringify(cfg || {})} at ${sr} Hz: ${mine} vs native ${theirs}`);
  }
});
