// The page shell in a real browser: regions, ids and fixed texts, the colour tokens, the layout
// at each window width, the hidden rule, the help overlay, and screenshots.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { suite, screenshot } = require("./support");

const env = suite();

const TOKENS = {
  "--bg": "#17120d", "--panel": "#1d1610", "--panel2": "#2a2118", "--card": "#201913",
  "--line": "#3a2f22", "--line2": "#4a3c2c", "--text": "#e9dcc6", "--soft": "#cdbb9c",
  "--dim": "#a08c6e", "--dim2": "#7d6a50", "--accent": "#e8c27a", "--accent2": "#c9a36a",
  "--sel": "#6b4e26", "--good": "#9fd28a", "--warn": "#d98c5f"
};

function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

test("the document is plain ASCII with its head, the engine script unchanged and one page script", async () => {
  const { page } = await env.open();
  assert.match(env.server.pageText, /^[\x09\x0a\x0d\x20-\x7e]*$/, "only printable ASCII");
  const head = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    title: document.title,
    viewport: document.querySelector('meta[name="viewport"]').content,
    styles: document.querySelectorAll("style").length,
    scripts: [...document.scripts].map((s) => ({ id: s.id, text: s.textContent, src: s.src })),
    external: document.querySelectorAll("[src], [href], link, img, iframe").length
  }));
  assert.deepEqual([head.lang, head.charset, head.title, head.viewport, head.styles],
    ["en", "UTF-8", "Brindolin", "width=device-width, initial-scale=1", 1]);
  assert.equal(head.scripts.length, 2, "the engine script and the page script");
  assert.equal(head.scripts[0].id, "engine-src");
  const engine = fs.readFileSync(path.join(__dirname, "../../ui/page/engine.js"), "latin1");
  assert.equal(head.scripts[0].text.trim(), engine.trim(), "the engine script as it stands");
  assert.equal(head.scripts[1].src, "");
  assert.equal(head.external, 0, "nothing is loaded from anywhere");
});

test("the built file opened from disk shows the page as the server's copy does", async () => {
  const { page } = await env.open({ fromFile: true });
  assert.match(page.url(), /^file:/);
  assert.equal(await page.textContent("#preName"), "Concert Brindolin");
  assert.equal(await page.locator("#preList .pre").count(), 29);
});

test("the body holds the regions in order with every id", async () => {
  const { page } = await env.open();
  const shape = await page.evaluate(() => ({
    body: [...document.body.children].filter((e) => e.tagName !== "SCRIPT")
      .map((e) => e.tagName.toLowerCase() + (e.id ? "#" + e.id : "")),
    main: [...document.querySelector("main").children].map((e) => e.tagName.toLowerCase() + "." +
      [...e.classList].join(".")),
    lastBeforeScripts: document.querySelector("#start").nextElementSibling.tagName
  }));
  assert.deepEqual(shape.body, ["header", "main", "div#help", "div#start"]);
  assert.deepEqual(shape.main, ["div.side.plist", "div.side.kit", "div.work", "footer."]);
  assert.equal(shape.lastBeforeScripts, "SCRIPT");

  const ids = [
    ["midiPill", "header .midipill"], ["midiDot", "#midiPill > .dot"], ["helpBtn", "header > .help"],
    ["preList", ".plist > div:first-child"], ["saveOpen", ".plist > .savelink"], ["saveRow", ".plist > .saverow"],
    ["saveName", "#saveRow > input"], ["saveBtn", "#saveRow > button"],
    ["metalList", ".kit > .mats"], ["bodyTiles", ".kit > .mats"], ["headTiles", ".kit > .mats"],
    ["frameTiles", ".kit > .mats"], ["cv", ".work .stage > canvas"], ["preName", ".titlerow > h2"],
    ["preDesc", ".titlerow > .mname"], ["edited", ".titlerow > button.edited.revert"],
    ["board", ".tcard > div"], ["drumCtl", ".tcard > div"], ["jingleCtl", ".tcard > div"],
    ["playCtl", ".tcard > div"], ["outCtl", ".tcard > div"], ["pads", "main > footer > div"],
    ["helpClose", "#help > .card > .close"], ["midiIn", "#help .cols select"],
    ["midiStatus", "#help .cols span"], ["stN", "#help .cols span"], ["stHits", "#help .cols span"],
    ["stat", "#help .cols span"], ["revertBtn", "#help .tools > button"],
    ["exportBtn", "#help .tools > button"], ["importBtn", "#help .tools > button"],
    ["importFile", "#help .tools > input[type=file]"], ["startBtn", "#start button"]
  ];
  const placed = await page.evaluate((ids) => ids.map(([id, where]) => {
    const el = document.getElementById(id);
    return [id, !!el && el.matches(where)];
  }), ids);
  assert.deepEqual(placed, ids.map(([id]) => [id, true]));
});

