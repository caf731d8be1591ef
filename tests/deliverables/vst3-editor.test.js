// The VST3 module's editor in a host, as a user meets it: it never takes the host down (a host
// that keeps Xlib's own X error handler, which ends it on any X error), never holds the host's
// message loop up (an opening, a page that comes back, a helper that stops or starts stopped),
// leaves the host's own descriptors alone when it meets the descriptor limit, and never changes
// what the project plays (a held roll, a mod-wheel move, a build set before the editor opened).
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const fs = require("node:fs");
const s = require("./support");
const proc = require("./processes");
const h = require("./vst3-hosting");

const log = path.join(s.ARTEFACTS, "vst3-editor.log");
const { STARTED, closeEditor, endHost, hostLives, openEditor, pageComesBack } = h;
const startHost = (extraEnv = {}, instances = 1) => h.startHost(log, instances, extraEnv);

// The longest the host's message loop may wait on anything, through every step below.
const LONGEST_WAIT_MS = 300;

async function longestWait(host) {
  return h.numberAnswer(host, "stalls", "stalls");
}

async function waitsLittle(host, what) {
  const ms = await longestWait(host);
  console.log(`# the host's message loop waited at most ${ms} ms: ${what}`);
  assert.ok(ms < LONGEST_WAIT_MS, `the host's message loop waited ${ms} ms: ${what}`);
}

// The host's new children from now on, stopped as they start, until stop() is called: they are
// then let go on. Returns the watcher: every pid it stopped is in `stopped`.
function stopNewChildrenOf(host) {
  const known = new Set(proc.childrenOf(host.pid).map((p) => p.pid));
  const watcher = { stopped: new Set(), timer: null };
  watcher.timer = setInterval(() => {
    for (const child of proc.childrenOf(host.pid)) {
      if (known.has(child.pid)) continue;
      known.add(child.pid);
      try { process.kill(child.pid, "SIGSTOP"); watcher.stopped.add(child.pid); } catch (e) { /* gone */ }
    }
  }, 5);
  watcher.stop = () => {
    clearInterval(watcher.timer);
    for (const pid of watcher.stopped) try { process.kill(pid, "SIGCONT"); } catch (e) { /* gone */ }
  };
  return watcher;
}

// What every descriptor of the host names, with its position and flags where the system shows them.
function descriptorState(pid) {
  const state = new Map();
  for (const [fd, what] of proc.descriptorsOf(pid)) {
    let info = "";
    try { info = fs.readFileSync(`/proc/${pid}/fdinfo/${fd}`, "utf8").split("\n").filter((l) => /^(pos|flags):/.test(l)).join(" "); } catch (e) { /* closed */ }
    state.set(fd, `${what} ${info}`);
  }
  return state;
}

