// Web MIDI in a real browser, through a stand-in access object: started with the audio, notes
// in every octave, held notes and their note-offs (also past a blur), the mod wheel, the sustain
// pedal, pitch bend, the dot's flash, device changes with the selector and the status texts, and a browser
// without Web MIDI or one that refuses it.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, elsewhere } = require("./support");
const { FAKE_AUDIO, fakeMidi, startWithStandIns, servedInPlugin } = require("./stand-ins");

const env = suite();

// The page started with the stand-ins and the given inputs ([id, name] pairs).
async function openStarted(mode = "grant", inputs = [["k1", "Keys One"]]) {
  const opened = await env.open({ clock: true, initScripts: [FAKE_AUDIO, fakeMidi(mode, inputs)] });
  const { page } = opened;
  assert.equal(await page.evaluate(() => window.__midi ? window.__midi.requests.length : 0), 0,
    "no MIDI before the audio");
  await startWithStandIns(page);
  await page.clock.runFor(1000);
  await page.evaluate(() => { window.__audio.port.length = 0; });
  const midi = {
    send: (bytes, id = "k1") => page.evaluate(([id, bytes]) => window.__midi.send(id, bytes), [id, bytes]),
    sent: () => page.evaluate(() => window.__audio.port.splice(0)),
    add: (id, name) => page.evaluate(([id, name]) => window.__midi.add(id, name), [id, name]),
    remove: (id) => page.evaluate((id) => window.__midi.remove(id), id),
    bound: () => page.evaluate(() => window.__midi.bound()),
    shown: () => page.evaluate(() => ({
      status: document.getElementById("midiStatus").textContent,
      options: [...document.getElementById("midiIn").options].map((o) => [o.value, o.textContent]),
      chosen: document.getElementById("midiIn").value,
      dot: document.getElementById("midiDot").classList.contains("on"),
      title: document.getElementById("midiPill").title
    }))
  };
  return Object.assign(opened, { midi });
}

const padClasses = (page) => page.evaluate(() =>
  [...document.querySelectorAll("#pads > button")].map((b) => b.className).join(","));

test("MIDI starts after the audio, asking for access with no options", async () => {
  const { page } = await openStarted();
  const [request] = await page.evaluate(() => window.__midi.requests);
  assert.equal(request.args, 0, "no options");
  assert.equal(request.startHidden, true, "after the overlay is hidden");
  const calls = await page.evaluate(() => window.__audio.calls.map((c) => c[0]));
  assert.equal(request.calls, calls.indexOf("calibrate") + 1, "right after the calibration request");
});

test("notes in any octave fire their gesture with velocity/127 and the octave's sharpness", async () => {
  const { page, midi } = await openStarted();
  const cases = [
    // status, note, velocity, kind, sharpness
    [0x90, 60, 127, "flickL", 1], [0x90, 61, 64, "push", 1], [0x9f, 62, 1, "flickR", 1],
    [0x95, 72, 100, "flickL", Math.SQRT1_2], [0x90, 48, 90, "flickL", Math.SQRT2],
    [0x90, 75, 100, "pull", Math.SQRT1_2], [0x90, 52, 90, "alt", Math.SQRT2],
    [0x90, 65, 70, "knock", 1], [0x90, 66, 70, "palm", 1], [0x90, 68, 70, "slap", 1], [0x90, 70, 70, "edge", 1],
    [0x90, 0, 50, "flickL", Math.pow(2, 2.5)], [0x90, 11, 50, "flick", Math.pow(2, 2.5)],
    [0x90, 119, 30, "flick", 0.25]
  ];
  for (const [status, note, vel, kind, sharp] of cases) {
    await midi.send([status, note, vel]);
    const [m, ...rest] = await midi.sent();
    assert.deepEqual(rest, [], `note ${note}: one message`);
    assert.deepEqual([m.type, m.kind, m.vel], ["trigger", kind, vel / 127], `note ${note}`);
    assert.ok(Math.abs(m.sharp - sharp) < 1e-12, `note ${note}: sharpness ${m.sharp} near ${sharp}`);
  }
  // Notes 0 and 11 both light the Flick pad.
  await page.clock.runFor(100);
  await midi.send([0x90, 0, 50]);
  assert.equal(await padClasses(page), "hit,,,,,,,,,");
  await page.clock.runFor(100);
  await midi.send([0x90, 11, 50]);
  assert.equal(await padClasses(page), "hit,,,,,,,,,");
});

