// The head in a real browser: a stroke's jump in the head level starts a ripple that spreads for
// 22 pictures, the glow follows the level and dies away, a headless drum keeps neither, and the
// skin textures are made once per key, a key the table lacks as a goatskin hide, and a head
// that is no text drawn as the default build's.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, openRecording } = require("./support");
const { openPicture, setDrum, drawPictures } = require("./picture-support");
const { servedInPlugin } = require("./stand-ins");

const env = suite();

// Draws one picture per head level in turn (a frame with nothing else moving) and returns the
// ripples and the glow after each.
function playHead(page, levels) {
  return page.evaluate((levels) => levels.map((h) => {
    state.frame = { type: "frame", version: 0, d: [], px: 0, py: 0, pz: 0, ax: 0, ay: 0, az: 0,
                    head: h, hits: 0, choke: 0 };
    draw();
    return { ripples: headRipples.map((r) => ({ t: r.t, a: r.a })), glow: headGlow };
  }), levels);
}

test("a jump of the head level starts a ripple of a fifth of it; a steady level none", async () => {
  const page = await openPicture(env);
  // levels in turn, then the amplitudes of the ripples started by each (none: empty).
  const cases = [
    [[0, 0.1], [[], [0.02]]],
    [[0.1, 0.1, 0.1, 0.1], [[0.02], [], [], []]],
    [[0.01, 0.02], [[], []]],            // not above 1.6 x before + 0.02
    [[1, 1.6, 2.7], [[0.2], [], [0.54]]], // 1.6 is not above 1.62; 2.7 is above 2.58
    [[10], [[1]]]                        // at most 1
  ];
  for (const [levels, started] of cases) {
    // A fresh head: no ripples, level 0 before.
    await page.evaluate(() => { headRipples = []; headLevelBefore = 0; headGlow = 0; });
    await setDrum(page, {}, 0);
    const after = await playHead(page, levels);
    after.forEach((picture, i) => {
      const fresh = picture.ripples.filter((r) => Math.abs(r.t - 0.045) < 1e-12).map((r) => r.a);
      assert.equal(fresh.length, started[i].length, `levels ${levels}: picture ${i + 1} starts ${fresh}`);
      fresh.forEach((a, j) => assert.ok(Math.abs(a - started[i][j]) < 1e-12, `amplitude ${a}`));
    });
  }
});

test("a ripple spreads by 0.045 a picture and is gone after 22", async () => {
  const page = await openPicture(env);
  await setDrum(page, {}, 0);
  const after = await playHead(page, [0.5].concat(new Array(23).fill(0.5)));
  for (let n = 1; n <= 22; n++) {
    const ripples = after[n - 1].ripples;
    assert.equal(ripples.length, 1, `picture ${n}`);
    assert.ok(Math.abs(ripples[0].t - 0.045 * n) < 1e-9, `picture ${n}: t ${ripples[0].t}`);
  }
  assert.equal(after[22].ripples.length, 0, "gone in picture 23");
});

test("the glow follows the level up at once and dies away by 0.9 a picture", async () => {
  const page = await openPicture(env);
  await setDrum(page, {}, 0);
  const glow = (await playHead(page, [5, 0, 0, 20, 2])).map((p) => p.glow);
  const want = [0.6, 0.54, 0.486, 1, 0.9];
  glow.forEach((g, i) => assert.ok(Math.abs(g - want[i]) < 1e-12, `picture ${i + 1}: ${g}, expected ${want[i]}`));
});

test("a headless drum or a half moon keeps no glow and no ripples", async () => {
  const page = await openPicture(env);
  for (const cfg of [{ headed: false }, { shape: "halfmoon", headed: true }]) {
    await page.evaluate(() => { headRipples = []; headLevelBefore = 0; headGlow = 0; });
    await setDrum(page, cfg, 0);
    const after = await playHead(page, [0, 5, 10]);
    assert.deepEqual(after.map((p) => [p.ripples.length, p.glow]), [[0, 0], [0, 0], [0, 0]], JSON.stringify(cfg));
    assert.equal(await page.evaluate(() => headLevelBefore), 0, "the level before is not kept either");
  }
});

// The mean colour of a texture, channel by channel.
function textureMean(page, key) {
  return page.evaluate((key) => {
    const data = headTexture(key).getContext("2d").getImageData(0, 0, 512, 512).data, sum = [0, 0, 0];
    for (let i = 0; i < data.length; i += 4) for (let c = 0; c < 3; c++) sum[c] += data[i + c];
    return sum.map((s) => s / (data.length / 4));
  }, key);
}

