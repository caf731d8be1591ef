// What the picture is made of, in a real browser: the pieces queued for each kind of drum, the
// slots and jingles only for a frame of the layout's own build and a layout of the build last
// sent, the half moon's windows, the order in which the jingles sort, and table keys the page
// lacks drawn in the first row's colour.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite } = require("./support");
const { openPicture, setDrum, restPose, drawPictures } = require("./picture-support");
const { FAKE_AUDIO, startWithStandIns } = require("./stand-ins");

const env = suite();

// The pieces one picture of the current state queues: how many of each kind, the crescent's
// windows, and the keys of the crescent and of the halves and pins.
function pieceCounts(page) {
  return page.evaluate(() => {
    const geo = drumGeometry(state.cfg);
    const pieces = queuePicture(state.cfg, geo, pictureView(geo, state.frame, W, H, viewAng, yawV));
    const counts = {};
    pieces.forEach((p) => { counts[p.kind] = (counts[p.kind] || 0) + 1; });
    const crescent = pieces.find((p) => p.kind === "crescent");
    return {
      counts, windows: crescent ? crescent.windows : null, crescentKey: crescent ? crescent.key : null,
      halfKeys: pieces.filter((p) => p.kind === "half").map((p) => p.key),
      pinKeys: pieces.filter((p) => p.kind === "pin").map((p) => p.key),
      slotKeys: pieces.filter((p) => p.kind === "slot").map((p) => p.key),
      queued: pieces.length
    };
  });
}

const ROUND = { shape: "round", headed: true, slots: 8, rows: 1 };           // 16 discs
const HEADLESS = { shape: "round", headed: false, slots: 8, rows: 1 };
const HALF_MOON = { shape: "halfmoon", headed: false, slots: 10, rows: 2 };  // 40 discs

test("each kind of drum queues its own pieces, with jingles for a frame of its build", async () => {
  const page = await openPicture(env);
  // build, Hold, then the counts of the pieces that must be there (0: none).
  const cases = [
    ["headed", ROUND, 0, { rim: 96, inner: 0, crescent: 0, slot: 8, pin: 8, half: 16, head: 1 }],
    ["headed, flat", ROUND, 90, { rim: 96, inner: 0, slot: 8, pin: 8, half: 16, head: 1 }],
    // Without a head the far halves show across the open ring too: two halves a disc.
    ["headless", HEADLESS, 0, { rim: 96, crescent: 0, slot: 8, pin: 8, half: 32, head: 0 }],
    ["half moon", HALF_MOON, 0, { rim: 0, tack: 0, crescent: 1, slot: 0, pin: 10, half: 80, head: 0 }],
    // Held flat the crescent lies at the far side: only its inner wall faces the viewer.
    ["half moon, flat", HALF_MOON, 90, { outer: 0, rim: 0, tack: 0, crescent: 1, slot: 0, pin: 10, half: 80, head: 0 }],
    ["16 double slots", { slots: 16, rows: 2, diameter: 14 }, 0, { slot: 16, pin: 16, half: 64, head: 1 }]
  ];
  for (const [what, cfg, hold, want] of cases) {
    await setDrum(page, cfg, hold);
    await restPose(page);
    await drawPictures(page, 30);
    const got = await pieceCounts(page);
    for (const kind of Object.keys(want)) {
      assert.equal(got.counts[kind] || 0, want[kind], `${what}: ${kind} pieces`);
    }
    const outer = got.counts.outer || 0;
    if (!("outer" in want)) assert.ok(outer > 0 && outer <= 96, `${what}: ${outer} outer wall segments face the viewer`);
    if (cfg.headed === false) assert.ok((got.counts.inner || 0) > 0, `${what}: the inner wall shows`);
    if (cfg.shape !== "halfmoon") {
      const tacks = got.counts.tack || 0;
      assert.ok(tacks > 0 && tacks < 20, `${what}: ${tacks} tacks on the side facing the viewer`);
    }
    if (cfg.shape === "halfmoon") assert.equal(got.windows, 10, `${what}: a window over every slot`);
  }
});