test("a note-off releases only a roll or choke that the same note started", async () => {
  const { page, midi } = await openStarted();
  await midi.send([0x90, 67, 100]);           // G: roll
  await midi.send([0x91, 81, 100]);           // A: choke, on another channel
  assert.equal(await padClasses(page), ",,,,,,,,held,held");
  await midi.send([0x80, 60, 0]);             // no note held there
  await midi.send([0x80, 79, 0]);             // another G, never started
  await midi.send([0x90, 60, 100]);
  await midi.send([0x80, 60, 64]);            // the off of a flick
  assert.deepEqual((await midi.sent()).map((m) => [m.type, m.kind]),
    [["trigger", "roll"], ["trigger", "choke"], ["trigger", "flickL"]]);
  await midi.send([0x80, 67, 0]);
  await midi.send([0x91, 81, 0]);             // a note-on with velocity 0 is a note-off
  await midi.send([0x80, 67, 0]);             // already released
  assert.deepEqual(await midi.sent(), [{ type: "release", kind: "roll" }, { type: "release", kind: "choke" }]);
  await page.clock.runFor(90);
  assert.equal(await padClasses(page), ",,,,,,,,,");
});

test("the mod wheel sets Hold without an edit, the pedal chokes both ways, pitch bend sends semitones", async () => {
  const { page, midi } = await openStarted();
  await midi.send([0xb0, 1, 64]);
  assert.deepEqual(await midi.sent(), [{ type: "param", name: "hold", value: 64 / 127 * 90 }]);
  assert.deepEqual(await page.evaluate(() => [state.params.hold, state.edited, ctlEls.hold.input.value,
    ctlEls.hold.row.querySelector(".val").textContent]), [64 / 127 * 90, false, "45", "45 deg"]);
  await midi.send([0xb3, 1, 127]);
  assert.equal(await page.evaluate(() => ctlEls.hold.row.querySelector(".val").textContent), "flat");
  await midi.sent();

  await midi.send([0xb0, 64, 64]);
  assert.equal(await padClasses(page), ",,,,,,,,,held");
  await midi.send([0xb0, 64, 63]);
  await midi.send([0xb0, 64, 127]);
  await midi.send([0xb0, 64, 0]);
  assert.deepEqual(await midi.sent(), [{ type: "trigger", kind: "choke", vel: 1, sharp: 1 }, { type: "release", kind: "choke" },
    { type: "trigger", kind: "choke", vel: 1, sharp: 1 }, { type: "release", kind: "choke" }]);

  const bends = [[[0xe0, 0, 64], 0], [[0xe0, 0x7f, 0x7f], 8191 / 8192 * 2], [[0xe7, 0, 0], -2], [[0xe0, 0, 96], 1]];
  for (const [bytes, value] of bends) {
    await midi.send(bytes);
    assert.deepEqual(await midi.sent(), [{ type: "param", name: "bend", value }], `bend ${bytes}`);
  }
  assert.equal(await page.evaluate(() => state.params.bend), 0, "the bend is not kept in the state");

  // Other controllers, other messages and short ones play nothing.
  for (const bytes of [[0xb0, 7, 100], [0xa0, 60, 10], [0xc0, 5], [0xf8], [0x90, 60], []]) await midi.send(bytes);
  assert.deepEqual(await midi.sent(), []);
});

test("every message flashes the dot for 160 ms, a new one restarting the time", async () => {
  const { page, midi } = await openStarted();
  const flashing = () => page.evaluate(() => document.getElementById("midiDot").classList.contains("flash"));
  assert.equal(await flashing(), false);
  await midi.send([0xf8]);
  assert.equal(await flashing(), true, "a message the page does not handle flashes too");
  await page.clock.runFor(100);
  await midi.send([0x90, 60, 10]);
  await page.clock.runFor(159);
  assert.equal(await flashing(), true);
  await page.clock.runFor(1);
  assert.equal(await flashing(), false);
});

test("device changes bind the inputs again; the selector chooses one or all; the status says what is there", async () => {
  const { midi } = await openStarted("grant", [["k1", "Keys One"]]);
  assert.deepEqual(await midi.shown(), { status: "Connected: Keys One.", options: [["all", "All inputs"], ["k1", "Keys One"]],
    chosen: "all", dot: true, title: "Keys One" });
  assert.deepEqual(await midi.bound(), [["k1", true]]);

  await midi.add("p2", "Pads Two");
  assert.deepEqual(await midi.shown(), { status: "Connected: Keys One, Pads Two.",
    options: [["all", "All inputs"], ["k1", "Keys One"], ["p2", "Pads Two"]], chosen: "all", dot: true,
    title: "Keys One, Pads Two" });
  assert.deepEqual(await midi.bound(), [["k1", true], ["p2", true]]);
  await midi.send([0x90, 60, 127], "p2");
  assert.equal((await midi.sent()).length, 1, "the new input plays");
});

