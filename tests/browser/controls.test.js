// The control cards in a real browser: every control with its range and label, the value
// texts at their edges, what a movement and a double-click change and send, which of them mark
// the sound edited, the stored pan and room size, and the room rebuilt after a size change.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, openRecording, clickPreset } = require("./support");
const { FAKE_AUDIO, startWithStandIns } = require("./stand-ins");

const env = suite();

// card, registered key, label, min, max, step; in the order they are built within each card.
const CONTROLS = [
  ["board", "headLevel", "Head", 0, 2, 0.01], ["board", "jingleLevel", "Jingle", 0, 2, 0.01],
  ["board", "frameLevel", "Frame", 0, 2, 0.01], ["board", "air", "Air", 0, 1, 0.01],
  ["outCtl", "room", "Room", 0, 1, 0.01], ["outCtl", "roomSize", "Room size", 0.4, 5, 0.1],
  ["outCtl", "pan", "Pan", -1, 1, 0.01], ["outCtl", "master", "Volume", 0, 2, 0.01],
  ["drumCtl", "cfg_diameter", "Diameter", 6, 14, 0.5], ["drumCtl", "tension", "Tension", -12, 12, 0.5],
  ["drumCtl", "headDamp", "Damping", 0, 1, 0.01],
  ["jingleCtl", "cfg_slots", "Pairs", 1, 16, 1], ["jingleCtl", "cfg_jsize", "Jingle size", 30, 65, 1],
  ["jingleCtl", "cfg_play", "Slot play", 2, 12, 0.5], ["jingleCtl", "cfg_clearance", "Looseness", 0.2, 2, 0.05],
  ["jingleCtl", "cfg_concave", "Cupped", 0, 1, 0.01], ["jingleCtl", "sizzle", "Sizzle", 0, 1, 0.01],
  ["playCtl", "hold", "Hold", 0, 90, 1], ["playCtl", "strokeForce", "Force", 20, 400, 1],
  ["playCtl", "strokeMs", "Length", 4, 60, 1], ["playCtl", "rollRate", "Roll speed", 8, 40, 1],
  ["playCtl", "couple", "Jingle tip", 0, 1, 0.01]
];

const valueText = (page, key) => page.evaluate((k) => {
  const row = ctlEls[k].row;
  return row.querySelector(".val").textContent;
}, key);

test("the 22 controls sit in their cards in order, with their labels, ranges and steps", async () => {
  const { page } = await env.open();
  const built = await page.evaluate(() => ["board", "outCtl", "drumCtl", "jingleCtl", "playCtl"].flatMap((card) =>
    [...document.getElementById(card).children].map((row) => {
      const input = row.querySelector("input[type=range]");
      const key = Object.keys(ctlEls).find((k) => ctlEls[k].input === input);
      const label = row.querySelector("label");
      return [card, key, label.textContent, Number(input.min), Number(input.max), Number(input.step),
        row.className, label.htmlFor === input.id, [...row.children].map((e) => e.className || e.tagName)];
    })));
  assert.deepEqual(built.map((b) => b.slice(0, 6)), CONTROLS);
  for (const b of built) {
    assert.ok(b[7], `${b[1]}: the label names its slider`);
    assert.deepEqual([b[6], b[8]], b[0] === "board" ? ["strip", ["val", "INPUT", "name"]]
      : ["ctl", ["LABEL", "INPUT", "val"]], `${b[1]}: a ${b[0] === "board" ? "fader" : "slider row"}`);
  }
  assert.equal(Object.keys(await page.evaluate(() => ctlEls)).length, 22);
});

test("value texts: decimals, percent, the number, signed semitones, pan and hold at their edges", async () => {
  const { page } = await env.open({ started: true });
  const cases = [
    ["headLevel", 0.8, "0.80"], ["jingleLevel", 2, "2.00"], ["frameLevel", 0, "0.00"], ["air", 0.3, "30%"],
    ["room", 0.18, "18%"], ["roomSize", 1.4, "1.4 s"], ["roomSize", 5, "5.0 s"], ["master", 1, "100%"],
    ["pan", 0, "centre"], ["pan", 0.01, "R 1"], ["pan", -0.01, "L 1"], ["pan", -1, "L 100"], ["pan", 0.25, "R 25"],
    ["cfg_diameter", 10, "10.0 in"], ["cfg_diameter", 8.5, "8.5 in"],
    ["tension", -3, "-3.0 st"], ["tension", 0, "0.0 st"], ["tension", 2.5, "+2.5 st"],
    ["headDamp", 0.85, "85%"], ["cfg_slots", 8, "8"], ["cfg_jsize", 50, "50 mm"], ["cfg_play", 6, "6.0 mm"],
    ["cfg_clearance", 0.8, "0.80 mm"], ["cfg_concave", 0.3, "30%"], ["sizzle", 0.7, "70%"],
    ["hold", 0, "upright"], ["hold", 14, "upright"], ["hold", 15, "15 deg"], ["hold", 75, "75 deg"],
    ["hold", 76, "flat"], ["hold", 90, "flat"],
    ["strokeForce", 120, "120 m/s2"], ["strokeMs", 33, "33 ms"], ["rollRate", 16, "16 /s"], ["couple", 0.5, "50%"]
  ];
  for (const [key, v, text] of cases) {
    await page.evaluate(([k, v]) => syncCtl(k, v), [key, v]);
    assert.equal(await valueText(page, key), text, `${key} at ${v}`);
  }
  // Between the pan's steps: the text's own edge.
  assert.deepEqual(await page.evaluate(() => [panText(0.004), panText(-0.0049), panText(0.005), panText(0.01)]),
    ["centre", "centre", "R 1", "R 1"]);
  // A value off the step: the input keeps what it can, the text shows what it kept.
  await page.evaluate(() => syncCtl("cfg_clearance", 0.83));
  assert.equal(await valueText(page, "cfg_clearance"), "0.85 mm");
});

