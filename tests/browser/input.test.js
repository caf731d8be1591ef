// Playing the page in a real browser: the pads (velocity from the height, held pads, the
// lights), the computer keys with their guards and the host's rule, and dragging the drum.
// What leaves the page is read from a recording stand-in for the worklet port.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, openRecording, elsewhere } = require("./support");
const { FAKE_AUDIO, startWithStandIns } = require("./stand-ins");

const env = suite();

const IN_A_HOST = "window.__JUCE__ = { initialisationData: { inDaw: [true] } };";

const pad = (page, label) => page.locator("#pads > button", { hasText: label });
const padClasses = (page) => page.evaluate(() =>
  [...document.querySelectorAll("#pads > button")].map((b) => b.className).join(","));
const near = (got, want, what) => assert.ok(Math.abs(got - want) < 1e-12, `${what}: ${got} near ${want}`);
const trigger = (kind, vel, sharp = 1) => ({ type: "trigger", kind, vel, sharp });

test("the pad row: ten buttons with their labels and key hints", async () => {
  const { page } = await env.open();
  const pads = await page.evaluate(() => [...document.querySelectorAll("#pads > button")].map((b) =>
    [b.firstChild.textContent, b.querySelector("span.k").textContent, b.children.length]));
  assert.deepEqual(pads, [["Flick", "A", 1], ["Push", "S", 1], ["Pull", "D", 1], ["Palm", "F", 1], ["Slap", "G", 1],
    ["Edge", "H", 1], ["Shake", "J", 1], ["Knock", "K", 1], ["Roll", "L hold", 1], ["Choke", "; hold", 1]]);
});

test("a pad's velocity runs from 0.35 at its bottom edge to 1 at its top, at the octave's sharpness", async () => {
  const { page, port } = await openRecording(env);
  const box = await pad(page, "Palm").boundingBox();
  const x = box.x + box.width / 2;
  const cases = [[box.y + box.height - 0.01, 0.35], [box.y + box.height / 2, 0.675], [box.y + 0.01, 1]];
  for (const [y, vel] of cases) {
    await port.clear();
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.up();
    const sent = await port.messages();
    assert.equal(sent.length, 1);
    assert.deepEqual([sent[0].type, sent[0].kind, sent[0].sharp], ["trigger", "palm", 1]);
    assert.ok(Math.abs(sent[0].vel - vel) < 1e-3, `velocity ${sent[0].vel} near ${vel}`);
  }
  assert.notEqual(await page.evaluate(() => document.activeElement.tagName), "BUTTON", "a pad takes no focus");
  await page.keyboard.press("x");
  await port.clear();
  await pad(page, "Knock").click({ position: { x: 10, y: 0.01 } });
  const [m] = await port.messages();
  assert.equal(m.sharp, Math.SQRT1_2 * 1, "octave 5 is sharper");
});

test("a struck pad lights for 90 ms; held pads light until the pointer is lifted or cancelled", async () => {
  const { page, port } = await openRecording(env);
  await pad(page, "Slap").click();
  assert.equal(await padClasses(page), ",,,,hit,,,,,");
  await page.clock.runFor(89);
  assert.equal(await padClasses(page), ",,,,hit,,,,,");
  await page.clock.runFor(1);
  assert.equal(await padClasses(page), ",,,,,,,,,");

  // Roll: held while pressed, released where the pointer is lifted, even off the pad.
  await port.clear();
  const roll = await pad(page, "Roll").boundingBox();
  await page.mouse.move(roll.x + 20, roll.y + 20);
  await page.mouse.down();
  assert.equal(await padClasses(page), ",,,,,,,,held,");
  await page.clock.runFor(500);
  assert.equal(await padClasses(page), ",,,,,,,,held,", "held as long as the pointer is down");
  await page.mouse.move(roll.x - 300, roll.y - 200);
  await page.mouse.up();
  assert.equal(await padClasses(page), ",,,,,,,,,");
  const rollSent = await port.messages();
  assert.deepEqual(rollSent.map((m) => [m.type, m.kind]), [["trigger", "roll"], ["release", "roll"]]);

  // Choke: a cancelled pointer lets go too.
  await port.clear();
  const choke = await pad(page, "Choke").boundingBox();
  await page.mouse.move(choke.x + 20, choke.y + 20);
  await page.mouse.down();
  await page.dispatchEvent("#pads > button:nth-child(10)", "pointercancel", { pointerId: 1 });
  assert.equal(await padClasses(page), ",,,,,,,,,");
  await page.mouse.up();
  assert.deepEqual((await port.messages()).map((m) => [m.type, m.kind]), [["trigger", "choke"], ["release", "choke"]],
    "one release: the lift after the cancel sends nothing");

  // The other pads send nothing when let go.
  await port.clear();
  await pad(page, "Flick").click();
  assert.deepEqual((await port.messages()).map((m) => m.type), ["trigger"]);
});