test("a frame of another build's version shows no slots and no jingles, yet the windows", async () => {
  const page = await openPicture(env);
  for (const [what, cfg, windows] of [["headed", ROUND, null], ["half moon", HALF_MOON, 10]]) {
    await setDrum(page, cfg, 0);
    await restPose(page, { version: 1 });
    const got = await pieceCounts(page);
    assert.deepEqual([got.counts.slot || 0, got.counts.pin || 0, got.counts.half || 0], [0, 0, 0], what);
    assert.equal(got.windows, windows, `${what}: windows`);
    assert.ok((got.counts.outer || 0) > 0, `${what}: the shell is still drawn`);
  }
  // Before the engine reports anything: the drum at rest, a half moon without windows.
  for (const [what, cfg, windows] of [["headed", ROUND, null], ["half moon", HALF_MOON, 0]]) {
    await setDrum(page, cfg, 0);
    const got = await pieceCounts(page);
    assert.equal(got.windows, windows, `${what}: windows`);
    assert.equal(got.counts.half || 0, 0, what);
    assert.equal(got.counts.head || 0, cfg.headed ? 1 : 0, `${what}: head`);
  }
});

// The engine's answer to the page's build, as the port brings it: a layout of a new version
// and a frame at rest.
function engineAnswers(page) {
  return page.evaluate(() => {
    const e = window.__engine || (window.__engine = new BrindolinEngine(48000));
    e.configure(state.cfg);
    onEngineMessage({ data: brLayoutMessage(e) });
    onEngineMessage({ data: brFrameMessage(e) });
  });
}

test("after a build change the old build's slots and jingles are gone until the engine's layout of the new one", async () => {
  const page = await openPicture(env);
  await page.clock.runFor(120); // the first preset's build goes out
  const cases = [
    // the build, its pieces, the body tile clicked, then the new body's windows meanwhile and its
    // pieces once answered
    [ROUND, [8, 8, 16], "Half moon", 0, { slot: 0, pin: 8, half: 32 }, 8],
    [HALF_MOON, [0, 10, 80], "Headed", null, { slot: 10, pin: 10, half: 40 }, null]
  ];
  for (const [cfg, before, tile, windowsMeanwhile, want, windows] of cases) {
    await setDrum(page, cfg, 0);
    await engineAnswers(page);
    let got = await pieceCounts(page);
    assert.deepEqual([got.counts.slot || 0, got.counts.pin || 0, got.counts.half || 0], before, `${tile}: the old build's`);
    await page.locator("#bodyTiles .mt", { hasText: tile }).click();
    got = await pieceCounts(page);
    assert.deepEqual([got.counts.slot || 0, got.counts.pin || 0, got.counts.half || 0, got.windows],
      [0, 0, 0, windowsMeanwhile], `${tile}: nothing of the old build`);
    await page.clock.runFor(120); // the new build goes out
    await engineAnswers(page);
    got = await pieceCounts(page);
    assert.deepEqual([got.counts.slot || 0, got.counts.pin || 0, got.counts.half || 0, got.windows],
      [want.slot, want.pin, want.half, windows], `${tile}: the new build's`);
  }
});

test("a layout that comes while a changed build waits to be sent is not taken: the older build's slots never show", async () => {
  const { page } = await env.open({ clock: true, initScripts: [FAKE_AUDIO] });
  await startWithStandIns(page);
  await page.clock.runFor(1000);
  const lastBuild = () => page.evaluate(() => window.__audio.port.filter((m) => m.type === "config").pop().cfg);
  // The engine's answer to a build, as its worklet posts it on the port.
  const answer = (cfg) => page.evaluate((cfg) => {
    const e = new BrindolinEngine(48000);
    e.configure(cfg);
    window.__audio.nodes[0].port.onmessage({ data: brLayoutMessage(e) });
    window.__audio.nodes[0].port.onmessage({ data: brFrameMessage(e) });
  }, cfg);
  const pairs = async (key, times) => {
    await page.focus("#ctl-cfg_slots");
    for (let i = 0; i < times; i++) await page.keyboard.press(key);
  };
  const drawn = async () => {
    const got = await pieceCounts(page);
    return [got.counts.slot || 0, got.counts.pin || 0, got.counts.half || 0];
  };
  await answer(await lastBuild());
  assert.deepEqual(await drawn(), [8, 8, 32], "the start's build (8 double pairs) answered");

  await pairs("ArrowRight", 4);
  await page.clock.runFor(130);
  const twelve = await lastBuild();
  assert.equal(twelve.slots, 12, "the build of 12 pairs has gone out");
  await pairs("ArrowLeft", 9);
  await answer(twelve);
  assert.deepEqual(await drawn(), [0, 0, 0], "the answer for 12 pairs is not drawn on the body of 3");
  await page.clock.runFor(120);
  const three = await lastBuild();
  assert.equal(three.slots, 3);
  assert.deepEqual(await drawn(), [0, 0, 0], "nor once the build of 3 has gone out");
  await answer(three);
  assert.deepEqual(await drawn(), [3, 3, 12], "the answer for 3 pairs is drawn");
});

