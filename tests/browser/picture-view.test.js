// The picture's arithmetic in a real browser: the colour helpers, the view that follows Hold
// and glides to it, the scale, the drum's displacement on screen and the texture's random
// numbers.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite } = require("./support");
const { openPicture, setDrum, drawPictures, scaleFor, viewOf } = require("./picture-support");

const env = suite();
const DEG = Math.PI / 180;

test("shade and mix round each channel and clamp it to 0..255", async () => {
  const page = await openPicture(env);
  const cases = [
    ["shade", ["#a9733f", 1], "rgb(169,115,63)"],
    ["shade", ["#a9733f", 1.4], "rgb(237,161,88)"],      // 236.6, 161, 88.2
    ["shade", ["#e6d3ae", 1.25], "rgb(255,255,218)"],    // 287.5 and 263.75 clamp; 217.5 rounds up
    ["shade", ["#010203", 0.5], "rgb(1,1,2)"],           // halves round up
    ["shade", ["#ffffff", -1], "rgb(0,0,0)"],
    ["mix", ["#d9b45a", "#ffffff", 0.35], "rgb(230,206,148)"], // 230.3, 206.25, 147.75
    ["mix", ["#000000", "#ffffff", 0.5], "rgb(128,128,128)"],
    ["mix", ["#123456", "#abcdef", 0], "rgb(18,52,86)"],
    ["mix", ["#123456", "#abcdef", 1], "rgb(171,205,239)"],
    ["mix", ["#000000", "#ffffff", 1.5], "rgb(255,255,255)"]
  ];
  const got = await page.evaluate((cases) => cases.map(([fn, args]) => window[fn](...args)), cases);
  cases.forEach(([fn, args, want], i) => assert.equal(got[i], want, `${fn}(${args.join(", ")})`));
});

test("the view heads for 16 degrees up and 52 turned at Hold 0, 66 and 0 at Hold 90", async () => {
  const page = await openPicture(env);
  for (const [hold, elev, turn] of [[0, 16, 52], [90, 66, 0], [45, 41, 26]]) {
    await setDrum(page, {}, hold);
    // The first picture takes the targets at once.
    await page.evaluate(() => { viewAng = null; yawV = null; });
    await drawPictures(page, 1);
    const view = await viewOf(page);
    assert.ok(Math.abs(view.elev - elev * DEG) < 1e-12, `Hold ${hold}: elevation ${view.elev / DEG}`);
    assert.ok(Math.abs(view.turn - turn * DEG) < 1e-12, `Hold ${hold}: turn ${view.turn / DEG}`);
  }
});

test("a Hold outside 0 to 90 is seen at its nearer end, and a picture that throws leaves no canvas state", async () => {
  const page = await openPicture(env);
  // Counts the canvas states saved and not restored.
  await page.evaluate(() => {
    window.__open = 0;
    const save = pictureG.save, restore = pictureG.restore;
    pictureG.save = function () { window.__open++; return save.call(this); };
    pictureG.restore = function () { window.__open--; return restore.call(this); };
  });
  const pictures = (n) => page.evaluate((n) => {
    let threw = 0;
    for (let i = 0; i < n; i++) {
      try { draw(); } catch (e) { threw++; }
    }
    return { threw, open: window.__open, shadowBlur: pictureG.shadowBlur };
  }, n);
  for (const [hold, elev, turn] of [[400, 66, 0], [180, 66, 0], [-250, 16, 52]]) {
    await setDrum(page, {}, hold);
    await page.evaluate(() => { viewAng = null; yawV = null; });
    assert.deepEqual(await pictures(3), { threw: 0, open: 0, shadowBlur: 0 }, `Hold ${hold}`);
    const view = await viewOf(page);
    assert.ok(Math.abs(view.elev - elev * DEG) < 1e-12 && Math.abs(view.turn - turn * DEG) < 1e-12,
      `Hold ${hold}: elevation ${view.elev / DEG}, turn ${view.turn / DEG}`);
  }
  // A canvas call that throws once, inside the floor shadow's saved state, in a picture of a
  // new view (one that shows what the canvas shows already is not painted).
  await setDrum(page, {}, 45);
  await page.evaluate(() => {
    const ellipse = pictureG.ellipse;
    pictureG.ellipse = function () { pictureG.ellipse = ellipse; throw new Error("a bad picture"); };
  });
  assert.deepEqual(await pictures(2), { threw: 1, open: 0, shadowBlur: 0 }, "nothing left open after a throw");
});

