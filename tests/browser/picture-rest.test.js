// The picture at rest, in a real browser on a paused clock: it asks for no animation frames
// until something it shows may have changed (the engine's news, the player's input, a resize),
// and the jingles' moves too small to show (the engine's resting drum trembles and creeps by
// micrometres) are painted only once they add up to a quarter of a device pixel; whatever is
// kept, the canvas is the picture of the poses shown, painted afresh.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite } = require("./support");
const { restPose, openCounted, assertAsPaintedAfresh, atRest, drawPictures } = require("./picture-support");

const env = suite();

// Whether the picture has asked for an animation frame, once the page has handled what it got.
function asksForFrame(page) {
  return page.evaluate(() => Promise.resolve().then(() => pictureFrame !== 0));
}

// The frame again as the engine's message brings it, with entries of its d moved ({index: added})
// and keys of its own replaced.
function news(page, { by = {}, frame = {} } = {}) {
  return page.evaluate(({ by, frame }) => {
    const d = Array.from(state.frame.d);
    for (const k of Object.keys(by)) d[Number(k)] += by[k];
    onEngineMessage({ data: Object.assign({}, state.frame, { d }, frame) });
  }, { by, frame });
}

// Draws one picture; what it painted: "whole", "part" or "".
function drawOne(page) {
  return page.evaluate(() => {
    const before = window.__cleared;
    draw();
    const cleared = window.__cleared - before;
    return cleared >= pictureCanvas.width * pictureCanvas.height ? "whole" : cleared > 0 ? "part" : "";
  });
}

async function settled(page) {
  await drawPictures(page, 3);
  await page.evaluate(() => {
    if (pictureFrame) cancelAnimationFrame(pictureFrame);
    pictureFrame = 0;
  });
}

test("a picture at rest asks for no frame: news of nothing it shows asks for none, and what it shows does", async () => {
  const page = await openCounted(env);
  await atRest(page, {}, 0);
  await drawPictures(page, 3);
  assert.equal(await page.evaluate(() => pictureWaiting()), false, "at rest, nothing waits");

  const cases = [
    ["the same frame again", {}, false],
    ["a frame whose only change is the collision counter, within a quarter second", { frame: { hits: 3 } }, false],
    ["a jingle moved 2 mm", { by: { 1: 0.002 } }, true],
    ["the drum displaced", { frame: { px: 0.0004 } }, true],
    ["the head struck", { frame: { head: 2 } }, true],
    ["a choke", { frame: { choke: 1 } }, true]
  ];
  for (const [what, change, asks] of cases) {
    await settled(page);
    await page.evaluate(() => { state.lastHitT = performance.now(); });
    await news(page, change);
    assert.equal(await asksForFrame(page), asks, what);
    await drawPictures(page, 60);
  }

  // The player's input, a Hold that MIDI moved (it comes in the same batch as a frame), a resize.
  await settled(page);
  await page.click("#helpBtn");
  assert.equal(await asksForFrame(page), true, "a click");
  await page.click("#helpClose");
  await settled(page);
  await page.evaluate(() => {
    onEngineMessage({ data: state.frame });
    state.params.hold = 40;
  });
  assert.equal(await asksForFrame(page), true, "Hold moved by the batch that brought the frame");
  await drawPictures(page, 200);
  await settled(page);
  await page.evaluate(() => { pictureCanvas.style.height = "260px"; resize(); });
  assert.equal(await asksForFrame(page), true, "a resize");
  await drawPictures(page, 3);
  await assertAsPaintedAfresh(page, "after all of it");
});

