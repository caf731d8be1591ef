// The bridge on the real page, against a stand-in for JUCE's backend that records what the page
// emits and can send "fromPlugin" objects: the messages of a start, snapshots and their timing,
// the restore of a saved page state, browser storage, level, sync, and no backend at all.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, STORAGE_THROWS } = require("./support");
const { servedInPlugin: served } = require("./stand-ins");

const env = suite();

async function openServed(options = {}, pageOptions = {}) {
  const opened = await env.open(Object.assign({ clock: true, headInsert: served(options) }, pageOptions));
  return opened;
}

// The page's messages so far, each as "type" or "engine:type".
function kinds(page) {
  return page.evaluate(() => window.__sent.filter((e) => e.id === "toPlugin")
    .map((e) => e.o.type === "engine" ? "engine:" + e.o.m.type : e.o.type));
}

function sent(page, type) {
  return page.evaluate((t) => window.__sent.filter((e) => e.o.type === t).map((e) => e.o), type);
}

function fromPlugin(page, object) {
  return page.evaluate((o) => window.__listeners.fromPlugin(o), object);
}

test("a start sends hello, the room, the wet level, the parameters and the build, a second build 120 ms later, and the first snapshot 700 ms after the load", async () => {
  const { page } = await openServed();
  await page.clock.runFor(1);
  assert.deepEqual(await kinds(page), ["hello", "roomSize", "wet", "engine:params", "engine:config"]);

  const [room] = await sent(page, "roomSize");
  assert.equal(room.v, Math.floor(48000 * 1.4) / 48000, "the page's room length in whole frames");
  const [wet] = await sent(page, "wet");
  assert.equal(wet.v, 0.18 * 0.9);
  const params = (await sent(page, "engine"))[0].m.values;
  assert.equal(params.room, undefined, "the room level goes as wet, not as a parameter");
  assert.equal(Object.keys(params).length, 21);

  await page.clock.runFor(117);
  assert.equal((await kinds(page)).length, 5, "the second build waits for 120 ms after the preset load");
  await page.clock.runFor(4);
  assert.deepEqual((await kinds(page)).slice(5), ["engine:config"]);

  await page.clock.runFor(575); // 697 ms
  assert.equal((await sent(page, "snap")).length, 0, "no snapshot before 700 ms");
  await page.clock.runFor(5);
  const snaps = await sent(page, "snap");
  assert.equal(snaps.length, 1);
  assert.deepEqual(Object.keys(snaps[0].s), ["cfg", "params", "sel", "edited", "octave", "roomSize", "name", "user"]);
  assert.deepEqual(snaps[0].s.sel, { user: false, i: 0 });
  assert.equal(snaps[0].s.name, "Concert Brindolin");
  assert.equal(snaps[0].s.user, null, "no saved sounds stored");
  assert.equal(snaps[0].s.roomSize, room.v);

  assert.equal(await page.textContent("#midiStatus"), "MIDI comes from the host.");
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("midiIn")).display), "none");
  assert.equal(await page.isVisible("#start"), false, "the bridge pressed Start");
});

test("layout and frames from the plug-in reach the page as its worklet's messages, and a level feeds the analyser", async () => {
  const { page } = await openServed();
  await page.clock.runFor(1);
  await fromPlugin(page, { t: "batch", list: [
    { t: "engine", m: { type: "layout", version: 3, N: 16, per: 2, slotAng: [0, 1, 2, 3, 4, 5, 6, 7], R: 0.127, depth: 0.05, headed: true, play: 0.006, clear: 0.0008 } },
    { t: "engine", m: { type: "frame", version: 3, d: [], px: 0.001, py: 0, pz: 0, ax: 0, ay: 0, az: 0, head: 0, hits: 42, choke: 0 } },
    { t: "level", v: 0.5 },
    { t: "unknown" }
  ] });
  assert.equal(await page.evaluate(() => state.layout.version + "/" + state.frame.hits), "3/42");
  assert.equal(await page.textContent("#stN"), "16");

  const data = await page.evaluate(() => {
    const analyser = new AudioContext().createAnalyser();
    const a = new Float32Array(6);
    analyser.getFloatTimeDomainData(a);
    const bytes = new Uint8Array(3), freq = new Float32Array(2);
    analyser.getByteTimeDomainData(bytes);
    analyser.getFloatFrequencyData(freq);
    return { a: Array.from(a), bytes: Array.from(bytes), freq: Array.from(freq), fft: analyser.fftSize, bins: analyser.frequencyBinCount };
  });
  assert.deepEqual(data.a, [0.5, -0.5, 0.5, -0.5, 0.5, -0.5]);
  assert.deepEqual(data.bytes, [128, 128, 128]);
  assert.deepEqual(data.freq, [-120, -120]);
  assert.deepEqual([data.fft, data.bins], [1024, 512]);
});

