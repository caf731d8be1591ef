// Saved sounds in a real browser: saving from the save row, the armed delete on the page's
// controlled clock, export and import with their rules, names always shown as text, values
// played within the controls' ranges, two tabs sharing the list, and storage that refuses it.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { suite, recordPort, openRecording, clickPreset, STORAGE_WRITE_FAILS } = require("./support");

const env = suite();

const build = (jingle, extra) => Object.assign({ diameter: 10, headed: true, head: "goat", frame: "wood",
  shape: "round", slots: 8, rows: 1, jingle, jsize: 50, play: 6, clearance: 0.8, concave: 0 }, extra);
const sound = (name, jingle, extra) => ({ name, c: build(jingle, extra), s: { sizzle: 0.4 } });

const savedNames = (page) => page.$$eval(".pre:has(.del) .nm", (els) => els.map((e) => e.textContent));
const flashText = (page) => page.textContent("#preDesc");
// A flash shows for 1800 ms of the page's time; on a busy machine a test may look later than
// that, so where the clock runs free the messages are recorded as the page flashes them.
async function recordFlashes(page) {
  await page.evaluate(() => {
    const show = window.flash;
    window.__flashes = [];
    window.flash = (message) => { window.__flashes.push(String(message)); show(message); };
  });
}
const lastFlash = (page) => page.evaluate(() => window.__flashes[window.__flashes.length - 1]);
const savedRow = (page, i) => page.locator(".pre:has(.del)").nth(i);

// Saves the sound playing under name through the save row.
async function saveAs(page, name) {
  await page.click("#saveOpen");
  await page.keyboard.type(name);
  await page.keyboard.press("Enter");
}

test("an empty name saves as Sound N+1, even when that name exists; Enter saves and loads it", async () => {
  const three = [sound("A", "steel"), sound("Sound 4", "glass"), sound("C", "bone")];
  const { page } = await env.open({ started: true, storage: { "brindolin.user": JSON.stringify(three) } });
  await page.evaluate(() => { loadPreset(false, 12); setParam("tension", 5); });
  await page.click("#saveOpen");
  assert.equal(await page.isVisible("#saveRow"), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "saveName", "the field has the focus");
  await page.keyboard.press("Enter");

  assert.deepEqual(await savedNames(page), ["A", "Sound 4", "C", "Sound 4"]);
  const s = await page.evaluate(() => ({ sel: state.sel, edited: state.edited, last: userPresets[3],
    cfg: state.cfg, params: state.params, stored: JSON.parse(localStorage.getItem("brindolin.user")) }));
  assert.deepEqual(s.sel, { user: true, i: 3 }, "the new sound is selected");
  assert.equal(s.edited, false);
  assert.equal(await page.isVisible("#saveRow"), false, "the row hides");
  assert.equal(await page.isVisible("#edited"), false);
  assert.deepEqual(s.last.c, s.cfg);
  assert.deepEqual(Object.keys(s.last.s), ["sizzle", "strokeForce", "strokeMs", "shakeAmt", "shakeRate",
    "shakeAxial", "snap", "hold", "tension", "headDamp", "rollRate", "couple", "headLevel", "jingleLevel",
    "frameLevel", "air", "room"]);
  assert.equal(s.last.s.tension, 5, "the sound as it was played");
  assert.equal(s.last.s.sizzle, 0.85);
  assert.deepEqual(s.stored, [...three, s.last], "the list is stored");
  assert.equal(await page.textContent("#preName"), "Sound 4");
  const copied = await page.evaluate(() => { state.cfg.slots = 2; return userPresets[3].c.slots; });
  assert.equal(copied, 5, "the saved build is a copy");
});