test("after a change of Hold the view glides 0.15 of the way a picture, past 85 % in 12", async () => {
  const page = await openPicture(env);
  const start = await viewOf(page);
  assert.ok(Math.abs(start.elev - 16 * DEG) < 1e-12, "the page's first picture settled on Hold 0");
  await setDrum(page, {}, 90);
  const covered = [];
  for (let n = 1; n <= 12; n++) {
    await drawPictures(page, 1);
    const v = await viewOf(page);
    covered.push([(v.elev - 16 * DEG) / (50 * DEG), 1 - v.turn / (52 * DEG)]);
  }
  covered.forEach(([elev, turn], i) => {
    const want = 1 - Math.pow(0.85, i + 1);
    assert.ok(Math.abs(elev - want) < 1e-9 && Math.abs(turn - want) < 1e-9,
      `picture ${i + 1}: ${elev}, ${turn} of the way, expected ${want}`);
  });
  assert.ok(covered[10][0] < 0.85 && covered[11][0] > 0.85, "more than 85 % first in picture 12");
});

test("the scale is the smaller of the width's and the height's fit", async () => {
  const page = await openPicture(env);
  const cases = [
    { W: 2000, H: 300, hold: 0, cfg: { diameter: 10, jsize: 50 } },   // the height decides
    { W: 300, H: 2000, hold: 0, cfg: { diameter: 10, jsize: 50 } },   // the width decides
    { W: 800, H: 400, hold: 90, cfg: { diameter: 14, jsize: 65 } },
    { W: 640, H: 480, hold: 30, cfg: { diameter: 6, jsize: 30 } }
  ];
  for (const c of cases) {
    const elev = (16 + c.hold / 90 * 50) * DEG, turn = 52 * (1 - c.hold / 90) * DEG;
    const S = await page.evaluate(({ c, elev, turn }) =>
      pictureScale(drumGeometry(Object.assign({}, DEFAULT_CFG, c.cfg)), c.W, c.H, elev, turn), { c, elev, turn });
    const want = scaleFor({ W: c.W, H: c.H, elev, turn }, c.cfg);
    assert.ok(Math.abs(S - want) < 1e-9 * want, `${JSON.stringify(c)}: ${S}, expected ${want}`);
  }
  // The picture itself uses the canvas's size.
  await setDrum(page, { diameter: 12 }, 0);
  await drawPictures(page, 1);
  const v = await viewOf(page);
  const S = await page.evaluate(() => pictureView(drumGeometry(state.cfg), null, W, H, viewAng, yawV).S);
  assert.ok(v.W > 0 && v.H > 0);
  assert.ok(Math.abs(S - scaleFor(v, { diameter: 12, jsize: 50 })) < 1e-9 * S);
});

test("a drum displaced 1 mm to the right is drawn 2 px to the right at any size", async () => {
  const page = await openPicture(env);
  for (const diameter of [6, 10, 14]) {
    for (const hold of [0, 60]) {
      const shift = await page.evaluate(({ diameter, hold }) => {
        const geo = drumGeometry(Object.assign({}, DEFAULT_CFG, { diameter }));
        const t = viewTarget(hold);
        const at = (frame) => pictureView(geo, frame, W, H, t.elev, t.turn).project(0.03, -0.02, geo.depth / 2);
        const rest = at(null), moved = at({ px: 0.001, py: 0, pz: 0, ax: 0, ay: 0, az: 0 });
        const up = at({ px: 0, py: 0.001, pz: 0.002, ax: 0, ay: 0, az: 0 });
        return { dx: moved.x - rest.x, dy: moved.y - rest.y, upDy: up.y - rest.y, upDx: up.x - rest.x };
      }, { diameter, hold });
      const elev = (16 + hold / 90 * 50) * DEG;
      const what = `${diameter} inch at Hold ${hold}`;
      assert.ok(Math.abs(shift.dx - 2) < 1e-9 && Math.abs(shift.dy) < 1e-9, `${what}: moved ${shift.dx}, ${shift.dy}`);
      // Up and towards the head: (py cos(elevation) + pz sin(elevation)) x 2000 x 0.6 px up.
      const up = -(0.001 * Math.cos(elev) + 0.002 * Math.sin(elev)) * 1200;
      assert.ok(Math.abs(shift.upDy - up) < 1e-9 && Math.abs(shift.upDx) < 1e-9, `${what}: ${shift.upDy}, expected ${up}`);
    }
  }
});

test("the texture's random numbers follow the seed of the key in double arithmetic", async () => {
  const page = await openPicture(env);
  // "goat": seed 7, then x 31 plus each code: 320, 10031, 311058, 9642914. First draw:
  // 9642914 x 1103515245 = 10641102605223930, + 12345 = 10641102605236275, which as a double
  // is 10641102605236276; modulo 2^32 that is 3301816372, whose low 31 bits are 1154332724.
  // (Exact integer arithmetic would give 1154332723.) The later draws go on the same way.
  const want = {
    goat: [1154332724, 636450304, 1625910784, 1994917376],
    fish: [1360401196, 1078313472, 718260736, 1174745600],
    "": [1282168116, 642666240, 1164563200, 2119763712]
  };
  for (const key of Object.keys(want)) {
    const got = await page.evaluate((key) => {
      const next = textureRandom(key);
      return [next(), next(), next(), next()];
    }, key);
    assert.deepEqual(got, want[key].map((s) => s / 2147483647), `key "${key}"`);
  }
});
