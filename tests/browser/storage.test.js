// The page's browser storage at start and on writes: saved sounds, room size and pan read
// once, bad values ignored, and storage that throws or refuses writes never stopping the page.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, STORAGE_THROWS, STORAGE_WRITE_FAILS } = require("./support");

const env = suite();

const sound = (name, jingle) => ({ name, c: { diameter: 9, headed: false, head: "goat", frame: "metal",
  shape: "round", slots: 6, rows: 2, jingle, jsize: 45, play: 6, clearance: 0.8, concave: 0 }, s: { sizzle: 0.5 } });
const two = [sound("One", "steel"), sound("Two", "bone")];

// What the page made of its storage when its script started.
const started = (page) => page.evaluate(() => ({
  user: userPresets.map((p) => p && p.name), roomSeconds, pan: state.params.pan,
  rows: [...document.querySelectorAll("#preList .pre:has(.del) .nm")].map((e) => e.textContent)
}));

test("values in storage at start are taken when they are in range and readable", async () => {
  const cases = [
    ["valid values", { "brindolin.user": JSON.stringify(two), "brindolin.roomSize": "2.5", "brindolin.pan": "-0.5" },
      { user: ["One", "Two"], roomSeconds: 2.5, pan: -0.5 }],
    ["nothing stored", {}, { user: [], roomSeconds: 1.4, pan: 0 }],
    ["the ranges' ends", { "brindolin.roomSize": "0.4", "brindolin.pan": "1" }, { user: [], roomSeconds: 0.4, pan: 1 }],
    ["the other ends", { "brindolin.roomSize": "5", "brindolin.pan": "-1" }, { user: [], roomSeconds: 5, pan: -1 }],
    ["a room too short and a pan too far", { "brindolin.roomSize": "0.3", "brindolin.pan": "1.5" },
      { user: [], roomSeconds: 1.4, pan: 0 }],
    ["a room too long", { "brindolin.roomSize": "6", "brindolin.pan": "-1.01" }, { user: [], roomSeconds: 1.4, pan: 0 }],
    ["unreadable values", { "brindolin.user": "[{not json", "brindolin.roomSize": "big", "brindolin.pan": "" },
      { user: [], roomSeconds: 1.4, pan: 0 }],
    ["sounds that are not a list", { "brindolin.user": '{"a":1}' }, { user: [], roomSeconds: 1.4, pan: 0 }],
    ["sounds that are a number", { "brindolin.user": "5" }, { user: [], roomSeconds: 1.4, pan: 0 }],
    ["sounds that are null", { "brindolin.user": "null" }, { user: [], roomSeconds: 1.4, pan: 0 }],
    ["an exported file's text", { "brindolin.user": JSON.stringify({ brindolin: 1, sounds: two }) },
      { user: ["One", "Two"], roomSeconds: 1.4, pan: 0 }],
    ["entries the page cannot play, kept in their places", { "brindolin.user": JSON.stringify([null, { name: "No build" }, two[1]]) },
      { user: [null, "No build", "Two"], rows: ["Sound 1", "No build", "Two"], roomSeconds: 1.4, pan: 0 }]
  ];
  for (const [label, storage, want] of cases) {
    const { page } = await env.open({ storage });
    const got = await started(page);
    assert.deepEqual([got.user, got.roomSeconds, got.pan], [want.user, want.roomSeconds, want.pan], label);
    assert.deepEqual(got.rows, want.rows || want.user, `${label}: the list shows them`);
    await page.context().close();
  }
});

test("storage that throws on every access leaves the page working, saving for the page's life", async () => {
  const { page } = await env.open({ started: true, initScripts: [STORAGE_THROWS] });
  assert.deepEqual(await started(page), { user: [], roomSeconds: 1.4, pan: 0, rows: [] });
  assert.equal(await page.textContent("#preName"), "Concert Brindolin");
  await page.click("#saveOpen");
  await page.keyboard.type("Kept in memory");
  await page.keyboard.press("Enter");
  assert.deepEqual((await started(page)).rows, ["Kept in memory"]);
  await page.locator(".pre .del").click();
  await page.locator(".pre .del").click();
  assert.deepEqual((await started(page)).rows, []);
});

test("storage that refuses writes still saves for the page's life", async () => {
  const { page } = await env.open({ started: true, storage: { "brindolin.user": JSON.stringify(two) },
    initScripts: [STORAGE_WRITE_FAILS] });
  await page.click("#saveOpen");
  await page.keyboard.press("Enter");
  assert.deepEqual((await started(page)).rows, ["One", "Two", "Sound 3"]);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("brindolin.user")).length), 2);
});

test("saved sounds come back after a reload from what the page stored", async () => {
  const { page } = await env.open({ started: true, storage: { "brindolin.user": JSON.stringify(two) } });
  await page.click("#saveOpen");
  await page.keyboard.type("Third");
  await page.keyboard.press("Enter");
  await page.locator(".pre .del").first().click();
  await page.locator(".pre .del").first().click();
  await page.reload();
  assert.deepEqual((await started(page)).rows, ["Two", "Third"]);
});