test("keys typed in the name stay in the field; Escape hides the row, the Save button saves the trimmed name", async () => {
  const { page } = await env.open({ started: true });
  await page.evaluate(() => {
    window.__keys = [];
    window.addEventListener("keydown", (e) => window.__keys.push(e.key));
    window.addEventListener("keyup", (e) => window.__keys.push("up " + e.key));
  });
  await page.click("#saveOpen");
  await page.keyboard.type("  asdf; l zx  ");
  assert.deepEqual(await page.evaluate(() => window.__keys), [], "no key reaches the window");
  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible("#saveRow"), false);
  assert.equal(await page.evaluate(() => userPresets.length), 0, "Escape saves nothing");

  await page.click("#saveOpen");
  assert.equal(await page.inputValue("#saveName"), "", "the field is emptied");
  await page.fill("#saveName", "  Bright one \t");
  await page.click("#saveBtn");
  assert.deepEqual(await savedNames(page), ["Bright one"]);
  await page.click("#saveOpen");
  await page.keyboard.type("x".repeat(50));
  assert.equal((await page.inputValue("#saveName")).length, 40, "at most 40 characters");
});

test("a delete needs a second click within 2000 ms; later, the click arms again", async () => {
  const two = [sound("A", "steel"), sound("B", "glass")];
  const { page } = await env.open({ started: true, clock: true, storage: { "brindolin.user": JSON.stringify(two) } });
  const del = (i) => page.locator(".pre .del").nth(i).click();
  await page.evaluate(() => describe());

  await del(0);
  assert.equal(await flashText(page), 'Click x again to delete "A"');
  assert.deepEqual(await savedNames(page), ["A", "B"], "the first click deletes nothing");
  assert.deepEqual(await page.evaluate(() => state.sel), { user: false, i: 0 }, "nor loads the sound");
  await page.clock.runFor(1800);
  assert.equal(await flashText(page), "10 inch calfskin head, wood frame, 8 double nickel silver jingle pairs",
    "the description comes back 1800 ms after the flash");
  await page.clock.runFor(199);
  await del(0);
  assert.deepEqual(await savedNames(page), ["B"], "deleted within 2000 ms");
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("brindolin.user"))), [two[1]]);

  await del(0);
  await page.clock.runFor(2000);
  await del(0);
  assert.deepEqual(await savedNames(page), ["B"], "past 2000 ms the click arms again");
  assert.equal(await flashText(page), 'Click x again to delete "B"');
  await del(0);
  assert.deepEqual(await savedNames(page), []);
  assert.equal(await page.$$eval(".grp", (g) => g.map((e) => e.textContent).includes("Saved")), false,
    "no Saved heading without saved sounds");
});

test("two sounds of one name: the first's mark arms, the second's deletes the second", async () => {
  const twins = [sound("Twin", "steel"), sound("Twin", "glass"), sound("Other", "bone")];
  const { page } = await env.open({ started: true, storage: { "brindolin.user": JSON.stringify(twins) } });
  await page.locator(".pre .del").nth(0).click();
  await page.locator(".pre .del").nth(1).click();
  const left = await page.evaluate(() => userPresets.map((p) => p.c.jingle));
  assert.deepEqual(left, ["steel", "bone"]);
});

test("deleting the selected sound keeps the drum and sound and selects nothing; revert then does nothing", async () => {
  const three = [sound("A", "steel"), sound("B", "glass"), sound("C", "bone")];
  const { page } = await env.open({ started: true, clock: true, storage: { "brindolin.user": JSON.stringify(three) } });
  await page.clock.runFor(1000);
  const port = await recordPort(page);
  await savedRow(page, 1).click();
  await page.clock.runFor(1000);
  await port.clear();
  const before = await page.evaluate(() => JSON.stringify([state.cfg, state.params]));
  await page.locator(".pre .del").nth(1).click();
  await page.locator(".pre .del").nth(1).click();
  const after = await page.evaluate(() => ({ sel: state.sel, both: JSON.stringify([state.cfg, state.params]) }));
  assert.equal(after.sel, null);
  assert.equal(after.both, before, "build and sound unchanged");
  assert.equal(await page.locator(".pre.sel").count(), 0, "no row is selected");
  assert.equal(await page.textContent("#preName"), "B", "the name shown stays");

  await page.click("#helpBtn");
  await page.click("#revertBtn");
  await page.clock.runFor(1000);
  assert.deepEqual(await port.messages(), [], "revert sends nothing");
  assert.equal(await page.evaluate(() => JSON.stringify([state.cfg, state.params])), before);
});