test("a sync item moves the control and schedules a snapshot without sending anything back", async () => {
  const { page } = await openServed();
  await page.clock.runFor(1000);
  const before = (await kinds(page)).length;

  await fromPlugin(page, { t: "batch", list: [{ t: "sync", name: "hold", value: 45 }] });
  assert.equal(await page.evaluate(() => state.params.hold), 45);
  assert.equal(await page.evaluate(() => ctlEls.hold.input.value), "45");
  assert.equal((await kinds(page)).length, before, "nothing sent at once");

  await page.clock.runFor(401);
  assert.deepEqual((await kinds(page)).slice(before), ["snap"]);
  assert.equal((await sent(page, "snap")).pop().s.params.hold, 45);
});

test("the page tells the plug-in when nobody sees it and when it is seen again", async () => {
  const { page } = await openServed();
  await page.clock.runFor(1000);
  const setHidden = (hidden) => page.evaluate((hidden) => {
    if (hidden) Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    else delete document.hidden;
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
  await setHidden(true);
  await setHidden(false);
  assert.deepEqual((await sent(page, "visible")).map((m) => m.v), [false, true]);
});

test("while the player keeps playing the snapshot waits for 400 ms after the last message", async () => {
  const { page } = await openServed();
  await page.clock.runFor(1000);
  const snapsBefore = (await sent(page, "snap")).length;
  for (let i = 0; i < 8; i++) {
    await page.evaluate(() => fire("flick", 0.7));
    await page.clock.runFor(300);
  }
  assert.equal((await sent(page, "snap")).length, snapsBefore, "postponed by every stroke");
  await page.clock.runFor(101);
  assert.equal((await sent(page, "snap")).length, snapsBefore + 1);
});

// Stored sounds among names that are no text or cannot be made text and one the page cannot
// play (no build).
const ODD_SOUNDS = [{ name: true, c: { jingle: "steel" }, s: {} }, { name: "Sound A", c: { jingle: "bone", slots: 5 }, s: {} },
  { name: { toString: 0 }, c: { jingle: "glass" }, s: {} }, { name: "No build" }, { name: "Sound B", c: { jingle: "copper" }, s: {} }];

// What a processor without a snapshot of the page's plays, as it serves it: factory preset 1's
// build, every parameter at its default but the calibration, the choke and the bend.
const PLAYED_DEFAULTS = {
  cfg: { diameter: 10, headed: true, head: "goat", frame: "wood", shape: "round", slots: 8, rows: 1, jingle: "brass", jsize: 50,
         play: 6, clearance: 0.8, concave: 0 },
  params: { room: 0.18, strokeForce: 120, strokeMs: 33, shakeAmt: 0, shakeRate: 6, shakeAxial: 0.6, snap: 0.5, hold: 0, tension: 0,
            headDamp: 0.3, rollRate: 16, couple: 0.5, sizzle: 0.6, headLevel: 0.8, jingleLevel: 0.9, frameLevel: 0.6, air: 0.3,
            master: 1, pan: 0 },
  sel: null, edited: true, roomSize: 1.4, played: true
};
const playedWith = (params) => Object.assign({}, PLAYED_DEFAULTS, { params: Object.assign({}, PLAYED_DEFAULTS.params, params) });

// Snapshots restored at load, and what the page shows of each.
const RESTORES = [
  {
    name: "what the processor plays, when it is a factory preset, is shown as that preset, not edited",
    saved: PLAYED_DEFAULTS,
    check: async (page) => {
      assert.deepEqual(await page.evaluate(() => state.sel), { user: false, i: 1 });
      assert.equal(await page.evaluate(() => state.edited), false);
      assert.equal(await page.isVisible("#edited"), false);
      assert.equal(await page.textContent("#preName"), "Folk Brindolin");
      assert.equal(await page.locator(".pre.sel .nm").textContent(), "Folk Brindolin");
      const params = (await sent(page, "engine"))[0].m.values;
      assert.deepEqual(Object.keys(PLAYED_DEFAULTS.params).filter((k) => k !== "room" && params[k] !== PLAYED_DEFAULTS.params[k]), [],
                       "the start sends what the processor plays");
    }
  },
  {
    name: "what the processor plays, when it is no factory preset, is shown as an edit of the first",
    saved: playedWith({ pan: 0.5 }),
    check: async (page) => {
      assert.deepEqual(await page.evaluate(() => state.sel), { user: false, i: 0 });
      assert.equal(await page.evaluate(() => [state.edited, state.params.pan].join()), "true,0.5");
      assert.equal(await page.textContent("#preName"), "Concert Brindolin");
    }
  },
  {
    name: "a snapshot's choke and bend (earlier projects kept them) are not restored, and no snapshot keeps them",
    saved: { params: { sizzle: 0.4, choke: 1, bend: 1.9998 }, sel: null, edited: false },
    check: async (page) => {
      assert.deepEqual(await page.evaluate(() => [state.params.sizzle, state.params.choke, state.params.bend]), [0.4, 0, 0]);
      await page.clock.runFor(1000);
      const params = (await sent(page, "snap")).pop().s.params;
      assert.deepEqual(["choke" in params, "bend" in params, params.sizzle], [false, false, 0.4]);
    }
  },
  {
    name: "a user sound that is gone loads nothing and leaves no selection, but its build and sound come back",
    saved: { cfg: { diameter: 12, headed: true, head: "fish", frame: "metal", shape: "round", slots: 4, rows: 2, jingle: "steel", jsize: 40, play: 5, clearance: 0.7, concave: 0.2 },
             params: { sizzle: 0.25, room: 0.4 }, sel: { user: true, i: 3 }, edited: false, name: "Gone" },
    check: async (page) => {
      assert.equal(await page.evaluate(() => state.sel), null);
      assert.equal(await page.evaluate(() => state.cfg.jingle + "/" + state.cfg.slots), "steel/4");
      assert.equal(await page.evaluate(() => state.params.sizzle), 0.25);
      assert.equal(await page.textContent("#preName"), "Gone");
      assert.equal(await page.locator(".pre.sel").count(), 0);
    }
  },
  {
    name: "a null selection keeps factory preset 0 selected while the build, sound and name are the snapshot's",
    saved: { cfg: { diameter: 8, jingle: "glass" }, params: { headDamp: 0.6 }, sel: null, edited: false, name: "Mine" },
    check: async (page) => {
      assert.deepEqual(await page.evaluate(() => state.sel), { user: false, i: 0 });
      assert.equal(await page.evaluate(() => state.cfg.jingle), "glass");
      assert.equal(await page.evaluate(() => state.cfg.frame), "wood", "the default build's for the keys it lacks");
      assert.match(await page.textContent("#preDesc"), /^8 inch [a-z ]+ head, wood frame, /);
      assert.equal(await page.evaluate(() => state.params.headDamp), 0.6);
      assert.equal(await page.textContent("#preName"), "Mine");
      assert.equal(await page.locator(".pre.sel .nm").textContent(), "Concert Brindolin");
    }
  },
  {
    name: "an edited snapshot shows the revert link",
    saved: { sel: { user: false, i: 2 }, edited: true, params: { sizzle: 0.9 } },
    check: async (page) => {
      assert.equal(await page.evaluate(() => state.edited), true);
      assert.equal(await page.isVisible("#edited"), true);
      assert.equal(await page.evaluate(() => state.params.sizzle), 0.9);
    }
  },
  {
    name: "a factory selection loads that preset; the octave comes back",
    saved: { sel: { user: false, i: 5 }, edited: false, octave: 6 },
    check: async (page) => {
      assert.deepEqual(await page.evaluate(() => state.sel), { user: false, i: 5 });
      assert.equal(await page.evaluate(() => state.octave), 6);
      assert.equal(await page.isVisible("#edited"), false);
    }
  },
  {
    name: "the saved sounds and the room size come back through the storage seeded before the page ran",
    saved: { sel: { user: true, i: 0 }, edited: false, roomSize: 3.25,
             user: JSON.stringify([{ name: "Stored", c: { diameter: 9, jingle: "steel" }, s: { sizzle: 0.1 } }]) },
    check: async (page) => {
      assert.equal(await page.evaluate(() => userPresets.length), 1);
      assert.deepEqual(await page.evaluate(() => state.sel), { user: true, i: 0 });
      assert.equal(await page.textContent("#preName"), "Stored");
      assert.equal(await page.evaluate(() => localStorage.getItem("brindolin.roomSize")), "3.25");
      assert.equal((await sent(page, "roomSize"))[0].v, Math.floor(48000 * 3.25) / 48000);
    }
  },
  {
    name: "stored sounds the page cannot show or play keep their places: the selection loads the sound it named, and a save stores them all",
    saved: { sel: { user: true, i: 1 }, edited: false, name: "Sound A", user: JSON.stringify(ODD_SOUNDS) },
    check: async (page) => {
      assert.deepEqual(await page.evaluate(() => state.sel), { user: true, i: 1 });
      assert.equal(await page.locator(".pre.sel .nm").textContent(), "Sound A");
      assert.equal(await page.textContent("#preName"), "Sound A");
      const config = (await sent(page, "engine")).map((e) => e.m).find((m) => m.type === "config");
      assert.deepEqual([config.cfg.jingle, config.cfg.slots], ["bone", 5], "Sound A's build");
      await page.click("#saveOpen");
      await page.keyboard.type("New");
      await page.keyboard.press("Enter");
      await page.clock.runFor(1000);
      const user = JSON.parse((await sent(page, "snap")).pop().s.user);
      assert.deepEqual(user.slice(0, ODD_SOUNDS.length), ODD_SOUNDS, "the project keeps every stored sound");
      assert.deepEqual(user.map((p) => p && p.name).slice(ODD_SOUNDS.length), ["New"]);
    }
  },
  {
    name: "a selection of a stored sound the page cannot play selects nothing; the build and sound come back",
    saved: { sel: { user: true, i: 0 }, edited: false, name: "Mine", cfg: { jingle: "glass", slots: 3 },
             params: { sizzle: 0.2 }, user: JSON.stringify(ODD_SOUNDS.slice(3)) },
    check: async (page) => {
      assert.equal(await page.evaluate(() => state.sel), null);
      assert.equal(await page.locator(".pre.sel").count(), 0);
      assert.deepEqual(await page.evaluate(() => [state.cfg.jingle, state.cfg.slots, state.params.sizzle]), ["glass", 3, 0.2]);
      assert.equal(await page.textContent("#preName"), "Mine");
    }
  },
  {
    name: "a room size of 0 seeds nothing: the page's own stored size stays",
    saved: { roomSize: 0 },
    storage: { "brindolin.roomSize": "2" },
    check: async (page) => {
      assert.equal(await page.evaluate(() => localStorage.getItem("brindolin.roomSize")), "2");
      assert.equal((await sent(page, "roomSize"))[0].v, 2);
    }
  },
  {
    name: "settings and a build outside the controls' ranges come back within them, the counts as the engine plays them",
    saved: { cfg: { diameter: 100, slots: 7.6, rows: 3, jingle: "steel" }, sel: null, edited: false,
             params: { room: 1e6, hold: -250, master: 50, pan: -3, sizzle: null, odd: "kept" } },
    check: async (page) => {
      const [params, config] = (await sent(page, "engine")).map((e) => e.m);
      const v = params.values;
      assert.deepEqual([v.hold, v.master, v.pan, v.sizzle, v.odd], [0, 2, -1, 0.6, "kept"]);
      assert.equal((await sent(page, "wet"))[0].v, 0.9);
      assert.deepEqual([config.cfg.diameter, config.cfg.slots, config.cfg.rows], [14, 7, 2]);
      assert.match(await page.textContent("#preDesc"), /^14 inch .*, 7 double steel jingle pairs$/);
    }
  },
  {
    name: "no room size at all: the page's default 1.4 s",
    saved: { sel: null },
    check: async (page) => {
      assert.equal((await sent(page, "roomSize"))[0].v, Math.floor(48000 * 1.4) / 48000);
    }
  }
];

for (const c of RESTORES) {
  test("restore: " + c.name, async () => {
    const { page } = await openServed({ saved: c.saved }, c.storage ? { storage: c.storage } : {});
    await page.clock.runFor(1);
    await c.check(page);
    // The restore itself sends nothing: the start sends what was restored.
    const kindsNow = await kinds(page);
    assert.deepEqual(kindsNow.slice(0, 5), ["hello", "roomSize", "wet", "engine:params", "engine:config"]);
  });
}

test("the restored parameters and build are what the start sends", async () => {
  const saved = { cfg: { diameter: 7, headed: false, head: "calf", frame: "plastic", shape: "halfmoon", slots: 3, rows: 1, jingle: "bone", jsize: 35, play: 4, clearance: 1, concave: 0.1 },
                  params: { room: 0.5, sizzle: 0.33, hold: 30 }, sel: null, edited: true };
  const { page } = await openServed({ saved });
  await page.clock.runFor(1);
  const engine = await sent(page, "engine");
  assert.deepEqual(engine[1].m.cfg, saved.cfg);
  assert.equal(engine[0].m.values.sizzle, 0.33);
  assert.equal(engine[0].m.values.hold, 30);
  assert.equal((await sent(page, "wet"))[0].v, 0.5 * 0.9);
});

test("a snapshot is a copy of JSON values and names the restore key of the room", async () => {
  const { page } = await openServed({ userKey: "brindolin.user" });
  await page.clock.runFor(1000);
  await page.evaluate(() => { state.params.odd = NaN; state.params.gone = undefined; });
  await page.evaluate(() => fire("palm", 0.5));
  await page.clock.runFor(401);
  const s = (await sent(page, "snap")).pop().s;
  assert.equal(s.params.odd, null, "a number that is not finite becomes null");
  assert.equal("gone" in s.params, false, "an undefined value is dropped");
});

test("storage that cannot be read is replaced by one in memory, seeded from the snapshot", async () => {
  const saved = { roomSize: 2.75, user: JSON.stringify([{ name: "Kept", c: { jingle: "brass" }, s: {} }]), sel: null };
  const { page } = await openServed({ saved }, { initScripts: [STORAGE_THROWS] });
  await page.clock.runFor(1);
  assert.equal(await page.evaluate(() => localStorage.getItem("brindolin.user")), saved.user);
  assert.equal(await page.evaluate(() => localStorage.getItem("brindolin.roomSize")), "2.75");
  assert.equal(await page.evaluate(() => localStorage.getItem("nothing")), null);
  assert.equal(await page.evaluate(() => userPresets.length), 1);
  await page.evaluate(() => { localStorage.setItem("k", 5); localStorage.removeItem("brindolin.roomSize"); });
  assert.equal(await page.evaluate(() => localStorage.getItem("k")), "5");
  assert.equal(await page.evaluate(() => localStorage.getItem("brindolin.roomSize")), null);
});

test("an empty storage key seeds nothing and every snapshot's user is null", async () => {
  const saved = { roomSize: 3, user: "[]" };
  const { page } = await openServed({ saved, userKey: "" }, { storage: { "brindolin.user": JSON.stringify([{ name: "Local", c: {}, s: {} }]) } });
  await page.clock.runFor(1000);
  assert.equal(await page.evaluate(() => localStorage.getItem(".roomSize")), null);
  assert.equal(await page.evaluate(() => localStorage.getItem("brindolin.roomSize")), null);
  assert.equal((await sent(page, "snap")).pop().s.user, null);
});

test("without a backend the page starts, plays silently and raises no error", async () => {
  const { page } = await openServed({ backend: false });
  await page.clock.runFor(1500);
  assert.equal(await page.isVisible("#start"), false);
  assert.equal(await page.evaluate(() => node !== null && !state.layout), true, "no layout ever comes");
  await page.evaluate(() => fire("flick", 1));
  await page.click("#pads button");
  await page.clock.runFor(1000);
});

test("a restore that throws after its selection stops there, is reported on the console, and the start goes on", async () => {
  // The page's description breaks (it is replaced before the bridge's start runs).
  const breakDescribe = `document.addEventListener("DOMContentLoaded", function () {
    window.describe = function () { throw new Error("describe broke"); };
  });`;
  const opened = await openServed({ saved: { sel: null, params: { sizzle: 0.2 }, name: "Not shown", edited: true } },
    { initScripts: [breakDescribe] });
  await opened.page.clock.runFor(1);
  assert.ok(opened.problems.some((p) => /could not be restored/.test(p)), "reported: " + opened.problems);
  assert.equal(await opened.page.evaluate(() => state.params.sizzle), 0.2, "what came before the failure stays");
  assert.notEqual(await opened.page.textContent("#preName"), "Not shown", "what comes after it is not restored");
  assert.deepEqual((await kinds(opened.page)).slice(0, 1), ["hello"], "the start went on");
  opened.problems.length = 0; // the one report expected
});
