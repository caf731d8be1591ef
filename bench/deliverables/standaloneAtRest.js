#!/usr/bin/env node
// What Brindolin Standalone costs while nothing happens, and how fast its page answers: the CPU
// of its processes (the program, its web view's helper and WebKit's web and network processes),
// together and each, over 10 s at rest after its start, at rest after a stroke has died away,
// with its window hidden (unmapped, as a host hides a plug-in's window) and under a held roll;
// and the page's input delay (its handler's time minus the event's time stamp) for 40 key
// presses and 40 pad clicks, at rest (each press made once the drum has come to rest from the
// stroke the one before played) and under the held roll, as median and 90th percentile;
// beside it, the time from the moment the event was sent (the X test extension, by xdotool,
// whose own start is in it) to the handler, on the system's clock.
//
//   tools/headless node --experimental-websocket --no-warnings bench/deliverables/standaloneAtRest.js
// Runs the built standalone (build/ by default, BRINDOLIN_BUILD_DIR picks another) on the
// headless display, with a home of its own; keys and clicks are real X events (xdotool).
"use strict";

const fs = require("node:fs");
const s = require("../../tests/deliverables/support");
const proc = require("../../tests/deliverables/processes");

const SECONDS = Number(process.env.BRINDOLIN_BENCH_SECONDS || 10);
const STARTED = "state.layout && document.getElementById('start').hidden && state.layout.N";

// The standalone's processes now: the program, its helper, WebKit's processes below the helper.
function processesOf(pid) {
  const named = [{ name: "program", pid }];
  for (const view of proc.webViewOf(pid)) {
    named.push({ name: "helper", pid: view.helper.pid });
    for (const p of view.webkit) named.push({ name: /WebKitWebProcess/.test(p.cmd) ? "web process" : "network process", pid: p.pid });
  }
  return named;
}

// The program's audio thread: the one found writing to the audio device (a pipe here, which the
// reader keeps at the device's pace), by the kernel's record of where each thread waits.
async function audioThreadOf(pid) {
  for (let look = 0; look < 20; look++) {
    for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
      try {
        if (/pipe_write/.test(fs.readFileSync(`/proc/${pid}/task/${tid}/wchan`, "utf8"))) return tid;
      } catch (e) { /* gone */ }
    }
    await s.sleep(50);
  }
  return null;
}

const percent = (share) => `${(100 * share).toFixed(1)} %`;

// Each process's share of a core over the stretch, measured side by side; the program's audio
// thread (the sound itself: the engine, the room and the limiter) apart from the rest.
async function cpu(pid, what) {
  const named = processesOf(pid), audio = await audioThreadOf(pid);
  const shares = await Promise.all(named.map((p) => proc.cpuShares(p.pid, SECONDS).catch(() => null)));
  const total = shares.reduce((a, b) => a + (b ? b.total : 0), 0);
  const sound = shares[0] && audio !== null ? shares[0].threads.get(audio) || 0 : 0;
  const each = named.map((p, i) => `${p.name} ${shares[i] ? percent(shares[i].total) : "gone"}` +
                         (i === 0 ? ` of which its audio ${percent(sound)}` : "")).join(", ");
  console.log(`${what.padEnd(34)} all ${percent(total).padStart(7)} of a core, all but the audio ${percent(total - sound).padStart(7)}  (${each})`);
}

const percentile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

// The page notes, for every key press and pointer press, its handler's delay behind the event.
const LISTEN = `(function () {
  window.__delays = { key: [], pointer: [], keyAt: [], pointerAt: [] };
  window.addEventListener("keydown", function (e) {
    if (e.repeat || e.key !== "k") return; // the held roll's key repeats
    window.__delays.key.push(performance.now() - e.timeStamp);
    window.__delays.keyAt.push(performance.timeOrigin + performance.now());
  }, true);
  window.addEventListener("pointerdown", function (e) {
    window.__delays.pointer.push(performance.now() - e.timeStamp);
    window.__delays.pointerAt.push(performance.timeOrigin + performance.now());
  }, true);
  // When the picture last drew.
  window.__lastPicture = performance.now();
  var draw = window.draw;
  window.draw = function () { window.__lastPicture = performance.now(); return draw.apply(this, arguments); };
  return true; })()`;

