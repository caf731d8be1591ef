// Stand-ins for the browser's audio and MIDI, put in before the page script runs, so that the
// page's own start runs against objects that record what it does. Every script keeps its
// record on window.__audio or window.__midi. And the page as the plug-in serves it, with a
// stand-in for JUCE's backend.
"use strict";

const fs = require("node:fs");
const path = require("node:path");

const BRIDGE = fs.readFileSync(path.join(__dirname, "../../ui/page/bridge.js"), "latin1");

// A recording Web Audio: the context, gains, convolver, buffers, worklet node and worker. Each
// call lands in __audio.calls in order; messages posted on the node's port in __audio.port
// (as JSON); workers in __audio.workers with what was posted to them. __audio.refuse(url)
// decides which worklet module addresses fail to load (none by default).
const FAKE_AUDIO = `(() => {
  const log = window.__audio = { calls: [], port: [], workers: [], modules: [], buffers: [], nodes: [],
    refuse: () => false };
  const note = (...what) => log.calls.push(what);
  let gains = 0;
  class Param {
    constructor(owner) { this.owner = owner; this.v = 1; }
    get value() { return this.v; }
    set value(v) { this.v = v; note("value", this.owner.name, v); }
  }
  class AudioNodeStandIn {
    connect(to) { note("connect", this.name, to.name); return to; }
    disconnect() {}
  }
  class Gain extends AudioNodeStandIn {
    constructor() { super(); this.name = "gain" + ++gains; this.gain = new Param(this); note("createGain", this.name); }
  }
  class Convolver extends AudioNodeStandIn {
    constructor() { super(); this.name = "conv"; this.b = null; note("createConvolver"); }
    get buffer() { return this.b; }
    set buffer(b) { this.b = b; log.buffers.push(b); note("buffer", b.numberOfChannels, b.length, b.sampleRate); }
  }
  class Buffer {
    constructor(channels, length, rate) {
      Object.assign(this, { numberOfChannels: channels, length, sampleRate: rate, duration: length / rate });
      this.data = Array.from({ length: channels }, () => new Float32Array(length));
    }
    getChannelData(c) { return this.data[c]; }
  }
  class Context {
    constructor(options) {
      note("context", options);
      this.sampleRate = 48000;
      this.state = "running";
      this.baseLatency = 0;
      this.destination = { name: "destination" };
      this.audioWorklet = { addModule: (url) => {
        log.modules.push(url);
        note("addModule", url.slice(0, url.indexOf(":") + 1));
        return log.refuse(url) ? Promise.reject(new Error("refused")) : Promise.resolve();
      } };
      log.context = this;
    }
    createGain() { return new Gain(); }
    createConvolver() { return new Convolver(); }
    createBuffer(channels, length, rate) { return new Buffer(channels, length, rate); }
    resume() { return Promise.resolve(); }
    close() { note("close"); return Promise.resolve(); }
  }
  class WorkletNode extends AudioNodeStandIn {
    constructor(context, name, options) {
      super();
      note("node", name, options);
      this.name = "node";
      this.port = {
        onmessage: null,
        postMessage: (m) => { log.port.push(JSON.parse(JSON.stringify(m))); note("post", m.type); },
        start() {}
      };
      log.nodes.push(this);
    }
  }
  class Worker {
    constructor(url) { this.url = url; this.posted = []; this.onmessage = null; log.workers.push(this); note("worker"); }
    postMessage(m) { this.posted.push(JSON.parse(JSON.stringify(m))); note("calibrate", m.id); }
    terminate() {}
  }
  window.AudioContext = window.webkitAudioContext = Context;
  window.AudioWorkletNode = WorkletNode;
  window.Worker = Worker;
})();`;

// A Web MIDI access object with inputs that a test plugs in and out and plays through:
// __midi.add(id, name), __midi.remove(id), __midi.send(id, bytes), __midi.bound() (which inputs
// have a handler). mode "grant" grants access with the given inputs, "refuse" refuses with the
// message "blocked by policy", "none" leaves the browser without Web MIDI.
function fakeMidi(mode = "grant", inputs = []) {
  return `(() => {
    const mode = ${JSON.stringify(mode)};
    if (mode === "none") {
      delete Navigator.prototype.requestMIDIAccess;
      return;
    }
    const inputs = new Map();
    const access = { inputs, outputs: new Map(), sysexEnabled: false, onstatechange: null };
    const changed = (port) => { if (access.onstatechange) access.onstatechange({ port }); };
    const port = (id, name) => ({ id, name, type: "input", state: "connected", connection: "closed", onmidimessage: null });
    for (const [id, name] of ${JSON.stringify(inputs)}) inputs.set(id, port(id, name));
    const midi = window.__midi = {
      requests: [],
      add(id, name) { const p = port(id, name); inputs.set(id, p); changed(p); },
      remove(id) { const p = inputs.get(id); inputs.delete(id); p.state = "disconnected"; changed(p); },
      send(id, bytes) { const p = inputs.get(id); if (p.onmidimessage) p.onmidimessage({ data: new Uint8Array(bytes), target: p }); },
      bound: () => [...inputs.values()].map((p) => [p.id, typeof p.onmidimessage === "function"])
    };
    Object.defineProperty(Navigator.prototype, "requestMIDIAccess", { configurable: true, writable: true,
      value: function () {
        midi.requests.push({ args: arguments.length, startHidden: document.getElementById("start").hidden,
          calls: window.__audio ? window.__audio.calls.length : 0 });
        return mode === "refuse" ? Promise.reject(new DOMException("blocked by policy", "NotAllowedError"))
                                 : Promise.resolve(access);
      } });
  })();`;
}

// JUCE's page-side object, recording every event the page emits in __sent; __listeners holds
// the page's listeners by event. inDaw is true in the plug-in, false in the standalone.
function fakeBackend(inDaw) {
  return `<script>
window.__sent = [];
window.__listeners = {};
window.__JUCE__ = {
  backend: {
    emitEvent: function (id, o) { window.__sent.push({ id: id, o: JSON.parse(JSON.stringify(o)), at: performance.now() }); },
    addEventListener: function (id, fn) { window.__listeners[id] = fn; }
  },
  initialisationData: { inDaw: [${inDaw}] }
};
</script>`;
}

// The page as the plug-in serves it (a headInsert): the start-up data and the bridge right
// after <head>, behind the backend unless backend is false.
function servedInPlugin({ saved = null, userKey = "brindolin.user", sr = 48000, backend = true, inDaw = true } = {}) {
  const vc = `<script>window.__VC__ = { sr: ${sr}, userKey: ${JSON.stringify(userKey)}, saved: ${JSON.stringify(saved)} };</script>`;
  return (backend ? fakeBackend(inDaw) : "") + vc + "<script>" + BRIDGE + "</script>";
}

// Runs the page's start with the stand-ins: a click on Start and the promises it waits on.
async function startWithStandIns(page) {
  await page.click("#startBtn");
  await page.waitForFunction(() => document.getElementById("start").hidden);
}

module.exports = { FAKE_AUDIO, fakeMidi, startWithStandIns, servedInPlugin };