test("the fixed texts, tooltips and form attributes are the page's own", async () => {
  const { page } = await env.open();
  const cases = [
    [".logo", "text", "Velmoor Consort: Brindolin"],
    ["#midiPill", "text", "MIDI"],
    ["#helpBtn", "text", "?"], ["#helpBtn", "title", "How to play"],
    ["#saveOpen", "text", "+ Save this sound"],
    ["#saveName", "placeholder", "Name this sound"], ["#saveName", "maxLength", 40],
    ["#saveBtn", "text", "Save"],
    [".plist > .tail", "text", "Version 1.0"],
    ["#edited", "text", "edited \u00b7 revert"],
    ["#edited", "title", "Put every control back to the preset"],
    [".hint", "text", "drag the brindolin to shake it by hand"],
    ["#helpClose", "text", "x"], ["#helpClose", "title", "Close"],
    ["#help h2", "text", "How to play"],
    ["#midiStatus", "text", ""], ["#stN", "text", "0"], ["#stHits", "text", "0"], ["#stat", "text", ""],
    ["#revertBtn", "text", "Revert to the preset"],
    ["#revertBtn", "title", "Put every control back to the preset"],
    ["#exportBtn", "text", "Export saved sounds"],
    ["#exportBtn", "title", "Download your saved sounds as a file"],
    ["#importBtn", "text", "Import saved sounds"],
    ["#importBtn", "title", "Load saved sounds from a file"],
    ["#importFile", "accept", ".json,application/json"],
    ["#start h1", "text", "Velmoor Consort: Brindolin"],
    ["#startBtn", "text", "Start"]
  ];
  const found = await page.evaluate((cases) => cases.map(([sel, what]) => {
    const el = document.querySelector(sel);
    return what === "text" ? el.textContent.trim() : el[what];
  }), cases);
  assert.deepEqual(found, cases.map((c) => c[2]));

  const lists = await page.evaluate(() => ({
    kit: [...document.querySelectorAll(".kit > h3.ttl")].map((h) => [h.textContent, h.nextElementSibling.id]),
    cards: [...document.querySelectorAll(".cards > .tcard")].map((c) =>
      [c.querySelector("h3").textContent, c.querySelector("h3").nextElementSibling.id]),
    help: [...document.querySelectorAll("#help .cols > div")].map((col) =>
      [...col.children].map((e) => e.tagName + (e.className ? "." + e.className : "") + ": " + e.textContent.trim())),
    midiIn: [...document.querySelectorAll("#midiIn option")].map((o) => [o.value, o.textContent])
  }));
  assert.deepEqual(lists.kit, [["Jingles", "metalList"], ["Body", "bodyTiles"], ["Head", "headTiles"],
    ["Frame and rows", "frameTiles"]]);
  assert.deepEqual(lists.cards, [["Mix", "board"], ["Drum", "drumCtl"], ["Jingles", "jingleCtl"],
    ["Playing", "playCtl"], ["Room and output", "outCtl"]]);
  assert.deepEqual(lists.midiIn, [["all", "All inputs"]]);
  assert.deepEqual(lists.help, [
    ["H4: On screen",
     "P.sp: Drag the brindolin to shake it by hand. The pads along the bottom play each stroke: higher on a pad is harder. Roll and Choke last while you hold them.",
     "P: Pick a preset, then change the jingles, body, head and frame. Double-click a slider to reset it to the preset's value."],
    ["H4: MIDI",
     "P.sp: Notes, any octave: C flicks one way, D the other way, B either way; C# push, D# pull, F# palm (centre of the head), G# slap, A# edge. E alternating shake, F rim knock, G thumb roll and A choke (both held while the key is down). Velocity is force; higher octaves give snappier strokes.",
     "P: The mod wheel (CC1) sets Hold, from upright (head facing you) to flat (head up), which changes where the jingles rest. Pitch bend retunes the head. The sustain pedal chokes the jingles while it is down."],
    ["H4: Info", "P.sp: MIDI input: All inputsJingles: 0Collisions per second: 0", "H4: Tools",
     "DIV.tools: Revert to the preset\n          Export saved sounds\n          Import saved sounds"]
  ]);
  const info = await page.evaluate(() =>
    [...document.querySelector("#help .cols > div:last-child p").childNodes].map((n) => n.id || n.nodeName));
  assert.deepEqual(info, ["#text", "midiIn", "BR", "midiStatus", "BR", "#text", "stN", "BR", "#text",
    "stHits", "BR", "stat"]);
});

