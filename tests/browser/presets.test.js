// Factory presets in a real browser: the table, the list with its groups, icons and discs,
// what a load sends to the engine (through a recording stand-in for the worklet port), the
// description line, marking edits and reverting.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, openRecording, clickPreset } = require("./support");

const env = suite();

// group, name, then the build (diameter, headed, head, frame, shape, slots, rows, jingle, jsize,
// play, clearance, concave) and the sound's differences from the defaults.
const TABLE = [
  ["Brindolins", "Concert Brindolin", 10, true, "calf", "wood", "round", 8, 2, "nickel", 50, 6, 0.6, 0, { sizzle: 0.7 }],
  ["Brindolins", "Folk Brindolin", 10, true, "goat", "wood", "round", 8, 1, "brass", 50, 6, 0.8, 0, null],
  ["Brindolins", "Bright Steel", 10, true, "synthetic", "wood", "round", 8, 1, "steel", 48, 6, 0.8, 0, null],
  ["Brindolins", "Dark Bronze", 12, true, "calf", "wood", "round", 6, 2, "bronze", 56, 7, 0.8, 0, { headDamp: 0.2 }],
  ["Brindolins", "Little 6 Inch", 6, true, "goat", "wood", "round", 4, 1, "steel", 40, 5, 0.6, 0, { strokeMs: 24 }],
  ["Brindolins", "Big 14 Inch", 14, true, "calf", "wood", "round", 10, 1, "brass", 56, 7, 0.9, 0, { strokeMs: 42 }],
  ["Brindolins", "Taped Head", 10, true, "synthetic", "wood", "round", 8, 1, "brass", 50, 6, 0.8, 0, { headDamp: 0.85 }],
  ["Headless", "Half Moon Steel", 10, false, "goat", "plastic", "halfmoon", 10, 2, "steel", 45, 6, 0.7, 0, null],
  ["Headless", "Half Moon Brass", 10, false, "goat", "plastic", "halfmoon", 8, 2, "brass", 48, 6, 0.7, 0, null],
  ["Headless", "Rock Ring", 10, false, "goat", "wood", "round", 8, 2, "steel", 50, 7, 0.9, 0, null],
  ["Headless", "Aluminum Ring", 9, false, "goat", "metal", "round", 6, 1, "aluminum", 45, 6, 0.8, 0, null],
  ["Headless", "Nickel Shimmer", 11, false, "goat", "plastic", "round", 12, 2, "nickel", 46, 5, 0.6, 0, null],
  ["Frame drums of the world", "Riq", 8.5, true, "fish", "wood", "round", 5, 2, "brass", 56, 4, 0.5, 0, { tension: 2, sizzle: 0.85 }],
  ["Frame drums of the world", "Pandeiro", 11, true, "synthetic", "wood", "round", 5, 1, "steel", 55, 5, 0.6, 0.8, { tension: -3, sizzle: 0.25 }],
  ["Frame drums of the world", "Kanjira", 7, true, "fish", "wood", "round", 1, 1, "brass", 45, 5, 0.7, 0, { tension: 3, headDamp: 0.15 }],
  ["Frame drums of the world", "Buben", 10, true, "goat", "wood", "round", 6, 1, "copper", 52, 6, 0.8, 0, null],
  ["Frame drums of the world", "Daf with Rings", 14, true, "goat", "wood", "round", 12, 2, "steel", 35, 4, 1.2, 0, { tension: -4, couple: 0.8 }],
  ["Oddities", "Glass Brindolin", 10, true, "synthetic", "wood", "round", 8, 1, "glass", 48, 6, 0.8, 0, { sizzle: 0.45 }],
  ["Oddities", "Porcelain Riq", 8.5, true, "fish", "wood", "round", 5, 2, "porcelain", 52, 4, 0.5, 0, { tension: 2, sizzle: 0.6 }],
  ["Oddities", "Glass Half Moon", 10, false, "goat", "plastic", "halfmoon", 10, 2, "glass", 44, 6, 0.7, 0, { sizzle: 0.5 }],
  ["Oddities", "Coconut Shell Jingles", 11, true, "goat", "wood", "round", 6, 2, "coconut", 55, 7, 1, 0.3, { sizzle: 0.3 }],
  ["Oddities", "Shell Rattle Ring", 10, false, "goat", "wood", "round", 12, 2, "shell", 40, 6, 1.2, 0.2, { sizzle: 0.9 }],
  ["Oddities", "Titanium Brindolin", 10, true, "synthetic", "metal", "round", 8, 1, "titanium", 50, 6, 0.7, 0, { sizzle: 0.55 }],
  ["Oddities", "Bone Jingles", 9, true, "calf", "wood", "round", 6, 2, "bone", 45, 5, 0.9, 0, { sizzle: 0.4 }],
  ["Oddities", "Loose Jingles", 10, true, "goat", "wood", "round", 8, 1, "brass", 50, 12, 2, 0, { sizzle: 0.35 }],
  ["Oddities", "Tight Jingles", 10, true, "goat", "wood", "round", 8, 1, "steel", 50, 2, 0.3, 0, { sizzle: 0.95 }],
  ["Oddities", "Bottle Caps", 9, false, "goat", "wood", "round", 8, 2, "aluminum", 32, 5, 1.2, 1, { sizzle: 0.5 }],
  ["Oddities", "Copper Rain", 12, false, "goat", "metal", "round", 14, 2, "copper", 42, 8, 1, 0, null],
  ["Oddities", "Giant Bell Tree", 14, false, "goat", "metal", "halfmoon", 16, 2, "nickel", 62, 9, 1, 0, { sizzle: 0.8 }],
];
const BUILD_KEYS = ["diameter", "headed", "head", "frame", "shape", "slots", "rows", "jingle", "jsize",
  "play", "clearance", "concave"];
