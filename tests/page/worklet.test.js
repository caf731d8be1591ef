// The engine script in its three scopes: an ordinary page script, the audio worklet module
// (with its port messages and its layout and frame posts) and the calibration worker.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { execFileSync } = require("node:child_process");

const ENGINE = path.join(__dirname, "..", "..", "ui", "page", "engine.js");
const TEXT = fs.readFileSync(ENGINE, "utf8");
const E = require(ENGINE);

const LAYOUT_KEYS = ["type", "version", "N", "per", "slotAng", "R", "depth", "headed", "play",
                     "clear"];
const FRAME_KEYS = ["type", "version", "d", "px", "py", "pz", "ax", "ay", "az", "head", "hits",
                    "choke"];

// A fake audio worklet global scope: registerProcessor, the processor base class with a port,
// and the context's sample rate. Returns the scope and a maker of processor instances.
function workletScope(sr) {
  const registered = {};
  class FakePort {
    constructor() { this.posted = []; this.onmessage = null; }
    postMessage(m) { this.posted.push(m); }
    deliver(data) { this.onmessage({ data }); }
  }
  class AudioWorkletProcessor {
    constructor() { this.port = new FakePort(); }
  }
  const scope = {
    sampleRate: sr,
    AudioWorkletProcessor,
    registerProcessor(name, cls) { registered[name] = cls; },
    Float32Array, Float64Array, Int32Array, Math, Object, Number, String, isFinite, parseFloat
  };
  vm.createContext(scope);
  // A module's body is strict; the same text must run so.
  vm.runInContext('"use strict";\n' + TEXT, scope, { filename: "engine.js" });
  return { scope, registered };
}

// Objects made inside the fake scope have that scope's prototypes; compare them as data.
function plain(o) { return JSON.parse(JSON.stringify(o)); }

function makeProcessor(sr) {
  const { registered } = workletScope(sr);
  assert.equal(typeof registered.brindolin, "function", "registers \"brindolin\"");
  const node = new registered.brindolin();
  return node;
}

test("as a page script the text defines the tables and the engine and registers nothing", () => {
  const scope = { Float32Array, Float64Array, Int32Array, Math, Object };
  vm.createContext(scope);
  vm.runInContext(TEXT, scope);
  for (const name of ["JINGLES", "HEADS", "FRAMES", "JRATIOS", "JGAINS", "FRAME_DRUM",
                      "DRUM_INCHES", "PARAM_DEFAULTS", "DEFAULT_CFG", "MIDI_PC"]) {
    assert.ok(scope[name] !== undefined, `${name} is a global`);
  }
  assert.equal(vm.runInContext("typeof BrindolinEngine", scope), "function");
  assert.equal(vm.runInContext("typeof calibrateConfig", scope), "function");
  assert.equal(vm.runInContext("typeof BrindolinProcessor", scope), "undefined");
  assert.deepEqual(Object.keys(scope.JINGLES), ["brass", "steel", "nickel", "bronze", "copper",
    "aluminum", "glass", "porcelain", "coconut", "shell", "titanium", "bone"]);
  assert.deepEqual(Object.keys(scope.HEADS), ["goat", "calf", "fish", "synthetic"]);
  assert.deepEqual(Object.keys(scope.FRAMES), ["wood", "plastic", "metal"]);
  assert.deepEqual(Object.keys(scope.PARAM_DEFAULTS), ["strokeForce", "strokeMs", "shakeAmt",
    "shakeRate", "shakeAxial", "snap", "hold", "tension", "headDamp", "rollRate", "couple",
    "sizzle", "choke", "bend", "headLevel", "jingleLevel", "frameLevel", "air", "master",
    "calib", "pan"]);
  assert.deepEqual(Object.keys(scope.DEFAULT_CFG), ["diameter", "headed", "head", "frame",
    "shape", "slots", "rows", "jingle", "jsize", "play", "clearance", "concave"]);
});

test("as a page script the text adds no global names but its own and BR_ or br ones", () => {
  const scope = { Float32Array, Float64Array, Int32Array, Math, Object };
  const before = new Set(Object.keys(scope));
  vm.createContext(scope);
  vm.runInContext(TEXT, scope);
  const publicNames = new Set(["JINGLES", "HEADS", "FRAMES", "JRATIOS", "JGAINS", "FRAME_DRUM",
    "DRUM_INCHES", "PARAM_DEFAULTS", "DEFAULT_CFG", "MIDI_PC", "PARAM_FIELDS",
    "CALIBRATION_WORKER_LINE", "calibrateConfig", "BrindolinProcessor"]);
  const stray = Object.keys(scope).filter((n) => !before.has(n) && !publicNames.has(n) &&
                                                 !/^(BR_|br[A-Z])/.test(n));
  assert.deepEqual(stray, [], "globals that a page script could collide with");
});

