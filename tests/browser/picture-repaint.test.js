// When the picture is painted, in a real browser on a paused clock: a picture at rest is not
// painted again, every change of what it shows is, the view's glide, the glow and the ripples
// while they move, nothing while the page is hidden, and whatever is kept or skipped the
// canvas holds, picture after picture, what painting every picture afresh puts there.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite } = require("./support");
const { restPose, openCounted, canvasDigest, assertAsPaintedAfresh, atRest, performScript } = require("./picture-support");

const env = suite();
const DEG = Math.PI / 180;

// Draws n pictures, as n animation frames would; for each, what it painted: "whole" (it
// cleared the whole canvas), "part" (less) or "" (nothing). A picture that throws counts as
// painted (its paint began).
function drawCounted(page, n) {
  return page.evaluate((n) => {
    const painted = [], canvas = pictureCanvas.width * pictureCanvas.height;
    for (let i = 0; i < n; i++) {
      const before = window.__cleared;
      try { draw(); } catch (e) { /* painted again next picture */ }
      const cleared = window.__cleared - before;
      painted.push(cleared >= canvas ? "whole" : cleared > 0 ? "part" : "");
    }
    return painted;
  }, n);
}

// n pictures painted (in whole, or in part), then none: the pattern drawCounted gives.
const paintedFirst = (n, of, how = "whole") => Array.from({ length: of }, (_, i) => (i < n ? how : ""));

test("a picture at rest is not painted again, and is the picture painted afresh", async () => {
  const page = await openCounted(env);
  const cases = [
    // The backing store's first picture with jingles is painted twice: Chromium draws its
    // shadow a shade differently the first time.
    ["headed, upright", {}, 0, 2],
    ["headed, flat", {}, 90, 1],
    ["headless", { headed: false }, 30, 1],
    ["half moon", { shape: "halfmoon", headed: false, slots: 10, rows: 2 }, 60, 1]
  ];
  for (const [what, cfg, hold, paints] of cases) {
    await atRest(page, cfg, hold);
    assert.deepEqual(await drawCounted(page, 30), paintedFirst(paints, 30), `${what}: painted in the first pictures only`);
    await assertAsPaintedAfresh(page, what);
  }
});

// Changes as the engine's messages, the controls and the window make them, in turn from the
// default build at rest, the pictures each paints, and whether in whole or (moving only
// jingles) in part.
const CHANGES = [
  ["a frame with the same values", (page) => restPose(page), 0],
  ["a frame whose only change is the collision counter", (page) => restPose(page, { frame: { hits: 1234 } }), 0],
  ["a frame that moves a jingle", (page) => restPose(page, { d: { 1: 0.002 } }), 1, "part"],
  ["a frame that rings the jingles", (page) => restPose(page, { en: 0.5 }), 1, "part"],
  ["a frame that displaces the drum", (page) => restPose(page, { frame: { px: 0.0004 } }), 1],
  ["a frame that tilts the drum", (page) => restPose(page, { frame: { ay: 0.01 } }), 1],
  ["a choke", (page) => restPose(page, { frame: { choke: 1 } }), 1],
  ["a choke that stays above 0.5", (page) => restPose(page, { frame: { choke: 0.8 } }), 0],
  ["the choke let go", (page) => restPose(page), 1],
  ["the build's frame changed in place", (page) => page.evaluate(() => { state.cfg.frame = "metal"; }), 1],
  ["the build's head changed in place", (page) => page.evaluate(() => { state.cfg.head = "fish"; }), 1],
  ["the engine's layout retired by a build change", (page) => page.evaluate(() => retireLayout()), 1],
  ["the engine's layout of the new build", (page) => restPose(page), 1],
  // A new backing store: its first picture with jingles is painted twice.
  ["the canvas resized", (page) => page.evaluate(() => { pictureCanvas.style.height = "250px"; resize(); }), 2],
  ["the canvas back to its size", (page) => page.evaluate(() => { pictureCanvas.style.height = ""; resize(); }), 2],
  ["the device pixel ratio", async (page) => {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Emulation.setDeviceMetricsOverride", { width: 1400, height: 900, deviceScaleFactor: 2, mobile: false });
    await page.evaluate(() => resize());
    assert.equal(await page.evaluate(() => pictureRatio), 2);
  }, 2],
  ["a picture that throws, painted again on the next", (page) => page.evaluate(() => {
    state.frame = Object.assign({}, state.frame, { px: 0.0008 });
    const ellipse = pictureG.ellipse;
    pictureG.ellipse = function () { pictureG.ellipse = ellipse; throw new Error("a bad picture"); };
  }), 2]
];

