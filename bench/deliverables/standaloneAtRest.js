#!/usr/bin/env node
// What Brindolin Standalone costs while nothing happens, and how fast its page answers: the CPU
// of its processes (the program, its web view's helper and WebKit's web and network processes),
// together and each, over 10 s at rest after its start, at rest after a stroke has died away,
// with its window hidden (unmapped, as a host hides a plug-in's window) and under a held roll;
// and the page's input delay (its handler's time minus the event's time stamp) for 40 key
// presses and 40 pad clicks, at rest and under the held roll, as median and 90th percentile;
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

// Each process's share of a core over the stretch, measured side by side.
async function cpu(pid, what) {
  const named = processesOf(pid);
  const shares = await Promise.all(named.map((p) => proc.cpuShare(p.pid, SECONDS).catch(() => NaN)));
  const total = shares.reduce((a, b) => a + (Number.isFinite(b) ? b : 0), 0);
  const each = named.map((p, i) => `${p.name} ${(100 * shares[i]).toFixed(1)} %`).join(", ");
  console.log(`${what.padEnd(34)} all ${(100 * total).toFixed(1).padStart(5)} % of a core  (${each})`);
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
  return true; })()`;

async function inputDelays(session, what) {
  const { inspector } = session;
  // Keys go where the keyboard's focus is: a click on the page's title puts it there.
  await s.click(await s.screenPointOf(inspector, "#preName"));
  await s.sleep(300);
  await inspector.evaluate("Object.keys(window.__delays).forEach(function (k) { window.__delays[k] = []; }); true");
  const keySent = [], padSent = [];
  for (let i = 0; i < 40; i++) {
    keySent.push(Date.now());
    s.xdotool("key", "k");
    await s.sleep(120);
  }
  const pad = await s.screenPointOf(inspector, "#pads button:nth-child(1)");
  s.xdotool("mousemove", pad.x, pad.y);
  for (let i = 0; i < 40; i++) {
    padSent.push(Date.now());
    s.xdotool("mousedown", 1);
    await s.sleep(20);
    s.xdotool("mouseup", 1);
    await s.sleep(100);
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
    await inputDelays(session, "at rest");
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
    await inputDelays(session, "under a held roll");
    s.xdotool("keyup", "l");
  } finally {
    s.endSession(session);
    fs.rmSync(home, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
