// The VST3 module's editors in the test host, as the process and editor tests drive them: a host
// with fresh homes and a temporary folder of its own, editors opened with an inspector each, the
// page's answers to MIDI, and everything the host started ended by process id afterwards.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support");
const proc = require("./processes");

const STARTED = "state.layout && document.getElementById('start').hidden && state.layout.N";
// The Hold control as the page shows it: a mod-wheel move reaches it through the batches.
const HOLD = "Number(ctlEls.hold.input.value)";
const holdFor = (cc) => Math.round((cc / 127) * 90);

// A host with fresh homes and a temporary folder of its own, so that what its web views leave
// there is its own; its output goes to `log`.
async function startHost(log, instances, extraEnv = {}) {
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
  const pid = host.editors[i] && host.editors[i].helper;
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

async function closeEditor(host, i) {
  const editor = host.editors[i];
  if (editor && editor.inspector) editor.inspector.close();
  host.editors[i] = null;
  await host.send(`close ${i}`, "closed");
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

function hostLives(host) {
  assert.equal(host.host.exitCode, null, `the host ended with code ${host.host.exitCode}:\n${host.host.output.slice(-2000)}`);
  assert.equal(host.host.signalCode, null, `the host died of ${host.host.signalCode}`);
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

// Kills instance i's helper and waits for its page to come back; the helper started in its place
// offers its inspector on a new port. Returns the seconds the page took.
async function killHelperUntilPageIsBack(host, i, seconds = 15) {
  const editor = host.editors[i];
  editor.port = await s.freePort();
  await host.send(`inspect ${editor.port}`, "inspect");
  editor.inspector.close();
  const killed = Date.now();
  const old = editor.helper;
  process.kill(old, "SIGKILL");
  const took = await pageComesBack(host, i, killed, seconds);
  editor.helper = proc.webViewOf(host.pid).map((v) => v.helper.pid).find((pid) => pid !== old && !host.editors.some((e) => e && e !== editor && e.helper === pid));
  host.remember();
  return took;
}

// Kills the web process of instance i's page and waits for the page to come back in the same
// helper. Returns the seconds it took.
async function killWebProcessUntilPageIsBack(host, i, seconds = 15) {
  const editor = host.editors[i];
  const web = proc.webViewOf(host.pid).find((v) => v.helper.pid === editor.helper).webkit.find(proc.isWebProcess);
  assert.ok(web, "the page runs in a web process");
  editor.inspector.close();
  const killed = Date.now();
  process.kill(web.pid, "SIGKILL");
  const took = await pageComesBack(host, i, killed, seconds);
  host.remember();
  return took;
}

// The instance still plays from MIDI: a note-on sounds in its output within a second and a half.
async function playsFromMidi(host, i) {
  await host.send(`peak ${i}`, "peak");
  await host.send(`midi ${i} 144 62 110`, "midi"); // a flick on the right
  const peak = await s.waitFor(`instance ${i}'s sound after a note-on`, async () => {
    const p = await numberAnswer(host, `peak ${i}`, "peak");
    return p > 1e-3 ? p : null;
  }, 1.5, 50);
  await host.send(`midi ${i} 128 62 0`, "midi");
  assert.ok(Number.isFinite(peak) && peak <= 1, `peak ${peak}`);
}

// The number the host answers `command` with, after the answer's first word ("stalls 12.5").
async function numberAnswer(host, command, word) {
  return Number((await host.send(command, word + " ")).slice(word.length + 1));
}

// The page state in the host's saved state of instance i (the plug-in's chunk, decoded).
async function savedPageState(host, i = 0) {
  const line = await host.send(`state ${i}`, "state ");
  return s.pageStateOf(line.slice("state ".length));
}

module.exports = {
  HOLD, STARTED, closeEditor, endHost, helperOf, holdFor, hostLives, killHelperUntilPageIsBack, killWebProcessUntilPageIsBack,
  numberAnswer, openEditor, pageComesBack, pageTakesTheModWheel, playsFromMidi, savedPageState, startHost
};
