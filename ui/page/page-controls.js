// The cards' 22 controls: slider rows and the Mix card's faders, their value texts and
// double-click defaults; the build message sent 120 ms after the last build change, the
// loudness calibration requests, and the room rebuild after a room size change.

// Registered controls by key (parameter names, "roomSize", "cfg_" + build key): each holds its
// range input, the function that rewrites its value text from it, and its row.
var ctlEls = {};

// ---------------------------------------------------------------------------------------------
// Value texts, from the value the input holds.

function decimalsText(n, unit) {
  return function (v) { return v.toFixed(n) + (unit || ""); };
}
function numberText(unit) {
  return function (v) { return String(v) + (unit || ""); };
}
function percentText(v) { return Math.round(v * 100) + "%"; }
function panText(v) {
  var m = Math.abs(v);
  return m < 0.005 ? "centre" : (v < 0 ? "L " : "R ") + Math.round(m * 100);
}
function holdText(v) { return v < 15 ? "upright" : v > 75 ? "flat" : v.toFixed(0) + " deg"; }
function tensionText(v) { return (v > 0 ? "+" : "") + v.toFixed(1) + " st"; }

// ---------------------------------------------------------------------------------------------
// What a change does, beyond the plain sound setting (setParam).

// A build slider: the build changes, the sound counts as edited, and the engine hears of it
// once the changes stop for 120 ms.
function setBuild(key, v) {
  if (!state.cfg) return;
  state.cfg[key] = v;
  markEdited();
  describe();
  reconfigure();
}

function setPan(v) {
  applyParam("pan", v);
  storageSet(STORAGE_PAN, v);
}

function setMaster(v) { applyParam("master", v); }

// The room's length in seconds. Building an impulse takes a while, so a slider sweep builds
// one, 120 ms after it stops.
var roomTimer = 0;
function setRoomSize(s) {
  roomSeconds = s;
  storageSet(STORAGE_ROOM_SIZE, s);
  clearTimeout(roomTimer);
  roomTimer = setTimeout(function () {
    if (ctx && conv) conv.buffer = makeImpulse(ctx, roomSeconds, 3.5);
  }, 120);
}

// ---------------------------------------------------------------------------------------------
// The controls, card by card in the order they are built. A control without `reset` resets
// to the selected preset's value (its sound, or its build for a build key); without `change`
// it is a sound setting.

function soundReset(key) { return function () { return presetSound()[key]; }; }
function buildReset(key) { return function () { return presetCfg()[key]; }; }

function control(card, key, label, min, max, step, text, extra) {
  return Object.assign({ card: card, key: key, label: label, min: min, max: max, step: step, text: text },
                       extra || {});
}
function buildControl(card, key, label, min, max, step, text) {
  return control(card, key, label, min, max, step, text, { build: true });
}

var CONTROLS_MIX = [
  control("board", "headLevel", "Head", 0, 2, 0.01, decimalsText(2)),
  control("board", "jingleLevel", "Jingle", 0, 2, 0.01, decimalsText(2)),
  control("board", "frameLevel", "Frame", 0, 2, 0.01, decimalsText(2)),
  control("board", "air", "Air", 0, 1, 0.01, percentText)
];
var CONTROLS_OUT = [
  control("outCtl", "room", "Room", 0, 1, 0.01, percentText),
  control("outCtl", "roomSize", "Room size", 0.4, 5, 0.1, decimalsText(1, " s"),
          { reset: function () { return 1.4; }, change: setRoomSize }),
  control("outCtl", "pan", "Pan", -1, 1, 0.01, panText,
          { reset: function () { return 0; }, change: setPan }),
  control("outCtl", "master", "Volume", 0, 2, 0.01, percentText,
          { reset: function () { return PARAM_DEFAULTS.master; }, change: setMaster })
];
var CONTROLS_REST = [
  buildControl("drumCtl", "diameter", "Diameter", 6, 14, 0.5, decimalsText(1, " in")),
  control("drumCtl", "tension", "Tension", -12, 12, 0.5, tensionText),
  control("drumCtl", "headDamp", "Damping", 0, 1, 0.01, percentText),
  buildControl("jingleCtl", "slots", "Pairs", 1, 16, 1, numberText()),
  buildControl("jingleCtl", "jsize", "Jingle size", 30, 65, 1, numberText(" mm")),
  buildControl("jingleCtl", "play", "Slot play", 2, 12, 0.5, decimalsText(1, " mm")),
  buildControl("jingleCtl", "clearance", "Looseness", 0.2, 2, 0.05, decimalsText(2, " mm")),
  buildControl("jingleCtl", "concave", "Cupped", 0, 1, 0.01, percentText),
  control("jingleCtl", "sizzle", "Sizzle", 0, 1, 0.01, percentText),
  control("playCtl", "hold", "Hold", 0, 90, 1, holdText),
  control("playCtl", "strokeForce", "Force", 20, 400, 1, decimalsText(0, " m/s2")),
  control("playCtl", "strokeMs", "Length", 4, 60, 1, decimalsText(0, " ms")),
  control("playCtl", "rollRate", "Roll speed", 8, 40, 1, decimalsText(0, " /s")),
  control("playCtl", "couple", "Jingle tip", 0, 1, 0.01, percentText)
];

