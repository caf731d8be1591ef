// The page's engine script on its own: construction, random sequence, build, head tuning,
// gestures and rendering facts that both engines must share.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const E = require("../../ui/page/engine.js");

const { BrindolinEngine } = E;

// Reference xorshift in BigInt: an arithmetic independent of JS's 32-bit operators.
function refXorshift(x) {
  const M = 0xffffffffn;
  x = BigInt(x);
  x ^= (x << 13n) & M;
  x ^= x >> 17n;
  x ^= (x << 5n) & M;
  return Number(x & M);
}

function stepSeed(seed, n) {
  for (let i = 0; i < n; i++) seed = refXorshift(seed);
  return seed;
}

// Counts the draws an action takes.
function drawsOf(engine, action) {
  const before = engine.seed;
  action(engine);
  let n = 0, x = before;
  while (x !== engine.seed) { x = refXorshift(x); n++; if (n > 1e6) throw new Error("lost"); }
  return n;
}

test("rand follows 32-bit xorshift 13/17/5 from the seed and scales by 2^32", () => {
  const e = new BrindolinEngine(48000);
  e.seed = 0x2545f491;
  let x = 0x2545f491;
  for (let i = 0; i < 2000; i++) {
    x = refXorshift(x);
    const r = e.rand();
    assert.equal(e.seed, x, `seed after draw ${i + 1}`);
    assert.equal(r, x / 4294967296);
    assert.ok(r >= 0 && r < 1);
  }
});

test("a new engine has its rate-derived timing, version 1 and the default build's 256 draws", () => {
  const cases = [[48000, 8], [44100, 7], [88200, 15], [96000, 16], [192000, 32], [8000, 1]];
  for (const [sr, sps] of cases) {
    const e = new BrindolinEngine(sr);
    assert.equal(e.sps, sps, `sps at ${sr}`);
    assert.equal(e.dt, sps / sr);
    assert.equal(e.version, 1);
    assert.equal(e.clock, 0);
    assert.equal(e.time, 0);
    assert.equal(e.seed, stepSeed(0x2545f491, 256), `16 discs x 16 draws at ${sr}`);
    assert.equal(e.warm, Math.floor(0.25 * sr + 0.5));
  }
});

test("the default build lays out eight slots of two discs as the page expects", () => {
  const e = new BrindolinEngine(48000);
  assert.equal(e.nSlots, 8);
  assert.equal(e.per, 2);
  assert.equal(e.N, 16);
  for (let j = 0; j < 8; j++) {
    assert.equal(e.slotAng[j], -Math.PI / 2 + (j + 1) * 2 * Math.PI / 9);
  }
  assert.equal(e.R, 10 * 0.0254 / 2);
  assert.equal(e.depth, 0.035 + 0.0025 * 10);
  assert.equal(e.dmass, 0.004);
  assert.equal(e.dLife, Math.floor(1.5 * 0.35 * 48000 + 0.5));
  for (let i = 0; i < 16; i++) {
    assert.ok(Math.abs(e.dz[i] - (i % 2 === 0 ? -0.0015 : 0.0015)) < 1e-15, `dz of disc ${i}`);
    assert.equal(e.doy[i], -0.0008);
    assert.equal(e.dox[i], 0);
    assert.ok(Math.abs(e.dc[i]) >= 0.5 && Math.abs(e.dc[i]) <= 1);
  }
  // Disc 0's first four draws: coupling size, sign, direction, detune.
  const r = [];
  let x = 0x2545f491;
  for (let i = 0; i < 5; i++) { x = refXorshift(x); r.push(x / 4294967296); }
  assert.equal(Math.abs(e.dc[0]), 0.5 + 0.5 * r[0]);
  assert.equal(e.dc[0] < 0, r[1] < 0.5);
  assert.equal(e.dux[0], Math.cos(2 * Math.PI * r[2]));
  const detune = 0.86 + 0.28 * r[3];
  const f = 3400 * Math.pow(1, 1.6) * 1 * detune * (0.9 + 0.2 * r[4]);
  const w = 2 * Math.PI * f / 48000;
  const rr = Math.exp(-6.91 / (0.35 * 48000));
  assert.equal(e.ma1[0], 2 * rr * Math.cos(w));
});