test("syncCtl shows a value and sends and marks nothing; an unknown key is passed over", async () => {
  const { page, port } = await openRecording(env);
  await page.evaluate(() => { syncCtl("sizzle", 0.2); syncCtl("nothing", 3); });
  assert.equal(await page.inputValue("#ctl-sizzle"), "0.2");
  assert.deepEqual(await port.messages(), []);
  assert.equal(await page.evaluate(() => state.edited), false);
});

test("moving a slider sends its setting at once and marks the sound edited, except pan, volume and room size", async () => {
  const { page, port } = await openRecording(env);
  const cases = [
    // id, keys pressed, the state afterwards, the messages, edited, stored
    ["ctl-sizzle", ["ArrowRight"], ["params", "sizzle", 0.71], [{ type: "param", name: "sizzle", value: 0.71 }], true],
    ["ctl-hold", ["ArrowRight", "ArrowRight"], ["params", "hold", 2],
      [{ type: "param", name: "hold", value: 1 }, { type: "param", name: "hold", value: 2 }], true],
    ["ctl-tension", ["ArrowLeft"], ["params", "tension", -0.5], [{ type: "param", name: "tension", value: -0.5 }], true],
    ["ctl-headLevel", ["ArrowUp"], ["params", "headLevel", 0.81], [{ type: "param", name: "headLevel", value: 0.81 }], true],
    ["ctl-master", ["ArrowLeft"], ["params", "master", 0.99], [{ type: "param", name: "master", value: 0.99 }], false],
    ["ctl-pan", ["ArrowLeft"], ["params", "pan", -0.01], [{ type: "param", name: "pan", value: -0.01 }], false,
      ["brindolin.pan", "-0.01"]],
    ["ctl-roomSize", ["ArrowRight"], ["roomSeconds", null, 1.5], [], false, ["brindolin.roomSize", "1.5"]],
    // The room is the wet level: nothing for the engine.
    ["ctl-room", ["ArrowRight"], ["params", "room", 0.19], [], true]
  ];
  for (const [id, keys, [where, key, value], messages, edited, stored] of cases) {
    await page.evaluate(() => loadPreset(false, 0));
    await page.clock.runFor(200);
    await port.clear();
    await page.focus("#" + id);
    for (const k of keys) await page.keyboard.press(k);
    const seen = await page.evaluate(([where, key]) => ({
      value: where === "params" ? state.params[key] : roomSeconds, edited: state.edited,
      revert: !document.getElementById("edited").hidden
    }), [where, key]);
    assert.equal(seen.value, value, `${id}: the value`);
    assert.deepEqual(await port.messages(), messages, `${id}: what is sent`);
    assert.deepEqual([seen.edited, seen.revert], [edited, edited], `${id}: edited`);
    if (stored) assert.equal(await page.evaluate((k) => localStorage.getItem(k), stored[0]), stored[1], `${id}: stored`);
  }
  assert.equal(await port.wet(), 0.19 * 0.9, "the room moves the wet gain");
});

