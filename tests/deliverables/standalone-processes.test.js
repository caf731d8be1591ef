// Brindolin Standalone's web view processes, killed from outside as a crash, the out-of-memory
// killer, a session's end or a user would: its helper (the program itself, started again as the
// web view's child) and WebKit's processes below it. A helper or a web process that dies takes
// nothing else with it, the sound goes on and the page comes back by itself in its place; the
// program that dies takes its helper and WebKit's processes with it.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support");
const proc = require("./processes");

const log = path.join(s.ARTEFACTS, "standalone-processes.log");
const STARTED = "state.layout && document.getElementById('start').hidden && state.layout.N";
const DEVICE_BYTES_PER_SECOND = 48000 * 2 * 4;

async function start(name) {
  const home = s.tempHome(name);
  const session = await s.startStandalone(home, log);
  session.home = home;
  session.pid = session.app.pid;
  session.seen = new Set();
  session.remember = () => proc.webViewProcesses(session.pid).forEach((p) => session.seen.add(p.pid));
  await session.inspector.until("the started page", STARTED);
  session.remember();
  return session;
}

// Everything a test started goes at its end, by process id, whatever state it is left in.
function end(session) {
  if (!session) return;
  for (const pid of [session.pid, ...session.seen]) {
    try { if (!proc.hasEnded(pid)) process.kill(pid, "SIGKILL"); } catch (e) { /* gone */ }
  }
  s.endSession(session);
  fs.rmSync(session.home, { recursive: true, force: true });
}

function lives(session) {
  assert.equal(session.app.exitCode, null, `the standalone ended with code ${session.app.exitCode}`);
  assert.equal(session.app.signalCode, null, `the standalone died of ${session.app.signalCode}`);
}

// A real click on the first pad lights it and sounds.
async function padLightsAndSounds(session) {
  const { inspector, audio } = session;
  await inspector.evaluate(`(function () {
    var pad = document.querySelector("#pads button:nth-child(1)");
    window.__lit = 0;
    new MutationObserver(function () { if (pad.classList.contains("hit") || pad.classList.contains("held")) window.__lit++; })
      .observe(pad, { attributes: true, attributeFilter: ["class"] });
    return true; })()`);
  const pad = await s.screenPointOf(inspector, "#pads button:nth-child(1)");
  audio.peak();
  await s.click(pad);
  await inspector.until("the pad lit by the click", "window.__lit > 0", 5);
  const peak = await s.waitFor("sound from the output", () => {
    const p = audio.peak();
    return p > 1e-3 ? p : null;
  }, 5, 20);
  assert.ok(Number.isFinite(peak) && peak <= 0.9, `peak ${peak}`);
}

// The web view sits in the window below its title bar, where the editor is.
async function pageInItsPlace(session) {
  const windowId = await s.standaloneWindow(session.app);
  let seen = "";
  await s.waitFor("the web view inside the window, below its title bar", async () => {
    const [inner, frame] = [await s.pageOrigin(session.inspector), s.windows().find((w) => w.id === windowId)];
    seen = `the web view ${inner.width}x${inner.height} at ${inner.x},${inner.y}, the window at ${frame.x},${frame.y} (${frame.width}x${frame.height})`;
    return inner.width === 1400 && inner.height === 900 && inner.y - frame.y >= 20
      && inner.y + inner.height <= frame.y + frame.height && inner.x >= frame.x;
  }, 15, 250).catch((e) => { throw new Error(`${e.message}: ${seen}`); });
}

// What a fault must leave as it was: the program alive and spinning nothing, its handling of
// SIGPIPE, and its sound device running all along (the pipe's reader keeps to a 48 kHz device's
// pace, and catches up after a loaded moment).
async function afterTheFault(session, before) {
  lives(session);
  await proc.spinsNothing("standalone", session.pid, before.cpu);
  assert.deepEqual(proc.sigpipeHandling(session.pid), before.sigpipe, "the handling of SIGPIPE is as it was");
  const pace = (session.audio.bytes - before.bytes) / ((Date.now() - before.at) / 1000);
  assert.ok(pace > 0.5 * DEVICE_BYTES_PER_SECOND, `the sound device ran at ${Math.round(pace)} bytes a second through the fault`);
  assert.deepEqual(proc.unreapedChildren(session.pid), []);
}

async function beforeTheFault(session) {
  const sigpipe = proc.sigpipeHandling(session.pid);
  const cpu = await proc.cpuShares(session.pid);
  return { sigpipe, cpu, bytes: session.audio.bytes, at: Date.now() };
}

