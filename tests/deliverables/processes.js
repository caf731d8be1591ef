// The processes of a deliverable's web view, read from /proc: the owner (the standalone or the
// host), each editor's helper (the process that runs WebKitGTK for it) and WebKit's own web and
// network processes below the helper; their CPU time, their state and how they handle SIGPIPE.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const { execFileSync } = require("node:child_process");
const { sleep } = require("./support");

const TICKS_PER_SECOND = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;
const SIGPIPE_BIT = 1n << 12n; // signal 13
// An owner using this much more of a core in all after a fault than before it spins (its
// threads are judged one by one too: spinningThreads).
const TOTAL_MARGIN = 0.4;

// One process as /proc/<pid>/stat and cmdline give it, or null once it has gone (reaped).
function processInfo(pid) {
  let stat, cmdline;
  try {
    stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
  } catch (e) {
    return null;
  }
  // The command name is in parentheses and may hold spaces; the fields after it are plain.
  const close = stat.lastIndexOf(")");
  const fields = stat.slice(close + 2).split(" ");
  return {
    pid,
    state: fields[0],
    ppid: Number(fields[1]),
    cpuTicks: Number(fields[11]) + Number(fields[12]), // utime + stime, all threads
    cmd: cmdline.split("\0").filter(Boolean).join(" ")
  };
}

function allProcesses() {
  return fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name)).map(Number).map(processInfo).filter(Boolean);
}

function childrenOf(pid, all = allProcesses()) {
  return all.filter((p) => p.ppid === pid);
}

const isHelper = (p) => p.cmd.includes("--juce-gtkwebkitfork-child");
const isWebKit = (p) => /WebKit(Web|Network)Process/.test(p.cmd);
const isWebProcess = (p) => /WebKitWebProcess/.test(p.cmd);

// The owner's helpers (running or not yet reaped) and, for each, WebKit's processes below it.
function webViewOf(ownerPid) {
  const all = allProcesses();
  return childrenOf(ownerPid, all).filter(isHelper).map((helper) => ({
    helper,
    webkit: childrenOf(helper.pid, all).filter(isWebKit)
  }));
}

// Every process of the owner's web view, helpers and WebKit's alike.
function webViewProcesses(ownerPid) {
  return webViewOf(ownerPid).flatMap((v) => [v.helper, ...v.webkit]);
}

// A process has ended when it is gone or a zombie: a zombie whose parent has died waits for the
// system to reap it and runs nothing.
function hasEnded(pid) {
  const p = processInfo(pid);
  return p === null || p.state === "Z";
}

// The owner's children that ended and that it has not reaped.
function unreapedChildren(ownerPid) {
  return childrenOf(ownerPid).filter((p) => p.state === "Z");
}

// Waits until every one of pids has ended; the ones still running after `seconds`, else [].
async function waitUntilEnded(pids, seconds) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const running = pids.filter((pid) => !hasEnded(pid));
    if (running.length === 0 || Date.now() > deadline) return running.map((pid) => processInfo(pid) || { pid });
    await sleep(100);
  }
}

// Each thread's CPU ticks (utime + stime), by thread id.
function threadTicks(pid) {
  const ticks = new Map();
  for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
    const thread = processInfo(`${pid}/task/${tid}`);
    if (thread) ticks.set(tid, thread.cpuTicks);
  }
  return ticks;
}

// The share of one core the process used over `seconds` (1 is a whole core), in all and by
// thread id.
async function cpuShares(pid, seconds = 3) {
  const before = threadTicks(pid), began = Date.now();
  const total = processInfo(pid);
  await sleep(seconds * 1000);
  const after = threadTicks(pid), totalAfter = processInfo(pid);
  if (!total || !totalAfter) throw new Error(`process ${pid} went while its CPU was measured`);
  const elapsed = (Date.now() - began) / 1000;
  const threads = new Map([...after].map(([tid, ticks]) => [tid, (ticks - (before.get(tid) || 0)) / TICKS_PER_SECOND / elapsed]));
  return { total: (totalAfter.cpuTicks - total.cpuTicks) / TICKS_PER_SECOND / elapsed, threads };
}