test("a double-click resets to the preset's value or the fixed default, editing exactly where a move does", async () => {
  const { page, port } = await openRecording(env);
  await clickPreset(page, "Riq");
  await page.clock.runFor(200);
  // Move everything away from its default first.
  await page.evaluate(() => {
    for (const [k, v] of [["sizzle", 0.1], ["tension", -6], ["room", 0.5], ["master", 1.7], ["pan", 0.6]]) {
      state.params[k] = v; syncCtl(k, v);
    }
    roomSeconds = 3.3; syncCtl("roomSize", 3.3);
    state.cfg.diameter = 13; syncCtl("cfg_diameter", 13);
  });
  const cases = [
    // key, what is reset, the default, the messages, edited
    ["roomSize", "roomSeconds", 1.4, [], false],
    ["master", "master", 1, [{ type: "param", name: "master", value: 1 }], false],
    ["pan", "pan", 0, [{ type: "param", name: "pan", value: 0 }], false],
    ["sizzle", "sizzle", 0.85, [{ type: "param", name: "sizzle", value: 0.85 }], true],
    ["tension", "tension", 2, [{ type: "param", name: "tension", value: 2 }], true],
    ["room", "room", 0.18, [], true],
    ["cfg_diameter", "diameter", 8.5, [], true]
  ];
  for (const [key, what, dflt, messages, edited] of cases) {
    await page.evaluate(() => { state.edited = false; document.getElementById("edited").hidden = true; });
    await port.clear();
    await page.dispatchEvent("#ctl-" + key, "dblclick");
    const seen = await page.evaluate(([key, what]) => ({
      value: what === "roomSeconds" ? roomSeconds : what === "diameter" ? state.cfg.diameter : state.params[what],
      input: Number(ctlEls[key].input.value), edited: state.edited
    }), [key, what]);
    assert.deepEqual([seen.value, seen.input], [dflt, dflt], `${key}: reset to ${dflt}`);
    assert.deepEqual(await port.messages(), messages, `${key}: what is sent`);
    assert.equal(seen.edited, edited, `${key}: edited`);
  }
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem("brindolin.roomSize"),
    localStorage.getItem("brindolin.pan")]), ["1.4", "0"], "the resets are stored");
  await page.clock.runFor(120);
  assert.deepEqual((await port.messages()).map((m) => [m.type, m.cfg && m.cfg.diameter]), [["config", 8.5]],
    "the build reset goes out as a build");

  // With nothing selected the defaults are the page's own.
  await page.evaluate(() => { state.sel = null; });
  await page.dispatchEvent("#ctl-sizzle", "dblclick");
  await page.dispatchEvent("#ctl-cfg_slots", "dblclick");
  assert.deepEqual(await page.evaluate(() => [state.params.sizzle, state.cfg.slots]), [0.6, 8]);

  // A real double-click: the first click moves the slider, the double-click puts the default back.
  await page.dblclick("#ctl-roomSize", { position: { x: 5, y: 9 } });
  assert.equal(await page.evaluate(() => roomSeconds), 1.4);
  assert.equal(await valueText(page, "roomSize"), "1.4 s");
});

test("a default off the slider's step is sent as it is while the slider shows what it kept", async () => {
  const saved = [{ name: "Odd", c: { jingle: "brass", clearance: 0.83, jsize: 50 }, s: { couple: 0.333 } }];
  const { page, port } = await openRecording(env, { storage: { "brindolin.user": JSON.stringify(saved) } });
  await clickPreset(page, "Odd");
  await page.clock.runFor(200);
  await port.clear();
  await page.dispatchEvent("#ctl-couple", "dblclick");
  await page.dispatchEvent("#ctl-cfg_clearance", "dblclick");
  await page.clock.runFor(120);
  assert.deepEqual(await page.evaluate(() => [state.params.couple, state.cfg.clearance]), [0.333, 0.83]);
  assert.deepEqual(await port.messages(), [{ type: "param", name: "couple", value: 0.333 },
    { type: "config", cfg: await page.evaluate(() => state.cfg) }]);
  assert.deepEqual([await valueText(page, "couple"), await valueText(page, "cfg_clearance")], ["33%", "0.85 mm"]);
});

test("at start Volume, Room size and Pan show the stored values; the rest show the first preset", async () => {
  const { page } = await env.open({ storage: { "brindolin.pan": "-0.3", "brindolin.roomSize": "2.2" } });
  const shown = await page.evaluate(() => ["master", "roomSize", "pan", "sizzle", "cfg_rows", "cfg_slots", "cfg_clearance"]
    .map((k) => ctlEls[k] ? ctlEls[k].row.querySelector(".val").textContent : null));
  assert.deepEqual(shown, ["100%", "2.2 s", "L 30", "70%", null, "8", "0.60 mm"]);
});

test("the room is rebuilt 120 ms after the last size change, with an impulse of that length", async () => {
  const { page } = await env.open({ clock: true, initScripts: [FAKE_AUDIO] });
  await startWithStandIns(page);
  await page.clock.runFor(1000);
  const buffers = () => page.evaluate(() => window.__audio.buffers.map((b) => [b.numberOfChannels, b.length]));
  assert.deepEqual(await buffers(), [[2, Math.floor(48000 * 1.4)]], "the first impulse at start");
  await page.focus("#ctl-roomSize");
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press("ArrowRight");
    await page.clock.runFor(60);
  }
  await page.clock.runFor(59);
  assert.equal((await buffers()).length, 1, "not before 120 ms");
  await page.clock.runFor(1);
  assert.deepEqual(await buffers(), [[2, Math.floor(48000 * 1.4)], [2, Math.floor(48000 * 1.7)]]);
  assert.equal(await page.evaluate(() => localStorage.getItem("brindolin.roomSize")), "1.7");
  await page.clock.runFor(1000);
  assert.equal((await buffers()).length, 2, "one rebuild for the run of changes");
});