// The held roll's output, 50 ms by 50 ms, since it was last asked.
async function levels(host) {
  return (await host.send("levels", "levels")).slice("levels".length).trim().split(/\s+/).filter(Boolean).map(Number);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

test.describe("Brindolin VST3: its editor in a host that ends on any X error", { concurrency: false }, () => {
  let host = null;
  test.after(() => endHost(host));

  test("the helper killed with the editor open leaves the host alive, and so do 40 openings and closings while audio runs", async () => {
    host = await startHost({ BRINDOLIN_HOST_X_ERRORS: "default" });
    await openEditor(host, 0);
    for (let kill = 1; kill <= 2; kill++) {
      await h.killHelperUntilPageIsBack(host, 0);
      hostLives(host);
    }

    // Closed at every moment of the page's start and life, and now and then with the pointer's
    // click in the page, so that the keyboard focus is in the helper's window as it goes.
    for (let opening = 1; opening <= 40; opening++) {
      await closeEditor(host, 0);
      await host.send("open 0", "opened");
      await s.sleep((opening * 137) % 1500);
      if (opening % 5 === 0) {
        const [window] = s.windows().filter((w) => w.width === 1400 && w.height === 900);
        if (window) await s.click({ x: window.x + 700, y: window.y + 120 }, 20);
      }
      host.remember();
      hostLives(host);
    }
    await closeEditor(host, 0);
    await s.sleep(1000);
    hostLives(host);
    await h.playsFromMidi(host, 0);
    assert.deepEqual(await host.quit(), { code: 0, signal: null }, "the host ends cleanly");
  });
});

test.describe("Brindolin VST3: its editor never holds the host's message loop up", { concurrency: false }, () => {
  let host = null;
  test.after(() => endHost(host));

  test("an opening, a web process's death and the page's return, a helper stopped for 10 s: the loop never waits long", async () => {
    host = await startHost();
    await longestWait(host);
    const editor = await openEditor(host, 0);
    await s.sleep(1000);
    await waitsLittle(host, "an opening");

    await h.killWebProcessUntilPageIsBack(host, 0);
    await s.sleep(1000);
    await waitsLittle(host, "a web process's death and the page's return");

    // Stopped while batches flow: it takes nothing, and is replaced as one that hangs.
    editor.port = await s.freePort();
    await host.send(`inspect ${editor.port}`, "inspect");
    editor.inspector.close();
    const since = Date.now();
    process.kill(editor.helper, "SIGSTOP");
    await s.sleep(10000);
    try { process.kill(editor.helper, "SIGCONT"); } catch (e) { /* replaced and gone */ }
    await waitsLittle(host, "a helper stopped for 10 s");
    await pageComesBack(host, 0, since, 20);
    host.remember();
    await waitsLittle(host, "the page's return after its helper stopped");
    hostLives(host);
  });

  test("an opening whose helpers are stopped as they start for 25 s: the loop never waits long, and the page comes back with few helpers started", async () => {
    await closeEditor(host, 0);
    await longestWait(host);
    const port = await s.freePort();
    await host.send(`inspect ${port}`, "inspect");
    const watcher = stopNewChildrenOf(host);
    const opened = Date.now();
    await host.send("open 0", "opened");
    let longest = 0;
    while (Date.now() - opened < 25000) {
      await s.sleep(2500);
      longest = Math.max(longest, await longestWait(host));
      hostLives(host);
    }
    watcher.stop();
    const started = watcher.stopped.size;
    const inspector = await s.reconnectedInspector(port, STARTED, Date.now() + 40000, () => hostLives(host));
    host.editors[0] = { inspector, port, helper: null };
    host.remember();
    longest = Math.max(longest, await longestWait(host));
    console.log(`# ${started} helpers started while stopped; the page came back ${((Date.now() - opened) / 1000).toFixed(1)} s after the opening; the loop waited at most ${longest} ms`);
    assert.ok(longest < LONGEST_WAIT_MS, `the host's message loop waited ${longest} ms`);
    const all = proc.webViewOf(host.pid).length + started;
    assert.ok(started >= 1 && all <= 5, `${started} helpers stopped as they started, ${all} in all`);
    hostLives(host);
  });
});

test("a helper started in place of one that died and stopped as it starts for 15 s while batches flow is not taken for a hung one", async () => {
  const host = await startHost();
  try {
    const editor = await openEditor(host, 0);
    const port = await s.freePort();
    await host.send(`inspect ${port}`, "inspect");
    editor.inspector.close();
    const watcher = stopNewChildrenOf(host);
    const since = Date.now();
    process.kill(editor.helper, "SIGKILL");
    let replacing = null;
    try {
      replacing = await s.waitFor("the helper started in its place", () => [...watcher.stopped][0], 10);
      // Longer than a helper that takes nothing while commands wait may take, shorter than the
      // time a helper has to show its view: a slow start, not a hang.
      await s.sleep(15000);
    } finally {
      watcher.stop();
    }
    const inspector = await s.reconnectedInspector(port, STARTED, Date.now() + 20000, () => hostLives(host));
    host.editors[0] = { inspector, port, helper: replacing };
    host.remember();
    console.log(`# the page came back ${((Date.now() - since) / 1000).toFixed(1)} s after its helper died, through ${watcher.stopped.size} helper(s)`);
    assert.equal(watcher.stopped.size, 1, "helpers started after the death");
    assert.deepEqual(proc.webViewOf(host.pid).map((v) => v.helper.pid), [replacing], "the helper that shows the page");
    await h.pageTakesTheModWheel(host, 0, inspector);
  } finally {
    endHost(host);
  }
});

test("an opening copies nothing of the host and starts no child process for desktop settings", async () => {
  const host = await startHost();
  try {
    // A host that holds memory, written page by page: a fork of it write-protects every page, and
    // each faults once more at its next write; a start that shares the memory leaves them alone.
    const MB = 256;
    const pages = MB * 256;
    const touch = () => h.numberAnswer(host, `touch ${MB}`, "touched");
    const made = await touch();
    const alone = await touch();
    await openEditor(host, 0); // the module's first window: its display's settings, WebKit found, a helper
    const first = await touch();
    await closeEditor(host, 0);
    await openEditor(host, 0);
    const again = await touch();
    console.log(`# minor page faults writing ${pages} pages: ${made} made, ${alone} alone, ${first} after the first opening, ${again} after another`);
    assert.ok(made >= pages, `the buffer's first writes fault (${made})`);
    for (const [what, faults] of [["the first opening", first], ["another opening", again]])
      assert.ok(faults < alone + pages / 20, `${faults} pages faulted again after ${what} (${alone} with no opening)`);
    hostLives(host);
  } finally {
    endHost(host);
  }
});

test("closing an editor whose helper has stopped taking anything waits for nothing, and ends the helper", async () => {
  const host = await startHost();
  try {
    const editor = await openEditor(host, 0);
    process.kill(editor.helper, "SIGSTOP");
    await s.sleep(2500); // the page's batches pile up meanwhile
    await longestWait(host);
    await closeEditor(host, 0);
    await s.sleep(500);
    await waitsLittle(host, "closing an editor whose helper is stopped");
    assert.deepEqual(await proc.waitUntilEnded([editor.helper], 5), [], "the stopped helper ends");
    hostLives(host);
  } finally {
    endHost(host);
  }
});

test("editors opened at the descriptor limit leave every descriptor the host had open, and whole", async () => {
  const host = await startHost();
  try {
    // The web view's libraries are loaded once, at the first opening. Then the host opens files
    // of its own, which take the lowest numbers free, those the editor's channels had among them.
    await openEditor(host, 0);
    await closeEditor(host, 0);
    await s.sleep(2000);
    await host.send("files 12", "files");
    const before = descriptorState(host.pid);

    for (const margin of [0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 24]) {
      await host.send(`fdlimit ${margin}`, "fdlimit");
      await host.send("open 0", "opened");
      await s.sleep(1500);
      if (margin === 0) {
        // A start that failed leaves an empty view that says so, on the editor's own background.
        const view = s.windows().find((w) => w.width === 1400 && w.height === 900);
        assert.ok(view, "the editor's window");
        const shot = s.pixels(view.x, view.y, view.width, view.height);
        let white = 0, light = 0;
        for (let i = 0; i + 2 < shot.length; i += 3) {
          if (shot[i] > 240 && shot[i + 1] > 240 && shot[i + 2] > 240) white++;
          else if (shot[i] > 120) light++;
        }
        s.screenshot("vst3-start-failed");
        assert.ok(white < view.width * view.height * 0.05, `${white} white pixels in the view`);
        assert.ok(light > 200, `the view says why it is empty (${light} light pixels)`);
      }
      await host.send("close 0", "closed");
      await host.send("fdlimit reset", "fdlimit");
      await s.sleep(500);
      hostLives(host);
      const now = descriptorState(host.pid);
      const changed = [...before].filter(([fd, what]) => now.get(fd) !== what).map(([fd, what]) => `${fd}: ${what} -> ${now.get(fd)}`);
      assert.deepEqual(changed, [], `the host's descriptors after an opening ${margin} below the limit`);
    }
    host.remember();

    // With room again, the editor shows its page.
    await openEditor(host, 0);
    await h.playsFromMidi(host, 0);
  } finally {
    endHost(host);
  }
});

test.describe("Brindolin VST3: opening the editor changes nothing in what plays", { concurrency: false }, () => {
  let host = null;
  test.after(() => endHost(host));

  test("a held roll keeps at least a quarter of its level in every 50 ms through an opening and the page's return", async () => {
    host = await startHost();
    await host.send("midi 0 144 67 100", "midi"); // note 67: the roll, held
    await s.sleep(1500);
    await levels(host);
    await s.sleep(2000);
    const usual = median(await levels(host));
    assert.ok(usual > 0.01, `the held roll plays at ${usual}`);

    const keepsPlaying = async (what) => {
      const windows = await levels(host);
      const lowest = Math.min(...windows);
      console.log(`# the roll's 50 ms peaks ${what}: lowest ${lowest.toFixed(4)}, usual ${usual.toFixed(4)}`);
      assert.ok(lowest >= usual / 4, `${what}: a 50 ms peak of ${lowest}, usually ${usual} (${windows.map((v) => v.toFixed(3)).join(" ")})`);
    };

    await levels(host);
    await openEditor(host, 0);
    await s.sleep(1500); // the page's second build and first snapshot
    await keepsPlaying("through the editor's opening");

    await h.killWebProcessUntilPageIsBack(host, 0);
    await s.sleep(1500);
    await keepsPlaying("through the page's return");
    await host.send("midi 0 128 67 0", "midi");
  });

  test("a mod-wheel move made while no page showed is in the page's snapshot after the opening", async () => {
    await s.waitFor("the page's snapshot", async () => (await h.savedPageState(host)).flag === 1, 10);
    await closeEditor(host, 0);
    await host.send("midi 0 176 1 127", "midi"); // Hold 90
    await host.send("midi 0 224 0 96", "midi"); // a bend of (96 * 128 - 8192) / 8192 * 2 = 1 semitone
    await s.sleep(300);
    const editor = await openEditor(host, 0);
    assert.equal(await editor.inspector.until("the page's Hold", `${STARTED} && Math.round(${h.HOLD})`), 90);
    const snapshot = await s.waitFor("a snapshot with MIDI's Hold", async () => {
      const saved = JSON.parse((await h.savedPageState(host)).text);
      return saved.params && saved.params.hold === 90 ? saved : null;
    }, 10).catch(async () => JSON.parse((await h.savedPageState(host)).text));
    assert.equal(snapshot.params.hold, 90, "the snapshot's Hold");
    assert.equal(snapshot.params.bend, undefined, "the bend, which only MIDI sets, is not the page's to keep");
  });
});

// The page's snapshot as the project now holds it, taken once the page has been asked for one
// by a message that changes nothing (an engine message to release no gesture).
async function snapshotNow(host, inspector) {
  await inspector.evaluate("node.port.postMessage({ type: 'release', kind: 'nothing' }); true");
  await s.sleep(1200);
  const chunk = await h.savedPageState(host);
  assert.equal(chunk.flag, 1, "a snapshot of the page's");
  return JSON.parse(chunk.text);
}

test.describe("Brindolin VST3: what MIDI let go leaves no trace in the project", { concurrency: false }, () => {
  let host = null;
  test.after(() => endHost(host));

  test("the pedal down as the editor opens on a state without a snapshot, then up: the saved state holds no choke", async () => {
    host = await startHost();
    await host.send("midi 0 176 64 127", "midi"); // the sustain pedal down: the jingles choked
    await s.sleep(300);
    const { inspector } = await openEditor(host, 0);
    await inspector.until("the page shows the drum choked", "state.frame && state.frame.choke === 1");
    await s.sleep(1500); // the page's start and first snapshot
    await host.send("midi 0 176 64 0", "midi"); // and up
    await inspector.until("the page shows the choke let go", "state.frame && state.frame.choke === 0");
    const saved = await snapshotNow(host, inspector);
    assert.equal(saved.params.choke, undefined, `the saved state's choke: ${JSON.stringify(saved.params)}`);
    assert.equal(await inspector.evaluate("state.params.choke"), 0, "the page's own choke");
  });

  test("a state that holds a choke, restored, leaves the drum unchoked", async () => {
    const { inspector } = host.editors[0];
    const project = { cfg: { slots: 6 }, params: { sizzle: 0.4, choke: 1 }, sel: null, edited: true, name: "Choked once" };
    await host.send("restore " + s.hostState(JSON.stringify(project), 1), "restored");
    await inspector.until("the reloaded page playing the restored build", `window.__VC__.saved && window.__VC__.saved.name === "Choked once" && ${s.playing(12)}`);
    await s.sleep(1500); // the page's start has sent its parameters
    const chokes = [];
    for (let i = 0; i < 10; i++) {
      chokes.push(await inspector.evaluate("state.frame.choke"));
      await s.sleep(100);
    }
    assert.deepEqual(chokes, Array(10).fill(0), "the engine's choke in the page's frames");
    assert.equal((await snapshotNow(host, inspector)).params.choke, undefined, "the next snapshot's choke");
  });

  test("a bend held as the editor opens and then centred, and a bend moved and centred while it is open: the saved state holds no bend the engine no longer has", async () => {
    await closeEditor(host, 0);
    endHost(host);
    host = await startHost();
    await host.send("midi 0 224 127 127", "midi"); // bent up all the way: 2 x 8191 / 8192 semitones
    await s.sleep(300);
    const { inspector } = await openEditor(host, 0);
    await s.sleep(1500);
    await host.send("midi 0 224 0 64", "midi"); // centred
    const centred = await snapshotNow(host, inspector);
    assert.ok([undefined, 0].includes(centred.params.bend), `centred after the opening, the saved state's bend: ${centred.params.bend}`);

    await host.send("midi 0 224 0 0", "midi"); // bent down all the way: -2 semitones
    const bent = await snapshotNow(host, inspector);
    assert.ok([undefined, -2].includes(bent.params.bend), `bent down while open, the saved state's bend: ${bent.params.bend}`);
    await host.send("midi 0 224 0 64", "midi");
    const again = await snapshotNow(host, inspector);
    assert.ok([undefined, 0].includes(again.params.bend), `centred again, the saved state's bend: ${again.params.bend}`);
  });
});

const BUILD_KEYS = ["diameter", "headed", "head", "frame", "shape", "slots", "rows", "jingle", "jsize", "play", "clearance", "concave"];
const DEFAULT_BUILD = { diameter: 10, headed: true, head: "goat", frame: "wood", shape: "round", slots: 8, rows: 1,
                        jingle: "brass", jsize: 50, play: 6, clearance: 0.8, concave: 0 };
const SHOWN = `JSON.stringify({ cfg: state.cfg, sizzle: state.params.sizzle, hold: state.params.hold, sel: state.sel,
  edited: !document.getElementById("edited").hidden, name: document.getElementById("preName").textContent,
  layout: state.layout.N, version: state.layout.version })`;

// A fresh host's instance, opened after `before` (what the host does first); what its page shows
// once started, and the snapshot the page then sends.
async function firstOpening(before) {
  const host = await startHost();
  try {
    await before(host);
    await s.sleep(300);
    const editor = await openEditor(host, 0);
    await s.sleep(1500);
    const shown = JSON.parse(await editor.inspector.evaluate(SHOWN));
    const saved = await s.waitFor("the page's snapshot", async () => {
      const chunk = await h.savedPageState(host);
      return chunk.flag === 1 ? JSON.parse(chunk.text) : null;
    }, 10);
    return { shown, saved };
  } finally {
    endHost(host);
  }
}

const pick = (cfg) => Object.fromEntries(BUILD_KEYS.map((k) => [k, cfg[k]]));

test("a fresh instance that played notes is shown, at its first opening, as the factory preset it plays, its sound unchanged", async () => {
  const { shown, saved } = await firstOpening(async (host) => {
    await host.send("midi 0 144 62 100", "midi");
    await host.send("midi 0 128 62 0", "midi");
  });
  assert.deepEqual(pick(shown.cfg), DEFAULT_BUILD, "the page shows the build played");
  assert.equal(shown.layout, 16, "the engine still plays 8 slots of 2 discs");
  assert.deepEqual({ sel: shown.sel, edited: shown.edited, name: shown.name }, { sel: { user: false, i: 1 }, edited: false, name: "Folk Brindolin" },
    "the default build and sound are factory preset 1, unchanged");
  assert.deepEqual(pick(saved.cfg), DEFAULT_BUILD, "the snapshot's build");
  assert.deepEqual({ sel: saved.sel, edited: saved.edited, name: saved.name }, { sel: { user: false, i: 1 }, edited: false, name: "Folk Brindolin" },
    "the snapshot's selection");
  const sound = ["sizzle", "strokeForce", "strokeMs", "shakeAmt", "hold", "tension", "headDamp", "room", "master", "pan"];
  assert.deepEqual(sound.map((k) => saved.params[k]), [0.6, 120, 33, 0, 0, 0, 0.3, 0.18, 1, 0],
    "the page sent the engine the sound it played: the defaults");
});

test("a fresh instance that played nothing starts from the first factory preset", async () => {
  const { shown } = await firstOpening(async () => {});
  assert.deepEqual({ sel: shown.sel, edited: shown.edited }, { sel: { user: false, i: 0 }, edited: false });
  assert.notDeepEqual(pick(shown.cfg), DEFAULT_BUILD, "the first preset is another build than the default");
});

test("a fresh instance that had only a reset of all controllers and an all-notes-off, as hosts send at a stop, starts as one that played nothing", async () => {
  const { shown } = await firstOpening(async (host) => {
    await host.send("midi 0 176 121 0", "midi");
    await host.send("midi 0 176 123 0", "midi");
  });
  assert.deepEqual({ sel: shown.sel, edited: shown.edited, name: shown.name }, { sel: { user: false, i: 0 }, edited: false, name: "Concert Brindolin" });
});

test("a state a host set with the flag 0 keeps its build and parameters through the first opening", async () => {
  const set = { cfg: { diameter: 12, head: "calf", frame: "wood", slots: 6, rows: 2, jingle: "nickel", jsize: 44 },
                params: { room: 0.3, sizzle: 0.35, hold: 45 }, roomSize: 2.5 };
  const { shown, saved } = await firstOpening(async (host) => {
    await host.send("restore " + s.hostState(JSON.stringify(set), 0), "restored");
  });
  const want = Object.assign({}, DEFAULT_BUILD, set.cfg);
  assert.deepEqual(pick(shown.cfg), want, "the page shows the build the state set");
  assert.equal(shown.layout, 6 * 2 * 2, "the engine plays it");
  assert.deepEqual({ sizzle: shown.sizzle, hold: shown.hold, edited: shown.edited }, { sizzle: 0.35, hold: 45, edited: true },
    "the page shows its sound, as an edit of the first preset");
  assert.deepEqual(pick(saved.cfg), want, "the snapshot's build");
  assert.deepEqual({ sizzle: saved.params.sizzle, hold: saved.params.hold, room: saved.params.room, roomSize: saved.roomSize },
    { sizzle: 0.35, hold: 45, room: 0.3, roomSize: 2.5 }, "the snapshot's sound and room");
});

const COUNT = s.COUNT_PICTURE, SEEN = s.PICTURE_COUNTS;

test("an editor whose window the host hides draws nothing and gets only what keeps its page's state true; shown again, it shows the present pose", async () => {
  const host = await startHost();
  try {
    const editor = await openEditor(host, 0);
    const { inspector } = editor;
    await s.sleep(1500);
    await inspector.evaluate(COUNT);
    await s.sleep(1000);
    const shown = JSON.parse(await inspector.evaluate(SEEN));
    assert.ok(!shown.hidden && shown.frames > 10, `a page that is seen gets its frames: ${JSON.stringify(shown)}`);

    await host.send("hide 0", "hidden");
    await inspector.until("the page told it is hidden", "document.hidden");
    await s.sleep(500);
    await inspector.evaluate(COUNT);
    await host.send("midi 0 144 62 110", "midi"); // a stroke: the drum moves
    await host.send("midi 0 176 1 64", "midi");   // and MIDI moves Hold
    await s.sleep(2000);
    const hidden = JSON.parse(await inspector.evaluate(SEEN));
    assert.deepEqual({ frames: hidden.frames, paints: hidden.paints }, { frames: 0, paints: 0 }, `hidden: ${JSON.stringify(hidden)}`);
    assert.equal(await inspector.evaluate(`Math.round(${h.HOLD})`), h.holdFor(64), "the Hold MIDI set reaches the hidden page");
    await s.waitFor("the hidden page's snapshot with MIDI's Hold", async () =>
      JSON.parse((await h.savedPageState(host)).text).params.hold === 64 / 127 * 90, 10);

    await host.send("midi 0 144 62 110", "midi");
    await host.send("show 0", "shown");
    await inspector.until("the page seen again", "!document.hidden && window.__seen.paints > 0", 5);
    const hits = await inspector.evaluate("state.frame.hits");
    await inspector.until("the present pose", `state.frame.hits > ${hits} || window.__seen.frames > 3`, 5);
    hostLives(host);
  } finally {
    endHost(host);
  }
});