test("deleting a sound above the selected one keeps the selection on it", async () => {
  const three = [sound("A", "steel"), sound("B", "glass"), sound("C", "bone")];
  const { page } = await env.open({ started: true, storage: { "brindolin.user": JSON.stringify(three) } });
  await savedRow(page, 2).click();
  await page.locator(".pre .del").nth(0).click();
  await page.locator(".pre .del").nth(0).click();
  assert.deepEqual(await page.evaluate(() => state.sel), { user: true, i: 1 });
  assert.equal(await page.textContent(".pre.sel .nm"), "C");
  await page.locator(".pre .del").nth(1).click();
  assert.deepEqual(await page.evaluate(() => state.sel), { user: true, i: 1 }, "arming changes nothing");
});

// Chooses a file for the import through the page's own button and file chooser.
async function importFile(page, name, text) {
  const chooser = page.waitForEvent("filechooser");
  await page.click("#helpBtn");
  await page.click("#importBtn");
  await (await chooser).setFiles({ name, mimeType: "application/json", buffer: Buffer.from(text) });
  await page.waitForFunction(() => document.getElementById("importFile").value === "");
  await page.click("#helpClose");
}

test("export then import gives back the same saved sounds", async () => {
  const mine = [sound("Riq at home", "brass", { rows: 2 }), sound("Glassy \u00e9t\u00e9", "glass"),
    sound("Sound 3", "bone")];
  const first = await env.open({ started: true, storage: { "brindolin.user": JSON.stringify(mine) } });
  await first.page.click("#helpBtn");
  const downloading = first.page.waitForEvent("download");
  await first.page.click("#exportBtn");
  const download = await downloading;
  assert.equal(download.suggestedFilename(), "brindolin-sounds.json");
  const text = fs.readFileSync(await download.path(), "utf8");
  assert.equal(text, JSON.stringify({ brindolin: 1, sounds: mine }, null, 1), "one-space indent");

  const { page } = await env.open({ started: true });
  await recordFlashes(page);
  await importFile(page, "brindolin-sounds.json", text);
  assert.equal(await lastFlash(page), "Imported 3 sounds");
  const back = await page.evaluate(() => ({ list: userPresets, sel: state.sel,
    stored: JSON.parse(localStorage.getItem("brindolin.user")) }));
  assert.deepEqual(back.list, mine);
  assert.deepEqual(back.stored, mine);
  assert.deepEqual(back.sel, { user: false, i: 0 }, "the selection does not change");
  await importFile(page, "brindolin-sounds.json", text);
  assert.equal(await page.evaluate(() => userPresets.length), 6, "the same file again adds duplicates");
});

