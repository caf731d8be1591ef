// The script renderer: event timing, block splitting, the draw count and the output files.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");

const R = require("../../tools/render.js");
const { BrindolinEngine } = require("../../ui/page/engine.js");

const TOOL = path.join(__dirname, "..", "..", "tools", "render.js");

test("events land on the nearest sample and ties keep their script order", () => {
  const script = { events: [
    { at: 0.5, type: "param", name: "a" }, { at: 0.1, type: "param", name: "b" },
    { at: 0.5 - 0.4 / 48000, type: "param", name: "c" }, { at: 0.1, type: "param", name: "d" },
    { at: 0.0000104, type: "param", name: "e" }
  ] };
  const list = R.scheduleEvents(script, 48000);
  assert.deepEqual(list.map((x) => x.ev.name), ["e", "b", "d", "a", "c"]);
  assert.deepEqual(list.map((x) => x.k), [0, 4800, 4800, 24000, 24000]);
});

test("rendering stops at every block edge and event, as a hand-written loop does", () => {
  const script = { sampleRate: 44100, seconds: 0.6, block: 100, params: { shakeAmt: 25 },
    cfg: { slots: 5, jingle: "steel" },
    events: [{ at: 0.3, type: "trigger", kind: "palm", vel: 0.9 },
             { at: 0.30001, type: "trigger", kind: "flickR" },
             { at: 0.41, type: "param", name: "sizzle", value: 1 },
             { at: 0.5, type: "drag", active: true, x: 0.02, y: 0 }] };
  const got = R.render(script);

  const e = new BrindolinEngine(44100);
  e.configure({ slots: 5, jingle: "steel" });
  e.setParam("shakeAmt", 25);
  const total = Math.floor(0.6 * 44100 + 0.5);
  const L = new Float32Array(total), Rr = new Float32Array(total);
  // Sample positions of the four events: 13230, 13230 (0.30001 s rounds onto the same
  // sample), 18081 and 22050.
  const at = (s) => Math.floor(s * 44100 + 0.5);
  const acts = [[at(0.3), () => e.trigger("palm", 0.9, 1)],
                [at(0.30001), () => e.trigger("flickR", 1, 1)],
                [at(0.41), () => e.setParam("sizzle", 1)],
                [at(0.5), () => e.setDrag(true, 0.02, 0)]];
  assert.equal(acts[0][0], acts[1][0]);
  let pos = 0, next = 0;
  while (pos < total) {
    while (next < acts.length && acts[next][0] === pos) acts[next++][1]();
    let end = Math.min(total, (Math.floor(pos / 100) + 1) * 100);
    if (next < acts.length) end = Math.min(end, acts[next][0]);
    e.process(L.subarray(pos, end), Rr.subarray(pos, end), end - pos);
    pos = end;
  }
  assert.deepEqual(got.L, L);
  assert.deepEqual(got.R, Rr);
  assert.equal(got.stats.seed, e.seed);
});

test("events past the end are applied after the last sample", () => {
  const r = R.render({ seconds: 0.01, events: [{ at: 5, type: "config", cfg: {} }] });
  assert.equal(r.stats.version, 2);
  assert.equal(r.stats.frames, 480);
});

test("the draw count is the number of rand calls since construction", () => {
  const script = { seconds: 0.5, params: { sizzle: 1, shakeAmt: 40 },
    events: [{ at: 0.26, type: "trigger", kind: "edge" }, { at: 0.3, type: "trigger", kind: "roll" }] };
  const proto = BrindolinEngine.prototype, rand = proto.rand;
  let calls = 0;
  proto.rand = function () { calls++; return rand.call(this); };
  let r;
  try { r = R.render(script); } finally { proto.rand = rand; }
  assert.equal(r.stats.draws, calls);
  assert.ok(calls > 256);
});

test("the command writes raw interleaved float32 or a float WAV and prints the stats line", () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "brindolin-render-"));
  const scriptPath = path.join(dir, "s.json");
  fs.writeFileSync(scriptPath, JSON.stringify({ seconds: 0.3,
    events: [{ at: 0.26, type: "trigger", kind: "knock" }] }));
  const raw = path.join(dir, "o.f32"), wav = path.join(dir, "o.wav"), raw2 = path.join(dir, "p.f32");
  const out = execFileSync(process.execPath, [TOOL, scriptPath, raw], { encoding: "utf8" });
  const stats = JSON.parse(out.trim());
  assert.deepEqual(Object.keys(stats), ["frames", "seed", "draws", "version"]);
  assert.equal(stats.frames, 14400);
  assert.equal(fs.statSync(raw).size, 14400 * 2 * 4);
  execFileSync(process.execPath, [TOOL, scriptPath, wav, "--raw", raw2]);
  const w = fs.readFileSync(wav);
  assert.equal(w.toString("latin1", 0, 4), "RIFF");
  assert.equal(w.readUInt16LE(20), 3, "IEEE float");
  assert.equal(w.readUInt16LE(22), 2, "stereo");
  assert.deepEqual(w.subarray(44), fs.readFileSync(raw));
  assert.deepEqual(fs.readFileSync(raw2), fs.readFileSync(raw));
  const samples = new Float32Array(fs.readFileSync(raw).buffer.slice(0));
  const direct = R.render(JSON.parse(fs.readFileSync(scriptPath, "utf8")));
  assert.deepEqual(samples, R.interleave(direct.L, direct.R));
  fs.rmSync(dir, { recursive: true });
});