test("before the audio has started the pads light and nothing is sent", async () => {
  const { page } = await env.open({ started: true, clock: true });
  await pad(page, "Edge").click();
  await page.keyboard.press("a");
  assert.equal(await padClasses(page), "hit,,,,,hit,,,,");
  assert.equal(await page.evaluate(() => node), null);
});

test("the computer keys: one flick for a held key, Shift for full force, held keys released on key up", async () => {
  const { page, port } = await openRecording(env);
  const cases = [
    // what is pressed, what is sent
    [async () => { await page.keyboard.down("a"); await page.keyboard.down("a"); await page.keyboard.down("a"); await page.keyboard.up("a"); },
      [trigger("flick", 0.75)]],
    [async () => { for (const k of "sdfghjk") await page.keyboard.press(k); },
      ["push", "pull", "palm", "slap", "edge", "alt", "knock"].map((k) => trigger(k, 0.75))],
    [async () => { await page.keyboard.down("Shift"); await page.keyboard.press("KeyA"); await page.keyboard.up("Shift"); },
      [trigger("flick", 1)]],
    [async () => { await page.keyboard.down("Shift"); await page.keyboard.down("KeyL"); await page.keyboard.up("KeyL"); await page.keyboard.up("Shift"); },
      [trigger("roll", 1), { type: "release", kind: "roll" }]],
    [async () => { await page.keyboard.down(";"); await page.keyboard.down(";"); await page.keyboard.up(";"); },
      [trigger("choke", 0.75), { type: "release", kind: "choke" }]],
    // With Shift the semicolon key types ":": no choke, no release.
    [async () => { await page.keyboard.down("Shift"); await page.keyboard.press("Semicolon"); await page.keyboard.up("Shift"); }, []],
    [async () => { for (const k of ["q", "1", "Enter", "ArrowUp"]) await page.keyboard.press(k); }, []]
  ];
  for (const [i, [press, want]] of cases.entries()) {
    await port.clear();
    await press();
    assert.deepEqual(await port.messages(), want, `case ${i}`);
  }
  await page.clock.runFor(90);
  await page.keyboard.down("l");
  assert.equal(await padClasses(page), ",,,,,,,,held,", "a held key lights its pad");
  await page.keyboard.up("l");
  assert.equal(await padClasses(page), ",,,,,,,,,");
});

test("a held key lets go by the physical key, whatever Shift makes of it meanwhile", async () => {
  const { page, port } = await openRecording(env);
  await page.keyboard.down("Semicolon");
  await page.keyboard.down("Shift");
  await page.keyboard.up("Semicolon");        // the key-up reports ":"
  await page.keyboard.up("Shift");
  assert.deepEqual(await port.messages(), [trigger("choke", 0.75), { type: "release", kind: "choke" }]);
  assert.equal(await padClasses(page), ",,,,,,,,,");
});

test("keys with Ctrl, Meta or Alt are the browser's shortcuts: they play nothing and keep the octave", async () => {
  const { page, port } = await openRecording(env);
  for (const k of ["Control+s", "Control+f", "Control+l", "Control+z", "Meta+a", "Meta+x", "Alt+d", "Alt+;"]) {
    await page.keyboard.press(k);
  }
  assert.deepEqual((await port.messages()).filter((m) => m.type === "trigger"), []);
  assert.equal(await page.evaluate(() => state.octave), 4);
});