test("import reads a plain list or a sounds file, skips what it cannot use, and refuses unreadable files", async () => {
  const ok = sound("Kept", "copper");
  const cases = [
    ["a plain list", JSON.stringify([ok, sound("Also", "steel")]), "Imported 2 sounds", 2],
    ["a sounds file", JSON.stringify({ brindolin: 1, sounds: [ok] }), "Imported 1 sound", 1],
    ["a sounds file without the marker", JSON.stringify({ sounds: [ok] }), "Imported 1 sound", 1],
    ["partial entries", JSON.stringify([ok, null, 7, { name: "", c: ok.c }, { name: 0, c: ok.c },
      { name: false, c: ok.c }, { name: null, c: ok.c }, { name: "No build" }, { name: "Null build", c: null },
      { name: "Gold", c: build("gold") }, { name: "Inherited", c: build("constructor") },
      { name: "No jingle", c: {} }, { name: 42, c: { jingle: "bone" } }]), "Imported 2 sounds", 2],
    ["an empty list", "[]", "Imported 0 sounds", 0],
    ["a number", "5", "Imported 0 sounds", 0],
    ["a text", '"sounds"', "Imported 0 sounds", 0],
    ["an object without sounds", '{"brindolin":1}', "Imported 0 sounds", 0],
    ["not JSON", "this is { not json", "That file could not be read", 0],
    ["an empty file", "", "That file could not be read", 0],
    ["null", "null", "That file could not be read", 0],
    ["sounds a number", '{"sounds":3}', "That file could not be read", 0],
    ["sounds true", '{"sounds":true}', "That file could not be read", 0],
    ["sounds null", '{"sounds":null}', "That file could not be read", 0],
    ["sounds an object", '{"sounds":{"0":{}}}', "That file could not be read", 0]
  ];
  const { page } = await env.open({ started: true, storage: { "brindolin.user": JSON.stringify([sound("Mine", "bone")]) } });
  await recordFlashes(page);
  for (const [label, text, message, added] of cases) {
    const before = await page.evaluate(() => userPresets.length);
    await importFile(page, "sounds.json", text);
    assert.equal(await lastFlash(page), message, label);
    assert.equal(await page.evaluate(() => userPresets.length), before + added, label);
  }
  const last = await page.evaluate(() => userPresets[userPresets.length - 1]);
  assert.deepEqual(last, { name: 42, c: { jingle: "bone" } }, "entries are kept as they are");
  assert.equal(await page.evaluate(() => userPresets[0].name), "Mine", "imports go after the sounds there were");
});

test("names from files are shown as text, never as markup", async () => {
  const name = '<img src="x" onerror="window.__ran = 1"><b>bold</b>';
  const { page } = await env.open({ started: true });
  await recordFlashes(page);
  await importFile(page, "odd.json", JSON.stringify([{ name, c: build("steel") }]));
  assert.equal(await page.textContent(".pre:has(.del) .nm"), name);
  assert.equal(await page.locator("#preList img, #preList b").count(), 0);
  await page.locator(".pre:has(.del)").click();
  assert.equal(await page.textContent("#preName"), name);
  assert.equal(await page.locator("#preName *").count(), 0);
  await page.locator(".pre .del").click();
  assert.equal(await lastFlash(page), `Click x again to delete "${name}"`);
  assert.equal(await page.locator("#preDesc *").count(), 0);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
});

test("a sound with keys the tables lack plays and reads as the engine's first rows; builds out of range are brought in", async () => {
  const odd = { name: "Odd", c: { diameter: -3, headed: true, head: "lizard", frame: "carbon", shape: "round",
    slots: 40, rows: 2, jingle: "steel", jsize: "big", play: 0, clearance: 9, concave: 2 } };
  const { page } = await env.open({ started: true, storage: { "brindolin.user": JSON.stringify([odd]) } });
  await savedRow(page, 0).click();
  const cfg = await page.evaluate(() => state.cfg);
  assert.deepEqual(cfg, { diameter: 6, headed: true, head: "lizard", frame: "carbon", shape: "round", slots: 16,
    rows: 2, jingle: "steel", jsize: 50, play: 2, clearance: 2, concave: 1 });
  assert.equal(await flashText(page), "6 inch goatskin head, wood frame, 16 double steel jingle pairs");
  assert.deepEqual(await page.evaluate(() => userPresets[0].c), odd.c, "the saved sound itself is unchanged");
});

const named = (name) => ({ name, c: build("steel"), s: {} });
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("brindolin.user")));
const storedNames = async (page) => (await stored(page)).map((p) => p.name);