test("the names the bridge reaches are globals, three of them window functions", async () => {
  const { page } = await env.open();
  const names = await page.evaluate(() => ({
    globals: {
      state: typeof state, PRESETS: typeof PRESETS, userPresets: Array.isArray(userPresets),
      SOUND_KEYS: Array.isArray(SOUND_KEYS), SOUND_DEFAULTS: typeof SOUND_DEFAULTS,
      loadPreset: typeof loadPreset, syncCtl: typeof syncCtl, markEdited: typeof markEdited,
      revert: typeof revert, applyParam: typeof applyParam, setParam: typeof setParam,
      presetSound: typeof presetSound, presetCfg: typeof presetCfg, flash: typeof flash
    },
    onWindow: ["syncTiles", "renderPresets", "describe"].map((n) => typeof window[n]),
    elements: ["startBtn", "preName", "edited", "midiStatus", "midiIn"].map((id) => !!document.getElementById(id)),
    state: Object.keys(state), octave: state.octave, sel: state.sel, params: Object.keys(state.params)
  }));
  assert.deepEqual(names.globals, { state: "object", PRESETS: "object", userPresets: true, SOUND_KEYS: true,
    SOUND_DEFAULTS: "object", loadPreset: "function", syncCtl: "function", markEdited: "function",
    revert: "function", applyParam: "function", setParam: "function", presetSound: "function",
    presetCfg: "function", flash: "function" });
  assert.deepEqual(names.onWindow, ["function", "function", "function"]);
  assert.deepEqual(names.elements, [true, true, true, true, true]);
  assert.deepEqual(names.state, ["cfg", "sel", "params", "octave", "edited", "layout", "frame", "lastHits",
    "hitRate", "lastHitT"]);
  assert.equal(names.octave, 4);
  assert.deepEqual(names.sel, { user: false, i: 0 }, "factory preset 0 is loaded at start");
  assert.deepEqual(names.params, ["room", "strokeForce", "strokeMs", "shakeAmt", "shakeRate", "shakeAxial",
    "snap", "hold", "tension", "headDamp", "rollRate", "couple", "sizzle", "choke", "bend", "headLevel",
    "jingleLevel", "frameLevel", "air", "master", "calib", "pan"]);
});

test("at load the save row, the revert link and the help are hidden and the start overlay covers the page", async () => {
  const { page } = await env.open();
  const shown = await page.evaluate(() => ["saveRow", "edited", "help", "importFile", "start"].map((id) => {
    const el = document.getElementById(id);
    return [id, el.hidden, getComputedStyle(el).display];
  }));
  assert.deepEqual(shown, [["saveRow", true, "none"], ["edited", true, "none"], ["help", true, "none"],
    ["importFile", true, "none"], ["start", false, "flex"]]);
  const onTop = await page.evaluate(() => {
    const r = document.getElementById("helpBtn").getBoundingClientRect();
    return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2).closest("#start") !== null;
  });
  assert.ok(onTop, "the start overlay lies over the header");
});

