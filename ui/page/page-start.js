// The start: the audio graph with the engine script in the audio worklet, the room's
// convolver and its noise impulse, the first parameters and build, then Web MIDI.

var ctx = null;       // the audio context
var node = null;      // the engine's audio worklet node
var dryGain = null;   // the engine's direct sound
var wetGain = null;   // the room's wet level
var conv = null;      // the room's convolver
var trimGain = null;  // the fixed output trim, the last node before the output

var OUTPUT_TRIM = Math.pow(10, -0.3 / 20);
var startingAudio = false;

// A two-channel room impulse of secs seconds: noise under a (1 - t) ^ decay envelope, faded in
// over its first 200 frames so that it starts without a click.
function makeImpulse(context, secs, decay) {
  var rate = context.sampleRate;
  // The length is kept in saved states as a duration (length / rate): a hair's tolerance lets
  // that duration give the same length back, where rounding would lose a frame at each reload.
  var length = Math.max(1, Math.floor(rate * secs + 1e-6));
  var buffer = context.createBuffer(2, length, rate);
  for (var c = 0; c < 2; c++) {
    var data = buffer.getChannelData(c);
    for (var i = 0; i < length; i++) {
      var fade = i < 200 ? i / 200 : 1;
      data[i] = (Math.random() * 2 - 1) * Math.pow(1 - i / length, decay) * fade;
    }
  }
  return buffer;
}

function base64Utf8(text) {
  var bytes = new TextEncoder().encode(text), binary = "";
  for (var i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

function addModule(context, url) {
  return Promise.resolve().then(function () { return context.audioWorklet.addModule(url); });
}

// The engine script as the worklet's module: from a data address, or, where the browser
// refuses those, from a blob.
function loadEngineModule(context) {
  var text = byId("engine-src").textContent;
  return addModule(context, "data:text/javascript;base64," + base64Utf8(text)).catch(function () {
    var url = URL.createObjectURL(new Blob([text], { type: "application/javascript" }));
    var done = function () { URL.revokeObjectURL(url); };
    return addModule(context, url).then(done, function (err) { done(); throw err; });
  });
}

function onEngineMessage(ev) {
  var m = ev ? ev.data : null;
  if (!m || typeof m !== "object") return;
  if (m.type === "layout") {
    if (buildWaiting) return; // the layout of a build that is no longer the page's
    state.layout = m;
    byId("stN").textContent = String(m.N);
    pictureNews();
  } else if (m.type === "frame") {
    state.frame = m;
    pictureNews();
  }
}

// The wet level the room setting plays at; a setting that is no number plays no room rather
// than stopping the start.
function wetLevel() {
  var room = state.params.room;
  return typeof room === "number" && isFinite(room) ? room * 0.9 : 0;
}

// Everything after the module has loaded, in the order that the bridge turns into its first
// messages: the node, the room's impulse, its wet level, then the engine's parameters and build.
function playThrough(context, engineNode) {
  node = engineNode;
  node.port.onmessage = onEngineMessage;
  dryGain = context.createGain();
  dryGain.gain.value = 1;
  wetGain = context.createGain();
  wetGain.gain.value = wetLevel();
  conv = context.createConvolver();
  conv.buffer = makeImpulse(context, roomSeconds, 3.5);
  node.connect(dryGain);
  node.connect(conv);
  conv.connect(wetGain);
  trimGain = context.createGain();
  trimGain.gain.value = OUTPUT_TRIM;
  dryGain.connect(trimGain);
  wetGain.connect(trimGain);
  trimGain.connect(context.destination);
  var values = Object.assign({}, state.params);
  delete values.room;
  send({ type: "params", values: values });
  sendBuild();
  calibrate();
  byId("start").hidden = true;
  startMidi();
}

// When the engine cannot be loaded nothing plays and the overlay stays; Start may be
// pressed again.
function startAudio() {
  if (node || startingAudio) return;
  var Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return;
  var context;
  try {
    context = new Context({ latencyHint: "interactive" });
  } catch (e) {
    return;
  }
  startingAudio = true;
  ctx = context;
  if (context.state === "suspended" && typeof context.resume === "function") {
    Promise.resolve().then(function () { return context.resume(); }).catch(function () {});
  }
  loadEngineModule(context).then(function () {
    return new AudioWorkletNode(context, "brindolin",
                                { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
  }).then(function (engineNode) {
    startingAudio = false;
    playThrough(context, engineNode);
  }, function () {
    startingAudio = false;
    ctx = null;
    Promise.resolve().then(function () { return context.close(); }).catch(function () {});
  });
}

byId("startBtn").addEventListener("click", startAudio);
