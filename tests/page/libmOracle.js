// Runs a rendering with the platform C library's exp, sin, cos, pow and log2 in place of V8's,
// so that a comparison with the native engine can tell arithmetic order from the last-bit
// differences of two maths libraries. Python's math module calls the same C functions. Not a
// test file itself.
"use strict";

const { execFileSync } = require("node:child_process");

const FUNCS = ["exp", "sin", "cos", "pow", "log2"];

const PY = [
  "import sys, struct, math",
  "data = sys.stdin.buffer.read()",
  "fs = [math.exp, math.sin, math.cos, None, math.log2]",
  "out = bytearray()",
  "for f, x, y in struct.iter_unpack('<ddd', data):",
  "    f = int(f)",
  "    try:",
  "        r = math.pow(x, y) if f == 3 else fs[f](x)",
  "    except (ValueError, OverflowError):",
  "        r = float('nan')",
  "    out += struct.pack('<d', r)",
  "sys.stdout.buffer.write(out)"
].join("\n");

// Why the oracle cannot run, or "".
function oracleSkipReason() {
  try {
    execFileSync("python3", ["-c", "import math, struct"], { stdio: "ignore" });
    return "";
  } catch (e) {
    return "python3 is not available to call the C library's maths functions";
  }
}

// Calls fn() until every maths call it makes has a C-library result, then returns its last
// result. Calls whose C result is not a number keep V8's (the C call raised instead).
function withLibmMath(fn) {
  const orig = FUNCS.map((n) => Math[n]);
  const known = new Map();
  const key = new Float64Array(2), keyBytes = Buffer.from(key.buffer);
  let missing = [];
  const lookup = (f, x, y) => {
    key[0] = x; key[1] = y;
    const k = f + keyBytes.toString("latin1");
    const v = known.get(k);
    if (v !== undefined) return v;
    missing.push(f, x, y);
    return orig[f](x, y);
  };
  FUNCS.forEach((name, f) => {
    Math[name] = f === 3 ? (x, y) => lookup(3, x, y) : (x) => lookup(f, x, 0);
  });
  try {
    for (let round = 0; round < 40; round++) {
      missing = [];
      const result = fn();
      if (missing.length === 0) return result;
      const input = Float64Array.from(missing);
      const out = execFileSync("python3", ["-c", PY],
                               { input: Buffer.from(input.buffer), maxBuffer: 1 << 30 });
      const values = new Float64Array(out.buffer.slice(out.byteOffset, out.byteOffset + out.length));
      for (let i = 0; i < values.length; i++) {
        const f = missing[3 * i], x = missing[3 * i + 1], y = missing[3 * i + 2];
        key[0] = x; key[1] = y;
        const v = values[i] === values[i] ? values[i] : orig[f](x, y);
        known.set(f + keyBytes.toString("latin1"), v);
      }
    }
    throw new Error("the maths calls did not settle");
  } finally {
    FUNCS.forEach((name, f) => { Math[name] = orig[f]; });
  }
}

module.exports = { oracleSkipReason, withLibmMath };
