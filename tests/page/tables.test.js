// The page's tables hold the native engine's numbers, key for key and in the same order.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { tables } = require("../../tools/render.js");
const native = require("./nativeRenderer.js");

const skip = native.skipReason() || false;

// The page's tables without the columns only the page reads.
function engineColumns(t) {
  return JSON.parse(JSON.stringify(t, (key, value) =>
    (key === "name" || key === "color") && typeof value === "string" ? undefined : value));
}

// First place where two JSON values differ, with key order counted.
function firstDifference(a, b, where) {
  if (typeof a !== typeof b || Array.isArray(a) !== Array.isArray(b) || (a === null) !== (b === null)) {
    return `${where}: ${JSON.stringify(a)} vs ${JSON.stringify(b)}`;
  }
  if (a !== null && typeof a === "object") {
    const ka = Object.keys(a), kb = Object.keys(b);
    if (ka.join() !== kb.join()) return `${where}: keys ${ka} vs ${kb}`;
    for (const k of ka) {
      const d = firstDifference(a[k], b[k], `${where}.${k}`);
      if (d) return d;
    }
    return "";
  }
  return Object.is(a, b) ? "" : `${where}: ${a} vs ${b}`;
}

test("every table number equals the native engine's, in the native order", { skip }, () => {
  const js = engineColumns(tables());
  const nat = native.nativeTables();
  assert.deepEqual(Object.keys(js).sort(), Object.keys(nat).sort(), "the same tables");
  for (const name of Object.keys(nat)) {
    assert.equal(firstDifference(js[name], nat[name], name), "", `${name} differs`);
  }
});