test("configure takes exactly sixteen draws per disc for every layout", () => {
  for (const [slots, rows, N] of [[1, 1, 2], [8, 1, 16], [16, 2, 64], [5, 2, 20], [40, 7, 64]]) {
    const e = new BrindolinEngine(48000);
    const n = drawsOf(e, (en) => en.configure({ slots, rows }));
    assert.equal(e.N, N);
    assert.equal(n, 16 * N, `draws for ${slots} slots, ${rows} rows`);
  }
});

test("slot and row counts are truncated and bounded", () => {
  // Infinite counts go to the clamps; a count that is no number at all plays as the default.
  const slotCases = [[0, 1], [-3, 1], [0.7, 1], [17, 16], [40, 16], [8.9, 8], [Infinity, 16],
                     [-Infinity, 1], [NaN, 8]];
  for (const [slots, n] of slotCases) {
    for (const shape of ["round", "halfmoon"]) {
      const e = new BrindolinEngine(48000);
      e.configure({ slots, shape });
      assert.equal(e.nSlots, n, `slots ${slots} (${shape})`);
      if (n === 1) assert.equal(e.slotAng[0], Math.PI / 2);
    }
  }
  for (const [rows, per] of [[0, 2], [1.9, 2], [2, 4], [3, 4], [7, 4], [Infinity, 4],
                             [-Infinity, 2], [NaN, 2]]) {
    const e = new BrindolinEngine(48000);
    e.configure({ rows });
    assert.equal(e.per, per, `rows ${rows}`);
  }
});

test("a half moon has no head and spreads its slots over 2.6 rad round the top", () => {
  const e = new BrindolinEngine(48000);
  e.configure({ shape: "halfmoon", headed: true, slots: 10 });
  assert.equal(e.headed, false);
  assert.ok(Math.abs(e.slotAng[0] - (Math.PI / 2 - 1.3)) < 1e-15);
  assert.ok(Math.abs(e.slotAng[9] - (Math.PI / 2 + 1.3)) < 1e-15);
  const cap = new BrindolinEngine(48000);
  cap.configure({ shape: "Halfmoon", headed: true });
  assert.equal(cap.headed, true, "only the exact text counts as half moon");
});

test("unknown material keys fall back to each table's first row", () => {
  const cases = [
    [{ jingle: "Brass" }, "jm", E.JINGLES.brass], [{ jingle: "" }, "jm", E.JINGLES.brass],
    [{ jingle: "toString" }, "jm", E.JINGLES.brass], [{ head: "metal" }, "hd", E.HEADS.goat],
    [{ head: 3 }, "hd", E.HEADS.goat], [{ jingle: "glass" }, "jm", E.JINGLES.glass]
  ];
  for (const [cfg, field, row] of cases) {
    const e = new BrindolinEngine(48000);
    e.configure(cfg);
    assert.equal(e[field], row, JSON.stringify(cfg));
  }
  // A frame key that names a jingle metal gives wood's modes.
  const a = new BrindolinEngine(48000), b = new BrindolinEngine(48000);
  a.configure({ frame: "steel" });
  b.configure({ frame: "wood" });
  assert.deepEqual(Array.from(a.fa1), Array.from(b.fa1));
});

test("configure completes a partial build from DEFAULT_CFG and counts an empty concave as 0", () => {
  for (const concave of [null, false, "", NaN, undefined]) {
    const e = new BrindolinEngine(48000);
    e.configure({ slots: 4, concave });
    assert.equal(e.cfg.concave, 0, `concave ${String(concave)}`);
    assert.equal(e.cfg.diameter, 10);
    assert.equal(e.cfg.jingle, "brass");
    assert.equal(e.cfg.slots, 4);
    assert.equal(e.dLife, Math.floor(1.5 * 0.35 * 48000 + 0.5));
  }
  const e = new BrindolinEngine(48000);
  e.configure();
  assert.deepEqual(e.cfg, E.DEFAULT_CFG);
  assert.notEqual(e.cfg, E.DEFAULT_CFG, "the engine keeps its own copy");
});