test("every stored sound keeps its place and stays stored through a save, a delete and an import; each name shows as text", async () => {
  // A name whose conversion to text throws, or that is no name at all, shows as Sound N.
  const odd = [named({ toString: 0 }), named(["x"]), named(true), named({}), named(""), { name: "No build" }, null,
    named([{ toString: 0 }]), named(0)];
  const shown = ["Sound 1", "x", "true", "[object Object]", "Sound 5", "No build", "Sound 7", "Sound 8", "Sound 9"];
  const list = [...odd, sound("Good", "bone")];
  const { page } = await env.open({ started: true, storage: { "brindolin.user": JSON.stringify(list) } });
  await recordFlashes(page);
  assert.deepEqual(await savedNames(page), [...shown, "Good"], "every entry listed in its place");
  assert.equal(await flashText(page), "10 inch calfskin head, wood frame, 8 double nickel silver jingle pairs",
    "the first load finished");

  await saveAs(page, "");
  assert.deepEqual(await stored(page), [...list, await page.evaluate(() => userPresets[10])], "a save keeps them");
  assert.equal(await page.textContent("#preName"), "Sound 11", "the unnamed save counts them");
  await savedRow(page, 9).locator(".del").click();
  await savedRow(page, 9).locator(".del").click();
  assert.deepEqual((await stored(page)).slice(0, 9), odd, "a delete keeps them");
  await savedRow(page, 0).locator(".del").click();
  assert.equal(await lastFlash(page), 'Click x again to delete "Sound 1"');

  // Import takes any name but an empty text, zero, false or null.
  await importFile(page, "odd.json", JSON.stringify([named({ toString: 0 }), named(["y"]), named(true), named(""),
    named(0), named(false), named(null), { c: build("steel") }, sound("Also good", "glass")]));
  assert.equal(await lastFlash(page), "Imported 4 sounds");
  assert.deepEqual((await savedNames(page)).slice(9), ["Sound 11", "Sound 11", "y", "true", "Also good"]);
  assert.deepEqual((await stored(page)).slice(0, 9), odd, "an import keeps them");
  await clickPreset(page, "Folk Brindolin");
  assert.equal(await page.evaluate(() => state.cfg.jingle), "brass", "a later load goes through");
});

test("stored sounds named true, Sound A and Sound B: an unnamed save is Sound 4, and the first stays stored", async () => {
  const three = [named(true), sound("Sound A", "glass"), sound("Sound B", "bone")];
  const { page } = await env.open({ started: true, storage: { "brindolin.user": JSON.stringify(three) } });
  await saveAs(page, "");
  assert.deepEqual(await storedNames(page), [true, "Sound A", "Sound B", "Sound 4"]);
});

test("a stored sound the page cannot play is listed; choosing it changes nothing and says so", async () => {
  const unplayable = [{ name: "No build" }, null, { name: "Gold", c: build("gold") }, { name: "Null build", c: null },
    7, { name: "Inherited", c: build("constructor") }, { name: "Text build", c: "steel" }];
  const list = [...unplayable, sound("Good", "bone")];
  const { page, port } = await openRecording(env, { storage: { "brindolin.user": JSON.stringify(list) } });
  assert.deepEqual(await savedNames(page), ["No build", "Sound 2", "Gold", "Null build", "Sound 5", "Inherited",
    "Text build", "Good"]);
  const seen = () => page.evaluate(() => JSON.stringify([state.cfg, state.params, state.sel, state.edited,
    document.getElementById("preName").textContent, document.querySelector(".pre.sel .nm").textContent]));
  const before = await seen();
  for (const [i] of unplayable.entries()) {
    await page.evaluate(() => describe());
    await savedRow(page, i).click();
    assert.equal(await flashText(page), "That sound cannot be played", `row ${i}`);
    await page.clock.runFor(1000);
    assert.equal(await seen(), before, `row ${i}: nothing changed`);
    assert.deepEqual(await port.messages(), [], `row ${i}: nothing sent`);
  }
  await savedRow(page, 7).click();
  assert.deepEqual(await page.evaluate(() => [state.sel, state.cfg.jingle]), [{ user: true, i: 7 }, "bone"]);
  await savedRow(page, 1).locator(".del").click();
  await savedRow(page, 1).locator(".del").click();
  assert.deepEqual(await stored(page), [unplayable[0], ...unplayable.slice(2), list[7]], "it can be deleted");
  assert.deepEqual(await page.evaluate(() => state.sel), { user: true, i: 6 }, "the selection follows its sound");
});