test("held keys and pads are released when their let-go goes elsewhere", async () => {
  const { page } = await env.open({ clock: true, initScripts: [FAKE_AUDIO] });
  await startWithStandIns(page);
  await page.clock.runFor(1000);
  const sent = () => page.evaluate(() => window.__audio.port.splice(0).map((m) => m.type + " " + m.kind));
  await sent();
  const choke = await pad(page, "Choke").boundingBox();
  const holders = {
    key: { kind: "roll", hold: () => page.keyboard.down("l"), lift: () => page.keyboard.up("l") },
    pad: { kind: "choke", hold: async () => { await page.mouse.move(choke.x + 20, choke.y + 20); await page.mouse.down(); },
           lift: () => page.mouse.up() }
  };
  const away = Object.assign(await elsewhere(page), {
    // The let-go itself lands in the save field, which keeps its keys.
    "the save field": async (holder) => { await page.click("#saveOpen"); await holder.lift(); }
  });
  const cases = [["key", "another window"], ["pad", "another window"], ["key", "a hidden page"], ["pad", "a hidden page"],
    ["key", "the save field"]];
  for (const [by, where] of cases) {
    const holder = holders[by];
    await page.bringToFront();
    await holder.hold();
    assert.deepEqual(await sent(), ["trigger " + holder.kind], `${by}: held`);
    await away[where](holder);
    assert.deepEqual(await sent(), ["release " + holder.kind], `${by}, ${where}: released`);
    assert.equal(await padClasses(page), ",,,,,,,,,", `${by}, ${where}: no pad lit`);
    await holder.lift();
    await sent();
  }
});

test("a key typed with AltGr plays, though Windows reports AltGr as Ctrl and Alt together", async () => {
  const { page, port } = await openRecording(env);
  // No key of Playwright's keyboard sets AltGr's modifier state: the events are sent as the
  // browser would send them.
  const key = (type, init) => page.dispatchEvent("body", type, Object.assign({ key: ";", code: "Semicolon" }, init));
  const cases = [
    ["AltGr on Windows", { ctrlKey: true, altKey: true, modifierAltGraph: true }, [trigger("choke", 0.75), { type: "release", kind: "choke" }]],
    ["AltGr alone", { modifierAltGraph: true }, [trigger("choke", 0.75), { type: "release", kind: "choke" }]],
    ["Ctrl and Alt", { ctrlKey: true, altKey: true }, [{ type: "release", kind: "choke" }]]
  ];
  for (const [label, modifiers, want] of cases) {
    await port.clear();
    await key("keydown", modifiers);
    await key("keyup", modifiers);
    assert.deepEqual(await port.messages(), want, label);
  }
});

test("z and x move the octave within 1 to 8, and the octave sets the keys' sharpness", async () => {
  const { page, port } = await openRecording(env);
  const octaveAfter = async (keys) => { for (const k of keys) await page.keyboard.press(k); return page.evaluate(() => state.octave); };
  assert.equal(await octaveAfter(["z"]), 3);
  assert.equal(await octaveAfter(["z", "z", "z", "z"]), 1, "not below 1");
  await port.clear();
  await page.keyboard.press("a");
  near((await port.messages())[0].sharp, 2 * Math.SQRT2, "octave 1");
  assert.equal(await octaveAfter(["x", "x", "x", "x", "x", "x", "x", "x", "x"]), 8, "not above 8");
  await port.clear();
  await page.keyboard.press("a");
  near((await port.messages())[0].sharp, 0.25, "octave 8");
  const sharp = await page.evaluate(() => [octSharp(4), octSharp(5), octSharp(3)]);
  [1, Math.SQRT1_2, Math.SQRT2].forEach((want, i) => near(sharp[i], want, `octSharp ${[4, 5, 3][i]}`));
});

test("typing in the save field or choosing in a selector never plays; a focused slider does", async () => {
  const { page, port } = await openRecording(env);
  await page.click("#saveOpen");
  await page.keyboard.type("asdf; jkl");
  assert.equal(await page.inputValue("#saveName"), "asdf; jkl");
  await page.click("#helpBtn");
  await page.focus("#midiIn");
  await page.keyboard.press("a");
  await page.keyboard.press("l");
  // A key let go anywhere still ends a roll, so that none is left hanging.
  assert.deepEqual(await port.messages(), [{ type: "release", kind: "roll" }], "nothing played from the field or the selector");
  await port.clear();
  await page.click("#helpClose");
  await page.focus("#ctl-sizzle");
  await page.keyboard.press("a");
  assert.deepEqual(await port.messages(), [trigger("flick", 0.75)]);
});