test("textures are made once per key; a key the table lacks is a goatskin hide", async () => {
  const page = await openPicture(env);
  const made = await page.evaluate(() => {
    const a = headTexture("calf"), b = headTexture("calf");
    return { same: a === b, width: a.width, height: a.height, other: a !== headTexture("goat") };
  });
  assert.deepEqual(made, { same: true, width: 512, height: 512, other: true });

  const goat = await textureMean(page, "goat"), lamb = await textureMean(page, "lamb");
  const calf = await textureMean(page, "calf");
  for (let c = 0; c < 3; c++) {
    assert.ok(Math.abs(lamb[c] - goat[c]) < 3, `channel ${c}: lamb ${lamb[c]} against goat ${goat[c]}`);
  }
  assert.ok(Math.abs(calf[2] - goat[2]) > 8, `calf ${calf} differs from goat ${goat}`);
  // Its own seed: the blotches lie elsewhere than goat's.
  const same = await page.evaluate(() => {
    const a = headTexture("goat").getContext("2d").getImageData(0, 0, 512, 512).data;
    const b = headTexture("lamb").getContext("2d").getImageData(0, 0, 512, 512).data;
    let n = 0;
    for (let i = 0; i < a.length; i++) if (a[i] === b[i]) n++;
    return n / a.length;
  });
  assert.ok(same < 0.9, `lamb's hide is its own (${same} of the bytes equal)`);
});

test("of the head keys the table lacks only the last one drawn keeps a texture", async () => {
  const page = await openPicture(env);
  const build = { diameter: 10, headed: true, frame: "wood", shape: "round", slots: 8, rows: 1, jingle: "brass",
    jsize: 50, play: 6, clearance: 0.8, concave: 0 };
  const sounds = [1, 2, 3, 4, 5, 6].map((n) => ({ name: `Made up ${n}`, c: Object.assign({ head: `made-up-${n}` }, build), s: {} }));
  await page.setInputFiles("#importFile", { name: "brindolin-sounds.json", mimeType: "application/json",
    buffer: Buffer.from(JSON.stringify(sounds)) });
  await page.waitForFunction(() => userPresets.length === 6);
  for (let i = 0; i < sounds.length; i++) {
    await page.locator(".pre:has(.del)").nth(i).click();
    await drawPictures(page, 1);
  }
  const kept = await page.evaluate(() => [...headTextures.keys()].filter((key) => !hasKey(HEADS, key)));
  assert.deepEqual(kept, ["made-up-6"]);
});

test("a build whose text keys are no text plays and draws as the default build's, from a saved sound or a project", async () => {
  const build = { diameter: 10, headed: true, head: { toString: 0 }, frame: 5, shape: ["halfmoon"], slots: 8, rows: 1,
    jingle: "steel", jsize: 50, play: 6, clearance: 0.8, concave: 0 };
  const defaults = { head: "goat", frame: "wood", shape: "round" };
  const cases = [
    ["a saved sound", async () => {
      const opened = await openRecording(env, { storage: { "brindolin.user": JSON.stringify([{ name: "Odd", c: build, s: {} }]) } });
      await opened.page.locator(".pre:has(.del)").click();
      await opened.page.clock.runFor(120);
      return [opened, (await opened.port.messages()).find((m) => m.type === "config").cfg, "steel"];
    }],
    ["a project", async () => {
      const saved = { cfg: Object.assign({}, build, { jingle: ["steel"] }), sel: null, edited: false };
      const opened = await env.open({ clock: true, headInsert: servedInPlugin({ saved }) });
      await opened.page.clock.runFor(1);
      const sent = await opened.page.evaluate(() => window.__sent.map((e) => e.o));
      return [opened, sent.find((o) => o.type === "engine" && o.m.type === "config").m.cfg, "brass"];
    }]
  ];
  for (const [from, open] of cases) {
    const [opened, sentCfg, jingle] = await open();
    const { page } = opened;
    const want = Object.assign({}, defaults, { jingle });
    const textKeys = (cfg) => ({ head: cfg.head, frame: cfg.frame, shape: cfg.shape, jingle: cfg.jingle });
    assert.deepEqual(textKeys(sentCfg), want, `${from}: the build sent`);
    assert.deepEqual(textKeys(await page.evaluate(() => state.cfg)), want, `${from}: the page's build`);
    await page.clock.runFor(500);
    assert.deepEqual(opened.problems, [], `${from}: the picture draws`);
    assert.equal(await page.evaluate(() => { draw(); return headTextures.has("goat"); }), true, `${from}: the head is drawn`);
    await opened.context.close();
  }
});
