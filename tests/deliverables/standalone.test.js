// Brindolin Standalone as a user meets it, in a real window on a private X display: the page
// shows in its web view, a pad clicked with the pointer plays (the audio output rises, the jingles
// move), a build chosen on the page reaches the engine, and after the window is closed and the
// program started again the build, the sound, the room size and the saved sounds are back.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const s = require("./support");

const home = s.tempHome("standalone");
const log = path.join(s.ARTEFACTS, "standalone.log");

// The page's own state, as far as these tests look at it.
const PAGE = `JSON.stringify({
  layout: state.layout ? { N: state.layout.N, version: state.layout.version } : null,
  hits: state.frame ? state.frame.hits : null,
  cfg: state.cfg, name: document.getElementById("preName").textContent,
  sizzle: state.params.sizzle, room: roomSeconds,
  user: userPresets.map(function (u) { return u.name; }),
  started: document.getElementById("start").hidden
})`;

async function pageState(inspector) {
  return JSON.parse(await inspector.evaluate(PAGE));
}

// Sum of absolute differences between two equally sized pixel buffers.
function difference(a, b) {
  let d = 0;
  for (let i = 0; i < Math.min(a.length, b.length); i++) d += Math.abs(a[i] - b[i]);
  return d;
}

test.describe("Brindolin Standalone", { concurrency: false }, () => {
  let session = null;
  let expected = null; // what the page showed when the window was closed

  test.after(() => s.endSession(session));

  test("shows the instrument page in its window within seconds of starting", async () => {
    const began = Date.now();
    session = await s.startStandalone(home, log);
    const windowId = await s.standaloneWindow(session.app);
    const shown = await session.inspector.until("the started page playing the first preset", s.playing(32));
    const seconds = (Date.now() - began) / 1000;
    // The view takes the editor's size as the window settles (on a loaded machine it has been
    // seen one pixel short for a moment).
    let size = null;
    await s.waitFor("the web view filling the 1400 x 900 editor", async () => {
      const view = await s.pageOrigin(session.inspector);
      size = [view.width, view.height];
      return size[0] === 1400 && size[1] === 900;
    }, 10, 200).catch((e) => { throw new Error(`${e.message}: last ${size}`); });
    s.screenshot("standalone-started");
    // Within the window, below its title bar (where the editor is), not over it, once the
    // window has settled.
    let seen = "";
    await s.waitFor("the web view inside the window, below its title bar", async () => {
      const [inner, frame] = [await s.pageOrigin(session.inspector), s.windows().find((w) => w.id === windowId)];
      seen = `the web view at ${inner.x},${inner.y}, the window at ${frame.x},${frame.y} (${frame.width}x${frame.height})`;
      return inner.y - frame.y >= 20 && inner.y + inner.height <= frame.y + frame.height && inner.x >= frame.x;
    }, 15, 250).catch((e) => { throw new Error(`${e.message}: ${seen}`); });
    assert.equal(shown, 32, "the first preset's 8 double slots");
    assert.ok(seconds < 30, `the page showed after ${seconds} s`);
    console.log(`# the page showed, started, ${seconds.toFixed(1)} s after the program was started`);
    const page = await pageState(session.inspector);
    assert.equal(page.name, "Concert Brindolin");
    assert.equal(await session.inspector.evaluate("IN_DAW"), false, "the standalone takes the computer keys");
  });

  test("a pad clicked with the pointer plays: the output rises and the jingles move", async () => {
    const { inspector, audio } = session;
    // Past the warm-up of the start's builds, the drum at rest.
    await s.sleep(1500);
    audio.peak();
    await s.sleep(500);
    assert.ok(audio.peak() < 1e-4, "silent before the stroke");

    const pad = await s.screenPointOf(inspector, "#pads button:nth-child(1)");
    const canvas = await s.screenPointOf(inspector, "#cv");
    const [cx, cy, cw, ch] = [canvas.origin.x + canvas.box[0], canvas.origin.y + canvas.box[1], canvas.box[2], canvas.box[3]]
      .map(Math.round);
    const hitsBefore = (await pageState(inspector)).hits;
    const still = s.pixels(cx, cy, cw, ch);

    const bytesBefore = audio.bytes;
    await s.click(pad);
    let largest = 0;
    const peak = await s.waitFor("sound from the output", () => {
      const p = audio.peak();
      largest = Math.max(largest, p);
      return p > 1e-3 ? p : null;
    }, 10, 20).catch(async (e) => {
      const page = await pageState(inspector);
      throw new Error(`${e.message}: largest ${largest}, ${audio.bytes - bytesBefore} bytes of audio read meanwhile, ` +
        `hits ${hitsBefore} -> ${page.hits}`);
    });
    assert.ok(Number.isFinite(peak) && peak <= 0.9, `the output peak ${peak} stays within the limiter's ceiling`);
    // The web view paints when it gets the time: on a loaded machine the moving drum reaches the
    // screen a while after the sound, so the screen is looked at until it shows the change.
    let changed = 0;
    await s.waitFor("the drum's picture to change after the stroke", () => {
      changed = Math.max(changed, difference(still, s.pixels(cx, cy, cw, ch)));
      return changed > 1000;
    }, 10, 20).catch((e) => { throw new Error(`${e.message}: the largest change ${changed}`); });
    s.screenshot("standalone-after-pad");
    await s.waitFor("the jingles' hits in the page's frames",
      async () => (await pageState(inspector)).hits > hitsBefore, 10);
  });

  test("a build chosen on the page reaches the engine: the next layout has the new disc count", async () => {
    const { inspector } = session;
    const before = (await pageState(inspector)).layout;
    const single = await s.screenPointOf(inspector, "#frameTiles button.mt:nth-child(4)");
    assert.equal(await inspector.evaluate("document.querySelector('#frameTiles button.mt:nth-child(4) .label').textContent"), "Single");
    await s.click(single);
    const layout = await session.inspector.until("a layout of the new build",
      `state.layout && state.layout.version > ${before.version} && state.layout.N === 16 && state.layout.version`);
    assert.ok(layout > before.version);
    assert.equal((await pageState(inspector)).cfg.rows, 1);
  });

  test("the room size and a saved sound are set on the page", async () => {
    const { inspector } = session;
    // A click three quarters along the Room size slider.
    const slider = await s.screenPointOf(inspector, "ctlEls.roomSize.input");
    await s.click({ x: Math.round(slider.origin.x + slider.box[0] + slider.box[2] * 0.75), y: slider.y });
    const room = await inspector.until("a new room size", "roomSeconds !== 1.4 && roomSeconds");
    assert.ok(room > 3 && room < 4.5, `room size ${room}`);

    // The save link opens the name field with the keyboard in it.
    await s.click(await s.screenPointOf(inspector, "#saveOpen"));
    await inspector.until("the name field", "document.activeElement === document.getElementById('saveName')");
    s.xdotool("type", "--delay", "20", "Travel kit");
    s.xdotool("key", "Return");
    await inspector.until("the saved sound", "userPresets.length === 1 && userPresets[0].name === 'Travel kit'");
    // The snapshot follows 400 ms after the last change.
    await s.sleep(1200);
    expected = await pageState(inspector);
  });

  test("closing the window and starting again brings back the build, the sound, the room size and the saved sounds", async () => {
    const result = await s.quitStandalone(session);
    assert.equal(result.code, 0, "a clean exit");

    session = await s.startStandalone(home, log);
    await session.inspector.until("the restarted page", "state.layout && document.getElementById('start').hidden");
    const again = await pageState(session.inspector);
    const was = expected || {};
    s.screenshot("standalone-restarted");
    assert.deepEqual(again.cfg, was.cfg, "the build");
    assert.equal(again.cfg.rows, 1);
    assert.equal(again.name, was.name, "the shown name");
    assert.equal(again.sizzle, was.sizzle, "the sound");
    // The room size comes back as its impulse's length (whole frames at the device's rate).
    assert.ok(Math.abs(again.room - was.room) < 1e-9, `the room size ${again.room}, was ${was.room}`);
    assert.deepEqual(again.user, ["Travel kit"], "the saved sounds");
    const layout = await session.inspector.until("the restored layout", "state.layout && state.layout.N");
    assert.equal(layout, 16, "the engine plays the restored build");
    await s.quitStandalone(session);
  });
});

