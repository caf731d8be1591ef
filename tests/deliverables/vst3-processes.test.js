// The VST3 module's web view processes, killed from outside as a crash, the out-of-memory
// killer, a session's end or a user would: two instances' editors open in one host, each with
// its helper process and WebKit's processes below it. A helper or a web process that dies takes
// nothing else with it and its page comes back by itself; one that keeps dying is given up; the
// host that dies takes its helpers with it; and nothing is left running, unreaped or in the
// temporary folder.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support");
const proc = require("./processes");

const log = path.join(s.ARTEFACTS, "vst3-processes.log");

const STARTED = "state.layout && document.getElementById('start').hidden && state.layout.N";
// The Hold control as the page shows it: a mod-wheel move reaches it through the batches.
const HOLD = "Number(ctlEls.hold.input.value)";
const holdFor = (cc) => Math.round((cc / 127) * 90);
// An idle helper using more CPU than this (of a core) spins (the host: proc.spinsNothing).
const SPIN_MARGIN = 0.25;

// A host with fresh homes and a temporary folder of its own, so that what its web views leave
// there is its own.
async function startHost(instances, extraEnv = {}) {
  const homes = s.tempHome("processes");
  const dirs = { data: path.join(homes, "data"), cache: path.join(homes, "cache"), tmp: path.join(homes, "tmp") };
  Object.values(dirs).forEach((d) => fs.mkdirSync(d));
  const host = await s.startHost(log, Object.assign({ XDG_DATA_HOME: dirs.data, XDG_CACHE_HOME: dirs.cache, TMPDIR: dirs.tmp },
    extraEnv), instances);
  host.dirs = dirs;
  host.homes = homes;
  host.pid = host.host.pid;
  host.descriptorsBefore = proc.descriptorsOf(host.pid); // before any editor was opened
  host.editors = [];
  host.seen = new Set(); // every web view process the host ever had, for the final checks
  host.remember = () => proc.webViewProcesses(host.pid).forEach((p) => host.seen.add(p.pid));
  return host;
}

// Everything a test started goes at its end, by process id, whatever state it is left in.
function endHost(host) {
  if (!host) return;
  const pids = [host.pid, ...host.seen];
  for (const e of host.editors) if (e && e.inspector) e.inspector.close();
  for (const pid of pids) {
    try { if (!proc.hasEnded(pid)) process.kill(pid, "SIGKILL"); } catch (e) { /* gone */ }
  }
  s.endSession({ host: host.host });
  fs.rmSync(host.homes, { recursive: true, force: true });
}

const helperOf = (host, i) => {
  const pid = host.editors[i].helper;
  return pid && !proc.hasEnded(pid) ? pid : null;
};

// Opens instance i's editor with its web view's inspector on a port of its own, and waits for
// its page to start; the editor's helper is the host's new child.
async function openEditor(host, i) {
  const before = new Set(proc.webViewOf(host.pid).map((v) => v.helper.pid));
  const port = await s.freePort();
  await host.send(`inspect ${port}`, "inspect");
  await host.send(`open ${i}`, "opened");
  const inspector = await s.Inspector.connect(port);
  await inspector.until(`editor ${i}'s started page`, STARTED);
  const helper = await s.waitFor(`editor ${i}'s helper`, () => {
    const fresh = proc.webViewOf(host.pid).filter((v) => !before.has(v.helper.pid));
    return fresh.length === 1 ? fresh[0].helper.pid : null;
  }, 10);
  host.editors[i] = { inspector, helper, port };
  host.remember();
  return host.editors[i];
}

// The page of instance i answers: a mod-wheel move reaches its Hold control.
let wheel = 10;
async function pageTakesTheModWheel(host, i, inspector, seconds = 15) {
  wheel = (wheel + 37) % 120 + 5;
  const cc = wheel;
  await host.send(`midi ${i} 176 1 ${cc}`, "midi");
  await inspector.until(`editor ${i}'s page showing the mod wheel's Hold ${holdFor(cc)}`,
    `${STARTED} && Math.round(${HOLD}) === ${holdFor(cc)}`, seconds);
}