const SOUND_KEYS = ["sizzle", "strokeForce", "strokeMs", "shakeAmt", "shakeRate", "shakeAxial", "snap",
  "hold", "tension", "headDamp", "rollRate", "couple", "headLevel", "jingleLevel", "frameLevel", "air", "room"];
const DEFAULTS = { sizzle: 0.6, strokeForce: 120, strokeMs: 33, shakeAmt: 0, shakeRate: 6, shakeAxial: 0.6,
  snap: 0.5, hold: 0, tension: 0, headDamp: 0.3, rollRate: 16, couple: 0.5, headLevel: 0.8,
  jingleLevel: 0.9, frameLevel: 0.6, air: 0.3, room: 0.18 };

const preset = (i) => {
  const [g, name, ...rest] = TABLE[i];
  const c = {};
  BUILD_KEYS.forEach((k, j) => { c[k] = rest[j]; });
  return { g, name, c, s: rest[12] };
};
const bodyOf = (c) => (c.shape === "halfmoon" ? "halfmoon" : c.headed ? "round" : "headless");

test("the 29 factory presets are the table's, every build with all twelve keys", async () => {
  const { page } = await env.open();
  const presets = await page.evaluate(() => PRESETS);
  assert.equal(presets.length, 29);
  presets.forEach((p, i) => {
    const want = preset(i);
    assert.deepEqual(Object.keys(p.c), BUILD_KEYS, `preset ${i} build keys in order`);
    assert.deepEqual([p.g, p.name, p.c], [want.g, want.name, want.c], `preset ${i}`);
    assert.deepEqual(p.s || null, want.s, `preset ${i} sound`);
  });
  const keys = await page.evaluate(() => [SOUND_KEYS, SOUND_DEFAULTS]);
  assert.deepEqual(keys[0], SOUND_KEYS);
  for (const k of SOUND_KEYS) assert.equal(keys[1][k], DEFAULTS[k], `SOUND_DEFAULTS.${k}`);
  assert.equal(keys[1].master, 1, "SOUND_DEFAULTS holds every engine default too");
});