// After a fault the page comes back within 15 s, in its place, and a click on a pad plays.
// The inspector's connection to the page was closed before the fault.
async function pageComesBack(session, killed) {
  session.inspector = await s.reconnectedInspector(session.port, STARTED, killed + 15000, () => lives(session));
  await padLightsAndSounds(session);
  const seconds = (Date.now() - killed) / 1000;
  assert.ok(seconds <= 15, `the page answered ${seconds} s after the fault`);
  await pageInItsPlace(session);
  session.remember();
  return seconds;
}

test.describe("Brindolin Standalone: its web view's processes killed from outside", { concurrency: false }, () => {
  let session = null;

  test.after(() => end(session));

  test("its helper killed: the program lives, spins nothing and its sound goes on; the page comes back by itself", async () => {
    session = await start("standalone-processes");
    await padLightsAndSounds(session);
    const before = await beforeTheFault(session);
    assert.deepEqual(before.sigpipe, { ignored: false, caught: false, blockedOnThreads: 0 }, "SIGPIPE at its default");

    const [view] = proc.webViewOf(session.pid);
    assert.ok(view && view.webkit.length > 0, "the helper runs WebKit's processes");
    session.inspector.close();
    const killed = Date.now();
    process.kill(view.helper.pid, "SIGKILL");
    assert.deepEqual(await proc.waitUntilEnded([view.helper.pid, ...view.webkit.map((p) => p.pid)], 5), [],
      "the helper and its WebKit processes end");
    await s.waitFor("the killed helper reaped", () => proc.processInfo(view.helper.pid) === null, 5);

    const seconds = await pageComesBack(session, killed);
    console.log(`# the page lit a clicked pad again ${seconds.toFixed(1)} s after its helper was killed`);
    s.screenshot("standalone-after-helper-killed");
    await afterTheFault(session, before);
  });

  test("WebKit's web process killed: the page is loaded again by itself in the same helper", async () => {
    const before = await beforeTheFault(session);
    const [view] = proc.webViewOf(session.pid);
    const web = view.webkit.find(proc.isWebProcess);
    session.inspector.close();
    const killed = Date.now();
    process.kill(web.pid, "SIGKILL");

    const seconds = await pageComesBack(session, killed);
    console.log(`# the page lit a clicked pad again ${seconds.toFixed(1)} s after its web process was killed`);
    assert.equal(proc.webViewOf(session.pid)[0].helper.pid, view.helper.pid, "the helper lives on");
    await afterTheFault(session, before);
  });

  test("a roll held on its pad plays on at its level, 50 ms by 50 ms, through its web process's death and the page's return", async () => {
    const { inspector, audio } = session;
    const roll = await s.screenPointOf(inspector, "#pads button:nth-child(9)");
    assert.equal(await inspector.evaluate("PADS[8].kind"), "roll");
    s.xdotool("mousemove", roll.x, roll.y);
    s.xdotool("mousedown", 1);
    try {
      await s.sleep(1500);
      audio.takeWindows();
      await s.sleep(2000);
      const before = audio.takeWindows();
      const usual = [...before].sort((a, b) => a - b)[Math.floor(before.length / 2)];
      assert.ok(usual > 0.01, `the held roll plays at ${usual}`);

      const [view] = proc.webViewOf(session.pid);
      const web = view.webkit.find(proc.isWebProcess);
      session.inspector.close();
      const killed = Date.now();
      process.kill(web.pid, "SIGKILL");
      session.inspector = await s.reconnectedInspector(session.port, STARTED, killed + 30000, () => lives(session));
      await s.sleep(1500); // the returned page's second build and first snapshot
      const through = audio.takeWindows();
      const lowest = Math.min(...through);
      console.log(`# the roll's 50 ms peaks through the page's return: lowest ${lowest.toFixed(4)}, usual ${usual.toFixed(4)}`);
      assert.ok(lowest >= usual / 4, `a 50 ms peak of ${lowest}, usually ${usual}`);
    } finally {
      // The page that came back knows of no held roll: a press and a release on the pad end it.
      s.xdotool("mouseup", 1);
      await s.click(roll);
    }
    session.remember();
  });

  test("closing the window ends the program cleanly, and no process of its web view is left", async () => {
    const result = await s.quitStandalone(session);
    assert.equal(result.code, 0, "a clean exit");
    assert.deepEqual(await proc.waitUntilEnded([...session.seen], 5), []);
  });
});

for (const signal of ["SIGKILL", "SIGTERM"]) {
  test(`the standalone ended by ${signal} with its page open: its helper and WebKit's processes end within seconds`, async () => {
    const session = await start(`standalone-${signal}`);
    try {
      const all = proc.webViewProcesses(session.pid).map((p) => p.pid);
      assert.ok(all.length >= 2, `a helper with WebKit's processes: ${all}`);
      process.kill(session.pid, signal);
      assert.equal((await session.app.exited).signal, signal);
      assert.deepEqual(await proc.waitUntilEnded(all, 5), [], "every web view process has ended");
    } finally {
      end(session);
    }
  });
}