// The page of instance i comes back by itself within `seconds` of `since`, on the inspector
// port its helper now offers: once it has started it takes a mod-wheel move. Returns the
// seconds it took. The inspector's connection to the page was closed before the fault.
async function pageComesBack(host, i, since, seconds = 15) {
  const editor = host.editors[i];
  const deadline = since + seconds * 1000;
  editor.inspector = await s.reconnectedInspector(editor.port, STARTED, deadline, () => hostLives(host));
  await pageTakesTheModWheel(host, i, editor.inspector, Math.max(1, (deadline - Date.now()) / 1000));
  const took = (Date.now() - since) / 1000;
  assert.ok(took <= seconds, `the page answered after ${took} s`);
  return took;
}

// The instance still plays from MIDI: a note-on sounds in its output. A page that has just
// come back sends its build again as it starts, and the engine's rebuild silences a note played
// just before it, so a note that stays silent is played again, up to `seconds` in all.
async function playsFromMidi(host, i, seconds = 8) {
  const deadline = Date.now() + seconds * 1000;
  let peak = null;
  while (peak === null && Date.now() < deadline) {
    await host.send(`peak ${i}`, "peak");
    await host.send(`midi ${i} 144 62 110`, "midi"); // a flick on the right
    peak = await s.waitFor(`instance ${i}'s sound after a note-on`, async () => {
      const p = Number((await host.send(`peak ${i}`, "peak ")).slice(5));
      return p > 1e-3 ? p : null;
    }, Math.min(1.5, Math.max(0.1, (deadline - Date.now()) / 1000)), 50).catch(() => null);
    await host.send(`midi ${i} 128 62 0`, "midi");
    if (peak === null) console.log(`# instance ${i} was silent after a note-on: played again`);
  }
  assert.ok(peak !== null, `instance ${i} stayed silent after its notes for ${seconds} s`);
  assert.ok(Number.isFinite(peak) && peak <= 1, `peak ${peak}`);
}

function hostLives(host) {
  assert.equal(host.host.exitCode, null, `the host ended with code ${host.host.exitCode}`);
  assert.equal(host.host.signalCode, null, `the host died of ${host.host.signalCode}`);
}

// A bound's test sees it only if its four kills fall within the bound's minute.
function killedWithinAMinute(began) {
  const seconds = (Date.now() - began) / 1000;
  assert.ok(seconds < 55, `the four kills took ${seconds} s: too slow a machine to see the bound`);
}