test("the list shows the four groups with each row's body icon and one or two discs", async () => {
  const { page } = await env.open();
  const list = await page.evaluate(() => [...document.getElementById("preList").children].map((el) =>
    el.classList.contains("grp") ? { grp: el.textContent } : {
      name: el.querySelector(".nm").textContent,
      icon: el.querySelector("svg").getAttribute("data-icon"),
      discs: [...el.querySelectorAll(".discs > .disc")].map((d) => getComputedStyle(d).backgroundImage),
      del: el.querySelectorAll(".del").length
    }));
  const expected = [];
  let group = null;
  TABLE.forEach((row, i) => {
    const p = preset(i);
    if (p.g !== group) expected.push({ grp: (group = p.g) });
    expected.push({ name: p.name, icon: bodyOf(p.c), discs: p.c.rows, del: 0 });
  });
  assert.deepEqual(list.map((e) => e.grp || `${e.name} ${e.icon} ${e.discs.length} ${e.del}`),
    expected.map((e) => e.grp || `${e.name} ${e.icon} ${e.discs} ${e.del}`));
  assert.deepEqual(list.filter((e) => e.grp).map((e) => e.grp),
    ["Brindolins", "Headless", "Frame drums of the world", "Oddities"]);

  // Each disc wears its jingle's face, as the browser resolves that background.
  const faces = await page.evaluate(() => {
    const probe = document.createElement("div");
    document.body.appendChild(probe);
    const out = {};
    for (const key of Object.keys(FACE)) {
      probe.style.background = FACE[key];
      out[key] = getComputedStyle(probe).backgroundImage;
    }
    probe.remove();
    return out;
  });
  list.filter((e) => !e.grp).forEach((e, i) => {
    for (const disc of e.discs) assert.equal(disc, faces[preset(i).c.jingle], `${e.name}'s discs`);
  });
  assert.match(faces.brass, /rgb\(217, 180, 90\)/, "brass's face holds its colour");
});

test("the body icons are drawn as their line drawings", async () => {
  const { page } = await env.open();
  const icons = await page.evaluate(() => ["round", "headless", "halfmoon"].map((name) => {
    const svg = makeIcon(name);
    return [...svg.children].map((e) => e.tagName + (e.getAttribute("opacity") ? "@" + e.getAttribute("opacity") : ""));
  }));
  assert.deepEqual(icons, [
    ["circle", "circle@0.35", "rect", "rect", "rect"],
    ["circle", "circle", "rect", "rect", "rect"],
    ["path", "rect", "rect", "rect"]
  ]);
  const stroke = await page.$eval(".pre:not(.sel) svg", (s) => {
    const cs = getComputedStyle(s);
    return [cs.fill, cs.stroke, cs.strokeWidth, cs.strokeLinecap, cs.width];
  });
  assert.deepEqual(stroke, ["none", "rgb(138, 118, 88)", "2px", "round", "24px"]);
});

// What a load must send: one "param" per sound key but room, in order, with the shake at 0.
function expectedParams(s) {
  const sound = Object.assign({}, DEFAULTS, s || {}, { shakeAmt: 0 });
  return SOUND_KEYS.filter((k) => k !== "room").map((k) => ({ type: "param", name: k, value: sound[k] }));
}

test("loading a preset sends its sixteen engine settings in order, sets the wet gain and then one build", async () => {
  const { page, port } = await openRecording(env);
  // What no load may touch.
  await page.evaluate(() => {
    state.params.master = 1.5;
    state.params.pan = -0.25;
    state.params.calib = 2.5;
    roomSeconds = 3.2;
  });
  for (const i of [12, 1, 14, 0]) {
    const want = preset(i);
    await port.clear();
    await clickPreset(page, want.name);
    assert.deepEqual(await port.messages(), expectedParams(want.s), `${want.name}: the params`);
    const room = (want.s && want.s.room) || DEFAULTS.room;
    assert.equal(await port.wet(), room * 0.9, `${want.name}: the wet gain`);
    const s = await page.evaluate(() => ({ cfg: state.cfg, sel: state.sel, params: state.params,
      roomSeconds, name: document.getElementById("preName").textContent }));
    assert.deepEqual(s.cfg, want.c);
    assert.deepEqual(s.sel, { user: false, i });
    assert.equal(s.name, want.name);
    assert.deepEqual([s.params.master, s.params.pan, s.params.calib, s.roomSeconds], [1.5, -0.25, 2.5, 3.2],
      "master, pan, calib and the room size stay");
    assert.equal(await page.$eval(".pre.sel .nm", (e) => e.textContent), want.name);
  }

  // The build follows 120 ms after the last load, once for loads in quick succession.
  await port.clear();
  await clickPreset(page, "Riq");
  await page.clock.runFor(60);
  await clickPreset(page, "Buben");
  await page.clock.runFor(119);
  assert.equal((await port.messages()).filter((m) => m.type === "config").length, 0, "not before 120 ms");
  await page.clock.runFor(1);
  const configs = (await port.messages()).filter((m) => m.type === "config");
  assert.deepEqual(configs, [{ type: "config", cfg: preset(15).c }]);
});