test("the colour tokens are on the root and on the elements that use them", async () => {
  const { page } = await env.open({
    started: true,
    storage: { "brindolin.user": JSON.stringify([{ name: "Mine", c: { jingle: "steel" }, s: {} }]) }
  });
  const tokens = await page.evaluate((names) => names.map((n) =>
    getComputedStyle(document.documentElement).getPropertyValue(n).trim()), Object.keys(TOKENS));
  assert.deepEqual(tokens, Object.values(TOKENS));

  await page.evaluate(() => document.getElementById("midiDot").classList.add("on"));
  const uses = [
    ["body", "backgroundColor", "--bg"], ["body", "color", "--text"],
    ["header", "backgroundColor", "--panel"], ["header", "borderBottomColor", "--line"],
    [".logo", "color", "--accent"], ["#midiPill", "color", "--dim"], ["#midiDot", "backgroundColor", "--good"],
    ["#helpBtn", "color", "--accent2"], ["#helpBtn", "borderLeftColor", "--line"],
    [".grp", "color", "--dim2"], [".pre:not(.sel)", "backgroundColor", "--panel2"],
    [".pre:not(.sel)", "borderTopColor", "--line2"], [".pre.sel", "backgroundColor", "--sel"],
    [".pre.sel", "borderTopColor", "--accent"], [".pre .del", "color", "--dim"],
    ["#saveOpen", "color", "--dim"], ["#saveName", "backgroundColor", "--panel2"],
    ["#saveBtn", "backgroundColor", "--panel2"], [".kit h3.ttl", "color", "--dim"],
    [".stage", "borderTopColor", "--line"], ["#preName", "color", "--text"], ["#preDesc", "color", "--dim"],
    ["#edited", "color", "--accent2"], [".hint", "color", "--dim2"],
    [".tcard", "backgroundColor", "--card"], [".tcard", "borderTopColor", "--line"],
    [".tcard h3", "color", "--dim"], ["#startBtn", "backgroundColor", "--sel"],
    ["#startBtn", "borderTopColor", "--accent"], ["#start h1", "color", "--accent"],
    ["#help .card", "backgroundColor", "--card"], ["#help .card", "borderTopColor", "--line"],
    ["#help h2", "color", "--accent"], ["#help h4", "color", "--dim"], ["#help p", "color", "--soft"],
    ["#midiIn", "backgroundColor", "--panel2"]
  ];
  const seen = await page.evaluate((uses) => uses.map(([sel, prop]) =>
    getComputedStyle(document.querySelector(sel))[prop]), uses);
  assert.deepEqual(seen.map((v, i) => [uses[i][0], uses[i][1], v]),
    uses.map(([sel, prop, token]) => [sel, prop, rgb(TOKENS[token])]));

  await page.hover(".pre .del");
  assert.equal(await page.$eval(".pre .del", (e) => getComputedStyle(e).color), rgb(TOKENS["--warn"]),
    "the delete mark under the pointer");
  const fonts = await page.evaluate(() => [".logo", "#preName", "body"].map((s) =>
    getComputedStyle(document.querySelector(s)).fontFamily));
  assert.match(fonts[0], /^Georgia, "Iowan Old Style", serif$/);
  assert.match(fonts[1], /^Georgia/);
  assert.match(fonts[2], /^system-ui, -apple-system/);
});

// Where each region lies at a window width.
async function layoutAt(page, width, height = 900) {
  await page.setViewportSize({ width, height });
  return page.evaluate(() => {
    const box = (sel) => {
      const r = document.querySelector(sel).getBoundingClientRect();
      return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), bottom: Math.round(r.bottom) };
    };
    const cols = [...document.querySelectorAll("#help .cols > div")].map((d) => Math.round(d.getBoundingClientRect().x));
    return {
      plist: box(".plist"), kit: box(".kit"), work: box(".work"), footer: box("footer"),
      scrolls: document.documentElement.scrollHeight > window.innerHeight,
      tail: getComputedStyle(document.querySelector(".tail")).display,
      helpColumns: new Set(cols).size,
      padColumns: getComputedStyle(document.getElementById("pads")).gridTemplateColumns.split(" ").length
    };
  });
}