test("a diameter or jingle size that is not a positive number is used as the default", () => {
  const ref = new BrindolinEngine(48000);
  ref.configure({});
  for (const bad of [0, -3, NaN, Infinity, "x"]) {
    const e = new BrindolinEngine(48000);
    e.configure({ diameter: bad, jsize: bad });
    assert.equal(Object.is(e.cfg.diameter, bad), true, "the stored build keeps the value");
    assert.equal(e.R, ref.R);
    assert.deepEqual(Array.from(e.ha1), Array.from(ref.ha1), `head for diameter ${bad}`);
    assert.deepEqual(Array.from(e.fa1), Array.from(ref.fa1), `frame for diameter ${bad}`);
    assert.equal(e.dmass, ref.dmass);
    assert.equal(e.hLife, ref.hLife);
  }
});

test("the same build applied twice gives the same layout and different discs", () => {
  const e = new BrindolinEngine(48000);
  e.configure({});
  const first = Array.from(e.ma1), dc = Array.from(e.dc);
  e.configure({});
  assert.equal(e.version, 3);
  assert.notDeepEqual(Array.from(e.ma1), first);
  assert.notDeepEqual(Array.from(e.dc), dc);
});

test("a 16-inch goat head without damping keeps the recorded modes", () => {
  const e = new BrindolinEngine(48000);
  e.setParam("headDamp", 0);
  e.configure({ diameter: 16 });
  const c = E.FRAME_DRUM.centre;
  for (const m of [0, 7, 31]) {
    const r = Math.exp(-6.91 / (c.T[m] * 48000));
    const w = 2 * Math.PI * c.f[m] / 48000;
    assert.ok(Math.abs(e.ha1[m] - 2 * r * Math.cos(w)) < 1e-15, `centre mode ${m}`);
    assert.equal(e.hb[m], Math.sin(w));
  }
  assert.equal(e.hLife, 3 * 48000);
  assert.equal(e.hA[0], 0.1136 * Math.exp(6.91 * 0.05 / 0.994));
  for (const q of [1, 10, 27, 32 + 27, 32 + 30, 32 + 31]) {
    const set = q < 32 ? c : E.FRAME_DRUM.edge;
    assert.equal(e.hA[q], 3 * set.a[q % 32], `mode ${q} triples`);
  }
});

test("the head's ring length is capped at four seconds and high modes fall silent at 0.45 sr", () => {
  const e = new BrindolinEngine(48000);
  e.setParam("headDamp", 0);
  e.configure({ diameter: 14, head: "synthetic" });
  assert.equal(e.hLife, 4 * 48000);
  const low = new BrindolinEngine(8000);
  assert.equal(low.hb[63], 0, "edge mode 31 above 3600 Hz");
  assert.equal(low.ha1[63], 0);
  assert.ok(low.hb[0] > 0);
  const high = new BrindolinEngine(44100);
  high.setParam("tension", 12);
  high.setParam("bend", 2);
  high.configure({ diameter: 6, head: "fish" });
  for (let q = 0; q < 64; q++) assert.ok(high.hb[q] > 0, `mode ${q} sounds at 44.1 kHz`);
});

test("setParam refuses a value that is no finite number, like the native engine", () => {
  for (const name of ["tension", "bend", "headDamp", "master", "strokeForce"]) {
    for (const bad of [NaN, Infinity, -Infinity, "3", null, undefined]) {
      const e = new BrindolinEngine(48000), ref = new BrindolinEngine(48000);
      e.setParam(name, bad);
      assert.deepEqual(Array.from(e.params), Array.from(ref.params), `${name} = ${bad} changes nothing`);
      assert.deepEqual(Array.from(e.ha1), Array.from(ref.ha1), `${name} = ${bad}`);
      assert.equal(e.hLife, ref.hLife);
    }
  }
});

test("setParam stores values unclamped and ignores unknown names", () => {
  const e = new BrindolinEngine(48000);
  const before = Array.from(e.params);
  for (const name of ["Tension", "room", "", "constructor", "__proto__"]) e.setParam(name, 3);
  assert.deepEqual(Array.from(e.params), before);
  e.setParam("strokeForce", -5);
  assert.equal(e.params[0], -5);
  e.setParam("choke", 0.5);
  e.release("choke");
  assert.equal(e.params[E.PARAM_FIELDS.choke], 0);
  const bend = Array.from(e.ha1);
  e.setParam("bend", 2);
  assert.notDeepEqual(Array.from(e.ha1), bend);
  e.setParam("bend", 0);
  assert.deepEqual(Array.from(e.ha1), bend, "bend and back restores the coefficients");
});

