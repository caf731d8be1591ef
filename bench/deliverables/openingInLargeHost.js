#!/usr/bin/env node
// What opening Brindolin's editor costs a host that holds much memory, as a large session's
// samples and tracks do: the VST3 module in the test host, its audio thread real-time where the
// system allows it and playing a held roll, the host's memory written page by page before each
// opening; three openings (each until its page has started), and for each the longest wait of
// the host's message loop (a 5 ms timer on it) and the longest audio block, with nothing held and
// with BRINDOLIN_BENCH_GB gigabytes held (4 by default, less where the machine has not the room).
//
//   tools/headless node --experimental-websocket --no-warnings bench/deliverables/openingInLargeHost.js
// Runs the built module and test host (build/ by default, BRINDOLIN_BUILD_DIR picks another).
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const s = require("../../tests/deliverables/support");
const h = require("../../tests/deliverables/vst3-hosting");

const OPENINGS = 3;

// The gigabytes to hold: as asked, but never more than half of what the system has free.
function heldGigabytes() {
  const asked = Number(process.env.BRINDOLIN_BENCH_GB || 4);
  const meminfo = fs.readFileSync("/proc/meminfo", "utf8");
  const available = Number((/MemAvailable:\s+(\d+)/.exec(meminfo) || [0, os.freemem() / 1024])[1]) / (1 << 20);
  return Math.max(0, Math.min(asked, Math.floor(available / 2)));
}

async function run(gigabytes) {
  const log = path.join(s.ARTEFACTS, `bench-opening-${gigabytes}GB.log`);
  const host = await h.startHost(log, 1, { BRINDOLIN_HOST_REALTIME: "1" });
  const realTime = host.host.output.includes("ready realtime");
  try {
    await host.send("midi 0 144 67 100", "midi"); // the roll, held
    const rows = [];
    for (let k = 1; k <= OPENINGS; k++) {
      if (gigabytes > 0) await host.send(`touch ${gigabytes * 1024}`, "touched");
      await s.sleep(1000);
      await host.send("stalls", "stalls");
      await host.send("blocks", "blocks");
      await h.openEditor(host, 0);
      await s.sleep(1000);
      const stall = await h.numberAnswer(host, "stalls", "stalls");
      const block = await h.numberAnswer(host, "blocks", "blocks");
      rows.push({ k, stall, block });
      await h.closeEditor(host, 0);
      await s.sleep(1000);
    }
    console.log(`${String(gigabytes).padStart(2)} GB held (audio thread ${realTime ? "real-time" : "not real-time: no permission"}):`);
    for (const r of rows)
      console.log(`  opening ${r.k}: the message loop waited at most ${r.stall.toFixed(1).padStart(6)} ms, the longest audio block took ${r.block.toFixed(2).padStart(6)} ms`);
    return rows;
  } finally {
    h.endHost(host);
  }
}

(async () => {
  fs.mkdirSync(s.ARTEFACTS, { recursive: true });
  const gigabytes = heldGigabytes();
  await run(0);
  if (gigabytes > 0) await run(gigabytes);
  else console.log("no room to hold memory on this machine");
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