test("the half moon's jingles sort just behind its face, the pins behind them", async () => {
  const page = await openPicture(env);
  for (const hold of [0, 90]) {
    await setDrum(page, HALF_MOON, hold);
    await restPose(page);
    await drawPictures(page, 30);
    const got = await pieceCounts(page);
    const face = got.crescentKey + 0.0001; // the top centre's depth
    got.halfKeys.forEach((k) => assert.ok(k >= face - 4e-4 - 1e-12 && k <= face - 2e-4 + 1e-12,
      `Hold ${hold}: a half at ${k - face} from the face`));
    got.pinKeys.forEach((k) => assert.ok(Math.abs(k - (face - 3.5e-4)) < 1e-12, `Hold ${hold}: pin`));
  }
});

test("a round drum's near halves sort in front of their slot", async () => {
  const page = await openPicture(env);
  await setDrum(page, ROUND, 0);
  await restPose(page);
  const got = await pieceCounts(page);
  // Slot s queues its hole, its pin 5e-5 later, then its two near halves at least 1e-4 later.
  got.slotKeys.forEach((key, s) => {
    assert.ok(Math.abs(got.pinKeys[s] - (key + 5e-5)) < 1e-12, `slot ${s}: pin`);
    [2 * s, 2 * s + 1].forEach((h, q) => assert.ok(got.halfKeys[h] >= key + 1e-4 + q * 1e-6 - 1e-12,
      `slot ${s}: half ${q} at ${got.halfKeys[h] - key}`));
  });
});

// Draws the current state and returns the canvas's pixels as text, to compare two pictures.
// The second picture counts: the browser may sample a head texture made in the same picture a
// shade differently the first time.
function pictureText(page) {
  return page.evaluate(() => {
    draw();
    draw();
    return Array.from(pictureG.getImageData(0, 0, pictureCanvas.width, pictureCanvas.height).data).join(",");
  });
}

test("frame and jingle keys the tables lack are drawn in wood's and brass's colours", async () => {
  const page = await openPicture(env);
  for (const [known, unknown] of [[{ frame: "wood" }, { frame: "oak" }], [{ jingle: "brass" }, { jingle: "tin" }],
                                  [{ frame: "wood", jingle: "brass", headed: false }, { frame: 7, jingle: null, headed: false }]]) {
    await setDrum(page, known, 0);
    await restPose(page);
    const want = await pictureText(page);
    await setDrum(page, unknown, 0);
    await restPose(page);
    assert.ok(await pictureText(page) === want, `${JSON.stringify(unknown)} is drawn as ${JSON.stringify(known)}`);
  }
  // and a known key is not: the comparison sees colours at all.
  await setDrum(page, { frame: "wood" }, 0);
  const wood = await pictureText(page);
  await setDrum(page, { frame: "metal" }, 0);
  assert.ok(await pictureText(page) !== wood);
});

test("once the audio starts the picture shows the jingles the worklet reports", { timeout: 60000 }, async () => {
  const { page } = await env.open();
  const before = await pieceCounts(page);
  assert.equal(before.counts.half || 0, 0, "no jingles before the audio starts");
  await page.click("#startBtn");
  // Preset 0: a headed drum of 8 double slots, 32 discs, each with its near half on its own.
  await page.waitForFunction(() => state.layout && state.layout.N === 32 && state.frame &&
    state.frame.version === state.layout.version, null, { timeout: 50000 });
  const after = await pieceCounts(page);
  assert.deepEqual([after.counts.slot, after.counts.half], [8, 32]);
});

test("a damaged frame or build draws the drum without an error", async () => {
  const page = await openPicture(env);
  const cases = [
    [{}, { d: [NaN, "x", null, Infinity], px: NaN, ax: "1", head: NaN, hits: null }],
    [{ diameter: -3, jsize: 0 }, {}],
    [{ diameter: "10", jsize: NaN, shape: "halfmoon" }, { d: undefined }]
  ];
  for (const [cfg, frame] of cases) {
    await setDrum(page, cfg, 0);
    await restPose(page, { frame });
    const drawn = await page.evaluate(() => {
      draw();
      const data = pictureG.getImageData(0, 0, pictureCanvas.width, pictureCanvas.height).data;
      let opaque = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i] === 255) opaque++;
      return { opaque, glow: headGlow, view: [viewAng, yawV] };
    });
    assert.ok(drawn.opaque > 5000, `${JSON.stringify(cfg)}: the drum is drawn (${drawn.opaque} px)`);
    assert.ok(Number.isFinite(drawn.glow) && drawn.view.every(Number.isFinite), "the picture's state stays finite");
  }
});