test("each gesture takes its own number of draws", () => {
  const cases = [
    ["alt", true, 4], ["push", true, 4], ["pull", true, 4], ["flickL", true, 4],
    ["flickR", true, 4], ["knock", true, 4], ["flick", true, 5], ["palm", true, 37],
    ["slap", true, 37], ["edge", true, 37], ["palm", false, 4], ["edge", false, 4],
    ["roll", true, 0], ["choke", true, 0], ["Palm", true, 0], ["", true, 0]
  ];
  for (const [kind, headed, n] of cases) {
    const e = new BrindolinEngine(48000);
    e.configure({ headed });
    assert.equal(drawsOf(e, (en) => en.trigger(kind, 0.7, 1)), n, `${kind} headed=${headed}`);
  }
});

test("velocity and sharpness are bounded as the gesture table says", () => {
  const a2 = (vel, sharp) => {
    const e = new BrindolinEngine(48000);
    e.trigger("push", vel, sharp);
    return [e.gestures[0].A2, e.gestures[0].T2];
  };
  assert.deepEqual(a2(NaN, 1), a2(1, 1));
  assert.deepEqual(a2(1.5, 1), a2(1, 1));
  assert.deepEqual(a2(-0.2, 1), a2(0, 1));
  assert.equal(a2(0, 1)[0], 120 * 0.12);
  assert.deepEqual(a2(0.5, 0), a2(0.5, 1));
  assert.deepEqual(a2(0.5, NaN), a2(0.5, 1));
  assert.deepEqual(a2(0.5, Infinity), a2(0.5, 1));
  assert.deepEqual(a2(0.5, -Infinity), a2(0.5, 1));
  assert.equal(a2(0.5, 0.05)[1], 0.003);
});

test("the gesture list never holds more than 41 strokes", () => {
  const e = new BrindolinEngine(48000);
  for (let i = 0; i < 45; i++) e.trigger("flick", 1, 1);
  assert.equal(e.gestures.length, 41);
});

test("alt swings alternate and push or pull set the direction", () => {
  const e = new BrindolinEngine(48000);
  e.trigger("alt", 1, 1);
  assert.equal(e.altDir, -1);
  e.trigger("alt", 1, 1);
  assert.equal(e.altDir, 1);
  e.trigger("pull", 1, 1);
  e.trigger("alt", 1, 1);
  assert.equal(e.altDir, 1);
});

test("a palm on a headless drum knocks the frame harder and leaves the head alone", () => {
  const e = new BrindolinEngine(48000);
  e.configure({ headed: false });
  e.trigger("palm", 0.5, 1);
  assert.equal(e.hAct, 0);
  assert.equal(e.nbOn, 0);
  assert.equal(e.fRing[1], 0.5 * 0.9);
});

// Renders seconds of a small performance; returns the left channel.
function perform(e, seconds) {
  const L = new Float32Array(Math.round(seconds * e.sr));
  e.process(L, null, L.length);
  return L;
}

test("the output stays silent through the warm-up and bounded after it", () => {
  const e = new BrindolinEngine(48000);
  e.setParam("master", 50);
  e.setParam("shakeAmt", 80);
  for (const k of ["palm", "flick", "edge", "alt", "knock"]) e.trigger(k, 1, 1);
  const L = new Float32Array(48000), R = new Float32Array(48000);
  e.process(L, R, 48000);
  for (let i = 0; i < 11992; i++) assert.equal(L[i], 0, `sample ${i} during warm-up`);
  const bound = 0.89 / (1 + 0.12 * 0.89);
  let peak = 0;
  for (let i = 0; i < 48000; i++) {
    assert.ok(Number.isFinite(L[i]) && Number.isFinite(R[i]));
    peak = Math.max(peak, Math.abs(L[i]), Math.abs(R[i]));
  }
  assert.ok(peak > 0.5, "loud enough to reach the limiter");
  assert.ok(peak <= Math.fround(bound), `peak ${peak} within ${bound}`);
});