test.describe("Brindolin VST3: its web view's processes killed from outside", { concurrency: false }, () => {
  let host = null;
  let idle = null; // the host's CPU shares before the first fault
  let sigpipe = null;

  test.after(() => endHost(host));

  test("a helper killed: the host lives, spins nothing and plays on; the page comes back by itself, and the other editor's goes on", async () => {
    host = await startHost(2);
    const [a, b] = [await openEditor(host, 0), await openEditor(host, 1)];
    // The second helper holds no end of the first one's channels, which would keep an end of
    // file from reaching the first if the host died.
    assert.deepEqual(proc.inheritedChannels(host.pid, b.helper, host.descriptorsBefore), [], "the second helper's inherited channels");
    await pageTakesTheModWheel(host, 0, a.inspector);
    await pageTakesTheModWheel(host, 1, b.inspector);
    sigpipe = proc.sigpipeHandling(host.pid);
    assert.deepEqual(sigpipe, { ignored: false, caught: false, blockedOnThreads: 0 }, "the host leaves SIGPIPE at its default");
    idle = await proc.cpuShares(host.pid);

    const old = proc.webViewOf(host.pid).find((v) => v.helper.pid === a.helper);
    assert.ok(old && old.webkit.length > 0, "the helper runs WebKit's processes");
    // The helper started in its place offers its inspector on a new port.
    const port = await s.freePort();
    await host.send(`inspect ${port}`, "inspect");
    a.inspector.close();
    const killed = Date.now();
    process.kill(a.helper, "SIGKILL");

    const left = await proc.waitUntilEnded([a.helper, ...old.webkit.map((p) => p.pid)], 5);
    assert.deepEqual(left, [], "the killed helper's WebKit processes end");
    hostLives(host);
    await s.waitFor("the killed helper reaped", () => proc.processInfo(a.helper) === null, 5);

    a.port = port;
    const seconds = await pageComesBack(host, 0, killed);
    console.log(`# the page took a mod-wheel move again ${seconds.toFixed(1)} s after its helper was killed`);
    a.helper = proc.webViewOf(host.pid).map((v) => v.helper.pid).find((pid) => pid !== b.helper);
    host.remember();

    assert.equal(helperOf(host, 1), b.helper, "the other editor keeps its helper");
    await pageTakesTheModWheel(host, 1, b.inspector);
    await playsFromMidi(host, 0);
    await playsFromMidi(host, 1);
    await proc.spinsNothing("host", host.pid, idle);
    assert.deepEqual(proc.sigpipeHandling(host.pid), sigpipe, "the host's handling of SIGPIPE is as it was");
    assert.deepEqual(proc.unreapedChildren(host.pid), []);
    hostLives(host);
  });

  test("WebKit's web process killed: the page is loaded again by itself, and nothing else changes", async () => {
    const [a, b] = host.editors;
    const view = proc.webViewOf(host.pid).find((v) => v.helper.pid === a.helper);
    const web = view.webkit.find(proc.isWebProcess);
    assert.ok(web, "the page runs in a web process");
    a.inspector.close();
    const killed = Date.now();
    process.kill(web.pid, "SIGKILL");

    await s.waitFor("a new web process for the page", () => proc.webViewOf(host.pid)
      .find((v) => v.helper.pid === a.helper).webkit.some((p) => proc.isWebProcess(p) && p.pid !== web.pid), 10);
    const seconds = await pageComesBack(host, 0, killed);
    console.log(`# the page took a mod-wheel move again ${seconds.toFixed(1)} s after its web process was killed`);
    host.remember();

    assert.equal(helperOf(host, 0), a.helper, "the helper lives on");
    assert.equal(helperOf(host, 1), b.helper);
    await pageTakesTheModWheel(host, 1, b.inspector);
    await playsFromMidi(host, 0);
    await proc.spinsNothing("host", host.pid, idle);
    hostLives(host);
  });

  test("a web process that keeps dying is loaded again three times a minute, then its view stays empty", async () => {
    const [a, b] = host.editors;
    const webOf = () => (proc.webViewOf(host.pid).find((v) => v.helper.pid === b.helper) || { webkit: [] })
      .webkit.find(proc.isWebProcess);
    // Each web process is killed once its page has started, as a running page's would be (one
    // killed while WebKit still starts it makes WebKit abort the helper), and all four kills
    // fall within a minute.
    let reloads = 0;
    const began = Date.now();
    for (let kill = 1; kill <= 4; kill++) {
      const web = await s.waitFor("the page's web process", webOf, 10);
      b.inspector.close();
      process.kill(web.pid, "SIGKILL");
      const next = await s.waitFor("another web process", () => {
        const now = webOf();
        return now && now.pid !== web.pid ? now : null;
      }, kill <= 3 ? 10 : 5).catch(() => null);
      host.remember();
      if (!next) continue;
      reloads++;
      b.inspector = await s.reconnectedInspector(b.port, STARTED, Date.now() + 15000, () => hostLives(host));
    }
    killedWithinAMinute(began);
    assert.equal(reloads, 3, "three reloads, then none");
    assert.equal(webOf(), undefined, "no web process runs for the given-up page");
    s.screenshot("vst3-page-given-up");
    assert.equal(helperOf(host, 1), b.helper, "its helper lives on, idle");
    assert.ok(await proc.cpuShare(b.helper) < SPIN_MARGIN, "the helper spins nothing");

    await pageTakesTheModWheel(host, 0, a.inspector);
    await playsFromMidi(host, 1);
    await proc.spinsNothing("host", host.pid, idle);
    hostLives(host);
  });

  test("a helper that keeps dying is started again three times a minute, then its view stays empty", async () => {
    const [a] = host.editors;
    await host.send(`inspect ${await s.freePort()}`, "inspect");
    const helperB = () => proc.webViewOf(host.pid).map((v) => v.helper.pid).find((pid) => pid !== a.helper && !proc.hasEnded(pid));
    // Each new helper is killed once it runs its page's web process, and all four kills fall
    // within a minute. (The first one runs none: its page was given up above.)
    const running = () => {
      const pid = helperB();
      const view = proc.webViewOf(host.pid).find((v) => v.helper.pid === pid);
      return view && view.webkit.some(proc.isWebProcess) ? pid : null;
    };
    let restarts = 0;
    const began = Date.now();
    for (let kill = 1; kill <= 4; kill++) {
      const helper = await s.waitFor("editor 1's helper running its page", kill === 1 ? helperB : running, 15);
      process.kill(helper, "SIGKILL");
      const next = await s.waitFor("another helper", () => {
        const now = helperB();
        return now && now !== helper ? now : null;
      }, kill <= 3 ? 10 : 5).catch(() => null);
      host.remember();
      hostLives(host);
      if (next) restarts++;
    }
    killedWithinAMinute(began);
    assert.equal(restarts, 3, "three restarts, then none");
    assert.equal(helperB(), undefined);
    s.screenshot("vst3-helper-given-up");
    host.editors[1].helper = null;
    assert.deepEqual(proc.unreapedChildren(host.pid), [], "every dead helper is reaped");

    await pageTakesTheModWheel(host, 0, a.inspector);
    await playsFromMidi(host, 1);
    await proc.spinsNothing("host", host.pid, idle);
    assert.deepEqual(proc.sigpipeHandling(host.pid), sigpipe, "the host's handling of SIGPIPE is as it was");
  });

  test("once every editor is closed, no process of the web view is left, running or unreaped, nor a helper's copy", async () => {
    await host.send("close 1", "closed");
    await host.send("close 0", "closed");
    const left = await proc.waitUntilEnded([...host.seen], 5);
    assert.deepEqual(left, [], "every web view process has ended");
    assert.deepEqual(proc.childrenOf(host.pid).filter((p) => proc.isHelper(p) || p.state === "Z"), [], "and has been reaped");
    assert.deepEqual(proc.helperCopiesIn(host.dirs.tmp), []);
    await proc.spinsNothing("host", host.pid, idle);
    const result = await host.quit();
    assert.deepEqual(result, { code: 0, signal: null }, "the host ends cleanly");
  });
});

