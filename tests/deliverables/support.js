// Shared support for the tests of the built deliverables in real windows: the standalone program
// and the VST3 module in a small host, run on the private X display of tools/headless. Clicks are
// real pointer events (xdotool, through the X server); what the page holds is read through
// WebKit's remote inspector, which the web view offers when WEBKIT_INSPECTOR_HTTP_SERVER is set;
// the standalone's audio goes through ALSA into a pipe that the test reads at a device's pace.
//
// Run under tools/headless (CTest does): DISPLAY must name that display.
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");

const ROOT = path.resolve(__dirname, "../..");
const BUILD = process.env.BRINDOLIN_BUILD_DIR || path.join(ROOT, "build");
const STANDALONE = process.env.BRINDOLIN_STANDALONE
  || path.join(BUILD, "Brindolin_artefacts/Release/Standalone/Brindolin Standalone");
const VST3 = process.env.BRINDOLIN_VST3 || path.join(BUILD, "Brindolin_artefacts/Release/VST3/Brindolin.vst3");
const HOST = process.env.BRINDOLIN_VST3_HOST || path.join(BUILD, "vst3_host");
const ARTEFACTS = process.env.BRINDOLIN_ARTEFACTS || path.join(BUILD, "artefacts");

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
// A deadline to race against: its timer keeps no test process waiting once the race is over.
const timeLimit = (ms) => new Promise((done) => setTimeout(() => done(null), ms).unref());

// Polls fn (async or not) every `every` ms until it gives a truthy value; that value, or an
// error naming what was awaited after `seconds`.
async function waitFor(what, fn, seconds = 30, every = 100) {
  const deadline = Date.now() + seconds * 1000;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out after ${seconds} s waiting for ${what} (last: ${last})`);
    await sleep(every);
  }
}

// A port free now, below the range the system gives connections their own ports from (32768
// up): a port from that range can be taken by any connection made meanwhile (the inspector's
// own, another test's), and the web view then cannot offer its inspector on it.
function freePort() {
  const tryPort = (port) => new Promise((resolve) => {
    const server = net.createServer();
    server.once("error", () => resolve(null));
    server.listen(port, "127.0.0.1", () => server.close(() => resolve(port)));
  });
  return (async () => {
    for (;;) {
      const port = await tryPort(20000 + Math.floor(Math.random() * 12000));
      if (port) return port;
    }
  })();
}

// --- The page, through WebKit's remote inspector ----------------------------------------------

// One connection to the inspector of the program's web view. evaluate(expression) gives the
// expression's value (as JSON can carry it); the page may be reloaded meanwhile: the newest
// page target is always the one asked.
class Inspector {
  static async connect(port, seconds = 40) {
    const socketPath = await waitFor("the web view's inspector", async () => {
      const listing = await fetch(`http://127.0.0.1:${port}/`).then((r) => r.text());
      const m = /ws=' \+ window\.location\.host \+ '([^']+)'/.exec(listing);
      return m && /juce:\/\//.test(listing) ? m[1] : null;
    }, seconds, 250);
    const inspector = new Inspector(`ws://127.0.0.1:${port}${socketPath}`);
    await inspector.opened;
    await waitFor("the page target", () => inspector.target, seconds);
    return inspector;
  }

  constructor(url) {
    this.target = null;
    this.pending = new Map();
    this.nextId = 1;
    this.ws = new WebSocket(url);
    this.opened = new Promise((resolve, reject) => {
      this.ws.onopen = resolve;
      this.ws.onerror = () => reject(new Error("cannot reach the inspector at " + url));
    });
    this.ws.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.method === "Target.targetCreated" && message.params.targetInfo.type === "page") {
        this.target = message.params.targetInfo.targetId;
      } else if (message.method === "Target.targetDestroyed" && message.params.targetId === this.target) {
        this.target = null;
      } else if (message.method === "Target.dispatchMessageFromTarget") {
        const inner = JSON.parse(message.params.message);
        const answer = this.pending.get(inner.id);
        if (answer) {
          this.pending.delete(inner.id);
          answer(inner);
        }
      }
    };
  }

  async evaluate(expression, seconds = 20) {
    const target = await waitFor("a page to ask", () => this.target, seconds, 50);
    const id = this.nextId++;
    const reply = new Promise((resolve, reject) => {
      this.pending.set(id, resolve);
      setTimeout(() => {
        if (this.pending.delete(id)) reject(new Error("no answer to " + expression));
      }, seconds * 1000);
    });
    this.ws.send(JSON.stringify({
      id: 100000 + id,
      method: "Target.sendMessageToTarget",
      params: {
        targetId: target,
        message: JSON.stringify({ id, method: "Runtime.evaluate", params: { expression, returnByValue: true } })
      }
    }));
    const inner = await reply;
    if (inner.error) throw new Error(inner.error.message);
    if (inner.result.wasThrown) throw new Error(`${expression}: ${inner.result.result.description}`);
    return inner.result.result.value;
  }

  // Waits until expression gives a truthy value; returns it.
  until(what, expression, seconds = 30) {
    return waitFor(what, () => this.evaluate(expression).catch(() => null), seconds, 100);
  }

  close() {
    this.ws.close();
  }
}

