// The kit's tiles in a real browser: faces, icons and names in table order, selection
// following the build, the head tiles and the head's sliders for bodies without a head, and
// build changes from tiles and sliders going out as one build 120 ms after the last, followed
// by a calibration request.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, recordPort, screenshot } = require("./support");
const { FAKE_AUDIO, startWithStandIns } = require("./stand-ins");

const env = suite();

const GRIDS = {
  metalList: [["brass", "Brass"], ["steel", "Steel"], ["nickel", "Nickel"], ["bronze", "Bronze"],
    ["copper", "Copper"], ["aluminum", "Aluminum"], ["glass", "Glass"], ["porcelain", "Porcelain"],
    ["coconut", "Coconut"], ["shell", "Pearl"], ["titanium", "Titanium"], ["bone", "Bone"]],
  bodyTiles: [["round", "Headed"], ["headless", "Headless"], ["halfmoon", "Half moon"]],
  headTiles: [["goat", "Goat"], ["calf", "Calf"], ["fish", "Fish"], ["synthetic", "Synthetic"]],
  frameTiles: [["wood", "Wood"], ["plastic", "Plastic"], ["metal", "Metal"], ["single", "Single"], ["double", "Double"]]
};
const HEAD_COLOURS = { goat: "#e6d3ae", calf: "#d9c39a", fish: "#efe6cf", synthetic: "#f3efe6" };

// A tile by its name, within its grid.
const tile = (page, grid, name) => page.locator(`#${grid} .mt`, { has: page.locator(".label", { hasText: new RegExp(`^${name}$`) }) });

const selected = (page) => page.evaluate(() => Object.fromEntries(["metalList", "bodyTiles", "headTiles", "frameTiles"]
  .map((g) => [g, [...document.querySelectorAll(`#${g} .mt.sel .label`)].map((e) => e.textContent)])));

test("the tiles: faces, icons and names in table order", async () => {
  const { page } = await env.open({ started: true });
  const tiles = await page.evaluate(() => Object.fromEntries(["metalList", "bodyTiles", "headTiles", "frameTiles"].map((g) =>
    [g, [...document.getElementById(g).children].map((t) => {
      const face = t.querySelector(".face");
      const svg = face.querySelector("svg");
      return { tag: t.tagName + "." + t.className, children: [...t.children].map((c) => c.className),
        label: t.querySelector(".label").textContent, background: face.style.backgroundImage,
        icon: svg ? svg.getAttribute("data-icon") : null, stroke: svg ? getComputedStyle(svg).stroke : null };
    })])));
  // The faces as the browser writes the page's own texts.
  const expected = await page.evaluate((colours) => {
    const norm = (css) => { const e = document.createElement("span"); e.style.background = css; return e.style.backgroundImage; };
    return {
      metal: Object.keys(JINGLES).map((k) => norm(FACE[k])),
      head: Object.keys(colours).map((k) => norm("radial-gradient(circle at 35% 30%, #fffaf0, " + colours[k] + " 55%, #8a7656)")),
      frame: Object.keys(FRAMEFACE).map((k) => norm(FRAMEFACE[k]))
    };
  }, HEAD_COLOURS);
  for (const [grid, want] of Object.entries(GRIDS)) {
    assert.deepEqual(tiles[grid].map((t) => t.label), want.map((w) => w[1]), `${grid}: names in order`);
    for (const t of tiles[grid]) assert.deepEqual([t.tag.replace(/ sel| off/g, ""), t.children], ["BUTTON.mt", ["face" + (t.background ? "" : " dark"), "label"]]);
  }
  assert.deepEqual(tiles.metalList.map((t) => [t.background, t.icon]), expected.metal.map((b) => [b, null]));
  assert.deepEqual(tiles.bodyTiles.map((t) => [t.background, t.icon]), [["", "round"], ["", "headless"], ["", "halfmoon"]]);
  assert.deepEqual(tiles.headTiles.map((t) => [t.background, t.icon, t.stroke]),
    expected.head.map((b, n) => [b, GRIDS.headTiles[n][0], "rgba(30, 18, 8, 0.7)"]));
  assert.deepEqual(tiles.frameTiles.map((t) => [t.background, t.icon]),
    [...expected.frame.map((b, n) => [b, GRIDS.frameTiles[n][0]]), ["", "single"], ["", "double"]]);
  // A dark face draws its icon in the light stroke, the accent when selected.
  const darkStrokes = await page.evaluate(() => [...document.querySelectorAll("#bodyTiles .mt")].map((t) =>
    [t.classList.contains("sel"), getComputedStyle(t.querySelector("svg")).stroke]));
  assert.deepEqual(darkStrokes, [[true, "rgb(232, 194, 122)"], [false, "rgb(179, 160, 127)"], [false, "rgb(179, 160, 127)"]]);
});

