// The VST3 module in a host, as a project meets it: a build clicked on the page is in the state
// the host saves; a second session restores that project and its page shows the restored sound;
// a host restore while the page is open reloads it with the restored state, which no late
// snapshot of the page that was showing overwrites; and the editor opened again and again
// brings the project's saved sounds back each time and leaves nothing in the user's homes.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support");
const h = require("./vst3-hosting");

const log = path.join(s.ARTEFACTS, "vst3-host.log");

// The page's own state, as far as these tests look at it.
const PAGE = `JSON.stringify({
  layout: state.layout ? { N: state.layout.N, version: state.layout.version } : null,
  cfg: state.cfg, name: document.getElementById("preName").textContent,
  started: document.getElementById("start").hidden, inDaw: IN_DAW
})`;

const pageState = async (inspector) => JSON.parse(await inspector.evaluate(PAGE));
const STARTED = "state.layout && document.getElementById('start').hidden && state.layout.N";

// The host lets the plug-in go (its editor closed, resources released, the instance deleted:
// "bye"), then ends, as a DAW does at exit: with nothing left running that ends it by a signal.
async function quitCleanly(host) {
  const result = await host.quit();
  assert.ok(result, "the host ended");
  assert.match(host.host.output, /^bye$/m, "the plug-in was let go");
  assert.deepEqual(result, { code: 0, signal: null }, "the host ended cleanly after letting the plug-in go");
}

async function savedPageState(host) {
  const line = await host.send("state", "state ");
  return s.pageStateOf(line.slice("state ".length));
}

test.describe("Brindolin VST3 in a host", { concurrency: false }, () => {
  let host = null;
  let project = null; // the host's saved state after the first session

  test.after(() => s.endSession(host));

  test("a build clicked on the page goes into the state the host saves", async () => {
    host = await s.startHost(log);
    await host.send("open", "opened");
    const inspector = await host.inspector();
    assert.equal(await inspector.until("the started page playing the first preset's 32 discs", s.playing(32)), 32);
    s.screenshot("vst3-opened");
    const page = await pageState(inspector);
    assert.equal(page.inDaw, true, "the page knows it is in a host");

    const single = await s.screenPointOf(inspector, "#frameTiles button.mt:nth-child(4)");
    await s.click(single);
    await inspector.until("the single frame's layout", "state.layout && state.layout.N === 16");
    const shown = await pageState(inspector);

    // The page's snapshot follows its last change; the host's state carries it.
    const saved = await s.waitFor("the build in the host's state", async () => {
      const chunk = await savedPageState(host);
      return chunk.flag === 1 && JSON.parse(chunk.text).cfg.rows === 1 ? chunk : null;
    }, 20, 200);
    assert.equal(saved.magic, "VC1");
    assert.deepEqual(JSON.parse(saved.text).cfg, shown.cfg);
    project = (await host.send("state", "state ")).slice("state ".length);
    inspector.close();
    await quitCleanly(host);
  });

  test("a second session restores the project: the opened page shows the restored build", async () => {
    assert.ok(project, "the first session saved a project");
    host = await s.startHost(log);
    await host.send("restore " + project, "restored");
    await host.send("open", "opened");
    const inspector = await host.inspector();
    assert.equal(await inspector.until("the restored page playing the restored build's 16 discs", s.playing(16)), 16);
    const page = await pageState(inspector);
    assert.equal(page.cfg.rows, 1);
    assert.equal(JSON.parse((await savedPageState(host)).text).cfg.rows, 1, "the restored state is kept");
    inspector.close();
  });

  test("a restore while the page is open reloads it, and the old page's late snapshots are refused", async () => {
    const inspector = await host.inspector();
    await inspector.until("the page", STARTED);
    // The page that is showing keeps sending snapshots, as its snapshot timer firing late would.
    await inspector.evaluate(`setInterval(function () { window.__JUCE__.backend.emitEvent('toPlugin',
      { type: 'snap', s: { cfg: { slots: 12 }, name: 'old page' } }); }, 3); true`);
    await s.waitFor("the old page's snapshots", async () => (await savedPageState(host)).text.includes("old page"), 10);

    const restored = { cfg: { slots: 4, rows: 2 }, params: { sizzle: 0.25 }, roomSize: 2.5, name: "Restored project" };
    await host.send("restore " + s.hostState(JSON.stringify(restored), 1), "restored");
    await inspector.until("the reloaded page", `window.__VC__.saved && window.__VC__.saved.name === "Restored project"
      && state.layout && document.getElementById('start').hidden`);
    const page = await pageState(inspector);
    s.screenshot("vst3-restored");
    assert.equal(page.name, "Restored project", "the page shows the restored name");
    assert.equal(page.cfg.slots, 4);

    // For a while after the reload, the host's state is the restored one, whatever the page sends.
    for (let i = 0; i < 10; i++) {
      const chunk = await savedPageState(host);
      assert.ok(!chunk.text.includes("old page"), chunk.text);
      assert.equal(JSON.parse(chunk.text).name, "Restored project");
      await s.sleep(100);
    }
    assert.equal(await inspector.until("the restored layout", "state.layout && state.layout.N"), 4 * 2 * 2);
    inspector.close();
    await quitCleanly(host);
  });

  test("every opening of the editor brings the project's saved sounds back and leaves nothing in the user's homes", async () => {
    // The user's data and cache homes, fresh and the test's own.
    const homes = s.tempHome("xdg");
    const data = path.join(homes, "data"), cache = path.join(homes, "cache");
    fs.mkdirSync(data);
    fs.mkdirSync(cache);
    const left = () => [...fs.readdirSync(data).map((f) => "data/" + f), ...fs.readdirSync(cache).map((f) => "cache/" + f)];

    const build = { diameter: 10, headed: true, head: "goat", frame: "wood", shape: "round", slots: 8, rows: 1,
                    jingle: "brass", jsize: 50, play: 6, clearance: 0.8, concave: 0 };
    const sounds = [
      { name: "Sound A", c: Object.assign({}, build, { slots: 6 }), s: { sizzle: 0.3 } },
      { name: "Sound B", c: Object.assign({}, build, { slots: 4, rows: 2, jingle: "steel" }), s: { sizzle: 0.7 } }
    ];
    const project = { cfg: sounds[1].c, params: { sizzle: 0.7, room: 0.2 }, sel: { user: true, i: 1 }, edited: false,
                      name: "Sound B", user: JSON.stringify(sounds) };
    host = await s.startHost(log, { XDG_DATA_HOME: data, XDG_CACHE_HOME: cache });
    await host.send("restore " + s.hostState(JSON.stringify(project), 1), "restored");

    let everOpened = null; // what the homes held after the first opening
    for (let opening = 1; opening <= 4; opening++) {
      await host.send("open", "opened");
      const inspector = await host.inspector();
      await inspector.until(`opening ${opening}: the page playing the selected saved sound's 16 discs`, s.playing(16));
      const shown = await s.savedSoundsShown(inspector);
      assert.deepEqual(shown, { user: ["Sound A", "Sound B"], name: "Sound B", selected: ["Sound B"] }, `opening ${opening}`);
      inspector.close();
      await host.send("close", "closed");
      // The libraries' own caches (GStreamer's registry, Mesa's shaders, dconf) have fixed
      // names and are made once; nothing may be named after the web view's helper, and no
      // opening may add anything.
      const now = left();
      assert.deepEqual(now.filter((f) => /juce_linux_subprocess/.test(f)), [], `opening ${opening} left the web view's data`);
      if (opening === 1) everOpened = now;
      assert.deepEqual(now, everOpened, `what opening ${opening} added to the homes`);
    }
    console.log(`# the homes after 4 openings: ${everOpened.join(", ") || "empty"}`);
    await quitCleanly(host);
    fs.rmSync(homes, { recursive: true, force: true });
  });
});

