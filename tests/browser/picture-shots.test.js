// Screenshots of the drum picture for a person to look at: seven builds, each upright and flat,
// a moment after a flick and an edge stroke played on the page's engine script. Written to the build tree's
// artefacts folder as picture-<build>-<upright|flat>.png.
"use strict";

const test = require("node:test");
const { strict: assert } = require("node:assert");
const { suite, screenshot } = require("./support");
const { openPicture, playEngine } = require("./picture-support");

const env = suite();

// name, then a factory preset to load or a build to set.
const BUILDS = [
  ["default", { cfg: {} }],
  ["half-moon-double", { preset: 7 }],      // Half Moon Steel: 10 double slots
  ["headless-metal", { preset: 10 }],       // Aluminum Ring
  ["riq-fish", { preset: 12 }],             // Riq: fish skin, 5 double slots
  ["glass", { preset: 17 }],                // Glass Brindolin
  ["largest", { cfg: { diameter: 14, slots: 16, rows: 2, jsize: 65 } }],
  ["giant-bell-tree", { preset: 28 }]       // a half moon of 16 double slots
];

for (const [name, build] of BUILDS) {
  test(`the ${name} build upright and flat`, async () => {
    const page = await openPicture(env, { viewport: { width: 1600, height: 1100 } });
    for (const [pose, hold] of [["upright", 0], ["flat", 90]]) {
      await page.evaluate(({ build, hold }) => {
        if (build.preset !== undefined) loadPreset(false, build.preset);
        else state.cfg = Object.assign({}, DEFAULT_CFG, build.cfg);
        describe();
        state.params.hold = hold;
        viewAng = null;
        yawV = null;
      }, { build, hold });
      // Past the engine's warm-up a flick sets the jingles ringing, then an edge stroke makes
      // the head glow and ripple.
      await playEngine(page, { strikes: [[12, "flick", 0.6], [17, "edge", 1]], pictures: 19 });
      const painted = await page.evaluate(() =>
        pictureG.getImageData(0, 0, pictureCanvas.width, pictureCanvas.height).data
          .filter((v, i) => i % 4 === 3 && v === 255).length);
      assert.ok(painted > 5000, `${name} ${pose}: the drum is drawn (${painted} opaque pixels)`);
      const box = await page.locator(".stage").boundingBox();
      await screenshot(page, `picture-${name}-${pose}`, { clip: box });
    }
  });
}