test("a missing channel is computed and not written, and n = 0 renders nothing", () => {
  const a = new BrindolinEngine(48000), b = new BrindolinEngine(48000);
  for (const e of [a, b]) { e.process(null, null, 13000); e.trigger("edge", 1, 1); }
  const aL = new Float32Array(4000), aR = new Float32Array(4000), bR = new Float32Array(4000);
  a.process(aL, aR, 4000);
  b.process(null, bR, 4000);
  assert.deepEqual(bR, aR);
  assert.equal(a.seed, b.seed);
  const clock = a.clock;
  a.process(aL, aR, 0);
  a.process(aL, aR, -4);
  assert.equal(a.clock, clock);
});

test("the same calls give the same samples", () => {
  const run = () => {
    const e = new BrindolinEngine(44100);
    e.setParam("shakeAmt", 20);
    e.process(null, null, 12000);
    e.trigger("roll", 0.8, 1);
    return perform(e, 1);
  };
  assert.deepEqual(run(), run());
});

test("play, clearance and cupping that are no finite number play as the default build's", () => {
  const ref = new BrindolinEngine(48000);
  for (const bad of [NaN, Infinity, -Infinity]) {
    const e = new BrindolinEngine(48000);
    e.configure({ play: bad, clearance: bad, concave: bad });
    assert.equal(e.play, ref.play, `play ${bad}`);
    assert.equal(e.clear, ref.clear, `clearance ${bad}`);
    assert.equal(e.dLife, ref.dLife, `concave ${bad}`);
  }
});

test("an infinite sharpness swings as a normal one and the pose stays finite", () => {
  for (const sharp of [Infinity, -Infinity]) {
    const e = new BrindolinEngine(48000), ref = new BrindolinEngine(48000);
    for (const k of ["alt", "push", "pull", "flick", "flickL"]) {
      e.trigger(k, 1, sharp);
      ref.trigger(k, 1, 1);
    }
    perform(e, 0.5);
    perform(ref, 0.5);
    for (const f of ["px", "py", "pz", "ax", "ay", "az", "vz", "awx"]) {
      assert.ok(Number.isFinite(e[f]), `${f} after sharpness ${sharp}`);
      assert.equal(e[f], ref[f], `${f}: sharpness ${sharp} plays as 1`);
    }
    for (const a of [e.dz, e.dox, e.doy, e.den]) for (const v of a) assert.ok(Number.isFinite(v));
  }
});

test("a zero stroke force keeps the frame motion and the output finite", () => {
  const e = new BrindolinEngine(48000);
  e.setParam("strokeForce", 0);
  e.process(null, null, 12100);
  for (const k of ["alt", "flick", "push"]) e.trigger(k, 1, 1);
  const L = perform(e, 0.3);
  for (const v of L) assert.ok(Number.isFinite(v));
  assert.ok(Number.isFinite(e.awx) && Number.isFinite(e.ax) && Number.isFinite(e.vz));
});

test("a held roll at rate 0 reverses once and then waits forever", () => {
  const e = new BrindolinEngine(48000);
  e.setParam("rollRate", 0);
  e.trigger("roll", 1, 1);
  const n = drawsOf(e, (en) => en.process(null, null, 1));
  assert.equal(n, 3, "one reversal: amplitude, wobble, next time");
  assert.equal(e.rollNext, Infinity);
  assert.equal(drawsOf(e, (en) => en.process(null, null, 800)), 0);
});

test("a drag starts its smoothed point at the frame and later drags only move the target", () => {
  const e = new BrindolinEngine(48000);
  e.trigger("flick", 1, 1);
  e.process(null, null, 2000);
  e.setDrag(true, 0.01, 0.02);
  assert.equal(e.dragSX, e.px);
  assert.equal(e.dragSY, e.py);
  e.process(null, null, 800);
  const sx = e.dragSX;
  e.setDrag(true, -0.01, 0);
  assert.equal(e.dragSX, sx);
  assert.equal(e.dragX, -0.01);
  e.setDrag(false, 0, 0);
  assert.equal(e.dragActive, false);
});
