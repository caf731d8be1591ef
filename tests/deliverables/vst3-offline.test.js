// The VST3 module rendered offline in a host, as an export, a bounce or a freeze renders it: far
// faster than real time, right after the host set a state or prepared another rate. What comes
// out depends on the state, the MIDI and the host's calls alone, never on how soon the render
// starts: at once, 30 ms later or a second later, the samples are the same to the bit.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support");

const log = path.join(s.ARTEFACTS, "vst3-offline.log");

// Another build and room than the default: a 14 inch drum, fish skin, metal frame, 12 slots of
// double bronze pairs, room 0.5 and a room of 3 s.
const STATE = s.hostState(JSON.stringify({
  cfg: { diameter: 14, headed: true, head: "fish", frame: "metal", shape: "round", slots: 12, rows: 2,
         jingle: "bronze", jsize: 50, play: 6, clearance: 0.8, concave: 0 },
  params: { room: 0.5 }, roomSize: 3
}), 0);

const BLOCKS = 400;
const DELAYS_MS = [0, 30, 1000];

function samplesOf(file) {
  const bytes = fs.readFileSync(file);
  return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
}

function peakOf(samples) {
  return samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
}

// The largest difference of two renders and the first stereo frame where they differ (-1: none).
function difference(a, b) {
  let largest = 0, first = -1;
  for (let i = 0; i < a.length; i++) {
    const d = Math.abs(a[i] - b[i]);
    if (d > 0 && first < 0) first = i >> 1;
    if (d > largest) largest = d;
  }
  return { largest, first };
}

test.describe("Brindolin VST3 rendered offline", { concurrency: false }, () => {
  let host = null;
  let dir = null;

  test.before(async () => {
    dir = s.tempHome("offline");
    host = await s.startHost(log);
  });

  test.after(() => {
    s.endSession(host);
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  // Renders `steps` once for each delay, the delay slept just before the render; returns the
  // renders' samples in the order of DELAYS_MS.
  async function rendersAfter(name, steps) {
    const renders = [];
    for (const delay of DELAYS_MS) {
      const file = path.join(dir, `${name}-${delay}.f32`);
      const wait = delay > 0 ? ` sleep ${delay}` : "";
      const reply = await host.send(`offline ${file} ${steps(wait)} render ${BLOCKS}`, "offline ");
      assert.equal(Number(reply.split(" ")[1]), BLOCKS, reply);
      renders.push(samplesOf(file));
    }
    return renders;
  }

  function expectTheSameRenders(t, renders, framesPerBlock) {
    const late = renders[renders.length - 1];
    assert.equal(late.length, BLOCKS * framesPerBlock * 2);
    assert.ok(peakOf(late) > 0.05 && peakOf(late) <= 1, `the late render's peak ${peakOf(late)}`);

    const differences = renders.slice(0, -1).map((early, k) => {
      const d = difference(early, late);
      const block = d.first < 0 ? "none" : Math.floor(d.first / framesPerBlock);
      t.diagnostic(`started after ${DELAYS_MS[k]} ms against ${DELAYS_MS[DELAYS_MS.length - 1]} ms: largest difference `
        + `${d.largest}, first at block ${block}, peaks ${peakOf(early)} and ${peakOf(late)}`);
      return { delay: DELAYS_MS[k], largest: d.largest, block };
    });
    for (const d of differences)
      assert.equal(d.largest, 0, `the render started after ${d.delay} ms differs from the one started after a second by up to `
        + `${d.largest}, from block ${d.block} on`);
  }

  test("a render right after a state with another build and room is the render started a second later", async (t) => {
    const renders = await rendersAfter("state", (wait) => `prepare 48000 512 restore ${STATE}${wait}`);
    expectTheSameRenders(t, renders, 512);
  });

  test("a render right after a prepare at another rate is the render started a second later", async (t) => {
    // The state has all it needs at 48 kHz before the host prepares 44.1 kHz: a new engine, its
    // calibration and the 3 s room made afresh at that rate.
    const renders = await rendersAfter("rate", (wait) => `prepare 48000 512 restore ${STATE} sleep 1000 prepare 44100 512${wait}`);
    expectTheSameRenders(t, renders, 512);
  });
});