test("Space is held back: it presses no focused button, repeated or not, and plays nothing", async () => {
  const { page, port } = await openRecording(env);
  await page.evaluate(() => {
    window.__spaces = [];
    window.addEventListener("keydown", (ev) => { if (ev.key === " ") window.__spaces.push([ev.repeat, ev.defaultPrevented]); });
  });
  await page.focus("#helpBtn");
  await page.keyboard.down(" ");
  await page.keyboard.down(" ");
  await page.keyboard.up(" ");
  assert.equal(await page.isVisible("#help"), false, "the focused help button was not pressed");
  assert.deepEqual(await page.evaluate(() => window.__spaces), [[false, true], [true, true]]);
  assert.deepEqual(await port.messages(), []);
});

test("inside a host no computer key plays, moves the octave or holds back Space; the pads still play", async () => {
  const { page, port } = await openRecording(env, { initScripts: [IN_A_HOST] });
  assert.equal(await page.evaluate(() => IN_DAW), true);
  for (const k of ["a", "l", ";", "z", "x", "x"]) await page.keyboard.press(k);
  assert.deepEqual(await port.messages(), []);
  assert.equal(await page.evaluate(() => state.octave), 4);
  await page.focus("#helpBtn");
  await page.keyboard.press(" ");
  assert.equal(await page.isVisible("#help"), true, "Space pressed the focused button");
  await page.click("#helpClose");
  await pad(page, "Push").click({ position: { x: 10, y: 0.01 } });
  assert.deepEqual((await port.messages()).map((m) => [m.type, m.kind]), [["trigger", "push"]]);
});

test("IN_DAW is true only for an inDaw entry whose first element is true", async () => {
  const cases = [
    ["", false],
    ["window.__JUCE__ = { initialisationData: { inDaw: [false] } };", false],
    ["window.__JUCE__ = { initialisationData: { inDaw: true } };", false],
    ["window.__JUCE__ = { initialisationData: { inDaw: ['true'] } };", false],
    ["window.__JUCE__ = { initialisationData: {} };", false],
    ["window.__JUCE__ = {};", false],
    [IN_A_HOST, true]
  ];
  for (const [script, want] of cases) {
    const { page, context } = await env.open({ initScripts: script ? [script] : [] });
    assert.equal(await page.evaluate(() => IN_DAW), want, script || "no __JUCE__");
    await context.close();
  }
});

test("dragging the drum: one message for the press, one per move in the drum's directions, one for the lift", async () => {
  const { page, port } = await openRecording(env);
  const cv = await page.locator("#cv").boundingBox();
  const x0 = Math.round(cv.x + cv.width / 2), y0 = Math.round(cv.y + cv.height / 2);
  const drag = (active, x, y) => ({ type: "drag", active, x, y });
  const cls = () => page.evaluate(() => document.getElementById("cv").className);

  await page.mouse.move(x0, y0);
  await page.mouse.down();
  assert.equal(await cls(), "drag");
  await page.mouse.move(x0 + 10, y0 - 20);
  await page.mouse.move(x0 - 4, y0 + 6, { steps: 2 });
  await page.mouse.up();
  assert.equal(await cls(), "");
  assert.deepEqual(await port.messages(), [
    drag(true, 0, 0),
    drag(true, 10 * 0.0005, -(-20) * 0.0005),
    drag(true, 3 * 0.0005, -(-7) * 0.0005),
    drag(true, -4 * 0.0005, -(6) * 0.0005),
    drag(false, 0, 0)
  ], "from 0, 0 before any frame: right is +x, up is +y");
  await port.clear();
  await page.mouse.move(x0 + 50, y0 + 50);
  assert.deepEqual(await port.messages(), [], "moves without a press send nothing");

  // From the drum's displacement in the last frame, with the pointer captured off the canvas.
  await page.evaluate(() => { state.frame = { type: "frame", px: 0.002, py: -0.001 }; });
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  await page.mouse.move(x0 + 2, cv.y - 30);
  await page.mouse.up();
  const dy = cv.y - 30 - y0;
  assert.deepEqual(await port.messages(), [drag(true, 0.002, -0.001), drag(true, 0.002 + 2 * 0.0005, -0.001 - dy * 0.0005),
    drag(false, 0, 0)]);

  // A cancelled pointer ends the drag; a frame without numbers starts from 0, 0.
  await port.clear();
  await page.evaluate(() => { state.frame = { type: "frame", px: "far", py: null }; });
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  await page.dispatchEvent("#cv", "pointercancel", { pointerId: 1 });
  await page.mouse.up();
  assert.deepEqual(await port.messages(), [drag(true, 0, 0), drag(false, 0, 0)]);
  assert.equal(await cls(), "");
});
