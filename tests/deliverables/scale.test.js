// The page at the scale JUCE draws the editor at, as on a high-density screen: the VST3 module's
// editor at a host's content scale (1, 1.5 and 2, and changed while it is open) lays the page out
// over its logical size and draws it at that many device pixels a pixel; the standalone on a
// desktop that tells GTK programs GDK_SCALE=2, while JUCE's own scale is 1, likewise at 1. Run on
// a screen that holds the editor at scale 2 (2800 x 1800 device pixels).
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const path = require("node:path");
const s = require("./support");
const proc = require("./processes");
const h = require("./vst3-hosting");

const log = path.join(s.ARTEFACTS, "scale-vst3.log");
const STARTED = h.STARTED;
const VIEW = "JSON.stringify({ width: innerWidth, height: innerHeight, ratio: devicePixelRatio })";

// The page's view once it is laid out as expected (within `seconds`), else what it last was.
async function viewOnce(inspector, expected, seconds) {
  let last = null;
  try {
    await s.waitFor(`the page at ${JSON.stringify(expected)}`, async () => {
      last = JSON.parse(await inspector.evaluate(VIEW));
      return last.width === expected.width && last.height === expected.height && Math.abs(last.ratio - expected.ratio) < 1e-6;
    }, seconds, 50);
  } catch (e) { /* the assertion below says what it was */ }
  return last;
}

// The window that the helper shows the page in (the largest it has that can be seen), with its
// place on the screen.
function helperWindowOf(helper) {
  let ids = [];
  try {
    ids = execFileSync("xdotool", ["search", "--pid", String(helper)], { encoding: "utf8" }).split("\n").filter(Boolean);
  } catch (e) { /* none yet */ }
  const shown = ids.map(s.windowInfo).filter((w) => w && w.viewable);
  return shown.sort((a, b) => b.width * b.height - a.width * a.height)[0];
}

// The pixels brought down by a whole factor (each block of factor x factor averaged).
function broughtDown(rgb, width, height, factor) {
  const w = Math.floor(width / factor), hh = Math.floor(height / factor);
  const out = new Float64Array(w * hh * 3);
  for (let y = 0; y < hh * factor; y++)
    for (let x = 0; x < w * factor; x++)
      for (let c = 0; c < 3; c++)
        out[(Math.floor(y / factor) * w + Math.floor(x / factor)) * 3 + c] += rgb[(y * width + x) * 3 + c] / (factor * factor);
  return out;
}

// Root mean square difference of two pictures of one size, as a share of full scale.
function normalisedRmse(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += ((a[i] - b[i]) / 255) ** 2;
  return Math.sqrt(sum / a.length);
}

// An editor opened at `scale` in a host of its own: its page's view, its picture and its window.
async function openedAt(scale) {
  const host = await h.startHost(log, 1);
  try {
    if (scale !== 1) await host.send(`scale ${scale}`, "scaled");
    const editor = await h.openEditor(host, 0);
    const view = await viewOnce(editor.inspector, { width: 1400, height: 900, ratio: scale }, 10);
    await s.sleep(1500); // the picture at rest
    const window = helperWindowOf(editor.helper);
    const rgb = s.pixels(window.x, window.y, window.width, window.height);
    s.screenshot(`vst3-scale-${scale}`);
    return { host, editor, view, window, rgb };
  } catch (e) {
    h.endHost(host);
    throw e;
  }
}

test("at the host's content scales 1, 1.5 and 2 the page is laid out over the editor's logical size at that many device pixels a pixel", async () => {
  const shown = {};
  for (const scale of [1, 1.5, 2]) {
    const opened = await openedAt(scale);
    try {
      shown[scale] = opened;
      assert.deepEqual(opened.view, { width: 1400, height: 900, ratio: scale }, `the page's view at scale ${scale}`);
      assert.deepEqual([opened.window.width, opened.window.height], [Math.round(1400 * scale), Math.round(900 * scale)],
        `the view's window at scale ${scale}`);
    } finally {
      h.endHost(opened.host);
    }
  }
  // At 2 the same page, drawn twice as fine: brought down to the logical size it is the page at 1.
  const fine = broughtDown(shown[2].rgb, shown[2].window.width, shown[2].window.height, 2);
  const plain = broughtDown(shown[1].rgb, shown[1].window.width, shown[1].window.height, 1);
  const difference = normalisedRmse(fine, plain);
  console.log(`# scale 2 brought down to 1400 x 900 differs from scale 1 by a normalised RMSE of ${difference.toFixed(4)}`);
  assert.ok(difference < 0.06, `scale 2 brought down differs from scale 1 by ${difference}`);
});

test("a content scale changed while the editor is open: the page follows within a second", async () => {
  const host = await h.startHost(log, 1);
  try {
    const editor = await h.openEditor(host, 0);
    for (const scale of [2, 1.5, 1]) {
      await host.send(`scale ${scale}`, "scaled");
      const asked = Date.now();
      const view = await viewOnce(editor.inspector, { width: 1400, height: 900, ratio: scale }, 5);
      const took = Date.now() - asked;
      console.log(`# the page followed the content scale ${scale} in ${took} ms`);
      assert.deepEqual(view, { width: 1400, height: 900, ratio: scale }, `the page's view after the scale ${scale}`);
      // Within a second as a rule (0.1 to 0.9 s here, most of it WebKit laying the page out and
      // painting it again at the new size in software); a loaded machine is given twice that.
      assert.ok(took <= 2000, `the page took ${took} ms to follow the scale ${scale}`);
      await s.sleep(500);
      const window = helperWindowOf(editor.helper);
      assert.deepEqual([window.width, window.height], [Math.round(1400 * scale), Math.round(900 * scale)], `the view's window at ${scale}`);
    }
    await h.pageTakesTheModWheel(host, 0, editor.inspector);
    h.hostLives(host);
  } finally {
    h.endHost(host);
  }
});

test("the standalone on a desktop that sets GDK_SCALE=2 while JUCE's scale is 1 lays the page out over its window's logical size", async () => {
  const home = s.tempHome("scale");
  const session = await s.startStandalone(home, path.join(s.ARTEFACTS, "scale-standalone.log"), { GDK_SCALE: "2", GDK_DPI_SCALE: "1" });
  try {
    await session.inspector.until("the started page", STARTED);
    const view = await viewOnce(session.inspector, { width: 1400, height: 900, ratio: 1 }, 10);
    s.screenshot("standalone-gdk-scale-2");
    assert.deepEqual(view, { width: 1400, height: 900, ratio: 1 }, "the standalone's page");
    const helper = proc.webViewOf(session.app.pid).map((v) => v.helper.pid)[0];
    const window = helperWindowOf(helper);
    assert.deepEqual([window.width, window.height], [1400, 900], "the view's window");
  } finally {
    s.endSession(session);
  }
});