test("each change of what the picture shows paints it once; a change of nothing drawn paints nothing", async () => {
  const page = await openCounted(env);
  await atRest(page, {}, 0);
  await drawCounted(page, 3);
  for (const [what, change, paints, how] of CHANGES) {
    await change(page);
    assert.deepEqual(await drawCounted(page, 6), paintedFirst(paints, 6, how), what);
    await assertAsPaintedAfresh(page, what);
  }
});

// The pictures in which an eased angle still changes after Hold goes from one value to
// another, in the page's arithmetic: angle(hold) gives the target.
function glidingPictures(angle, from, to) {
  let a = angle(from), n = 0;
  for (;;) {
    const next = a + (angle(to) - a) * 0.15;
    if (next === a) return n;
    a = next;
    n++;
  }
}
const elevation = (hold) => (16 + hold / 90 * 50) * DEG;
const turn = (hold) => 52 * (1 - hold / 90) * DEG;

test("the picture is painted while the view glides and not after; the turn's last glide into 0 paints nothing", async () => {
  const page = await openCounted(env);
  for (const [from, to] of [[0, 90], [90, 30], [30, 0]]) {
    await atRest(page, {}, from);
    await drawCounted(page, 3);
    await page.evaluate((to) => { state.params.hold = to; }, to);
    const glides = [glidingPictures(elevation, from, to), glidingPictures(turn, from, to)];
    const painted = await drawCounted(page, Math.max(...glides) + 20);
    const last = painted.findLastIndex(Boolean) + 1, what = `Hold ${from} to ${to}`;
    // Every step of the elevation moves the whole picture; the turn's last steps into 0 (Hold
    // 90), through numbers far below a pixel's worth, move no point.
    assert.ok(painted.slice(0, glides[0]).every((how) => how === "whole"),
              `${what}: every picture painted in whole while the elevation glides`);
    if (to === 90) assert.ok(last < glides[1] / 10, `${what}: the last painted is ${last} of the turn's ${glides[1]} pictures`);
    await assertAsPaintedAfresh(page, `Hold ${from} to ${to}`);
  }
});

test("the picture is painted while the glow fades or a ripple spreads, and not after", async () => {
  const page = await openCounted(env);
  const cases = [
    // A steady level of 5: a ripple of 22 pictures is gone in the 23rd; the glow stays at 0.6.
    ["a stroke on the head", {}, 5, 23],
    // Then the level falls to 0: the glow of 0.6 x 0.9^k shows above 0.01 until k = 38 and is
    // gone in picture 39.
    ["the head falling quiet", null, 0, 39],
    ["a headless drum's head level", { headed: false }, 5, 0]
  ];
  for (const [what, cfg, head, paints] of cases) {
    if (cfg) await atRest(page, cfg, 0);
    await drawCounted(page, 3);
    await restPose(page, { frame: { head } });
    assert.deepEqual(await drawCounted(page, 60), paintedFirst(paints, 60), what);
    await assertAsPaintedAfresh(page, what);
  }
});

