#!/usr/bin/env node
// Renders a scripted performance with the page's engine script, in the same script format and
// with the same event timing as the native brindolin-render, for listening and parity tests.
//
//   node tools/render.js SCRIPT.json OUT.wav [--raw OUT.f32]   WAV (32-bit float stereo)
//   node tools/render.js SCRIPT.json OUT.f32                   raw interleaved float32 L,R
//   node tools/render.js --tables                               the engine tables as JSON
//   node tools/render.js --calibrate CFG.json SR                calibrateConfig's gain
// Prints {"frames","seed","draws","version"} as one JSON line after a render.
"use strict";

const fs = require("fs");
const path = require("path");

const ENGINE_PATH = path.join(__dirname, "..", "ui", "page", "engine.js");

function loadEngine() {
  return require(ENGINE_PATH);
}

const SEED0 = 0x2545f491;

function xorshift(x) {
  x = (x ^ (x << 13)) >>> 0;
  x = (x ^ (x >>> 17)) >>> 0;
  return (x ^ (x << 5)) >>> 0;
}

// Number of draws that lead from the constructor's seed to `seed` (how the native tool counts).
function drawsTo(seed) {
  let x = SEED0, n = 0;
  while (x !== seed) { x = xorshift(x); n++; }
  return n;
}

// A script number: a number or a boolean as its value, anything else the default.
function numberOr(v, dflt) {
  if (typeof v === "number") return v;
  if (typeof v === "boolean") return v ? 1 : 0;
  return dflt;
}

function isObject(v) { return v !== null && typeof v === "object" && !Array.isArray(v); }

// The script's events with their sample positions, stably sorted by position.
function scheduleEvents(script, sampleRate) {
  const list = (script.events || []).map((ev, i) => ({
    ev: ev, i: i, k: Math.floor(numberOr(ev.at, 0) * sampleRate + 0.5)
  }));
  list.sort((a, b) => (a.k - b.k) || (a.i - b.i));
  return list;
}

function applyEvent(engine, ev) {
  switch (ev.type) {
    case "trigger": engine.trigger(ev.kind, numberOr(ev.vel, 1), numberOr(ev.sharp, 1)); break;
    case "release": engine.release(ev.kind); break;
    case "drag": engine.setDrag(!!ev.active, numberOr(ev.x, 0), numberOr(ev.y, 0)); break;
    case "param": engine.setParam(ev.name, numberOr(ev.value, 0)); break;
    case "config": engine.configure(ev.cfg); break;
    default: break;
  }
}

// script: the parsed JSON script. Returns { L, R (Float32Array), stats, engine }.
// onBlock(engine, pos), when given, is called before each process call (for tracing).
function render(script, onBlock) {
  const { BrindolinEngine } = loadEngine();
  const sampleRate = numberOr(script.sampleRate, 48000);
  const block = Math.trunc(numberOr(script.block, 128));
  if (!(sampleRate > 0) || !(block > 0)) throw new Error("sampleRate and block must be positive");
  const total = Math.max(0, Math.floor(numberOr(script.seconds, 1) * sampleRate + 0.5));
  const engine = new BrindolinEngine(sampleRate);
  if (isObject(script.cfg)) engine.configure(script.cfg);
  if (isObject(script.params)) {
    for (const name of Object.keys(script.params)) {
      engine.setParam(name, numberOr(script.params[name], 0));
    }
  }
  const ev = scheduleEvents(script, sampleRate);
  const L = new Float32Array(total), R = new Float32Array(total);
  let ei = 0, pos = 0;
  for (;;) {
    while (ei < ev.length && ev[ei].k <= pos) applyEvent(engine, ev[ei++].ev);
    if (pos >= total) break;
    const end = Math.min(total, (Math.floor(pos / block) + 1) * block,
                         ei < ev.length ? ev[ei].k : Infinity);
    if (onBlock) onBlock(engine, pos);
    engine.process(L.subarray(pos, end), R.subarray(pos, end), end - pos);
    pos = end;
  }
  while (ei < ev.length) applyEvent(engine, ev[ei++].ev); // those past the end
  const stats = { frames: total, seed: engine.seed, draws: drawsTo(engine.seed),
                  version: engine.version };
  return { L, R, stats, engine, sampleRate };
}

function interleave(L, R) {
  const out = new Float32Array(2 * L.length);
  for (let i = 0; i < L.length; i++) { out[2 * i] = L[i]; out[2 * i + 1] = R[i]; }
  return out;
}

// A 32-bit float stereo WAV file.
function wavBytes(L, R, sampleRate) {
  const data = Buffer.from(interleave(L, R).buffer);
  const h = Buffer.alloc(44);
  h.write("RIFF", 0); h.writeUInt32LE(36 + data.length, 4); h.write("WAVE", 8);
  h.write("fmt ", 12); h.writeUInt32LE(16, 16); h.writeUInt16LE(3, 20); h.writeUInt16LE(2, 22);
  h.writeUInt32LE(sampleRate, 24); h.writeUInt32LE(sampleRate * 8, 28);
  h.writeUInt16LE(8, 32); h.writeUInt16LE(32, 34);
  h.write("data", 36); h.writeUInt32LE(data.length, 40);
  return Buffer.concat([h, data]);
}

function tables() {
  const E = loadEngine();
  return {
    JINGLES: E.JINGLES, HEADS: E.HEADS, FRAMES: E.FRAMES, JRATIOS: E.JRATIOS, JGAINS: E.JGAINS,
    DRUM_INCHES: E.DRUM_INCHES, FRAME_DRUM: E.FRAME_DRUM, PARAM_DEFAULTS: E.PARAM_DEFAULTS,
    DEFAULT_CFG: E.DEFAULT_CFG
  };
}

function main(argv) {
  if (argv[0] === "--tables") {
    process.stdout.write(JSON.stringify(tables()) + "\n");
    return 0;
  }
  if (argv[0] === "--calibrate" && argv.length >= 3) {
    const cfg = JSON.parse(fs.readFileSync(argv[1], "utf8"));
    process.stdout.write(String(loadEngine().calibrateConfig(cfg, Number(argv[2]))) + "\n");
    return 0;
  }
  if (argv.length < 2) {
    process.stderr.write("usage: render.js SCRIPT.json OUT.wav|OUT.f32 [--raw OUT.f32]\n" +
                         "       render.js --tables\n       render.js --calibrate CFG.json SR\n");
    return 2;
  }
  const script = JSON.parse(fs.readFileSync(argv[0], "utf8"));
  const r = render(script);
  const out = argv[1];
  if (/\.wav$/i.test(out)) fs.writeFileSync(out, wavBytes(r.L, r.R, r.sampleRate));
  else fs.writeFileSync(out, Buffer.from(interleave(r.L, r.R).buffer));
  const rawAt = argv.indexOf("--raw");
  if (rawAt >= 0 && argv[rawAt + 1]) {
    fs.writeFileSync(argv[rawAt + 1], Buffer.from(interleave(r.L, r.R).buffer));
  }
  process.stdout.write(JSON.stringify(r.stats) + "\n");
  return 0;
}

module.exports = { render, scheduleEvents, applyEvent, drawsTo, xorshift, interleave, tables,
                   SEED0 };

if (require.main === module) process.exitCode = main(process.argv.slice(2));
