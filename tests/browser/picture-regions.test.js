// Pictures in which only some jingles moved, in a real browser on a paused clock: only the
// regions those jingles reach are painted again, and the canvas holds, to the byte, what
// painting every picture afresh puts there. (What paints the whole picture is in
// picture-repaint.test.js.)
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite } = require("./support");
const { restPose, openCounted, assertAsPaintedAfresh, atRest, performScript } = require("./picture-support");

const env = suite();

const LARGEST = { diameter: 14, slots: 16, rows: 2, jsize: 65 };
const HALF_MOON = { shape: "halfmoon", headed: false, slots: 10, rows: 2 };

// d entries moving the discs along their pins: {index: metres}.
const alongPins = (discs, by) => Object.fromEntries(discs.map((i) => [4 * i, by]));

// The present frame again with entries of its d moved ({index: added}).
function moveD(page, by) {
  return page.evaluate((by) => {
    const d = Array.from(state.frame.d);
    for (const k of Object.keys(by)) d[Number(k)] += by[k];
    state.frame = Object.assign({}, state.frame, { d });
  }, by);
}

// The d offsets (across its hole) that put disc i's centre on the "choked" text, 16 px from the
// left and 36 px from the bottom: the projection is linear in them, three projections solve it.
function underChoked(page, i) {
  return page.evaluate((i) => {
    const geo = drumGeometry(state.cfg), view = pictureView(geo, state.frame, W, H, viewAng, yawV);
    const a = state.layout.slotAng[Math.floor(i / state.layout.per)], z = 3 * state.frame.d[4 * i];
    const x = geo.J * Math.cos(a) + 3 * state.frame.d[4 * i + 1], y = geo.J * Math.sin(a) + 3 * state.frame.d[4 * i + 2];
    const c = view.project(x, y, z), u = view.project(x + 1, y, z), v = view.project(x, y + 1, z);
    const ux = u.x - c.x, uy = u.y - c.y, vx = v.x - c.x, vy = v.y - c.y, ex = 36 - c.x, ey = H - 36 - c.y;
    const det = ux * vy - vx * uy, s = (ex * vy - vx * ey) / det, t = (ux * ey - ex * uy) / det;
    return { [4 * i + 1]: s / 3, [4 * i + 2]: t / 3 };
  }, i);
}

// Draws n pictures; the device pixels they cleared, and the canvas's.
function drawCleared(page, n = 1) {
  return page.evaluate((n) => {
    const before = window.__cleared;
    for (let i = 0; i < n; i++) draw();
    return { cleared: window.__cleared - before, canvas: pictureCanvas.width * pictureCanvas.height };
  }, n);
}

// A frame moving only these: build, Hold, the d entries moved (or what gives them), what else
// the frame holds.
const FEW = [
  ["three jingles moved along their pins", {}, 0, alongPins([5, 6, 7], 2e-4)],
  ["the largest build's jingles moved along their pins", LARGEST, 0, alongPins([20, 21, 22, 23, 25, 26, 27], 2e-4)],
  ["a jingle moved 2 mm across its hole", {}, 0, { 13: 0.002 }],
  ["a jingle ringing, its outline glowing", {}, 0, { 23: 0.5 }],
  ["a headless drum's jingles, held flat", { headed: false }, 90, alongPins([5, 6, 7], 2e-4)],
  ["a half moon's jingles", HALF_MOON, 60, alongPins([5, 6, 7], 2e-4)],
  ["jingles of a choked drum", {}, 30, alongPins([0, 1, 5], 2e-4), { choke: 1 }],
  ["a jingle flung under the \"choked\" text", {}, 30, (page) => underChoked(page, 9), { choke: 1 }]
];

test("a frame that moves only a few jingles repaints only the regions they reach, as painting afresh would",
     async () => {
  for (const ratio of [1, 2]) {
    const page = await openCounted(env, { deviceScaleFactor: ratio });
    for (const [what, cfg, hold, by, frame] of FEW) {
      const name = `${what} at ${ratio} device pixels a pixel`;
      await atRest(page, cfg, hold);
      if (frame) await restPose(page, { frame });
      await drawCleared(page, 3);
      await moveD(page, typeof by === "function" ? await by(page) : by);
      const { cleared, canvas } = await drawCleared(page);
      assert.ok(cleared > 0 && cleared < canvas / 10, `${name}: ${cleared} of the canvas's ${canvas} pixels repainted`);
      await assertAsPaintedAfresh(page, name);
    }
  }
});

// A performance (performScript's events): the engine playing, or resting with a few of its
// jingles jittering or creeping along their pins; strokes, a ringing jingle, choking, Hold
// moved (taken at once, or flat with the elevation taken at once and the turn left gliding to
// 0 from a size that moves no point, as it does for thousands of pictures), builds with the
// engine's answer following, and a resize.
const PERFORMED = [
  [0, "rest"], [4, "move", [5, 6, 7], 2e-4, false], [40, "move", [8, 9, 10], 2e-5, true],
  [60, "choke", 1], [80, "choke", 0], [84, "ring", 6, 0.5], [100, "ring", 6, 0],
  [110, "play"], [112, "stroke", "flick", 0.7], [150, "rest"], [150, "move", [5, 6, 7], 2e-4, false],
  [170, "view", 90, 1e-17], [230, "move", [2, 11], 2e-4, false], [260, "view", 20],
  [300, "build", { headed: false }], [306, "answer"], [306, "move", [5, 6, 7], 2e-4, false],
  [340, "build", { shape: "halfmoon", slots: 10, rows: 2 }], [346, "answer"], [346, "move", [3, 17], 2e-4, false],
  [380, "build", Object.assign({ shape: "round", headed: true }, LARGEST)], [386, "answer"],
  [386, "move", [20, 21, 22, 23, 25, 26, 27], 2e-5, true], [410, "choke", 1], [430, "height", 250]
];
const PERFORMED_PICTURES = 470;

test("over a performance, pictures repainted in regions hold what painting every picture afresh puts there",
     async () => {
  for (const ratio of [1, 2]) {
    const options = { deviceScaleFactor: ratio };
    const [kept, afresh] = await Promise.all([openCounted(env, options), openCounted(env, options)]);
    const [got, want] = await Promise.all([performScript(kept, PERFORMED, PERFORMED_PICTURES, false),
                                            performScript(afresh, PERFORMED, PERFORMED_PICTURES, true)]);
    const differing = got.digests.map((d, p) => (d === want.digests[p] ? -1 : p)).filter((p) => p >= 0);
    assert.deepEqual(differing, [], `${ratio} device pixels a pixel: pictures whose canvas differs`);
    // Most pictures are painted in regions: those of a jingle or two at rest, while choked,
    // while the view's turn glides where it moves nothing, and in every build.
    const inRegions = got.cleared.filter((area) => area > 0 && area < got.canvas / 10).length;
    assert.ok(inRegions > 120,
              `${ratio} device pixels a pixel: ${inRegions} of ${PERFORMED_PICTURES} pictures painted in regions`);
  }
});