test("a chosen input alone plays; it stays chosen while it is there and all play again when it goes", async () => {
  const { page, midi } = await openStarted("grant", [["k1", "Keys One"], ["p2", "Pads Two"]]);
  await page.click("#helpBtn");
  await page.selectOption("#midiIn", "p2");
  assert.deepEqual(await midi.bound(), [["k1", false], ["p2", true]]);
  await midi.send([0x90, 60, 127], "k1");
  await midi.send([0x90, 62, 127], "p2");
  assert.deepEqual((await midi.sent()).map((m) => m.kind), ["flickR"]);

  await midi.add("x3", "Extra Three");
  assert.equal((await midi.shown()).chosen, "p2", "the choice stays while its input is there");
  assert.deepEqual(await midi.bound(), [["k1", false], ["p2", true], ["x3", false]]);

  await midi.remove("p2");
  const shown = await midi.shown();
  assert.deepEqual([shown.chosen, shown.status], ["all", "Connected: Keys One, Extra Three."]);
  assert.deepEqual(await midi.bound(), [["k1", true], ["x3", true]]);

  await midi.remove("k1");
  await midi.remove("x3");
  assert.deepEqual(await midi.shown(), { status: "No MIDI inputs found yet.", options: [["all", "All inputs"]],
    chosen: "all", dot: false, title: "No MIDI inputs" });
});

test("choosing another input or unplugging one releases the notes held from it", async () => {
  const { page, midi } = await openStarted("grant", [["k1", "Keys One"], ["p2", "Pads Two"]]);
  await midi.send([0x90, 67, 100], "k1");     // G: roll
  await midi.send([0x90, 69, 100], "p2");     // A: choke
  await midi.sent();
  await page.click("#helpBtn");
  await page.selectOption("#midiIn", "p2");
  assert.deepEqual(await midi.sent(), [{ type: "release", kind: "roll" }], "Keys One is no longer heard");
  assert.equal(await padClasses(page), ",,,,,,,,,held", "the choke from Pads Two plays on");
  await midi.remove("p2");
  assert.deepEqual(await midi.sent(), [{ type: "release", kind: "choke" }], "Pads Two unplugged");
  assert.equal(await padClasses(page), ",,,,,,,,,");
});

test("a blur or a hidden page lets go of the keys only: MIDI notes and the pedal hold until their note-off and lift", async () => {
  const { page, midi } = await openStarted();
  const away = await elsewhere(page);
  const midiHolds = {
    note: { kind: "roll", pad: ",,,,,,,,held,", hold: [0x90, 67, 100], lift: [0x80, 67, 0] },
    pedal: { kind: "choke", pad: ",,,,,,,,,held", hold: [0xb0, 64, 127], lift: [0xb0, 64, 0] }
  };
  // The computer key held beside it plays the other held gesture.
  const keyFor = { note: ["Semicolon", "choke"], pedal: ["KeyL", "roll"] };
  const kinds = async () => (await midi.sent()).map((m) => m.type + " " + m.kind);
  for (const by of ["note", "pedal"]) {
    for (const where of ["another window", "a hidden page"]) {
      const held = midiHolds[by], [key, keyKind] = keyFor[by];
      await page.bringToFront();
      await midi.send(held.hold);
      await page.keyboard.down(key);
      assert.deepEqual(await kinds(), ["trigger " + held.kind, "trigger " + keyKind], `${by}: held`);
      await away[where]();
      assert.deepEqual(await kinds(), ["release " + keyKind], `${by}, ${where}: the key alone is let go`);
      assert.equal(await padClasses(page), held.pad, `${by}, ${where}: still held`);
      await page.bringToFront();
      await page.keyboard.up(key);
      await midi.sent();
      await midi.send(held.lift);
      assert.deepEqual(await kinds(), ["release " + held.kind], `${by}, ${where}: one release, at the lift`);
      assert.equal(await padClasses(page), ",,,,,,,,,");
    }
  }
});

test("inside the standalone and the plug-in the page opens no MIDI: the host's status stays", async () => {
  for (const inDaw of [false, true]) {
    const { page, context } = await env.open({ clock: true, headInsert: servedInPlugin({ inDaw }),
      initScripts: [fakeMidi("grant", [["k1", "Keys One"]])] });
    await page.clock.runFor(1000);
    await page.evaluate(() => { window.__midi.add("p2", "Pads Two"); window.__midi.send("k1", [0x90, 60, 127]); });
    const seen = await page.evaluate(() => ({ requests: window.__midi.requests.length,
      status: document.getElementById("midiStatus").textContent,
      triggers: window.__sent.filter((e) => e.o.type === "engine" && e.o.m.type === "trigger").length }));
    assert.deepEqual(seen, { requests: 0, status: "MIDI comes from the host.", triggers: 0 }, `inDaw ${inDaw}`);
    await context.close();
  }
});

test("without Web MIDI, or refused, the status says so and the page plays on", async () => {
  const cases = [
    ["none", "Web MIDI is not available in this browser (use Chrome or Edge)."],
    ["refuse", "MIDI access refused: blocked by policy"]
  ];
  for (const [mode, status] of cases) {
    const { page, context, midi } = await openStarted(mode, []);
    assert.deepEqual(await midi.shown(), { status, options: [["all", "All inputs"]], chosen: "all", dot: false, title: "" }, mode);
    await page.keyboard.press("a");
    assert.deepEqual((await midi.sent()).map((m) => m.kind), ["flick"], `${mode}: the keys play`);
    await context.close();
  }
});