// The page of a web view that loads again by itself (its helper or its web process ended), on
// the inspector port its helper offers: a new connection once the page has started again
// (`started`, a script expression), before `deadline` (a time in ms). checkOwner throws once the
// web view's owner has died. A connection made while the inspector still holds the one to the
// page that died gets no page, so each try is short and the next one connects afresh.
async function reconnectedInspector(port, started, deadline, checkOwner = () => {}) {
  const left = () => Math.max(1, (deadline - Date.now()) / 1000);
  for (;;) {
    checkOwner();
    let inspector = null;
    try {
      inspector = await Inspector.connect(port, Math.min(3, left()));
      // A page that gives no answer at all is the one that died: the next try connects afresh.
      for (;;) {
        const answer = await inspector.evaluate(started, 2).catch((e) => {
          if (/^no answer/.test(e.message)) throw e;
          return null; // the page's scripts have not run yet
        });
        if (answer) return inspector;
        if (Date.now() >= deadline) throw new Error("the page did not start again");
        await sleep(100);
      }
    } catch (e) {
      if (inspector) inspector.close();
      if (Date.now() >= deadline) throw e;
      await sleep(200);
    }
  }
}

// --- The X display ------------------------------------------------------------------------------

function xdotool(...args) {
  return execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();
}

// Every window of the display with its place on the screen (xwininfo's absolute position:
// xdotool's counts the offset of a reparented window twice). A window that goes meanwhile is
// left out.
function windows() {
  // xdotool's search itself fails when a window goes while it looks at it: it looks again.
  let ids = [];
  for (let attempt = 1; ; attempt++) {
    try {
      ids = xdotool("search", "--onlyvisible", "--name", "").split("\n").filter(Boolean);
      break;
    } catch (e) {
      if (attempt >= 5) throw e;
    }
  }
  return ids.flatMap((id) => {
    const window = windowInfo(id);
    return window ? [window] : [];
  });
}