// Until the page's picture has asked for no animation frame for 300 ms, at most 6 s: the drum
// at rest again (each key and click here plays a stroke, which moves the drum for a while).
async function untilAtRest(inspector) {
  await inspector.until("the picture at rest", "performance.now() - window.__lastPicture > 300", 6).catch(() => {});
}

// 40 key presses and 40 pad clicks: at rest, each once the drum is at rest again; under the roll,
// one every 120 ms.
async function inputDelays(session, what, atRest) {
  const { inspector } = session;
  const pause = async (ms) => (atRest ? untilAtRest(inspector) : s.sleep(ms));
  // Keys go where the keyboard's focus is: a click on the page's title puts it there.
  await s.click(await s.screenPointOf(inspector, "#preName"));
  await s.sleep(300);
  await inspector.evaluate("Object.keys(window.__delays).forEach(function (k) { window.__delays[k] = []; }); true");
  const keySent = [], padSent = [];
  for (let i = 0; i < 40; i++) {
    await pause(120);
    keySent.push(Date.now());
    s.xdotool("key", "k");
  }
  await s.sleep(120);
  const pad = await s.screenPointOf(inspector, "#pads button:nth-child(1)");
  s.xdotool("mousemove", pad.x, pad.y);
  for (let i = 0; i < 40; i++) {
    await pause(100);
    padSent.push(Date.now());
    s.xdotool("mousedown", 1);
    await s.sleep(20);
    s.xdotool("mouseup", 1);
  }
  await s.sleep(300);
  const d = await inspector.evaluate("window.__delays");
  const stats = (values) => `median ${percentile(values, 0.5).toFixed(1)} ms, p90 ${percentile(values, 0.9).toFixed(1)} ms`;
  const sinceSent = (at, sent) => at.slice(-sent.length).map((t, i) => t - sent[i]);
  console.log(`${("input delay, " + what).padEnd(34)} keys ${stats(d.key)}; pad clicks ${stats(d.pointer)} (${d.key.length} keys, ${d.pointer.length} clicks)`);
  console.log(`${("  from sending, " + what).padEnd(34)} keys ${stats(sinceSent(d.keyAt, keySent))}; pad clicks ${stats(sinceSent(d.pointerAt, padSent))}`);
}

(async () => {
  const home = s.tempHome("bench");
  const session = await s.startStandalone(home, `${home}/standalone.log`);
  try {
    await session.inspector.until("the started page", STARTED);
    await session.inspector.evaluate(LISTEN);
    await s.sleep(3000);
    await cpu(session.app.pid, "at rest after its start");

    await s.click(await s.screenPointOf(session.inspector, "#pads button:nth-child(4)")); // a palm stroke
    await s.sleep(8000);
    await cpu(session.app.pid, "at rest after a stroke died away");
    await inputDelays(session, "at rest", true);
    await s.sleep(8000);

    const windowId = await s.standaloneWindow(session.app);
    s.xdotool("windowunmap", windowId);
    await s.sleep(2000);
    await cpu(session.app.pid, "with the window hidden");
    s.xdotool("windowmap", windowId);
    await s.sleep(2000);

    // The roll held on its key, the keyboard's focus on the page.
    await s.click(await s.screenPointOf(session.inspector, "#preName"));
    s.xdotool("keydown", "l");
    await s.sleep(2000);
    await cpu(session.app.pid, "under a held roll");
    await inputDelays(session, "under a held roll", false);
    s.xdotool("keyup", "l");
  } finally {
    s.endSession(session);
    fs.rmSync(home, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
