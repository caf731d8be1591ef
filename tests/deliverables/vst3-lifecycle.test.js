// The VST3 module's life in a host, as hosts lead it: a scanner makes an instance and its editor
// and releases both at once; a musician removes the drum's only instance (the module's copy of
// JUCE shuts down with it, and JUCE's hosting unloads the module) and adds another; a host makes
// views it never shows, to learn whether the plug-in has an editor at all. The host lives through
// all of it, and the next editor shows a live page.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const s = require("./support");
const proc = require("./processes");
const h = require("./vst3-hosting");

const log = path.join(s.ARTEFACTS, "vst3-lifecycle.log");
const { closeEditor, endHost, hostLives, openEditor, pageTakesTheModWheel } = h;

// Child processes of the host that have ended so far (its SIGCHLD count).
async function endedChildren(host) {
  return h.numberAnswer(host, "children", "children");
}

async function addInstance(host) {
  return h.numberAnswer(host, "add", "added");
}

// The host lives on for a few seconds: what its last step left running must not end it.
async function livesOn(host, what, seconds = 3) {
  for (let t = 0; t < seconds * 4; t++) {
    await s.sleep(250);
    assert.doesNotThrow(() => hostLives(host), `the host lives on after ${what}`);
  }
}

test.describe("Brindolin VST3: a host's scanner and the removal of its last instance", { concurrency: false }, () => {
  let host = null;
  test.after(() => endHost(host));

  test("an instance and its editor made and released at once, five times, with no other instance alive: the host goes on", async () => {
    host = await h.startHost(log, 0);
    for (const shown of [false, true, false, true, true]) {
      await host.send(shown ? "scan shown" : "scan", "scanned");
      hostLives(host);
    }
    await livesOn(host, "five scans");
  });

  test("the only instance removed right after its editor was open for a moment, and for long: the host goes on", async () => {
    // For a moment: the editor's web view is still being started when it goes.
    let i = await addInstance(host);
    await host.send(`open ${i}`, "opened");
    await s.sleep(20);
    await host.send(`close ${i}`, "closed");
    await host.send(`remove ${i}`, "removed");
    await livesOn(host, "a removal 20 ms after the opening");

    // For long: its page ran, with WebKit's threads in the host, and is closed just before.
    i = await addInstance(host);
    await openEditor(host, i);
    await s.sleep(1500);
    await closeEditor(host, i);
    await host.send(`remove ${i}`, "removed");
    await livesOn(host, "a removal after the page ran");

    // And some seconds after the editor closed.
    i = await addInstance(host);
    await openEditor(host, i);
    await closeEditor(host, i);
    await s.sleep(5000);
    await host.send(`remove ${i}`, "removed");
    await livesOn(host, "a removal 5 s after the editor closed");
  });

  test("a new instance's editor then shows a live page", async () => {
    const i = await addInstance(host);
    const editor = await openEditor(host, i);
    await pageTakesTheModWheel(host, i, editor.inspector);
    await h.playsFromMidi(host, i);
    hostLives(host);
  });
});

test("views made and released unseen start no helper and no WebKit process", async () => {
  const host = await h.startHost(log, 1);
  try {
    // The first editor has found WebKit, so a view made later could start its helper at once.
    await openEditor(host, 0);
    await closeEditor(host, 0);
    await s.sleep(2500); // its helper has ended by now
    const before = await endedChildren(host);
    const seen = new Set();
    const watch = setInterval(() => proc.childrenOf(host.pid).forEach((p) => seen.add(p.cmd)), 5);
    try {
      for (let k = 0; k < 5; k++) {
        await host.send("scan", "scanned");
        await s.sleep(300);
      }
      await s.sleep(2000);
    } finally {
      clearInterval(watch);
    }
    assert.deepEqual([...seen], [], "child processes seen while views were made and released unseen");
    assert.equal(await endedChildren(host) - before, 0, "child processes of the host that ended meanwhile");
    assert.deepEqual(proc.webViewProcesses(host.pid).map((p) => p.cmd), [], "web view processes left");
    hostLives(host);
  } finally {
    endHost(host);
  }
});

test("the plug-in's X error handler, left below another plug-in's as its copy of JUCE shuts down, passes errors on once when it starts again", async () => {
  const host = await h.startHost(log, 1, { BRINDOLIN_HOST_X_ERRORS: "count" });
  try {
    const errorsSeen = () => h.numberAnswer(host, "xerror", "xerror");
    let i = 0;
    await openEditor(host, i); // the plug-in's copy of JUCE opens its display and traps its errors
    assert.equal(await errorsSeen(), 1, "an error of the host's own connection reaches the host's handler");
    await host.send("xhandler", "xhandler"); // another plug-in's handler, set on top, passes errors on
    for (let round = 1; round <= 2; round++) {
      await closeEditor(host, i);
      await host.send(`remove ${i}`, "removed"); // the last instance: its copy of JUCE shuts down
      i = await addInstance(host);
      await openEditor(host, i); // and starts again in the same loaded module
      assert.equal(await errorsSeen(), round + 1, `errors of the host's own connection reach the host's handler once each (round ${round})`);
      hostLives(host);
    }
  } finally {
    endHost(host);
  }
});