test("a window that is unmapped draws nothing; mapped again, it shows the present pose", async () => {
  const session = await s.startStandalone(s.tempHome("standalone-hidden"), log);
  try {
    const { inspector } = session;
    await inspector.until("the started page", s.playing(32));
    await inspector.evaluate(s.COUNT_PICTURE);
    const windowId = await s.standaloneWindow(session.app);
    s.xdotool("windowunmap", windowId);
    await inspector.until("the page told it is hidden", "document.hidden", 5);
    await s.sleep(300);
    await inspector.evaluate(s.COUNT_PICTURE);
    await s.sleep(1500);
    const hidden = JSON.parse(await inspector.evaluate(s.PICTURE_COUNTS));
    assert.deepEqual({ frames: hidden.frames, paints: hidden.paints }, { frames: 0, paints: 0 }, "nothing sent or painted while unmapped");

    s.xdotool("windowmap", windowId);
    await inspector.until("the page seen again, painted", "!document.hidden && window.__seen.paints > 0 && window.__seen.frames > 0", 5);
  } finally {
    s.endSession(session);
  }
});

// The page's picture counted: device pixels cleared for painting (a whole picture or a region),
// whole pictures painted, and a hash of the canvas's bytes.
const COUNT_PAINTS = `(function () {
  if (!window.__painting) {
    window.__painting = { cleared: 0, whole: 0 };
    var clear = pictureG.clearRect;
    pictureG.clearRect = function (x, y, w, h) {
      var m = this.getTransform();
      window.__painting.cleared += Math.abs(w * m.a * h * m.d);
      return clear.apply(this, arguments);
    };
    var paint = window.paintPicture;
    window.paintPicture = function () { window.__painting.whole++; return paint.apply(this, arguments); };
    window.__canvasHash = function () {
      var data = pictureG.getImageData(0, 0, pictureCanvas.width, pictureCanvas.height).data, h = 2166136261;
      for (var i = 0; i < data.length; i++) h = Math.imul(h ^ data[i], 16777619);
      return (h >>> 0).toString(16) + " " + data.length;
    };
  }
  window.__painting.cleared = window.__painting.whole = 0;
  return true; })()`;

