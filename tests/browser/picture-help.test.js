// The help's figures kept by the picture's loop, in a real browser on Playwright's clock: the
// collision rate from the frame's counter and the audio status line.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite } = require("./support");
const { openPicture } = require("./picture-support");

const env = suite();

// A frame with this counter, as the engine's messages bring it.
function setHits(page, hits) {
  return page.evaluate((hits) => {
    onEngineMessage({ data: { type: "frame", version: 0, d: [], px: 0, py: 0, pz: 0, ax: 0, ay: 0, az: 0,
                              head: 0, hits, choke: 0 } });
  }, hits);
}

const noted = (page) => page.evaluate(() => ({ t: state.lastHitT, hits: state.lastHits, rate: state.hitRate,
                                               shown: document.getElementById("stHits").textContent }));

test("the collision rate is the counter's rise over more than a quarter second", async () => {
  const page = await openPicture(env);
  await page.clock.runFor(200);
  assert.equal((await noted(page)).shown, "0", "no frame, no rate");

  await setHits(page, 1000);
  await page.clock.runFor(20);
  const first = await noted(page);
  assert.equal(first.hits, 1000, "the first frame's counter is noted");

  await setHits(page, 1150);
  await page.clock.runFor(200);
  assert.equal((await noted(page)).t, first.t, "not renewed within a quarter second");
  await page.clock.runFor(100);
  const second = await noted(page);
  const seconds = (second.t - first.t) / 1000;
  assert.ok(seconds > 0.25 && seconds < 0.25 + 0.05, `measured over ${seconds} s`);
  assert.ok(Math.abs(second.rate - 150 / seconds) < 1e-9, `rate ${second.rate}`);
  assert.equal(second.shown, String(Math.round(150 / seconds)));

  // An engine built anew counts from 0 again: that is no collisions, not a negative rate.
  await setHits(page, 3);
  await page.clock.runFor(300);
  const third = await noted(page);
  assert.equal(third.hits, 3);
  assert.equal(third.shown, "0");
});

test("the audio status shows the rate and base latency while the audio runs and the help is open", async () => {
  const page = await openPicture(env);
  const stat = () => page.evaluate(() => document.getElementById("stat").textContent);
  await page.click("#helpBtn");
  await page.clock.runFor(50);
  assert.equal(await stat(), "", "before the audio has started");

  // The audio starts with the help open; the engine's first frame follows.
  await page.evaluate(() => {
    ctx = { sampleRate: 44100, baseLatency: 0.0058 };
    node = { port: { postMessage() {} } };
    onEngineMessage({ data: { type: "frame", version: 0, d: [], head: 0, hits: 0, choke: 0 } });
  });
  await page.clock.runFor(50);
  assert.equal(await stat(), "audio 44100 Hz, 6 ms base latency");

  // A context that gives no base latency (the bridge's) reads 0 ms; with the help closed the
  // line is left as it was.
  await page.click("#helpClose");
  await page.evaluate(() => { ctx = { sampleRate: 48000 }; });
  await page.clock.runFor(50);
  assert.equal(await stat(), "audio 44100 Hz, 6 ms base latency");
  await page.click("#helpBtn");
  await page.clock.runFor(50);
  assert.equal(await stat(), "audio 48000 Hz, 0 ms base latency");
});