const NAMES = s.NAMES_BEYOND_ASCII;

test("saved sounds named beyond ASCII come back byte for byte through three openings and a host restore", async () => {
  const build = { diameter: 10, headed: true, head: "goat", frame: "wood", shape: "round", slots: 8, rows: 1,
                  jingle: "brass", jsize: 50, play: 6, clearance: 0.8, concave: 0 };
  const sounds = NAMES.map((name, i) => ({ name, c: Object.assign({}, build, { slots: 4 + 2 * i }), s: { sizzle: 0.2 + 0.2 * i } }));
  const project = { cfg: sounds[1].c, params: { sizzle: sounds[1].s.sizzle, room: 0.2 }, sel: { user: true, i: 1 }, edited: false,
                    name: NAMES[1], user: JSON.stringify(sounds) };
  // Each opening's web view offers its inspector on a port of its own.
  const host = await h.startHost(log, 1);
  try {
    await host.send("restore " + s.hostState(JSON.stringify(project), 1), "restored");
    const want = { user: NAMES, name: NAMES[1], selected: [NAMES[1]] };
    // What the project keeps: the page's snapshot (it has the keyboard's octave, which the
    // project restored above has not), its names and selection byte for byte as the page had them.
    const kept = (chunk, what) => {
      const saved = JSON.parse(chunk.text);
      assert.deepEqual(JSON.parse(saved.user).map((u) => u.name), NAMES, `${what}: the saved sounds' names`);
      assert.deepEqual({ name: saved.name, sel: saved.sel }, { name: NAMES[1], sel: { user: true, i: 1 } }, `${what}: the sound's name and selection`);
    };
    // The page state's bytes in the chunk, as the first opening's snapshot has them.
    const sameBytes = (chunk, what) => assert.ok(Buffer.from(chunk.text).equals(Buffer.from(first.text)),
      `${what}: the project's saved state\n  ${chunk.text}\nwas\n  ${first.text}`);
    const snapshotAfter = async (what) => {
      const chunk = await s.waitFor(`the page's snapshot after ${what}`, async () => {
        const c = await savedPageState(host);
        return c.flag === 1 && JSON.parse(c.text).octave !== undefined ? c : null;
      }, 10);
      kept(chunk, what);
      return chunk;
    };

    let first = null;
    for (let opening = 1; opening <= 3; opening++) {
      const { inspector } = await h.openEditor(host, 0);
      await inspector.until(`opening ${opening}: the page playing the selected saved sound's 12 discs`, s.playing(12));
      assert.deepEqual(await s.savedSoundsShown(inspector), want, `opening ${opening}: what the page shows`);
      await s.sleep(1500); // the page's snapshot after its start
      const chunk = await snapshotAfter(`opening ${opening}`);
      if (first) sameBytes(chunk, `opening ${opening}`);
      else first = chunk;
      await h.closeEditor(host, 0);
    }

    // The project as the host saved it, restored into the instance while its editor is open.
    const saved = (await host.send("state", "state ")).slice("state ".length);
    const { inspector } = await h.openEditor(host, 0);
    await inspector.until("the page", s.playing(12));
    await inspector.evaluate("window.__beforeRestore = true");
    await host.send("restore " + saved, "restored");
    await inspector.until("the page reloaded with the restored state", `!window.__beforeRestore && ${s.playing(12)}`);
    assert.deepEqual(await s.savedSoundsShown(inspector), want, "after the host's restore: what the page shows");
    await s.sleep(1500);
    const restored = await snapshotAfter("the host's restore");
    sameBytes(restored, "after the host's restore");
    await h.closeEditor(host, 0);
    await quitCleanly(host);
  } finally {
    h.endHost(host);
  }
});