test("the material rows carry the page's display names and colours", () => {
  const names = [
    [E.JINGLES, "nickel", "Nickel silver", "#e3e6e1"], [E.JINGLES, "shell", "Mother of pearl",
      "#e9e4f0"], [E.JINGLES, "coconut", "Coconut shell", "#7a4e2a"],
    [E.HEADS, "goat", "Goatskin", "#e6d3ae"], [E.HEADS, "fish", "Fish skin", "#efe6cf"],
    [E.FRAMES, "wood", "Wood", "#a9733f"], [E.FRAMES, "metal", "Metal", "#9aa3ad"]
  ];
  for (const [table, key, name, color] of names) {
    assert.equal(table[key].name, name);
    assert.equal(table[key].color, color);
  }
  for (const table of [E.JINGLES, E.HEADS, E.FRAMES]) {
    for (const row of Object.values(table)) {
      assert.equal(typeof row.name, "string");
      assert.match(row.color, /^#[0-9a-f]{6}$/);
    }
  }
});

test("the engine text is plain ASCII without module syntax", () => {
  assert.ok(/^[\x00-\x7f]*$/.test(TEXT), "non-ASCII character in engine.js");
  assert.ok(!/^\s*(import|export)\b/m.test(TEXT), "import or export statement");
});

test("the worklet posts a layout with the batch keys in order when it is built", () => {
  const node = makeProcessor(48000);
  assert.equal(node.port.posted.length, 1);
  const m = node.port.posted[0];
  assert.deepEqual(Object.keys(m), LAYOUT_KEYS);
  const ref = new E.BrindolinEngine(48000);
  assert.deepEqual(plain(m), {
    type: "layout", version: 1, N: 16, per: 2, slotAng: ref.slotAng, R: ref.R,
    depth: ref.depth, headed: true, play: 0.006, clear: 0.0008
  });
  assert.ok(Array.isArray(m.slotAng));
});

test("the worklet renders its blocks like an engine at the context's rate", () => {
  const node = makeProcessor(44100);
  const ref = new E.BrindolinEngine(44100);
  const rL = new Float32Array(128), rR = new Float32Array(128);
  node.port.deliver({ type: "params", values: { shakeAmt: 30, sizzle: 0.9 } });
  ref.setParam("shakeAmt", 30);
  ref.setParam("sizzle", 0.9);
  for (let b = 0; b < 120; b++) {
    if (b === 100) {
      node.port.deliver({ type: "trigger", kind: "edge", vel: 0.9, sharp: 1 });
      ref.trigger("edge", 0.9, 1);
    }
    const L = new Float32Array(128), R = new Float32Array(128);
    assert.equal(node.process([], [[L, R]], {}), true, "keeps running");
    ref.process(rL, rR, 128);
    assert.deepEqual(L, rL, `left of block ${b}`);
    assert.deepEqual(R, rR, `right of block ${b}`);
  }
});

test("a frame follows every eighth block, with the batch keys and the pose in single precision", () => {
  const node = makeProcessor(48000);
  node.port.posted.length = 0;
  const ref = new E.BrindolinEngine(48000);
  node.port.deliver({ type: "trigger", kind: "flick", vel: 1, sharp: 1 });
  ref.trigger("flick", 1, 1);
  for (let b = 1; b <= 24; b++) {
    node.process([], [[new Float32Array(128), new Float32Array(128)]], {});
    ref.process(null, null, 128);
    assert.equal(node.port.posted.length, Math.floor(b / 8), `frames after block ${b}`);
  }
  const f = node.port.posted[2];
  assert.deepEqual(Object.keys(f), FRAME_KEYS);
  assert.equal(f.type, "frame");
  assert.equal(f.version, 1);
  assert.ok(f.d instanceof Float32Array);
  assert.equal(f.d.length, 4 * 16);
  for (let i = 0; i < 16; i++) {
    assert.equal(f.d[4 * i], Math.fround(ref.dz[i]));
    assert.equal(f.d[4 * i + 1], Math.fround(ref.dox[i]));
    assert.equal(f.d[4 * i + 2], Math.fround(ref.doy[i]));
    assert.equal(f.d[4 * i + 3], Math.fround(ref.den[i]));
  }
  let head = 0;
  for (let h = 0; h < 64; h++) head += Math.abs(ref.hy1[h]);
  assert.deepEqual([f.px, f.py, f.pz, f.ax, f.ay, f.az, f.head, f.hits, f.choke],
                   [ref.px, ref.py, ref.pz, ref.ax, ref.ay, ref.az, head, ref.hits, 0]);
  assert.notEqual(f.px, 0, "the flick moved the frame");
});

test("without an output channel the worklet still renders 128 samples a block", () => {
  for (const outputs of [[], [[]]]) {
    const node = makeProcessor(48000);
    node.process([], outputs, {});
    node.process([], outputs, {});
    assert.equal(node.engine.clock, 256);
  }
});

// Port messages against the engine calls they stand for.
const MESSAGE_CASES = [
  ["param sets one parameter, calib included", { type: "param", name: "calib", value: 2.5 },
    (e) => e.setParam("calib", 2.5)],
  ["param reads a text value as its number", { type: "param", name: "sizzle", value: "0.25x" },
    (e) => e.setParam("sizzle", 0.25)],
  ["params sets each entry in order", { type: "params", values: { tension: 3, bend: -1, room: 9 } },
    (e) => { e.setParam("tension", 3); e.setParam("bend", -1); }],
  ["trigger fires the gesture", { type: "trigger", kind: "palm", vel: 0.6, sharp: 0.5 },
    (e) => e.trigger("palm", 0.6, 0.5)],
  ["trigger without fields plays alt at 0.8", { type: "trigger" },
    (e) => e.trigger("alt", 0.8, 1)],
  ["trigger with a numeric kind plays alt", { type: "trigger", kind: 5, vel: 1 },
    (e) => e.trigger("alt", 1, 1)],
  ["release ends a roll", { type: "release", kind: "roll" }, (e) => e.release("roll")],
  ["drag moves the hand", { type: "drag", active: true, x: 0.01, y: -0.005 },
    (e) => e.setDrag(true, 0.01, -0.005)],
  ["an unknown type changes nothing", { type: "Config", cfg: { slots: 3 } }, () => {}],
  ["a message that is no object changes nothing", null, () => {}]
];

test("port messages act on the engine as the matching calls do", () => {
  for (const [what, msg, call] of MESSAGE_CASES) {
    const node = makeProcessor(48000);
    const ref = new E.BrindolinEngine(48000);
    node.port.deliver({ type: "trigger", kind: "roll", vel: 0.5, sharp: 1 });
    ref.trigger("roll", 0.5, 1);
    node.port.deliver(msg);
    call(ref);
    const L = new Float32Array(128), R = new Float32Array(128), rL = new Float32Array(128);
    for (let b = 0; b < 110; b++) {
      node.process([], [[L, R]], {});
      ref.process(rL, null, 128);
    }
    assert.deepEqual(Array.from(node.engine.params), Array.from(ref.params), what);
    assert.equal(node.engine.seed, ref.seed, what);
    assert.deepEqual(L, rL, what);
    assert.equal(node.port.posted.length, 1 + Math.floor(110 / 8), `${what}: no extra layout`);
  }
});

test("a config message rebuilds the drum and posts the new layout", () => {
  const node = makeProcessor(48000);
  node.port.deliver({ type: "config", cfg: { slots: 16, rows: 2, shape: "halfmoon" } });
  assert.equal(node.port.posted.length, 2);
  const m = node.port.posted[1];
  assert.deepEqual(Object.keys(m), LAYOUT_KEYS);
  assert.equal(m.version, 2);
  assert.equal(m.N, 64);
  assert.equal(m.per, 4);
  assert.equal(m.slotAng.length, 16);
  assert.equal(m.headed, false);
  for (let b = 0; b < 8; b++) node.process([], [[new Float32Array(128), new Float32Array(128)]]);
  const f = node.port.posted[2];
  assert.equal(f.version, 2);
  assert.equal(f.d.length, 256);
});

test("the text loads as a real ES module in a worklet-like scope", () => {
  // The page loads the worklet from a data address; so does this child.
  const url = "data:text/javascript;base64," + Buffer.from(TEXT).toString("base64");
  const child = `
    const seen = {};
    globalThis.sampleRate = 48000;
    globalThis.AudioWorkletProcessor = class { constructor() { this.port = {
      posted: [], postMessage(m) { this.posted.push(m); } }; } };
    globalThis.registerProcessor = (name, cls) => { seen[name] = cls; };
    await import(${JSON.stringify(url)});
    const node = new seen.brindolin();
    const L = new Float32Array(128), R = new Float32Array(128);
    for (let i = 0; i < 8; i++) node.process([], [[L, R]]);
    console.log(JSON.stringify(node.port.posted.map((m) => m.type)));`;
  const out = execFileSync(process.execPath, ["--input-type=module", "-e", child],
                           { encoding: "utf8" });
  assert.deepEqual(JSON.parse(out.trim()), ["layout", "frame"]);
});

test("the worker line answers each request with its id and calibrateConfig's gain", () => {
  const posted = [];
  const scope = { Float32Array, Float64Array, Int32Array, Math, Object };
  scope.self = scope;
  scope.postMessage = (m) => posted.push(m);
  vm.createContext(scope);
  vm.runInContext(TEXT + "\n" + E.CALIBRATION_WORKER_LINE, scope);
  const cfg = { diameter: 8, jingle: "steel" };
  scope.self.onmessage({ data: { id: 7, cfg, sr: 8000 } });
  assert.deepEqual(plain(posted), [{ id: 7, gain: E.calibrateConfig(cfg, 8000) }]);
  assert.ok(posted[0].gain >= 0.02 && posted[0].gain <= 60);
});