// A window's place on the screen, and whether it can be seen; null once it has gone.
function windowInfo(id) {
  let info;
  try {
    info = execFileSync("xwininfo", ["-id", String(id)], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  } catch (e) {
    return null;
  }
  const get = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { id: Number(id), x: get("Absolute upper-left X"), y: get("Absolute upper-left Y"),
           width: get("Width"), height: get("Height"), viewable: /IsViewable/.test(info) };
}

function windowPid(id) {
  try {
    return Number(execFileSync("xdotool", ["getwindowpid", String(id)], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim());
  } catch (e) {
    return null; // a window its program did not name (JUCE's host window for the web view)
  }
}

// Where the page's top-left corner is on the screen: the web view's own window, as large as the
// page's viewport and made by the web view's process (JUCE's host window around it, of the same
// size, has no process of its own).
function pageOrigin(inspector) {
  let seen = "";
  return waitFor("the web view's window", async () => {
    const size = await inspector.evaluate("[window.innerWidth, window.innerHeight]");
    const all = windows();
    seen = `page ${size}; windows ${all.map((w) => `${w.width}x${w.height}+${w.x}+${w.y} pid ${windowPid(w.id)}`).join(", ")}`;
    if (!size[0] || !size[1]) return null;
    const found = all.filter((w) => w.width === size[0] && w.height === size[1] && windowPid(w.id));
    return found.length ? found[found.length - 1] : null;
  }, 20, 200).catch((e) => {
    let tree = "";
    try { tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" }); } catch (x) { /* not installed */ }
    throw new Error(e.message + "; " + seen + "\n" + tree);
  });
}

// Where a page element is on the screen: its box in the page and the centre of it on the
// screen. `element` is a selector, or a script expression giving the element.
async function screenPointOf(inspector, element) {
  const origin = await pageOrigin(inspector);
  const find = element.startsWith("#") || element.startsWith(".") ? `document.querySelector(${JSON.stringify(element)})` : element;
  // Scrolled into view first, as the user would scroll to it.
  const box = await inspector.evaluate(`(function () { var e = ${find}; e.scrollIntoView({ block: "nearest" });
    var r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()`);
  return { x: Math.round(origin.x + box[0] + box[2] / 2), y: Math.round(origin.y + box[1] + box[3] / 2), box, origin };
}

// A real click: the pointer moves there, presses and lets go.
async function click(point, holdMs = 60) {
  xdotool("mousemove", point.x, point.y);
  await sleep(50);
  xdotool("mousedown", 1);
  await sleep(holdMs);
  xdotool("mouseup", 1);
}

// A grab of the whole screen through a shell pipeline. xwd's grab of the root fails now and
// then with BadDrawable when a window goes at that moment (a web view's helper window): then
// it is taken again.
function grabScreen(pipeline, options = {}) {
  for (let attempt = 1; ; attempt++) {
    try {
      return execFileSync("sh", ["-c", `xwd -root -silent | ${pipeline}`], Object.assign({ stdio: ["ignore", "pipe", "pipe"] }, options));
    } catch (e) {
      if (attempt >= 5) throw e;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 100);
    }
  }
}

// The whole screen as a PNG under the artefacts folder; returns its path.
function screenshot(name) {
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  const file = path.join(ARTEFACTS, name + ".png");
  fs.writeFileSync(file, grabScreen("xwdtopnm 2>/dev/null | pnmtopng", { maxBuffer: 64 << 20 }));
  return file;
}

// The screen's pixels in a rectangle, as RGB bytes, one a channel (for comparing two moments).
function pixels(x, y, width, height) {
  const ppm = grabScreen(`xwdtopnm 2>/dev/null | pnmcut ${x} ${y} ${width} ${height}`, { maxBuffer: 128 << 20 });
  // P6 header: magic, width, height, maxval, each followed by white space.
  const header = [];
  let i = 0;
  while (header.length < 4) {
    while (/\s/.test(String.fromCharCode(ppm[i]))) i++;
    const start = i;
    while (!/\s/.test(String.fromCharCode(ppm[i]))) i++;
    header.push(ppm.subarray(start, i).toString());
  }
  const samples = ppm.subarray(i + 1);
  // A display deeper than 8 bits a channel gives two bytes a sample, the high one first.
  if (Number(header[3]) < 256) return samples;
  const bytes = Buffer.alloc(samples.length / 2);
  for (let k = 0; k < bytes.length; k++) bytes[k] = samples[2 * k];
  return bytes;
}

// Sends the window the message its close button would (WM_DELETE_WINDOW).
function closeWindow(id) {
  execFileSync("python3", [path.join(__dirname, "close-window.py"), String(id)]);
}

// --- Programs ---------------------------------------------------------------------------------

function spawnLogged(file, args, env, log) {
  // A process group of its own, so that the web view's helper processes (which hold the same
  // output pipes) go with it when a failed test kills it.
  if (log) fs.mkdirSync(path.dirname(log), { recursive: true });
  const child = spawn(file, args, { env, stdio: ["pipe", "pipe", "pipe"], detached: true });
  child.output = "";
  const keep = (chunk) => {
    child.output += chunk.toString();
    if (log) fs.appendFileSync(log, chunk);
  };
  child.stdout.on("data", keep);
  child.stderr.on("data", keep);
  child.exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return child;
}

// The standalone's audio output: ALSA's default device writes into a pipe that this reads at the
// pace of a 48 kHz stereo device; peak() gives the largest sample since it was last asked.
class AudioPipe {
  constructor(home) {
    this.file = path.join(home, "audio.pipe");
    if (!fs.existsSync(this.file)) execFileSync("mkfifo", [this.file]);
    fs.writeFileSync(path.join(home, ".asoundrc"),
      `pcm.!default {\n  type file\n  slave.pcm "null"\n  file "${this.file}"\n  format "raw"\n}\n`);
    this.largest = 0;
    this.bytes = 0;
    this.stopped = false;
    // The peak of every 50 ms of output (2400 stereo frames), for the newest minute.
    this.windowPeaks = [];
    this.windowPeak = 0;
    this.windowSamples = 0;
  }

  // Opens the pipe for reading (the program's audio device opens it for writing).
  start() {
    const bytesPerSecond = 48000 * 2 * 4;
    const stream = fs.createReadStream(this.file, { highWaterMark: 16384 });
    const began = Date.now();
    let carry = Buffer.alloc(0);
    stream.on("data", (chunk) => {
      const data = Buffer.concat([carry, chunk]);
      const whole = data.length - (data.length % 4);
      for (let i = 0; i < whole; i += 4) {
        const v = Math.abs(data.readFloatLE(i));
        if (Number.isFinite(v) && v > this.largest) this.largest = v;
        else if (!Number.isFinite(v)) this.largest = Infinity;
        this.windowPeak = Math.max(this.windowPeak, Number.isFinite(v) ? v : Infinity);
        if (++this.windowSamples === 4800) {
          this.windowPeaks.push(this.windowPeak);
          if (this.windowPeaks.length > 1200) this.windowPeaks.shift();
          this.windowPeak = 0;
          this.windowSamples = 0;
        }
      }
      carry = data.subarray(whole);
      this.bytes += chunk.length;
      // Keeps to real time: ahead of the clock, the reading waits.
      const ahead = this.bytes / bytesPerSecond * 1000 - (Date.now() - began);
      if (ahead > 5 && !this.stopped) {
        stream.pause();
        setTimeout(() => stream.resume(), ahead);
      }
    });
    stream.on("error", () => {});
    this.stream = stream;
  }

  peak() {
    const p = this.largest;
    this.largest = 0;
    return p;
  }

  // The 50 ms peaks since they were last taken.
  takeWindows() {
    const taken = this.windowPeaks;
    this.windowPeaks = [];
    return taken;
  }

  stop() {
    this.stopped = true;
    if (this.stream) this.stream.destroy();
  }
}

// Ends a program and every process it started, at once (after a failed test).
function killGroup(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  try { process.kill(-child.pid, "SIGKILL"); } catch (e) { /* already gone */ }
}

// What a session holds open: the program, its inspector and its audio pipe.
function endSession(session) {
  if (!session) return;
  if (session.inspector && typeof session.inspector.close === "function") session.inspector.close();
  if (session.audio) session.audio.stop();
  killGroup(session.app || session.host);
}

// Brindolin Standalone with its own home folder (so its settings file is the test's), its audio
// into an AudioPipe and its web view's inspector on a free port.
async function startStandalone(home, log, extraEnv = {}) {
  fs.mkdirSync(home, { recursive: true });
  const audio = new AudioPipe(home);
  const port = await freePort();
  const env = Object.assign({}, process.env, extraEnv, { HOME: home, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` });
  const app = spawnLogged(STANDALONE, [], env, log);
  audio.start();
  const inspector = await Inspector.connect(port);
  return { app, audio, inspector, port };
}

// The standalone's window (its title is the plug-in's name).
async function standaloneWindow(app) {
  return waitFor("the standalone's window", () => {
    const ids = xdotool("search", "--onlyvisible", "--pid", app.pid, "--name", "Brindolin").split("\n").filter(Boolean);
    return ids.length ? Number(ids[0]) : null;
  }, 30, 200).catch(() => {
    throw new Error("no standalone window; its output:\n" + app.output);
  });
}

// Closes the standalone as a user does, by its window, and waits for it to end.
async function quitStandalone(session) {
  closeWindow(await standaloneWindow(session.app));
  const result = await Promise.race([session.app.exited, timeLimit(30000)]);
  session.inspector.close();
  session.audio.stop();
  if (!result) {
    killGroup(session.app);
    throw new Error("the standalone did not quit when its window was closed");
  }
  return result;
}

// The VST3 module in tests/host/Vst3HostMain.cpp: send(command) writes one command line and
// waits for the reply line that starts with `answer`. extraEnv adds to the host's environment;
// `instances` plug-ins of the module are made.
async function startHost(log, extraEnv = {}, instances = 1) {
  const port = await freePort();
  const env = Object.assign({}, process.env, extraEnv, { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` });
  const host = spawnLogged(HOST, [VST3, String(instances)], env, log);
  let seen = 0;
  const reply = (answer, seconds = 60) => waitFor(`"${answer}" from the host`, () => {
    const lines = host.output.split("\n");
    for (let i = seen; i < lines.length - 1; i++) {
      if (lines[i].startsWith(answer)) {
        seen = i + 1;
        return lines[i];
      }
      if (lines[i].startsWith("error")) throw new Error(lines[i]);
    }
    return null;
  }, seconds, 20);
  await reply("ready");
  return {
    host,
    port,
    async send(command, answer) {
      host.stdin.write(command + "\n");
      return answer ? reply(answer) : null;
    },
    inspector: () => Inspector.connect(port),
    async quit() {
      host.stdin.write("quit\n");
      const result = await Promise.race([host.exited, timeLimit(30000)]);
      if (!result) killGroup(host);
      return result;
    }
  };
}

// The plug-in's own state chunk: "VC1", 0, the page state text, 0, the snapshot flag.
function chunkBytes(text, flag) {
  return Buffer.concat([Buffer.from("VC1\0"), Buffer.from(text, "utf8"), Buffer.from([0, flag])]);
}

function readChunk(bytes) {
  const start = bytes.indexOf(0) + 1;
  const end = bytes.indexOf(0, start);
  return { magic: bytes.subarray(0, start - 1).toString("latin1"), text: bytes.subarray(start, end).toString("utf8"), flag: bytes[end + 1] };
}

// JUCE's own base64 (MemoryBlock::toBase64Encoding): "<size>." and six bits a character, the
// bits taken from the least significant end of each byte first.
const JUCE_B64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

function juceBase64Decode(text) {
  const dot = text.indexOf(".");
  const size = Number(text.slice(0, dot));
  const out = Buffer.alloc(size);
  const chars = text.slice(dot + 1);
  for (let k = 0; k < chars.length; k++) {
    const v = JUCE_B64.indexOf(chars[k]);
    for (let b = 0; b < 6; b++) {
      const bit = k * 6 + b;
      if ((v >> b) & 1 && bit < size * 8) out[bit >> 3] |= 1 << (bit & 7);
    }
  }
  return out;
}

function juceBase64Encode(bytes) {
  let s = bytes.length + ".";
  const chars = Math.floor((bytes.length * 8 + 5) / 6);
  for (let k = 0; k < chars; k++) {
    let v = 0;
    for (let b = 0; b < 6; b++) {
      const bit = k * 6 + b;
      if (bit < bytes.length * 8 && (bytes[bit >> 3] >> (bit & 7)) & 1) v |= 1 << b;
    }
    s += JUCE_B64[v];
  }
  return s;
}

// What a JUCE host keeps for a VST3 plug-in ("VC2!", the length, XML holding the component's
// state), as standard base64, and back. The component's state is the plug-in's chunk followed by
// the VST3 client's own block, which hosts hand back as it is.
function hostState(text, flag) {
  const xml = `<?xml version="1.0" encoding="UTF-8"?>\n<VST3PluginState><IComponent>${juceBase64Encode(chunkBytes(text, flag))}</IComponent></VST3PluginState>`;
  const body = Buffer.from(xml + "\0", "utf8");
  const head = Buffer.alloc(8);
  head.write("VC2!", 0, "latin1");
  head.writeUInt32LE(body.length, 4);
  return Buffer.concat([head, body]).toString("base64");
}

function pageStateOf(hostStateBase64) {
  const xml = Buffer.from(hostStateBase64, "base64").subarray(8).toString("utf8");
  const m = /<IComponent>([^<]*)<\/IComponent>/.exec(xml);
  if (!m) throw new Error("no component state in " + xml.slice(0, 200));
  return readChunk(juceBase64Decode(m[1]));
}

// A page script expression: the started page once the engine plays a build of n discs (the
// engine's own first layout may come before the page's build has reached it).
// The saved sounds as the page shows them: their names in the list, the name of the sound shown
// and the names selected.
const SAVED_SOUNDS_SHOWN = `JSON.stringify({ user: userPresets.map(function (u) { return u.name; }),
  name: document.getElementById("preName").textContent,
  selected: Array.from(document.querySelectorAll("#preList .pre.sel .nm")).map(function (e) { return e.textContent; }) })`;

async function savedSoundsShown(inspector) {
  return JSON.parse(await inspector.evaluate(SAVED_SOUNDS_SHOWN));
}

// Names beyond ASCII: accents, another script with a character outside the Basic Multilingual
// Plane (four bytes in UTF-8), and Cyrillic.
const NAMES_BEYOND_ASCII = ["Café été", "ドラムの音 🥁", "Бубен"];

const playing = (n) => `state.layout && document.getElementById('start').hidden && state.layout.N === ${n} && state.layout.N`;

// Page expressions: COUNT_PICTURE starts (or restarts) counting the batches the page receives,
// their frames and the picture's paints; PICTURE_COUNTS gives them, with document.hidden.
const COUNT_PICTURE = `(function () {
  if (!window.__seen) {
    window.__seen = { batches: 0, frames: 0, paints: 0 };
    window.__JUCE__.backend.addEventListener("fromPlugin", function (b) {
      window.__seen.batches++;
      if (b.list.some(function (i) { return i.m && i.m.type === "frame"; })) window.__seen.frames++;
    });
    var paint = window.paintPicture;
    window.paintPicture = function () { window.__seen.paints++; return paint.apply(this, arguments); };
  }
  window.__seen.batches = window.__seen.frames = window.__seen.paints = 0;
  return true; })()`;
const PICTURE_COUNTS = "JSON.stringify(Object.assign({ hidden: document.hidden }, window.__seen))";

function tempHome(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `brindolin-${name}-`));
}

module.exports = {
  ARTEFACTS, COUNT_PICTURE, Inspector, NAMES_BEYOND_ASCII, PICTURE_COUNTS, click, endSession, freePort, hostState, playing, pageStateOf, closeWindow, pageOrigin, pixels,
  quitStandalone, reconnectedInspector, screenPointOf, screenshot, sleep, xdotool, standaloneWindow, startHost, startStandalone,
  savedSoundsShown, tempHome, waitFor, windowInfo, windows
};
