// Helpers for the picture's browser tests: the page opened on a paused clock (so the animation
// loop draws only when a test calls draw()), a drum build and Hold set, layout and frame
// messages made by the page's own engine script as its worklet makes them, pixel reads, and
// the canvas's paints counted and its bytes digested.
"use strict";

const assert = require("node:assert/strict");

// Opens the page with the start overlay out of the way and the clock paused.
async function openPicture(env, options = {}) {
  const entry = await env.open(Object.assign({ clock: true, started: true }, options));
  return entry.page;
}

// A build (DEFAULT_CFG overlaid with cfg) and a Hold in degrees; nothing reported by the engine.
function setDrum(page, cfg = {}, hold = 0) {
  return page.evaluate(({ cfg, hold }) => {
    state.cfg = Object.assign({}, DEFAULT_CFG, cfg);
    state.params.hold = hold;
    state.layout = null;
    state.frame = null;
  }, { cfg, hold });
}

// The engine's layout of the current build and its frame at rest, as the worklet posts them;
// `frame` overrides keys of the frame, `d` sets entries of its d ({index: value}), `en` sets
// every disc's ringing level.
function restPose(page, { frame = {}, d = {}, en = null, version = 0 } = {}) {
  return page.evaluate(({ frame, d, en, version }) => {
    const e = new BrindolinEngine(48000);
    e.configure(state.cfg);
    state.layout = brLayoutMessage(e);
    const f = brFrameMessage(e);
    const values = Array.from(f.d);
    if (en !== null) for (let i = 3; i < values.length; i += 4) values[i] = en;
    for (const k of Object.keys(d)) values[Number(k)] = d[k];
    state.frame = Object.assign(f, { d: values }, frame, { version: f.version + version });
  }, { frame, d, en, version });
}

// Plays the current build on the page's engine script: `pictures` pictures, each after eight
// blocks of 128 samples (the worklet posts a frame every eighth block), with the strokes
// [picture, kind, velocity] fired before their picture's blocks.
function playEngine(page, { strikes = [], pictures = 6, params = {} } = {}) {
  return page.evaluate(({ strikes, pictures, params }) => {
    const e = new BrindolinEngine(48000);
    e.configure(state.cfg);
    for (const k of Object.keys(params)) e.setParam(k, params[k]);
    state.layout = brLayoutMessage(e);
    const L = new Float32Array(128), R = new Float32Array(128);
    for (let p = 0; p < pictures; p++) {
      for (const [at, kind, vel] of strikes) if (at === p) e.trigger(kind, vel, 1);
      for (let b = 0; b < 8; b++) e.process(L, R, 128);
      state.frame = brFrameMessage(e);
      draw();
    }
  }, { strikes, pictures, params });
}

// Calls draw() n times, as n animation frames would.
function drawPictures(page, n = 1) {
  return page.evaluate((n) => { for (let i = 0; i < n; i++) draw(); }, n);
}

// The canvas's [r, g, b, a] at every CSS pixel of a square of side 2 size + 1 round (x, y).
function pixelsAround(page, x, y, size = 0) {
  return page.evaluate(({ x, y, size }) => {
    const r = pictureRatio, out = [];
    for (let dy = -size; dy <= size; dy++) {
      for (let dx = -size; dx <= size; dx++) {
        const px = Math.round((x + dx) * r), py = Math.round((y + dy) * r);
        out.push(Array.from(pictureG.getImageData(px, py, 1, 1).data));
      }
    }
    return out;
  }, { x, y, size });
}

async function pixelAt(page, x, y) {
  return (await pixelsAround(page, x, y, 0))[0];
}

// The picture's projection, written out again for the tests: a point of the drum at rest (no
// tilt) for a canvas W x H, scale S and view angles in radians.
function projectAtRest({ W, H, S, elev, turn, px = 0, py = 0, pz = 0 }, [x, y, z]) {
  const X = x * Math.cos(turn) + z * Math.sin(turn);
  const Z = -x * Math.sin(turn) + z * Math.cos(turn);
  const ox = W / 2 + px * 2000;
  const oy = H / 2 + 14 - (py * Math.cos(elev) + pz * Math.sin(elev)) * 2000 * 0.6;
  return { x: ox + X * S, y: oy - (y * Math.cos(elev) + Z * Math.sin(elev)) * S,
           d: -y * Math.sin(elev) + Z * Math.cos(elev) };
}

// The picture's scale: pixels per metre for a build's measures.
function scaleFor({ W, H, elev, turn }, { diameter, jsize }) {
  const R = diameter * 0.0254 / 2, depth = 0.035 + 0.0025 * diameter, jr = jsize * 0.0005;
  return Math.min(W * 0.4 / (R * Math.cos(turn) + depth * 0.5 * Math.sin(turn) + jr),
                  H * 0.4 / (R * Math.cos(elev) + depth * 0.5 * Math.sin(elev) + jr * 0.6));
}