test("a load sends the shake as 0 whatever the sound holds, and a sound without settings gives the defaults", async () => {
  const saved = [{ name: "Shaky", c: preset(1).c, s: Object.assign({}, DEFAULTS, { shakeAmt: 0.7, sizzle: 0.2 }) }];
  const { page, port } = await openRecording(env, { storage: { "brindolin.user": JSON.stringify(saved) } });
  await page.evaluate(() => { state.params.shakeAmt = 0.4; });
  await clickPreset(page, "Shaky");
  const sent = await port.messages();
  assert.deepEqual(sent, expectedParams({ sizzle: 0.2 }));
  assert.equal(await page.evaluate(() => state.params.shakeAmt), 0);
  await port.clear();
  await clickPreset(page, "Folk Brindolin");
  assert.deepEqual(await port.messages(), expectedParams(null));
});

test("the description line names the diameter, body, frame, rows and jingle", async () => {
  const { page } = await env.open({ started: true });
  assert.equal(await page.textContent("#preDesc"),
    "10 inch calfskin head, wood frame, 8 double nickel silver jingle pairs", "preset 0 at load");
  const cases = [
    ["Riq", "8.5 inch fish skin head, wood frame, 5 double brass jingle pairs"],
    ["Bright Steel", "10 inch synthetic head, wood frame, 8 single steel jingle pairs"],
    ["Half Moon Steel", "10 inch half moon, plastic frame, 10 double steel jingle pairs"],
    ["Aluminum Ring", "9 inch headless, metal frame, 6 single aluminum jingle pairs"],
    ["Coconut Shell Jingles", "11 inch goatskin head, wood frame, 6 double coconut shell jingle pairs"],
    ["Shell Rattle Ring", "10 inch headless, wood frame, 12 double mother of pearl jingle pairs"],
    ["Kanjira", "7 inch fish skin head, wood frame, 1 single brass jingle pairs"]
  ];
  for (const [name, text] of cases) {
    await clickPreset(page, name);
    assert.equal(await page.textContent("#preDesc"), text, name);
  }
});

test("an edit shows the revert link once; reverting loads the preset again and hides it", async () => {
  const { page, port } = await openRecording(env);
  await clickPreset(page, "Dark Bronze");
  assert.equal(await page.isVisible("#edited"), false);
  await page.evaluate(() => setParam("sizzle", 0.9));
  assert.deepEqual(await page.evaluate(() => [state.edited, state.params.sizzle]), [true, 0.9]);
  assert.equal(await page.isVisible("#edited"), true, "the revert link shows");
  await page.evaluate(() => { state.cfg.slots = 3; });
  await port.clear();
  await page.click("#edited");
  assert.deepEqual(await port.messages(), expectedParams(preset(3).s), "the preset's sound again");
  assert.deepEqual(await page.evaluate(() => [state.edited, state.cfg.slots, state.params.sizzle]), [false, 6, 0.6]);
  assert.equal(await page.isVisible("#edited"), false);

  // With nothing selected, revert does nothing.
  await page.evaluate(() => { state.sel = null; setParam("air", 0.9); });
  await port.clear();
  await page.evaluate(() => revert());
  assert.deepEqual(await port.messages(), []);
  assert.equal(await page.evaluate(() => state.params.air), 0.9);
});

test("the preset's sound and build for defaults follow the selection", async () => {
  const { page } = await env.open();
  const seen = await page.evaluate(() => {
    loadPreset(false, 13);
    const pandeiro = [presetSound(), presetCfg()];
    state.sel = null;
    return [pandeiro, [presetSound(), presetCfg()], [SOUND_DEFAULTS, DEFAULT_CFG]];
  });
  assert.equal(seen[0][0].tension, -3);
  assert.equal(seen[0][0].sizzle, 0.25);
  assert.equal(seen[0][0].master, 1);
  assert.deepEqual(seen[0][1], preset(13).c);
  assert.deepEqual(seen[1], seen[2], "the defaults with nothing selected");
});
