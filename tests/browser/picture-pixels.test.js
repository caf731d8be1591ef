// The picture's pixels on real canvases: the rim and the head's centre where the projection
// puts them, a ringing jingle's glowing outline, a displaced drum shifted on screen, the
// "choked" text, and the backing store at the device pixel ratio.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite } = require("./support");
const {
  openPicture, setDrum, restPose, drawPictures, pixelsAround, pixelAt, projectAtRest, scaleFor, viewOf
} = require("./picture-support");

const env = suite();
const WOOD = [0xa9, 0x73, 0x3f];
const R = 10 * 0.0254 / 2, DEPTH = 0.035 + 0.0025 * 10, RIN = R - 0.0055, JR = 50 * 0.0005;

// The default build at a Hold, its view taken at once; returns the view with its scale.
async function settle(page, hold, cfg = {}) {
  await setDrum(page, cfg, hold);
  await page.evaluate(() => { viewAng = null; yawV = null; });
  await drawPictures(page, 1);
  const v = await viewOf(page);
  return Object.assign(v, { S: scaleFor(v, { diameter: 10, jsize: 50 }) });
}

function near(got, want, tolerance, what) {
  for (let c = 0; c < want.length; c++) {
    assert.ok(Math.abs(got[c] - want[c]) <= tolerance, `${what}: ${got} against ${want}`);
  }
}

const sum3 = (p) => p[0] + p[1] + p[2];

test("the rim is drawn where the projection puts it, in its shade of the frame's colour", async () => {
  const page = await openPicture(env);
  // Hold 90 looks at the rim's right side across its width; Hold 0 at its top. The angle is a
  // segment's middle, whose light is 1.1 + 0.12 cos(angle - 2.2).
  for (const [hold, angle] of [[90, Math.PI / 96], [0, Math.PI / 2 + Math.PI / 96]]) {
    const v = await settle(page, hold);
    const at = (r) => projectAtRest(v, [r * Math.cos(angle), r * Math.sin(angle), DEPTH / 2]);
    const mid = at((R + RIN) / 2), outside = at(R + 0.006);
    const light = 1.1 + 0.12 * Math.cos(angle - 2.2);
    const rim = await pixelAt(page, mid.x, mid.y);
    assert.equal(rim[3], 255, `Hold ${hold}: the rim is opaque at (${mid.x}, ${mid.y})`);
    near(rim.slice(0, 3), WOOD.map((c) => Math.round(c * light)), 3, `Hold ${hold}: rim colour`);
    // Beyond the rim only the blurred floor shadow, if anything.
    const beyond = await pixelAt(page, outside.x, outside.y);
    assert.ok(beyond[3] < 120, `Hold ${hold}: beyond the rim ${beyond}`);
  }
});

test("the head's ripples are centred on the projected centre of the head", async () => {
  const page = await openPicture(env);
  for (const hold of [0, 90]) {
    const v = await settle(page, hold);
    const z = DEPTH / 2 + 0.0005;
    const o = projectAtRest(v, [0, 0, z]), ex = projectAtRest(v, [RIN, 0, z]), ey = projectAtRest(v, [0, RIN, z]);
    const u = [ex.x - o.x, ex.y - o.y], w = [ey.x - o.x, ey.y - o.y];
    // One picture without a ripple, one with a ripple painted at t 0.1 (it ages by 0.045 first).
    await page.evaluate(() => {
      const grab = () => pictureG.getImageData(0, 0, pictureCanvas.width, pictureCanvas.height);
      headRipples = [];
      draw();
      const before = grab();
      headRipples = [{ t: 0.1 - 0.045, a: 1 }];
      draw();
      const after = grab();
      const diff = new Array(after.data.length / 4);
      for (let i = 0; i < diff.length; i++) {
        let s = 0;
        for (let c = 0; c < 3; c++) s += Math.abs(after.data[4 * i + c] - before.data[4 * i + c]);
        diff[i] = s;
      }
      window.__rippleDiff = { diff, width: after.width };
    });
    const diffAround = (x, y) => page.evaluate(({ x, y }) => {
      const { diff, width } = window.__rippleDiff;
      let most = 0;
      for (let dy = -1; dy <= 1; dy++) for (let dx = -1; dx <= 1; dx++) {
        most = Math.max(most, diff[(Math.round(y) + dy) * width + Math.round(x) + dx]);
      }
      return most;
    }, { x, y });
    const k = 0.15 + 0.9 * 0.1, lu = Math.hypot(...u), lw = Math.hypot(...w);
    const along = [u[0] / lu, u[1] / lu], across = [-along[1], along[0]];
    const ring = [[along, k * lu], [along, -k * lu], [across, k * lw], [across, -k * lw]];
    for (const [dir, r] of ring) {
      const d = await diffAround(o.x + dir[0] * r, o.y + dir[1] * r);
      assert.ok(d > 20, `Hold ${hold}: the ripple passes ${r.toFixed(1)} px from the centre (${d})`);
    }
    for (const f of [0, 0.5, 1.6]) {
      const d = await diffAround(o.x + along[0] * k * lu * f, o.y + along[1] * k * lu * f);
      assert.ok(d < 4, `Hold ${hold}: nothing changes at ${f} of the ripple's radius (${d})`);
    }
  }
});