test("three columns above 1180 px: presets, kit, then the work with the pads under it", async () => {
  const { page } = await env.open({ started: true });
  for (const width of [1400, 1181]) {
    const l = await layoutAt(page, width);
    assert.deepEqual([l.plist.x, l.plist.w, l.kit.x, l.kit.w, l.work.x], [20, 250, 284, 280, 578], `at ${width}`);
    assert.equal(l.work.w, width - 20 - 578, `the work column takes the rest at ${width}`);
    assert.equal(l.plist.y, l.kit.y);
    assert.equal(l.plist.y, l.work.y);
    assert.equal(l.footer.x, l.work.x);
    assert.ok(l.footer.y >= l.work.bottom, "the pads sit under the work column");
    assert.ok(Math.abs(l.plist.bottom - l.footer.bottom) <= 1, "the preset column spans both rows");
    assert.equal(l.scrolls, false, "the page itself does not scroll");
  }
});

test("two columns at 1180 px: the kit, the work and the pads stack in the second", async () => {
  const { page } = await env.open({ started: true });
  for (const width of [1180, 1101]) {
    const l = await layoutAt(page, width);
    assert.deepEqual([l.plist.x, l.plist.w, l.kit.x, l.work.x, l.footer.x], [20, 250, 284, 284, 284], `at ${width}`);
    assert.equal(l.kit.w, width - 20 - 284);
    assert.ok(l.work.y >= l.kit.bottom && l.footer.y >= l.work.bottom, "kit, work, pads from top to bottom");
    assert.ok(Math.abs(l.plist.bottom - l.footer.bottom) <= 1, "the preset column spans all three rows");
    assert.equal(l.scrolls, false);
    assert.equal(l.tail, "block");
  }
});

test("in two columns the picture, the cards and the pads stay usable at every editor height; the kit scrolls", async () => {
  const { page } = await env.open({ started: true });
  const cases = [[1150, 800], [1101, 600], [1180, 600], [1150, 1000], [1180, 2000]];
  for (const [width, height] of cases) {
    await page.setViewportSize({ width, height });
    const at = `at ${width} x ${height}`;
    const seen = await page.evaluate(() => {
      const box = (el) => el.getBoundingClientRect();
      const work = document.querySelector(".work"), kit = document.querySelector(".kit");
      const inside = (r, o) => r.top >= o.top - 0.5 && r.bottom <= o.bottom + 0.5;
      const view = { top: 0, bottom: window.innerHeight };
      const shown = { stage: inside(box(document.querySelector(".stage")), box(work)),
        pads: inside(box(document.getElementById("pads")), view), work: inside(box(work), view),
        kitFits: kit.scrollHeight <= kit.clientHeight };
      // The last card and the last tile can be scrolled to.
      work.scrollTop = work.scrollHeight;
      kit.scrollTop = kit.scrollHeight;
      const lastCard = box(document.querySelector(".cards > .tcard:last-child"));
      const lastTile = box(document.querySelector("#frameTiles > .mt:last-child"));
      shown.lastCard = lastCard.top < box(work).bottom && lastCard.bottom > box(work).top;
      shown.lastTile = inside(lastTile, box(kit));
      shown.scrolls = document.documentElement.scrollHeight > window.innerHeight;
      work.scrollTop = 0;
      kit.scrollTop = 0;
      return shown;
    });
    assert.deepEqual([seen.stage, seen.pads, seen.work, seen.lastCard, seen.lastTile, seen.scrolls],
      [true, true, true, true, true, false], at);
    if (height === 2000) assert.equal(seen.kitFits, true, "a tall window shows the whole kit");
  }
});

test("at 1100 px and less everything stacks, the page scrolls and the about text goes", async () => {
  const { page } = await env.open({ started: true });
  for (const width of [1100, 1000, 700]) {
    const l = await layoutAt(page, width);
    assert.deepEqual([l.plist.x, l.kit.x, l.work.x, l.footer.x], [20, 20, 20, 20], `at ${width}`);
    assert.ok(l.plist.bottom <= l.kit.y && l.kit.bottom <= l.work.y && l.work.bottom <= l.footer.y);
    assert.equal(l.scrolls, true);
    assert.equal(l.tail, "none");
  }
});