async function cpuShare(pid, seconds = 3) {
  return (await cpuShares(pid, seconds)).total;
}

// What a process spins after a fault, against its shares before it (both from cpuShares): the
// threads that were idle before (or are new) and are busy now. A thread left reading an end
// of file for ever uses a whole core, or a good part of one on a loaded machine; a busy thread
// (the audio) comes and goes with the load, so it is judged by the total only.
function spinningThreads(before, after, idle = 0.1, busy = 0.2) {
  return [...after.threads].filter(([tid, share]) => share > busy && (before.threads.get(tid) || 0) < idle)
    .map(([tid, share]) => `thread ${tid} at ${share.toFixed(2)} of a core`);
}

// The owner (`name`, "host" or "standalone") spins nothing after a fault: no thread that was
// idle before it is busy now, and in all it uses about what it used before (`before`, from
// cpuShares). Both figures go to the log.
async function spinsNothing(name, pid, before) {
  const after = await cpuShares(pid);
  console.log(`# ${name} CPU: ${before.total.toFixed(3)} of a core before the fault, ${after.total.toFixed(3)} after`);
  assert.deepEqual(spinningThreads(before, after), [], `threads of the ${name} idle before the fault`);
  assert.ok(after.total < before.total + TOTAL_MARGIN,
    `the ${name} uses ${after.total.toFixed(2)} of a core, ${before.total.toFixed(2)} before the fault`);
}

// How the process handles SIGPIPE: ignored, caught, and on which of its threads blocked.
function sigpipeHandling(pid) {
  const maskOf = (text, name) => BigInt("0x" + new RegExp(`^${name}:\\s*([0-9a-f]+)`, "m").exec(text)[1]);
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  const blocked = fs.readdirSync(`/proc/${pid}/task`).filter((tid) => {
    try {
      return (maskOf(fs.readFileSync(`/proc/${pid}/task/${tid}/status`, "utf8"), "SigBlk") & SIGPIPE_BIT) !== 0n;
    } catch (e) {
      return false; // a thread that ended meanwhile
    }
  });
  return {
    ignored: (maskOf(status, "SigIgn") & SIGPIPE_BIT) !== 0n,
    caught: (maskOf(status, "SigCgt") & SIGPIPE_BIT) !== 0n,
    blockedOnThreads: blocked.length
  };
}

// What a process's descriptors name ("pipe:[123]", "socket:[456]", a path), by number.
function descriptorsOf(pid) {
  const fds = new Map();
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try { fds.set(Number(fd), fs.readlinkSync(`/proc/${pid}/fd/${fd}`)); } catch (e) { /* closed meanwhile */ }
  }
  return fds;
}

// The owner's pipes and sockets that a helper holds open as well, but for the two ends of its
// own channel (the descriptors its command line names): ends it inherited from the owner. Only
// what the owner opened after `ownerBefore` (descriptorsOf the owner, taken earlier) counts:
// what the owner itself inherited is passed on to every process it starts.
function inheritedChannels(ownerPid, helperPid, ownerBefore) {
  const before = new Set(ownerBefore.values());
  const opened = new Set([...descriptorsOf(ownerPid).values()].filter((what) => !before.has(what)));
  const args = (processInfo(helperPid) || { cmd: "" }).cmd.split(" ");
  const at = args.indexOf("--juce-gtkwebkitfork-child");
  const own = [Number(args[at + 1]), Number(args[at + 2])];
  return [...descriptorsOf(helperPid)]
    .filter(([fd, what]) => !own.includes(fd) && /^(pipe|socket):/.test(what) && opened.has(what))
    .map(([fd, what]) => `${fd} ${what}`);
}

// The copies of the plug-in's web view helper in a temporary folder.
function helperCopiesIn(folder) {
  return fs.readdirSync(folder).filter((name) => /juce_linux_subprocess/.test(name));
}

module.exports = {
  allProcesses, childrenOf, cpuShare, cpuShares, descriptorsOf, hasEnded, helperCopiesIn, inheritedChannels, isHelper,
  isWebKit, isWebProcess, processInfo, sigpipeHandling, spinningThreads, spinsNothing, unreapedChildren, waitUntilEnded,
  webViewOf, webViewProcesses
};