// The key a control is registered under: a build key's is "cfg_" and the key.
function controlKey(def) { return def.build ? "cfg_" + def.key : def.key; }

// Each control's range by its registered key: values that come from saved sounds, files and
// saved states are brought into it (buildOf, settingValue).
var CONTROL_RANGES = {};
CONTROLS_MIX.concat(CONTROLS_OUT, CONTROLS_REST).forEach(function (def) {
  CONTROL_RANGES[controlKey(def)] = [def.min, def.max];
});

// ---------------------------------------------------------------------------------------------
// Builders.

function rangeInput(def, id) {
  var input = document.createElement("input");
  input.type = "range";
  input.id = id;
  input.min = String(def.min);
  input.max = String(def.max);
  input.step = String(def.step);
  return input;
}

function labelFor(id, text, className) {
  var label = document.createElement("label");
  label.htmlFor = id;
  label.textContent = text;
  if (className) label.className = className;
  return label;
}

// One control: a slider row, or a fader in the Mix card. Every movement rewrites the text and
// runs the change; a double-click puts the default in and runs the change with the default
// itself (the input may have rounded it to its step).
function makeControl(def) {
  var regKey = controlKey(def);
  var id = "ctl-" + regKey;
  var input = rangeInput(def, id);
  var val = document.createElement("span");
  val.className = "val";
  var row = document.createElement("div");
  if (def.card === "board") {
    row.className = "strip";
    row.append(val, input, labelFor(id, def.label, "name"));
  } else {
    row.className = "ctl";
    row.append(labelFor(id, def.label), input, val);
  }
  var show = function () { val.textContent = def.text(Number(input.value)); };
  var change = def.change || (def.build ? function (v) { setBuild(def.key, v); }
                                        : function (v) { setParam(def.key, v); });
  var reset = def.reset || (def.build ? buildReset(def.key) : soundReset(def.key));
  input.addEventListener("input", function () {
    show();
    change(Number(input.value));
  });
  input.addEventListener("dblclick", function () {
    var v = reset();
    if (v === undefined || v === null) return;
    input.value = v;
    show();
    change(v);
  });
  byId(def.card).appendChild(row);
  ctlEls[regKey] = { input: input, show: show, row: row };
}

// Shows v on the control of key, when there is one; sends and marks nothing.
function syncCtl(key, v) {
  var ctl = ctlEls[key];
  if (!ctl) return;
  ctl.input.value = v;
  ctl.show();
}

// Builds the cards' controls and the kit's tiles. The stored pan is read right after the Room
// and output card is built, so that Pan shows it; the rest show the first preset's values.
function buildControls() {
  CONTROLS_MIX.forEach(makeControl);
  CONTROLS_OUT.forEach(makeControl);
  readStoredPan();
  syncCtl("master", state.params.master);
  syncCtl("roomSize", roomSeconds);
  syncCtl("pan", state.params.pan);
  CONTROLS_REST.forEach(makeControl);
  buildTiles();
}

// ---------------------------------------------------------------------------------------------
// The build message and the calibration.

// True while a changed build waits to be sent: a layout that comes meanwhile answers an older
// build, and is not taken (the engine answers the build once it is sent).
var buildWaiting = false;

function sendBuild() {
  buildWaiting = false;
  send({ type: "config", cfg: state.cfg });
}

// Sends the build 120 ms after the last change, then asks for a calibration. Meanwhile the
// picture draws the new body without the old build's slots.
var reconfigureTimer = 0;
function reconfigure() {
  retireLayout();
  buildWaiting = true;
  clearTimeout(reconfigureTimer);
  reconfigureTimer = setTimeout(function () {
    sendBuild();
    calibrate();
  }, 120);
}

// The loudness calibration runs the engine script in a worker. Only the newest request's
// answer counts: a build changed while one was measured is measured again.
var calibWorker = null;
var calibWorkerFailed = false;
var calibRequest = 0;

function makeCalibrationWorker() {
  var text = byId("engine-src").textContent + "\n" + CALIBRATION_WORKER_LINE + "\n";
  var url = URL.createObjectURL(new Blob([text], { type: "application/javascript" }));
  var worker = new Worker(url);
  worker.onmessage = function (ev) { takeCalibration(ev.data); };
  return worker;
}

// A gain that is no finite number (a build the measurement could not play) is dropped, so
// that it never reaches the engine.
function takeCalibration(answer) {
  if (!answer || answer.id !== calibRequest) return;
  var gain = answer.gain;
  if (typeof gain !== "number" || !isFinite(gain)) return;
  state.params.calib = gain;
  send({ type: "param", name: "calib", value: gain });
}

// Asks for a calibration of the current build, once the audio has started.
function calibrate() {
  if (!node || !ctx) return;
  if (!calibWorker) {
    if (calibWorkerFailed) return;
    try {
      calibWorker = makeCalibrationWorker();
    } catch (e) {
      // A page that may not start workers plays at the calibration it has.
      calibWorkerFailed = true;
      return;
    }
  }
  calibRequest += 1;
  calibWorker.postMessage({ id: calibRequest, cfg: state.cfg, sr: ctx.sampleRate });
}