test("the loop goes on while the view glides, the glow fades or a ripple spreads, and then stops", async () => {
  const page = await openCounted(env);
  await atRest(page, {}, 0);
  await drawPictures(page, 3);
  const runs = (n) => page.evaluate((n) => {
    let asked = 0;
    for (let i = 0; i < n; i++) {
      draw();
      if (pictureFrame) asked++;
      cancelAnimationFrame(pictureFrame);
      pictureFrame = 0;
    }
    return asked;
  }, n);
  await page.evaluate(() => { state.params.hold = 90; });
  assert.ok(await runs(20) === 20, "the view glides");
  // The turn glides into 0 through thousands of pictures: the loop runs until it is there.
  await runs(6000);
  assert.equal(await runs(5), 0, "the view has come to its place");

  await restPose(page, { frame: { head: 5 } });
  assert.equal(await runs(22), 22, "a ripple spreads for 22 pictures");
  assert.equal(await runs(3), 0, "then the loop stops: the glow stays at the level's");
  await restPose(page, { frame: { head: 0 } });
  const fading = await runs(80);
  assert.ok(fading >= 38 && fading < 80, `the glow fades over ${fading} pictures, then the loop stops`);
  await assertAsPaintedAfresh(page, "after the glow");
});

test("jingles trembling or creeping by less than a quarter of a device pixel are painted once their drift adds up to it", async () => {
  for (const ratio of [1, 2]) {
    const page = await openCounted(env, { deviceScaleFactor: ratio });
    await atRest(page, {}, 0);
    await drawPictures(page, 3);
    const step = await page.evaluate(() => poseStepMetres());
    assert.ok(step > 0 && step < 1e-4, `${ratio}: a step of ${step} m`);
    const name = (what) => `${what} at ${ratio} device pixels a pixel`;

    // Disc 5 trembles along its pin, there and back by 0.4 of a step.
    for (let i = 0; i < 8; i++) {
      await news(page, { by: { 20: (i % 2 ? -0.4 : 0.4) * step } });
      assert.equal(await drawOne(page), "", name(`trembling, picture ${i}`));
    }
    await assertAsPaintedAfresh(page, name("trembling"));

    // Disc 9 creeps by 0.3 of a step a frame: its fourth frame has taken it beyond a step.
    const painted = [];
    for (let i = 0; i < 4; i++) {
      await news(page, { by: { 36: 0.3 * step } });
      painted.push(await drawOne(page));
    }
    assert.deepEqual(painted, ["", "", "", "part"], name("creeping"));
    assert.equal(await page.evaluate(() => picturedFrame(state.frame).d[36] === state.frame.d[36]), true,
                 name("the crept disc is shown where the engine has it"));
    await assertAsPaintedAfresh(page, name("creeping"));

    // Ringing: a level that changes no colour is not painted, one that does is.
    await news(page, { by: { 27: 1e-7 } });
    assert.equal(await drawOne(page), "", name("a ringing level too low to change a colour"));
    await news(page, { by: { 27: 0.02 } });
    assert.equal(await drawOne(page), "part", name("a ringing level that brightens the disc"));
    await assertAsPaintedAfresh(page, name("ringing"));
  }
});

test("the engine's own drum at rest is hardly painted at all", async () => {
  const page = await openCounted(env);
  await atRest(page, {}, 0);
  // A flick, then the engine's frames at rest, as the worklet posts them every eighth block:
  // after three seconds, five seconds of pictures at the display's rate.
  const { painted, moved } = await page.evaluate(() => {
    const e = new BrindolinEngine(48000);
    e.configure(state.cfg);
    state.layout = brLayoutMessage(e);
    e.trigger("flick", 0.8, 1);
    const L = new Float32Array(128), R = new Float32Array(128);
    let painted = 0, moved = 0, last = null;
    for (let p = 0; p < 8 * 60; p++) {
      if (p % 2 === 0) {
        for (let b = 0; b < 8; b++) e.process(L, R, 128);
        const frame = brFrameMessage(e);
        if (p >= 3 * 60 && last && Array.from(frame.d).some((v, i) => v !== last[i])) moved++;
        last = Array.from(frame.d);
        state.frame = frame;
      }
      const before = window.__cleared;
      draw();
      if (p >= 3 * 60 && window.__cleared > before) painted++;
    }
    return { painted, moved };
  });
  assert.ok(moved > 100, `the engine's resting frames move its jingles: ${moved} of 150 frames`);
  assert.ok(painted <= 15, `${painted} of 300 pictures painted`);
  await assertAsPaintedAfresh(page, "the engine at rest");
});
