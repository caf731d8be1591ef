// Lets the instrument page run unchanged inside the plug-in's web view. It runs before the page's
// own scripts and stands in for the Web Audio the page uses: what the page posts to its audio
// worklet goes to the native engine, the room's length and wet level go to the processor, and
// the page's level analyser is fed from the processor's meter. It keeps the page's state with
// the host's project (a snapshot after every change; on load the last one comes back), then
// presses Start and tells the page that MIDI comes from the host. Without the plug-in's backend
// it sends and receives nothing, and the page plays silently.
(function () {
  "use strict";

  var VC = window.__VC__ || { sr: 48000, userKey: "", saved: null };
  var saved = VC.saved;
  var level = 0;          // the last level the processor sent
  var node = null;        // the last worklet node the page built
  var snapTimer = 0;
  var booted = false;     // no snapshot is sent before the boot
  var roomSize = null;    // length in seconds of the last impulse the page gave a convolver
  var roomKey = VC.userKey ? VC.userKey.replace(/\.user$/, ".roomSize") : "";

  function present(v) { return v !== null && v !== undefined; }

  // What only playing sets, never a state: the choke (held on a pad, a key, a note or the
  // pedal) and the bend (the pitch wheel; the page has no control for it). Kept or restored,
  // either would bring back a gesture let go long before.
  var PLAYING_ONLY = ["choke", "bend"];
  function playingOnly(name) { return PLAYING_ONLY.indexOf(name) >= 0; }

  // --- Plug-in messages ----------------------------------------------------------------------

  function backend() {
    return window.__JUCE__ && window.__JUCE__.backend;
  }

  function toPlugin(o) {
    var b = backend();
    if (b) b.emitEvent("toPlugin", o);
  }

  // --- Browser storage: seeded from the snapshot, in memory when it cannot be read -------------

  if (saved) {
    if (present(saved.user) && VC.userKey) {
      try { window.localStorage.setItem(VC.userKey, saved.user); } catch (e) { /* not writable */ }
    }
    if (saved.roomSize && roomKey) {
      try { window.localStorage.setItem(roomKey, saved.roomSize); } catch (e) { /* not writable */ }
    }
  }

  try {
    window.localStorage.getItem("x");
  } catch (e) {
    var mem = Object.create(null);
    var memory = {
      getItem: function (k) { return Object.prototype.hasOwnProperty.call(mem, k) ? mem[k] : null; },
      setItem: function (k, v) { mem[k] = String(v); },
      removeItem: function (k) { delete mem[k]; }
    };
    try {
      Object.defineProperty(window, "localStorage", { value: memory, configurable: true });
    } catch (e2) { /* left as it is */ }
    if (saved) {
      if (present(saved.user) && VC.userKey) mem[VC.userKey] = String(saved.user);
      if (saved.roomSize && roomKey) mem[roomKey] = String(saved.roomSize);
    }
  }

  // --- Snapshots -------------------------------------------------------------------------------

  function snapshot() {
    var state = window.state;
    var s = { cfg: state.cfg, params: state.params, sel: state.sel, edited: state.edited === true };
    if (present(state.octave)) s.octave = state.octave;
    if (roomSize) s.roomSize = roomSize;
    var name = document.getElementById("preName");
    if (name) s.name = name.textContent;
    try {
      s.user = VC.userKey ? window.localStorage.getItem(VC.userKey) : null;
    } catch (e) { /* left out */ }
    // A copy of JSON values only: undefined keys go, numbers that are not finite become null.
    var copy = JSON.parse(JSON.stringify(s));
    if (copy.params) PLAYING_ONLY.forEach(function (k) { delete copy.params[k]; });
    return copy;
  }

  // A snapshot 400 ms after the last of a run of changes.
  function scheduleSnap() {
    if (!booted) return;
    clearTimeout(snapTimer);
    snapTimer = setTimeout(function () {
      try { toPlugin({ type: "snap", s: snapshot() }); } catch (e) { /* the next change tries again */ }
    }, 400);
  }

  // --- Stand-ins for Web Audio -----------------------------------------------------------------

  function Gain() {
    var self = this;
    var value = 1;
    this.wet = false;
    this.gain = {
      get value() { return value; },
      set value(v) {
        value = v;
        if (self.wet) toPlugin({ type: "wet", v: v });
        scheduleSnap();
      },
      setValueAtTime: function (v) { this.value = v; },
      setTargetAtTime: function (v) { this.value = v; },
      linearRampToValueAtTime: function (v) { this.value = v; }
    };
  }
  // Connections do nothing; each hands back its target, as Web Audio's do.
  Gain.prototype.connect = function (target) { return target; };
  Gain.prototype.disconnect = function () {};

  function Convolver() {
    var buffer = null;
    this.normalize = true;
    Object.defineProperty(this, "buffer", {
      get: function () { return buffer; },
      set: function (b) {
        buffer = b;
        if (b && b.duration) {
          roomSize = b.duration;
          toPlugin({ type: "roomSize", v: b.duration });
          scheduleSnap();
        }
      }
    });
  }
  Convolver.prototype.connect = function (target) {
    if (target instanceof Gain) {
      target.wet = true;
      toPlugin({ type: "wet", v: target.gain.value });
    }
    return target;
  };
  Convolver.prototype.disconnect = function () {};

  function Analyser() {
    this.fftSize = 1024;
    this.frequencyBinCount = 512;
  }
  Analyser.prototype.getFloatTimeDomainData = function (a) {
    for (var i = 0; i < a.length; i++) a[i] = i % 2 === 0 ? level : -level;
  };
  Analyser.prototype.getByteTimeDomainData = function (a) { a.fill(128); };
  Analyser.prototype.getByteFrequencyData = function (a) { a.fill(0); };
  Analyser.prototype.getFloatFrequencyData = function (a) { a.fill(-120); };
  Analyser.prototype.connect = function (target) { return target; };
  Analyser.prototype.disconnect = function () {};

  function Buffer(channels, length, rate) {
    this.numberOfChannels = channels;
    this.length = length;
    this.sampleRate = rate;
    this.duration = length / rate;
    this.data = [];
  }
  Buffer.prototype.getChannelData = function (c) {
    if (!this.data[c]) this.data[c] = new Float32Array(this.length);
    return this.data[c];
  };

  function FakeContext() {
    this.sampleRate = VC.sr;
    this.baseLatency = 0;
    this.state = "running";
    this.destination = {};
    this.audioWorklet = { addModule: function () { return Promise.resolve(); } };
  }
  Object.defineProperty(FakeContext.prototype, "currentTime", {
    get: function () { return performance.now() / 1000; }
  });
  FakeContext.prototype.resume = function () { return Promise.resolve(); };
  FakeContext.prototype.suspend = function () { return Promise.resolve(); };
  FakeContext.prototype.close = function () { return Promise.resolve(); };
  FakeContext.prototype.createGain = function () { return new Gain(); };
  FakeContext.prototype.createConvolver = function () { return new Convolver(); };
  FakeContext.prototype.createAnalyser = function () { return new Analyser(); };
  FakeContext.prototype.createBuffer = function (channels, length, rate) { return new Buffer(channels, length, rate); };

  // The page's worklet node: its posts go to the native engine; the engine's layout and frames
  // come back through its port.
  function WorkletNode() {
    node = this;
    this.port = {
      onmessage: null,
      postMessage: function (m) {
        toPlugin({ type: "engine", m: m });
        scheduleSnap();
      },
      start: function () {}
    };
    toPlugin({ type: "hello" });
    if (document.hidden) toPlugin({ type: "visible", v: false });
  }
  WorkletNode.prototype.connect = function (target) { return target; };
  WorkletNode.prototype.disconnect = function () {};

  // The page's calibration worker: inert, since the processor calibrates.
  function InertWorker() { this.onmessage = null; }
  InertWorker.prototype.postMessage = function () {};
  InertWorker.prototype.terminate = function () {};

  window.AudioContext = FakeContext;
  window.webkitAudioContext = FakeContext;
  window.AudioWorkletNode = WorkletNode;
  window.Worker = InertWorker;

  // --- The page's state from a snapshot --------------------------------------------------------

  function call(name) {
    if (typeof window[name] === "function") window[name]();
  }

  function restore(s) {
    var state = window.state;
    try {
      if (s.sel) {
        var user = !!s.sel.user;
        var list = user ? window.userPresets : window.PRESETS;
        var i = s.sel.i;
        // A saved sound the page cannot play loads nothing: then nothing is selected.
        var loaded = list && typeof i === "number" && i >= 0 && i < list.length && list[i] && window.loadPreset(user, i);
        if (!loaded) state.sel = null;
      }
    } catch (e) { /* the rest still comes back */ }

    // A build that names only some of its keys (a damaged or hand-made state) takes the
    // default build's for the rest, as the engine does, so the page describes what plays. The
    // page brings the build and the settings within its controls' ranges where it can.
    if (s.cfg && typeof s.cfg === "object") {
      state.cfg = typeof window.buildOf === "function" ? window.buildOf({ c: s.cfg })
        : Object.assign({}, window.DEFAULT_CFG, JSON.parse(JSON.stringify(s.cfg)));
    }
    if (present(s.octave)) state.octave = s.octave;
    if (s.params) {
      var inRange = typeof window.settingValue === "function" ? window.settingValue : function (k, v) { return v; };
      Object.keys(s.params).filter(function (k) { return !playingOnly(k); }).forEach(function (k) {
        var v = inRange(k, s.params[k]);
        state.params[k] = v;
        window.syncCtl(k, v);
      });
    }
    call("syncTiles");
    call("renderPresets");
    call("describe");

    var name = document.getElementById("preName");
    if (s.name && name) name.textContent = s.name;

    state.edited = false;
    var edited = document.getElementById("edited");
    if (edited) edited.hidden = true;
    if (s.edited === true) window.markEdited();
  }

  // A state the processor serves from what it plays (it has no snapshot of a page's) names no
  // preset; one that is exactly a factory preset is shown as that preset, not edited.
  function namedForPreset(s) {
    var i = typeof window.factoryPresetOf === "function" ? window.factoryPresetOf(s.cfg, s.params) : -1;
    if (i < 0) return s;
    return Object.assign({}, s, { sel: { user: false, i: i }, edited: false, name: window.PRESETS[i].name });
  }

  // --- Batches from the plug-in ----------------------------------------------------------------

  function onPlugin(m) {
    if (!m) return;
    if (m.t === "batch") {
      if (Array.isArray(m.list)) m.list.forEach(onPlugin);
    } else if (m.t === "level") {
      level = typeof m.v === "number" ? m.v : 0;
    } else if (m.t === "engine") {
      if (node && typeof node.port.onmessage === "function") node.port.onmessage({ data: m.m });
    } else if (m.t === "sync") {
      window.state.params[m.name] = m.value;
      window.syncCtl(m.name, m.value);
      scheduleSnap();
    }
  }

  // --- The start, once the page's own scripts have run -----------------------------------------

  // While the page is not seen (the host hid or minimised its window), the processor sends it
  // only what keeps its state true; once seen again, everything.
  document.addEventListener("visibilitychange", function () {
    if (node) toPlugin({ type: "visible", v: !document.hidden });
  });

  document.addEventListener("DOMContentLoaded", function () {
    var b = backend();
    if (b) b.addEventListener("fromPlugin", onPlugin);

    if (saved) {
      try { restore(saved.played === true ? namedForPreset(saved) : saved); } catch (e) { console.error("Brindolin: the saved page state could not be restored:", e); }
    }

    var start = document.getElementById("startBtn");
    if (start) start.click();

    setTimeout(function () {
      booted = true;
      var status = document.getElementById("midiStatus");
      if (status) status.textContent = "MIDI comes from the host.";
      var input = document.getElementById("midiIn");
      if (input) input.style.display = "none";
      scheduleSnap();
    }, 300);
  });
})();
