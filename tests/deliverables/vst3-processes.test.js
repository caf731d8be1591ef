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
const h = require("./vst3-hosting");

const log = path.join(s.ARTEFACTS, "vst3-processes.log");

const { STARTED, closeEditor, endHost, helperOf, hostLives, openEditor, pageComesBack, pageTakesTheModWheel, playsFromMidi } = h;
const startHost = (instances, extraEnv = {}) => h.startHost(log, instances, extraEnv);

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

  test("a web process that keeps dying is loaded again three times a minute, then its view says the page stopped, and nothing runs behind it until it is opened again", async () => {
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
    // Given up means given up: its helper goes, and nothing runs behind the view, also once a
    // host restore has asked for the page again.
    assert.deepEqual(await proc.waitUntilEnded([b.helper], 5), [], "the given-up page's helper ends");
    assert.equal(webOf(), undefined, "no web process runs for the given-up page");
    await host.send("restore " + s.hostState(JSON.stringify({ cfg: { slots: 6 }, name: "Restored" }), 1) + " 1", "restored");
    await s.sleep(3000);
    const running = proc.webViewOf(host.pid).filter((v) => v.helper.pid !== a.helper);
    assert.deepEqual(running.map((v) => v.helper.cmd), [], "no helper runs for the given-up view after a restore");
    s.screenshot("vst3-page-given-up");

    await pageTakesTheModWheel(host, 0, a.inspector);
    await playsFromMidi(host, 1);
    await proc.spinsNothing("host", host.pid, idle);
    hostLives(host);

    // Opened again, the editor shows the page (the restored one).
    await closeEditor(host, 1);
    const again = await openEditor(host, 1);
    assert.equal(await again.inspector.until("the restored build", "state.layout && state.cfg.slots === 6 && state.layout.N"), 12);
  });

  test("a helper that keeps dying is started again three times a minute, then its view says the page stopped", async () => {
    const [a] = host.editors;
    await host.send(`inspect ${await s.freePort()}`, "inspect");
    const helperB = () => proc.webViewOf(host.pid).map((v) => v.helper.pid).find((pid) => pid !== a.helper && !proc.hasEnded(pid));
    // Each new helper is killed once it runs its page's web process, and all four kills fall
    // within a minute.
    const running = () => {
      const pid = helperB();
      const view = proc.webViewOf(host.pid).find((v) => v.helper.pid === pid);
      return view && view.webkit.some(proc.isWebProcess) ? pid : null;
    };
    let restarts = 0;
    const began = Date.now();
    for (let kill = 1; kill <= 4; kill++) {
      const helper = await s.waitFor("editor 1's helper running its page", running, 15);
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

    // Hidden and shown again, as hosts that only hide a closed plug-in window open it again, the
    // given-up view starts its page afresh.
    const port = await s.freePort();
    await host.send(`inspect ${port}`, "inspect");
    await host.send("hide 1", "hidden");
    await s.sleep(500);
    await host.send("show 1", "shown");
    const back = await s.reconnectedInspector(port, STARTED, Date.now() + 20000, () => hostLives(host));
    host.editors[1] = { inspector: back, port, helper: helperB() };
    host.remember();
    await pageTakesTheModWheel(host, 1, back);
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

    await h.killHelperUntilPageIsBack(host, 0);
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