// The canvas's hash, then its hash once painted afresh from what it shows, at a moment when no
// picture waits to be drawn (one that waits would rightly show something newer).
const AS_PAINTED_AFRESH = `(function () {
  if (pictureFrame || pictureWaiting()) return null;
  var kept = window.__canvasHash();
  forgetPicture();
  paintPresent();
  return JSON.stringify([kept, window.__canvasHash()]); })()`;

test("its picture at rest paints nothing and is the picture painted afresh; a stroke, a build, Hold and a resize each paint it", async () => {
  const session = await s.startStandalone(s.tempHome("standalone-picture"), log);
  try {
    const { inspector } = session;
    await inspector.until("the started page", s.playing(32));
    await inspector.evaluate(COUNT_PAINTS);
    const counts = async () => JSON.parse(await inspector.evaluate("JSON.stringify(window.__painting)"));

    // Until a second and a half has passed without a picture painted, and then the canvas is
    // what painting it afresh gives.
    const settles = async (what) => {
      let quiet = 0;
      const recent = []; // what the last few quarter seconds painted, for a failure to tell
      await s.waitFor(`the picture at rest after ${what}`, async () => {
        const { cleared, whole } = await counts();
        await inspector.evaluate(COUNT_PAINTS);
        recent.push(`${whole}/${cleared}`);
        if (recent.length > 12) recent.shift();
        quiet = cleared === 0 ? quiet + 1 : 0;
        return quiet >= 6;
      }, 30, 250).catch((e) => {
        throw new Error(`${e.message}; whole pictures/device pixels painted in the last quarter seconds: ${recent.join(" ")}`);
      });
      const [kept, afresh] = JSON.parse(await s.waitFor(`a moment no picture waits, after ${what}`,
        () => inspector.evaluate(AS_PAINTED_AFRESH), 10, 50));
      assert.equal(kept, afresh, `after ${what}: the canvas is the picture painted afresh`);
      await inspector.evaluate(COUNT_PAINTS);
    };
    // What one change paints: a whole picture at least, within a few seconds.
    const paints = async (what, change) => {
      await change();
      await s.waitFor(`a picture painted after ${what}`, async () => (await counts()).whole > 0, 10, 50);
      await settles(what);
    };

    await settles("the start");
    await s.sleep(3000);
    const atRest = await counts();
    const canvas = await inspector.evaluate("pictureCanvas.width * pictureCanvas.height");
    console.log(`# at rest for 3 s: ${atRest.whole} whole pictures and ${atRest.cleared} device pixels painted of a canvas of ${canvas}`);
    assert.equal(atRest.whole, 0, "no whole picture painted at rest");
    assert.ok(atRest.cleared < canvas / 10, `at rest, ${atRest.cleared} device pixels painted`);

    await paints("a stroke", async () => s.click(await s.screenPointOf(inspector, "#pads button:nth-child(4)")));
    await paints("a build change", async () => s.click(await s.screenPointOf(inspector, "#frameTiles button.mt:nth-child(4)")));
    await paints("a Hold move", async () => {
      const slider = await s.screenPointOf(inspector, "ctlEls.hold.input");
      await s.click({ x: Math.round(slider.origin.x + slider.box[0] + slider.box[2] * 0.8), y: slider.y });
    });
    const windowId = await s.standaloneWindow(session.app);
    await paints("a resize", async () => s.xdotool("windowsize", windowId, 1200, 820));
    assert.ok(await inspector.evaluate("state.params.hold > 50 && state.cfg.rows === 1"), "Hold and the build as the player set them");
  } finally {
    s.endSession(session);
  }
});