test("a ringing jingle's outline glows", async () => {
  const page = await openPicture(env);
  const v = await settle(page, 90);
  // The upper disc of the first slot (it faces the viewer when the drum lies flat), the lower
  // one moved down its pin out of the way: the point of its outer half farthest from the axis.
  const outlineOf = async (en) => {
    await restPose(page, { en, d: { 0: -0.01 } });
    return page.evaluate(() => ({ d: Array.from(state.frame.d).slice(4, 8), a: state.layout.slotAng[0] }));
  };
  const { d, a } = await outlineOf(0);
  const cx = R * Math.cos(a) + 3 * d[1], cy = R * Math.sin(a) + 3 * d[2], phi = Math.atan2(cy, cx);
  const edge = projectAtRest(v, [cx + JR * Math.cos(phi), cy + JR * Math.sin(phi), 3 * d[0]]);
  await drawPictures(page, 1);
  const quiet = await pixelsAround(page, edge.x, edge.y, 1);
  assert.ok(quiet.every((p) => sum3(p) < 450), `a quiet outline is dark: ${quiet.map(sum3)}`);
  await outlineOf(1);
  await drawPictures(page, 1);
  const ringing = await pixelsAround(page, edge.x, edge.y, 1);
  assert.ok(ringing.some((p) => p[0] > 230 && p[1] > 210 && sum3(p) > 600),
    `a ringing outline glows: ${ringing.map(sum3)}`);
  // Below 0.05 / 6 of ringing level the outline stays dark.
  await outlineOf(0.05 / 6 - 1e-4);
  await drawPictures(page, 1);
  assert.ok((await pixelsAround(page, edge.x, edge.y, 1)).every((p) => sum3(p) < 450));
});

test("a drum displaced 1 mm to the right shows the same picture 2 px to the right", async () => {
  const page = await openPicture(env);
  await settle(page, 0);
  const mismatched = await page.evaluate(() => {
    const pose = (px) => ({ type: "frame", version: 0, d: [], px, py: 0, pz: 0, ax: 0, ay: 0, az: 0,
                            head: 0, hits: 0, choke: 0 });
    const grab = () => pictureG.getImageData(0, 0, pictureCanvas.width, pictureCanvas.height);
    state.frame = pose(0);
    draw();
    const a = grab();
    state.frame = pose(0.001);
    draw();
    const b = grab();
    let bad = 0, painted = 0;
    for (let y = 0; y < a.height; y++) {
      for (let x = 0; x + 2 < a.width; x++) {
        const i = 4 * (y * a.width + x), j = i + 8;
        if (a.data[i + 3] > 0) painted++;
        for (let c = 0; c < 4; c++) {
          if (Math.abs(a.data[i + c] - b.data[j + c]) > 2) { bad++; break; }
        }
      }
    }
    return { bad, painted };
  });
  assert.ok(mismatched.painted > 10000, "the drum is drawn");
  assert.ok(mismatched.bad <= mismatched.painted * 0.001, `${mismatched.bad} pixels differ after the shift`);
});

