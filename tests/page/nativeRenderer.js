// Runs the native brindolin-render named by BRINDOLIN_RENDER, for the tests that compare the
// page's engine script with the native engine. Not a test file itself.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");

const BIN = process.env.BRINDOLIN_RENDER || "";

// Why a comparison cannot run, or "" when the native renderer is there.
function skipReason() {
  if (!BIN) return "BRINDOLIN_RENDER is not set (path of the native brindolin-render)";
  if (!fs.existsSync(BIN)) return `BRINDOLIN_RENDER names no file: ${BIN}`;
  return "";
}

function run(args) {
  return execFileSync(BIN, args, { encoding: "utf8", maxBuffer: 64 << 20 });
}

function withTempDir(fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "brindolin-native-"));
  try { return fn(dir); } finally { fs.rmSync(dir, { recursive: true, force: true }); }
}

// The native tables as the tool prints them.
function nativeTables() {
  return JSON.parse(run(["--tables"]));
}

// JSON text of a script; infinities are written as 1e999 and -1e999, which JSON readers (JUCE's
// and JSON.parse alike) take as infinite, where JSON.stringify would write null.
function scriptText(script) {
  return JSON.stringify(script, (k, v) => (v === Infinity ? "<+inf>" : v === -Infinity ? "<-inf>" : v))
    .replace(/"<\+inf>"/g, "1e999").replace(/"<-inf>"/g, "-1e999");
}

// script: a script object. Returns { samples (interleaved Float32Array), stats }.
function nativeRender(script) {
  return withTempDir((dir) => {
    const s = path.join(dir, "s.json"), wav = path.join(dir, "o.wav"), raw = path.join(dir, "o.f32");
    fs.writeFileSync(s, scriptText(script));
    const stats = JSON.parse(run([s, wav, "--raw", raw]).trim());
    const bytes = fs.readFileSync(raw);
    const samples = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
    return { samples, stats };
  });
}

// The native calibration's gain after its clamp.
function nativeCalibrate(cfg, sr) {
  return withTempDir((dir) => {
    const c = path.join(dir, "cfg.json");
    fs.writeFileSync(c, JSON.stringify(cfg));
    const out = JSON.parse(run(["--calibrate", c, String(sr)]).trim());
    return typeof out === "number" ? out : out.clamped;
  });
}

module.exports = { skipReason, nativeTables, nativeRender, nativeCalibrate, scriptText };