test("a saved sound's settings play within their controls' ranges, its row count as the engine plays it", async () => {
  const wild = { room: 1e6, hold: 400, strokeForce: -5, tension: 99, headLevel: 50, sizzle: -1 };
  const rowCases = [[3, 2, "double"], [0, 1, "single"], [2.5, 2, "double"], [1.5, 1, "single"]];
  const sounds = rowCases.map(([rows], i) => ({ name: "Wild " + i, c: build("steel", { rows }), s: wild }));
  const { page } = await env.open({ started: true, storage: { "brindolin.user": JSON.stringify(sounds) } });
  const port = await recordPort(page);
  for (const [i, [rows, played, word]] of rowCases.entries()) {
    await port.clear();
    await savedRow(page, i).click();
    const sent = Object.fromEntries((await port.messages()).filter((m) => m.type === "param").map((m) => [m.name, m.value]));
    assert.deepEqual([sent.hold, sent.strokeForce, sent.tension, sent.headLevel, sent.sizzle], [90, 20, 12, 2, 0],
      `rows ${rows}: the settings at their controls' ends`);
    assert.equal(await port.wet(), 0.9, "the room at 100 %");
    assert.equal(await page.evaluate(() => state.cfg.rows), played, `rows ${rows}`);
    assert.match(await flashText(page), new RegExp(` 8 ${word} steel jingle pairs$`), `rows ${rows}`);
    assert.equal(await savedRow(page, i).locator(".disc").count(), played, `rows ${rows}: discs in the list`);
    assert.deepEqual(await page.$$eval("#frameTiles .mt.sel .label", (els) => els.map((e) => e.textContent)),
      ["Wood", word === "double" ? "Double" : "Single"], `rows ${rows}: the row tile`);
  }
  assert.deepEqual(await page.evaluate(() => userPresets[0].s), wild, "the saved sound itself is unchanged");
});

test("two tabs keep each other's saved sounds, and each follows what the other stores", async () => {
  const first = await env.open({ started: true });
  const second = await env.tab(first, { started: true });
  await saveAs(first.page, "From the first");
  await saveAs(second, "From the second");
  assert.deepEqual(await storedNames(second), ["From the first", "From the second"]);
  await first.page.waitForFunction(() => userPresets.length === 2);
  assert.deepEqual(await savedNames(first.page), ["From the first", "From the second"], "the first tab follows");
  assert.deepEqual(await first.page.evaluate(() => state.sel), { user: true, i: 0 }, "its selection stays on its sound");

  const del = second.locator(".pre:has(.del)", { hasText: "From the first" }).locator(".del");
  await del.click();
  await del.click();
  await first.page.waitForFunction(() => userPresets.length === 1);
  assert.equal(await first.page.evaluate(() => state.sel), null, "the sound deleted in the other tab is no longer selected");
  await saveAs(first.page, "Third");
  assert.deepEqual(await storedNames(first.page), ["From the second", "Third"], "the delete is not undone");
  await second.waitForFunction(() => userPresets.length === 2);
  assert.deepEqual(await savedNames(second), ["From the second", "Third"]);
});

test("when storage refuses the saved sounds, the save and the import say so and the sounds stay for the page's life", async () => {
  const { page } = await env.open({ started: true, initScripts: [STORAGE_WRITE_FAILS] });
  await recordFlashes(page);
  await saveAs(page, "Kept here");
  assert.equal(await lastFlash(page), "The sounds could not be stored");
  await importFile(page, "sounds.json", JSON.stringify([sound("From a file", "glass")]));
  assert.equal(await lastFlash(page), "The sounds could not be stored");
  assert.deepEqual(await savedNames(page), ["Kept here", "From a file"]);
  assert.equal(await page.evaluate(() => localStorage.getItem("brindolin.user")), null);
});