test("a half moon's end windows cut its face but fill nothing beyond its ends", async () => {
  const page = await openPicture(env);
  const cfg = { shape: "halfmoon", headed: false, slots: 10, rows: 2, jsize: 45 };
  const v = await settle(page, 0, cfg);
  // A frame of another build: the windows are cut, no jingles hide them.
  await restPose(page, { version: 1 });
  await drawPictures(page, 1);
  const [a, next] = await page.evaluate(() => state.layout.slotAng.slice(0, 2));
  const S = scaleFor(v, { diameter: 10, jsize: 45 }), jr = 45 * 0.0005, w = jr * 0.42 / (0.8 * R);
  assert.ok(a - w < 0.1 * Math.PI && a > 0.1 * Math.PI - w, "the first window reaches past the face's end");
  const at = (angle, r) => projectAtRest(Object.assign({}, v, { S }), [r * Math.cos(angle), r * Math.sin(angle), DEPTH / 2]);
  // Inside the window on the face: the hole. Beyond the face's end, within the window's span:
  // nothing of the frame's colour.
  const beyond = at((a - w + 0.1 * Math.PI) / 2, 0.8 * R);
  const pixel = await pixelAt(page, beyond.x, beyond.y);
  assert.ok(pixel[3] < 120, `beyond the end of the face: ${pixel}`);
  const face = at((a + next) / 2, 0.8 * R); // between the first two windows
  assert.equal((await pixelAt(page, face.x, face.y))[3], 255, "the face itself is painted");
});

// The brightest text-coloured pixel count where "choked" goes: 16 px in, 30 px above the bottom.
function chokedPixels(page) {
  return page.evaluate(() => {
    const r = pictureRatio, img = pictureG.getImageData(16 * r, (H - 42) * r, 50 * r, 16 * r);
    let n = 0;
    for (let i = 0; i < img.data.length; i += 4) {
      const [red, green, blue, alpha] = img.data.slice(i, i + 4);
      if (alpha > 150 && Math.abs(red - 232) < 12 && Math.abs(green - 194) < 12 && Math.abs(blue - 122) < 12) n++;
    }
    return n;
  });
}

test("\"choked\" shows while the frame's choke is above 0.5", async () => {
  const page = await openPicture(env);
  await settle(page, 0);
  for (const [choke, shows] of [[1, true], [0.51, true], [0.5, false], [0, false]]) {
    await restPose(page, { frame: { choke } });
    await drawPictures(page, 1);
    const n = await chokedPixels(page);
    assert.equal(n > 20, shows, `choke ${choke}: ${n} text pixels`);
  }
});

test("the backing store follows the canvas's box at the device pixel ratio", async () => {
  const { page } = await env.open({ started: true, deviceScaleFactor: 2 });
  const sizes = () => page.evaluate(() => ({ W, H, ratio: pictureRatio, width: pictureCanvas.width,
                                             height: pictureCanvas.height,
                                             box: document.getElementById("cv").getBoundingClientRect().toJSON() }));
  let s = await sizes();
  assert.equal(s.ratio, 2);
  assert.deepEqual([s.W, s.H], [s.box.width, s.box.height]);
  assert.deepEqual([s.width, s.height], [Math.round(s.W * 2), Math.round(s.H * 2)]);
  await page.setViewportSize({ width: 1250, height: 700 });
  await page.waitForFunction((w) => W !== w, s.W);
  s = await sizes();
  assert.deepEqual([s.W, s.H], [s.box.width, s.box.height], "a new box is read");
  assert.deepEqual([s.width, s.height], [Math.round(s.W * 2), Math.round(s.H * 2)]);
  // Drawn in CSS pixels: the rim's middle lies at the projected point times the ratio.
  await page.evaluate(() => { state.params.hold = 90; viewAng = null; yawV = null; state.frame = null; state.layout = null; pictureNews(); });
  await page.waitForFunction(() => viewAng !== null && Math.abs(viewAng - 66 * Math.PI / 180) < 1e-9);
  const v = await viewOf(page);
  const cfg = await page.evaluate(() => state.cfg);
  const r = (cfg.diameter * 0.0254 / 2) - 0.00275;
  const mid = projectAtRest(Object.assign(v, { S: scaleFor(v, cfg) }),
                            [r * Math.cos(Math.PI / 96), r * Math.sin(Math.PI / 96), (0.035 + 0.0025 * cfg.diameter) / 2]);
  const rim = await pixelAt(page, mid.x, mid.y);
  const light = 1.1 + 0.12 * Math.cos(Math.PI / 96 - 2.2);
  assert.equal(rim[3], 255);
  near(rim.slice(0, 3), WOOD.map((c) => Math.round(c * light)), 3, "rim colour at ratio 2");
});