test("the help has three columns above 900 px and one at 900; the pads keep ten columns", async () => {
  const { page } = await env.open({ started: true });
  await page.click("#helpBtn");
  const cases = [[1400, 3, 10], [901, 3, 10], [900, 1, 10], [759, 1, 10], [480, 1, 10]];
  for (const [width, helpColumns, padColumns] of cases) {
    const l = await layoutAt(page, width);
    assert.deepEqual([l.helpColumns, l.padColumns], [helpColumns, padColumns], `at ${width}`);
  }
});

test("a hidden element stays hidden whatever display its class gives it", async () => {
  const { page } = await env.open({ started: true });
  const cases = [["saveRow", "flex"], ["help", "flex"], ["edited", "block"], ["start", "flex"]];
  const seen = await page.evaluate((cases) => cases.map(([id]) => {
    const el = document.getElementById(id);
    el.hidden = true;
    const hidden = getComputedStyle(el).display;
    el.hidden = false;
    const shown = getComputedStyle(el).display;
    return [id, hidden, shown];
  }), cases);
  assert.deepEqual(seen, cases.map(([id, shown]) => [id, "none", shown]));
});

test("the help opens on its button and closes on its close button and the backdrop, not inside its card", async () => {
  const { page } = await env.open({ started: true });
  const helpShown = () => page.isVisible("#help");
  await page.click("#helpBtn");
  assert.equal(await helpShown(), true, "opened by the help button");
  await page.click("#helpClose");
  assert.equal(await helpShown(), false, "closed by its close button");

  await page.click("#helpBtn");
  await page.click("#help h2");
  await page.click("#help .cols p.sp");
  assert.equal(await helpShown(), true, "a click inside the card leaves it open");
  await page.click("#help", { position: { x: 8, y: 8 } });
  assert.equal(await helpShown(), false, "a click on the backdrop closes it");

  await page.click("#helpBtn");
  await page.click("#revertBtn");
  assert.equal(await helpShown(), false, "Revert to the preset closes it");
});

test("screenshots at 1400 x 900, 1150 x 800 and 1000 x 700", async () => {
  const { page } = await env.open({
    storage: { "brindolin.user": JSON.stringify([{ name: "My riq", c: { jingle: "bronze", rows: 2 }, s: {} }]) }
  });
  assert.ok(fs.existsSync(await screenshot(page, "page-start-1400x900")));
  await page.evaluate(() => { document.getElementById("start").hidden = true; });
  assert.ok(fs.existsSync(await screenshot(page, "page-1400x900")));
  await page.click("#helpBtn");
  assert.ok(fs.existsSync(await screenshot(page, "page-help-1400x900")));
  await page.click("#helpClose");
  await page.setViewportSize({ width: 1150, height: 800 });
  // In two columns the picture shows the whole stage and, below it, the first row of cards with
  // their titles, without scrolling.
  const room = await page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect();
    const inside = (r, o) => r.top >= o.top - 0.5 && r.bottom <= o.bottom + 0.5;
    const work = box(document.querySelector(".work")), stage = box(document.querySelector(".stage"));
    const cards = [...document.querySelectorAll(".cards > .tcard")];
    const firstRow = cards.filter((card) => Math.abs(box(card).top - box(cards[0]).top) < 1);
    return { stage: inside(stage, work) && inside(work, { top: 0, bottom: window.innerHeight }),
      stageHeight: stage.height, firstRow: firstRow.length,
      titles: firstRow.every((card) => inside(box(card.querySelector("h3")), work)) };
  });
  // The stage: 34 % of the window's height and its border.
  assert.deepEqual(room, { stage: true, stageHeight: 274, firstRow: 3, titles: true }, "at 1150 x 800");
  await screenshot(page, "page-1150x800");
  await page.setViewportSize({ width: 1000, height: 700 });
  assert.ok(fs.existsSync(await screenshot(page, "page-1000x700")));
  assert.ok(fs.existsSync(await screenshot(page, "page-1000x700-full", { fullPage: true })));
});