test("the selected tiles follow the build of every load and of the state", async () => {
  const { page } = await env.open({ started: true });
  assert.deepEqual(await selected(page), { metalList: ["Nickel"], bodyTiles: ["Headed"], headTiles: ["Calf"],
    frameTiles: ["Wood", "Double"] }, "preset 0");
  const cases = [
    [7, { metalList: ["Steel"], bodyTiles: ["Half moon"], headTiles: ["Goat"], frameTiles: ["Plastic", "Double"] }],
    [10, { metalList: ["Aluminum"], bodyTiles: ["Headless"], headTiles: ["Goat"], frameTiles: ["Metal", "Single"] }],
    [21, { metalList: ["Pearl"], bodyTiles: ["Headless"], headTiles: ["Goat"], frameTiles: ["Wood", "Double"] }],
    [12, { metalList: ["Brass"], bodyTiles: ["Headed"], headTiles: ["Fish"], frameTiles: ["Wood", "Double"] }]
  ];
  for (const [i, want] of cases) {
    await page.evaluate((i) => loadPreset(false, i), i);
    assert.deepEqual(await selected(page), want, `preset ${i}`);
  }
  // A build the tables do not know selects nothing in its grids; three rows neither row tile.
  await page.evaluate(() => {
    Object.assign(state.cfg, { jingle: "tin", head: "toString", frame: "stone", rows: 3, slots: 11, jsize: 33 });
    syncTiles();
  });
  assert.deepEqual(await selected(page), { metalList: [], bodyTiles: ["Headed"], headTiles: [], frameTiles: [] });
  assert.deepEqual(await page.evaluate(() => [ctlEls.cfg_slots.input.value, ctlEls.cfg_jsize.input.value]), ["11", "33"],
    "the build sliders follow too");
});

test("a tile click sets the build, marks the sound edited and selects the tile, already selected or not", async () => {
  const { page } = await env.open({ started: true, clock: true });
  const cases = [
    ["metalList", "Glass", { jingle: "glass" }],
    ["metalList", "Glass", { jingle: "glass" }],
    ["bodyTiles", "Headless", { shape: "round", headed: false }],
    ["bodyTiles", "Half moon", { shape: "halfmoon", headed: false }],
    ["bodyTiles", "Headed", { shape: "round", headed: true }],
    ["headTiles", "Synthetic", { head: "synthetic" }],
    ["frameTiles", "Metal", { frame: "metal" }],
    ["frameTiles", "Single", { rows: 1 }],
    ["frameTiles", "Double", { rows: 2 }]
  ];
  for (const [grid, name, want] of cases) {
    await page.evaluate(() => { state.edited = false; document.getElementById("edited").hidden = true; });
    await tile(page, grid, name).click();
    const seen = await page.evaluate((keys) => ({ cfg: Object.fromEntries(keys.map((k) => [k, state.cfg[k]])),
      edited: state.edited, revert: !document.getElementById("edited").hidden }), Object.keys(want));
    assert.deepEqual(seen, { cfg: want, edited: true, revert: true }, `${grid} ${name}`);
    assert.ok((await selected(page))[grid].includes(name), `${name} is selected`);
  }
  assert.equal(await page.textContent("#preDesc"), "10 inch synthetic head, metal frame, 8 double glass jingle pairs",
    "the description follows");
});