for (const signal of ["SIGKILL", "SIGTERM"]) {
  test(`the host ended by ${signal} with two editors open: their helpers and WebKit's processes end within seconds and leave nothing in the temporary folder`, async () => {
    const host = await startHost(2);
    try {
      const a = await openEditor(host, 0);
      const b = await openEditor(host, 1);
      a.inspector.close();
      b.inspector.close();
      const all = proc.webViewProcesses(host.pid).map((p) => p.pid);
      assert.ok(all.length >= 4, `two helpers with WebKit's processes: ${all}`);
      assert.deepEqual(proc.helperCopiesIn(host.dirs.tmp), [], "a helper's copy goes as soon as the helper runs from it");

      process.kill(host.pid, signal);
      const result = await host.host.exited;
      assert.equal(result.signal, signal);
      const left = await proc.waitUntilEnded(all, 5);
      assert.deepEqual(left, [], "every web view process has ended");
      assert.deepEqual(proc.helperCopiesIn(host.dirs.tmp), []);
    } finally {
      endHost(host);
    }
  });
}

test("a host that ignores SIGPIPE: a helper killed, the host spins nothing and the page comes back by itself", async () => {
  const host = await startHost(1, { BRINDOLIN_HOST_SIGPIPE: "ignore" });
  try {
    const a = await openEditor(host, 0);
    const handling = proc.sigpipeHandling(host.pid);
    assert.equal(handling.ignored, true);
    const before = await proc.cpuShares(host.pid);

    a.port = await s.freePort();
    await host.send(`inspect ${a.port}`, "inspect");
    a.inspector.close();
    const killed = Date.now();
    process.kill(a.helper, "SIGKILL");
    await pageComesBack(host, 0, killed);
    host.remember();
    hostLives(host);
    await proc.spinsNothing("host", host.pid, before);
    assert.deepEqual(proc.sigpipeHandling(host.pid), handling, "the host's handling of SIGPIPE is as it was");
    await host.send("close 0", "closed");
    assert.deepEqual(await proc.waitUntilEnded([...host.seen], 5), []);
    assert.deepEqual(await host.quit(), { code: 0, signal: null });
  } finally {
    endHost(host);
  }
});