test("saved sounds named beyond ASCII come back byte for byte after a restart", async () => {
  const names = s.NAMES_BEYOND_ASCII;
  const want = { user: names, name: names[2], selected: [names[2]] };
  const home = s.tempHome("standalone-names");
  let session = await s.startStandalone(home, log);
  try {
    const { inspector } = session;
    await inspector.until("the started page", s.playing(32));
    // Each saved with the page's own Save button, the name in its field as a user typed it.
    for (const name of names) {
      await s.click(await s.screenPointOf(inspector, "#saveOpen"));
      await inspector.until("the name field", "document.activeElement === document.getElementById('saveName')");
      await inspector.evaluate(`document.getElementById("saveName").value = ${JSON.stringify(name)}; true`);
      await s.click(await s.screenPointOf(inspector, "#saveBtn"));
      await inspector.until(`the saved sound ${name}`, `userPresets.length > 0 && userPresets[userPresets.length - 1].name === ${JSON.stringify(name)}`);
    }
    assert.deepEqual(await s.savedSoundsShown(inspector), want, "what the page shows");
    await s.sleep(1200); // the snapshot follows 400 ms after the last change
    assert.equal((await s.quitStandalone(session)).code, 0, "a clean exit");

    session = await s.startStandalone(home, log);
    await session.inspector.until("the restarted page", "state.layout && document.getElementById('start').hidden");
    assert.deepEqual(await s.savedSoundsShown(session.inspector), want, "after the restart");
    await s.quitStandalone(session);
  } finally {
    s.endSession(session);
  }
});