// The page's visibility put about as the browser would (no event hides a headless page).
function setHidden(page, hidden) {
  return page.evaluate((hidden) => {
    if (hidden) {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
    } else {
      delete document.hidden;
      delete document.visibilityState;
    }
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
}

test("a hidden page paints nothing, and shows the present pose as soon as it is seen again", async () => {
  // The hidden page and one left in sight, played alike.
  const hidden = await openCounted(env), seen = await openCounted(env);
  const both = async (act) => { await act(hidden); await act(seen); };
  await both((page) => atRest(page, {}, 0));
  await both((page) => drawCounted(page, 3));
  const before = await canvasDigest(hidden), paints = () => hidden.evaluate(() => window.__paints);
  const paintsBefore = await paints();
  await setHidden(hidden, true);
  const played = [
    (page) => restPose(page, { d: { 1: 0.002 }, frame: { head: 4, px: 0.0003 } }),
    (page) => page.evaluate(() => { state.params.hold = 60; }),
    (page) => page.evaluate(() => { state.cfg.frame = "metal"; }),
    (page) => restPose(page, { en: 0.4 })
  ];
  for (const act of played) {
    await both(act);
    await both((page) => drawCounted(page, 4));
  }
  assert.equal(await paints(), paintsBefore, "nothing painted while hidden");
  assert.equal(await canvasDigest(hidden), before, "the canvas is left as it was");

  await setHidden(hidden, false);
  assert.equal(await paints(), paintsBefore + 1, "painted as it is seen again, before the next frame");
  assert.equal(await canvasDigest(hidden), await canvasDigest(seen), "the present pose, as the page in sight shows it");
  await both((page) => drawCounted(page, 1));
  assert.equal(await canvasDigest(hidden), await canvasDigest(seen), "and on from there");
});

// The canvas's digest once painted afresh at the ratio and size the browser has now.
function paintedAfreshNow(page) {
  return page.evaluate(() => { resize(); forgetPicture(); draw(); return window.__digest(); });
}

test("a canvas the browser emptied and restored the context of is painted again", async () => {
  const page = await openCounted(env);
  await atRest(page, {}, 0);
  await drawCounted(page, 3);
  const shown = await canvasDigest(page);
  // What a context lost and restored leaves (a GPU reset, sleep and resume, a display change):
  // an empty canvas in its default state, and the event.
  await page.evaluate(() => {
    pictureG.setTransform(1, 0, 0, 1, 0, 0);
    pictureG.clearRect(0, 0, pictureCanvas.width, pictureCanvas.height);
    pictureCanvas.dispatchEvent(new Event("contextrestored"));
  });
  await drawCounted(page, 3);
  assert.equal(await canvasDigest(page), shown, "the context restored: the picture as it was");
  assert.equal(await canvasDigest(page), await paintedAfreshNow(page), "the context restored: the canvas is the picture painted afresh");
});

test("a change of the device pixel ratio with the page's size kept paints the picture at the new ratio", async () => {
  const page = await openCounted(env);
  await atRest(page, {}, 0);
  await drawCounted(page, 3);
  // A window moved to a monitor of another scale, its size in CSS pixels kept. Headless Chromium
  // takes an emulated ratio without looking at the page's media queries again, as a browser does
  // when the display changes; a change of the emulated medium (to none, then to the screen it is)
  // makes it look.
  const cdp = await page.context().newCDPSession(page);
  const css = await page.evaluate(() => W);
  for (const deviceScaleFactor of [2, 1.5]) {
    await cdp.send("Emulation.setDeviceMetricsOverride", { width: 1400, height: 900, deviceScaleFactor, mobile: false });
    await cdp.send("Emulation.setEmulatedMedia", { media: "" });
    await cdp.send("Emulation.setEmulatedMedia", { media: "screen" });
    for (let i = 0; i < 40 && (await page.evaluate(() => pictureRatio)) !== deviceScaleFactor; i++) {
      await new Promise((done) => setTimeout(done, 50));
    }
    await drawCounted(page, 3);
    const seen = await page.evaluate(() => ({ ratio: pictureRatio, width: pictureCanvas.width, css: W }));
    assert.deepEqual(seen, { ratio: deviceScaleFactor, width: Math.round(deviceScaleFactor * css), css }, `${deviceScaleFactor}: the picture takes the new ratio`);
    assert.equal(await canvasDigest(page), await paintedAfreshNow(page), `${deviceScaleFactor}: the canvas is the picture painted afresh at the new ratio`);
  }
});

// A played sequence (performScript's events): strokes, Hold moves, choking, build changes (the
// engine's answer following), a resize and spells at rest.
const PLAYED = [
  [0, "rest"], [6, "play"],
  [10, "stroke", "flick", 0.6], [30, "stroke", "palm", 1], [40, "hold", 90], [70, "stroke", "edge", 1],
  [80, "choke", 1], [90, "choke", 0],
  [120, "build", { head: "fish", diameter: 12 }], [140, "answer"],
  [166, "rest"], [170, "height", 250], [176, "play"],
  [200, "build", { headed: false }], [205, "answer"], [230, "stroke", "flick", 1],
  [250, "build", { shape: "halfmoon" }], [256, "answer"], [262, "stroke", "flick", 1],
  [300, "rest"], [360, "hold", 20]
];
const PLAYED_PICTURES = 420;

test("over a played sequence every picture holds what painting every picture afresh puts there", async () => {
  const [kept, afresh] = await Promise.all([openCounted(env), openCounted(env)]);
  const [got, want] = await Promise.all([performScript(kept, PLAYED, PLAYED_PICTURES, false),
                                          performScript(afresh, PLAYED, PLAYED_PICTURES, true)]);
  const differing = got.digests.map((d, p) => (d === want.digests[p] ? -1 : p)).filter((p) => p >= 0);
  assert.deepEqual(differing, [], "pictures whose canvas differs");
  assert.equal(want.painted, PLAYED_PICTURES, "the reference paints every picture");
  // The sequence reaches pictures that are kept, not painted.
  assert.ok(got.painted < PLAYED_PICTURES - 40, `${got.painted} of ${PLAYED_PICTURES} pictures painted`);
});