// The picture opened with its paints counted: a paint begins by clearing the canvas, or each
// region it paints (__paints counts the clearings, __cleared the device pixels cleared); and
// a SHA-256 digest of the canvas's bytes at hand.
async function openCounted(env, options) {
  const page = await openPicture(env, options);
  await page.evaluate(() => {
    window.__paints = 0;
    window.__cleared = 0;
    const clear = pictureG.clearRect;
    pictureG.clearRect = function (x, y, w, h) {
      const m = this.getTransform();
      window.__paints++;
      window.__cleared += Math.abs(w * m.a * h * m.d);
      return clear.apply(this, arguments);
    };
    window.__digest = async () => {
      const data = pictureG.getImageData(0, 0, pictureCanvas.width, pictureCanvas.height).data;
      const hash = new Uint8Array(await crypto.subtle.digest("SHA-256", data));
      return Array.from(hash, (b) => b.toString(16).padStart(2, "0")).join("");
    };
  });
  return page;
}

function canvasDigest(page) {
  return page.evaluate(() => window.__digest());
}

// Asserts that the canvas holds what a picture painted afresh puts there. Only for a picture
// at rest, whose steps change nothing.
async function assertAsPaintedAfresh(page, what) {
  const kept = await canvasDigest(page);
  await page.evaluate(() => { forgetPicture(); draw(); });
  assert.equal(kept, await canvasDigest(page), `${what}: the canvas is the picture painted afresh`);
}

// The drum of a build at rest at a Hold, its view taken at once.
async function atRest(page, cfg, hold) {
  await setDrum(page, cfg, hold);
  await page.evaluate(() => { viewAng = null; yawV = null; });
  await restPose(page);
}

// Performs a script on the page's engine, [picture, event, ...] in picture order, a frame every
// other picture as the engine posts them to a display of twice its rate. Events: "play" (the
// engine runs), "rest" (it stands: its frame is posted again), "move" discs, metres, creep (a
// resting frame's discs moved along their pins, there and back, or on and on when creep),
// "ring" disc, level (its ringing level in the resting frame), "stroke" kind, velocity, "hold"
// degrees (the view glides), "view" degrees, turn (Hold with the view taken at once; with a
// turn, the elevation taken and the turn left to glide from there), "choke" level, "build"
// changes (the layout retired), "answer" (the engine's layout of the build), "height" px. For
// every picture the canvas's digest and the device pixels it cleared; the pictures painted.
// afresh: every picture painted afresh, as a loop that kept and skipped nothing would.
function performScript(page, events, pictures, afresh) {
  return page.evaluate(async ({ events, pictures, afresh }) => {
    state.cfg = Object.assign({}, DEFAULT_CFG);
    state.params.hold = 0;
    const e = new BrindolinEngine(48000);
    e.configure(state.cfg);
    state.layout = brLayoutMessage(e);
    const L = new Float32Array(128), R = new Float32Array(128);
    let rest = brFrameMessage(e), playing = false, moving = null, frames = 0, choke = 0;
    const digests = [], cleared = [];
    for (let p = 0; p < pictures; p++) {
      for (const [at, kind, a, b, c] of events) {
        if (at !== p) continue;
        if (kind === "stroke") e.trigger(a, b, 1);
        else if (kind === "hold") state.params.hold = a;
        else if (kind === "view") {
          state.params.hold = a;
          viewAng = b ? viewTarget(a).elev : null;
          yawV = b || null;
        } else if (kind === "choke") choke = a;
        else if (kind === "ring") {
          rest = Object.assign({}, rest, { d: Array.from(rest.d) });
          rest.d[4 * a + 3] = b;
        } else if (kind === "move") moving = { discs: a, by: b, creep: c };
        else if (kind === "build") { Object.assign(state.cfg, a); retireLayout(); }
        else if (kind === "answer") {
          e.configure(state.cfg);
          state.layout = brLayoutMessage(e);
          rest = brFrameMessage(e);
        } else if (kind === "height") { pictureCanvas.style.height = a + "px"; resize(); }
        else if (kind === "play") playing = true;
        else if (kind === "rest") { playing = false; moving = null; rest = brFrameMessage(e); }
      }
      if (p % 2 === 0) {
        let frame = rest;
        if (playing) {
          for (let k = 0; k < 8; k++) e.process(L, R, 128);
          frame = rest = brFrameMessage(e);
        } else if (moving) {
          frames++;
          const d = Array.from(rest.d);
          for (const i of moving.discs) d[4 * i] += moving.by * (moving.creep ? frames : frames % 2);
          frame = Object.assign({}, rest, { d });
        }
        state.frame = Object.assign({}, frame, choke ? { choke } : {});
      }
      if (afresh) forgetPicture();
      const before = window.__cleared;
      draw();
      cleared.push(window.__cleared - before);
      digests.push(await window.__digest());
    }
    return { digests, cleared, painted: cleared.filter((area) => area > 0).length,
             canvas: pictureCanvas.width * pictureCanvas.height };
  }, { events, pictures, afresh });
}

// The page's canvas size and settled view angles.
function viewOf(page) {
  return page.evaluate(() => ({ W, H, elev: viewAng, turn: yawV, ratio: pictureRatio }));
}

module.exports = {
  openPicture, setDrum, restPose, playEngine, drawPictures, pixelsAround, pixelAt,
  projectAtRest, scaleFor, viewOf, openCounted, canvasDigest, assertAsPaintedAfresh, atRest, performScript
};