test("without a head the head tiles cannot be clicked and the head's sliders are faded but still play", async () => {
  const { page } = await env.open({ started: true, clock: true });
  await page.clock.runFor(1000);
  const port = await recordPort(page);
  const look = () => page.evaluate(() => ({
    off: [...document.querySelectorAll("#headTiles .mt")].map((t) => t.classList.contains("off") && t.disabled),
    opacity: ["tension", "headDamp", "sizzle"].map((k) => getComputedStyle(ctlEls[k].row).opacity)
  }));
  assert.deepEqual(await look(), { off: [false, false, false, false], opacity: ["1", "1", "1"] }, "headed");
  for (const body of ["Headless", "Half moon"]) {
    await tile(page, "bodyTiles", body).click();
    await page.clock.runFor(200);
    assert.deepEqual(await look(), { off: [true, true, true, true], opacity: ["0.4", "0.4", "1"] }, body);
    await port.clear();
    const box = await tile(page, "headTiles", "Fish").boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 3);
    await page.clock.runFor(200);
    assert.equal(await page.evaluate(() => state.cfg.head), "calf", `${body}: the head stays`);
    assert.deepEqual(await port.messages(), [], `${body}: a click on a head tile sends nothing`);
    await page.focus("#ctl-tension");
    await page.keyboard.press("ArrowRight");
    await page.focus("#ctl-headDamp");
    await page.keyboard.press("ArrowLeft");
    assert.deepEqual(await port.messages(), [{ type: "param", name: "tension", value: 0.5 },
      { type: "param", name: "headDamp", value: 0.29 }], `${body}: the faded sliders send`);
    await page.evaluate(() => loadPreset(false, 0));
  }
  await tile(page, "bodyTiles", "Half moon").click();
  await screenshot(page, "kit-half-moon", { clip: { x: 270, y: 40, width: 560, height: 700 } });
  await tile(page, "bodyTiles", "Headed").click();
  assert.deepEqual(await look(), { off: [false, false, false, false], opacity: ["1", "1", "1"] }, "headed again");
});

test("build changes within 120 ms of each other give one build carrying them all, then a calibration request", async () => {
  const { page } = await env.open({ clock: true, initScripts: [FAKE_AUDIO] });
  await startWithStandIns(page);
  await page.clock.runFor(1000);
  const sent = () => page.evaluate(() => window.__audio.port.slice());
  const worker = () => page.evaluate(() => window.__audio.workers.map((w) => w.posted));
  await page.evaluate(() => { window.__audio.port.length = 0; });
  const before = (await worker())[0].length;

  await page.focus("#ctl-cfg_diameter");
  await page.keyboard.press("ArrowRight");
  await page.clock.runFor(100);
  await page.focus("#ctl-cfg_slots");
  await page.keyboard.press("ArrowRight");
  await page.clock.runFor(100);
  await tile(page, "metalList", "Steel").click();
  await page.clock.runFor(119);
  assert.deepEqual(await sent(), [], "nothing before 120 ms after the last change");
  assert.equal(await page.evaluate(() => state.edited), true);
  await page.clock.runFor(1);
  const cfg = await page.evaluate(() => state.cfg);
  assert.deepEqual([cfg.diameter, cfg.slots, cfg.jingle], [10.5, 9, "steel"]);
  assert.deepEqual(await sent(), [{ type: "config", cfg }], "one build with all three changes");
  const requests = (await worker())[0];
  assert.equal(requests.length, before + 1, "one calibration request");
  assert.deepEqual(requests.at(-1), { id: before + 1, cfg, sr: 48000 });
  await page.clock.runFor(1000);
  assert.equal((await sent()).length, 1, "and nothing after");
});

test("only the newest calibration answer counts; it sets calib, sends it and marks nothing", async () => {
  const { page } = await env.open({ clock: true, initScripts: [FAKE_AUDIO] });
  await startWithStandIns(page);
  await page.evaluate(() => { loadPreset(false, 3); });
  await page.clock.runFor(200);
  const answer = (id, gain) => page.evaluate(([id, gain]) => {
    window.__audio.port.length = 0;
    window.__audio.workers[0].onmessage({ data: { id, gain } });
    return { sent: window.__audio.port.slice(), calib: state.params.calib, edited: state.edited };
  }, [id, gain]);
  const latest = await page.evaluate(() => window.__audio.workers[0].posted.at(-1).id);
  assert.equal(latest, 2, "one request at start, one after the load");
  assert.deepEqual(await answer(1, 3.5), { sent: [], calib: 1, edited: false }, "an older answer is dropped");
  assert.deepEqual(await answer(2, 2.25), { sent: [{ type: "param", name: "calib", value: 2.25 }], calib: 2.25, edited: false });
  assert.deepEqual(await answer(2, NaN), { sent: [], calib: 2.25, edited: false }, "a gain that is no number never plays");
  assert.equal(await page.evaluate(() => window.__audio.workers.length), 1, "one worker for the page's life");
  const workerText = await page.evaluate(async () => {
    const w = window.__audio.workers[0];
    return { text: await (await fetch(w.url)).text(), engine: document.getElementById("engine-src").textContent,
      line: CALIBRATION_WORKER_LINE };
  });
  assert.ok(workerText.text.startsWith(workerText.engine), "the worker runs the engine script");
  assert.equal(workerText.text.slice(workerText.engine.length).trim(), workerText.line, "followed by its answering line");
});
