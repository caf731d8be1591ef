// The page's state: the build, the sound, the selected preset and the edited flag; the browser
// storage it keeps; loading a preset or saved sound, reverting, and the description line.

function byId(id) { return document.getElementById(id); }

var state = {
  cfg: null,
  sel: null,
  params: Object.assign({ room: 0.18 }, PARAM_DEFAULTS),
  octave: 4,
  edited: false,
  layout: null,
  frame: null,
  lastHits: 0,
  hitRate: 0,
  lastHitT: 0
};

// ---------------------------------------------------------------------------------------------
// Browser storage. It may be missing, refuse access or be full: every access is guarded and a
// failure leaves the page working from what it holds in memory.

var STORAGE_USER = "brindolin.user";
var STORAGE_ROOM_SIZE = "brindolin.roomSize";
var STORAGE_PAN = "brindolin.pan";

// The stored text under key, null when there is none, undefined when storage cannot be read.
function storageGet(key) {
  try {
    return window.localStorage.getItem(key);
  } catch (e) {
    return undefined;
  }
}

// False when storage refuses the write (full, read-only or missing).
function storageSet(key, text) {
  try {
    window.localStorage.setItem(key, String(text));
    return true;
  } catch (e) {
    return false; // the value lives on in the page until it is closed
  }
}

// The stored number under key when its text reads as a number from lo to hi, else null.
function storedNumberIn(key, lo, hi) {
  var text = storageGet(key);
  if (typeof text !== "string" || text.trim() === "") return null;
  var v = Number(text);
  return isFinite(v) && v >= lo && v <= hi ? v : null;
}

// The pan is read once the controls exist (the Pan control shows what it finds).
function readStoredPan() {
  var pan = storedNumberIn(STORAGE_PAN, -1, 1);
  if (pan !== null) state.params.pan = pan;
}

var roomSeconds = storedNumberIn(STORAGE_ROOM_SIZE, 0.4, 5);
if (roomSeconds === null) roomSeconds = 1.4;

// ---------------------------------------------------------------------------------------------
// Presets.

// The build keys that have a slider. A saved or imported sound, or a saved state, may hold
// anything; the engine is only ever given values the controls could have made.
var BUILD_SLIDER_KEYS = ["diameter", "slots", "jsize", "play", "clearance", "concave"];

// The build keys that name a table row or a shape: only a text can name one (the picture turns
// them into text, which a damaged value may refuse).
var BUILD_TEXT_KEYS = ["head", "frame", "shape", "jingle"];

function clampTo(range, v) { return Math.min(range[1], Math.max(range[0], v)); }

// DEFAULT_CFG overlaid with a copy of a row's build: the slider values brought into range (a
// value that is not a number gives the default), the counts read as the engine plays them
// (whole pairs; two rows from 2 up, else one), and a text key that is no text the default's.
function buildOf(row) {
  var c = row && row.c !== null && typeof row.c === "object" ? JSON.parse(JSON.stringify(row.c)) : {};
  var cfg = Object.assign({}, DEFAULT_CFG, c);
  BUILD_TEXT_KEYS.forEach(function (key) {
    if (typeof cfg[key] !== "string") cfg[key] = DEFAULT_CFG[key];
  });
  BUILD_SLIDER_KEYS.forEach(function (key) {
    var v = cfg[key];
    cfg[key] = typeof v === "number" && isFinite(v) ? clampTo(CONTROL_RANGES["cfg_" + key], v)
                                                     : DEFAULT_CFG[key];
  });
  cfg.slots = Math.trunc(cfg.slots);
  var rows = cfg.rows;
  cfg.rows = typeof rows === "number" && isFinite(rows) ? (Math.trunc(rows) >= 2 ? 2 : 1) : DEFAULT_CFG.rows;
  return cfg;
}

// A setting as the page plays it: within its control's range when it has a control, its
// default when it is no finite number. Names that are no setting are kept as they are.
function settingValue(name, v) {
  if (!hasKey(SOUND_DEFAULTS, name)) return v;
  if (typeof v !== "number" || !isFinite(v)) return SOUND_DEFAULTS[name];
  return hasKey(CONTROL_RANGES, name) ? clampTo(CONTROL_RANGES[name], v) : v;
}

// SOUND_DEFAULTS overlaid with a row's sound, each setting as the page plays it.
function soundOf(row) {
  var sound = Object.assign({}, SOUND_DEFAULTS), s = row ? row.s : null;
  if (s !== null && typeof s === "object") {
    SOUND_KEYS.forEach(function (key) { sound[key] = settingValue(key, s[key]); });
  }
  return sound;
}

function selectedRow() {
  if (!state.sel) return null;
  return (state.sel.user ? userPresets : PRESETS)[state.sel.i] || null;
}

// The selected preset's sound (the defaults when nothing is selected).
function presetSound() { return soundOf(selectedRow()); }

// The selected preset's build (the default build when nothing is selected).
function presetCfg() { return selectedRow() ? buildOf(selectedRow()) : Object.assign({}, DEFAULT_CFG); }

// Stores a setting. `room` is the wet level (0..1), played at 0.9 of it; every other name goes
// to the engine as it is.
function applyParam(name, v) {
  state.params[name] = v;
  if (name === "room") {
    if (wetGain) wetGain.gain.value = v * 0.9;
  } else {
    send({ type: "param", name: name, value: v });
  }
}

function setParam(name, v) {
  applyParam(name, v);
  markEdited();
}

function markEdited() {
  if (state.edited) return;
  state.edited = true;
  byId("edited").hidden = false;
}

// True when list has an entry at index i, whatever the entry holds.
function hasEntry(list, i) {
  return Object.prototype.hasOwnProperty.call(list, i);
}

// The name factory preset i, or saved sound i when user is true, is shown by.
function presetName(user, i) {
  return user ? soundName(userPresets[i], i) : PRESETS[i].name;
}

var UNPLAYABLE_SOUND = "That sound cannot be played";

// Loads factory preset i, or saved sound i when user is true. Master, pan, calib, choke, bend
// and the room size stay as they are; the shake amount always starts at 0. A saved sound the
// page cannot play changes nothing and says so. True when it loaded.
function loadPreset(user, i) {
  var list = user ? userPresets : PRESETS;
  if (!hasEntry(list, i)) return false;
  var row = list[i];
  if (!isPlayableSound(row)) {
    flash(UNPLAYABLE_SOUND);
    return false;
  }
  state.cfg = buildOf(row);
  state.sel = { user: !!user, i: i };
  var sound = soundOf(row);
  sound.shakeAmt = 0;
  SOUND_KEYS.forEach(function (key) {
    applyParam(key, sound[key]);
    syncCtl(key, sound[key]);
  });
  state.edited = false;
  byId("edited").hidden = true;
  byId("preName").textContent = presetName(user, i);
  syncTiles();
  renderPresets();
  describe();
  reconfigure();
  return true;
}

// The factory preset that a build and its settings are exactly, or -1: the preset's build, its
// sound as a load gives it (the shake amount at 0) and every other setting at its default. The
// calibration, the choke and the bend are no part of it: the processor and playing set them.
function factoryPresetOf(cfg, params) {
  if (!cfg || typeof cfg !== "object" || !params || typeof params !== "object") return -1;
  for (var i = 0; i < PRESETS.length; i++) {
    var own = buildOf(PRESETS[i]), sound = soundOf(PRESETS[i]);
    sound.shakeAmt = 0;
    var same = Object.keys(own).every(function (k) { return cfg[k] === own[k]; }) &&
      Object.keys(sound).every(function (k) {
        return k === "calib" || k === "choke" || k === "bend" || params[k] === sound[k];
      });
    if (same) return i;
  }
  return -1;
}

function revert() {
  if (state.sel) loadPreset(state.sel.user, state.sel.i);
}

// "10 inch calfskin head, wood frame, 8 double nickel silver jingle pairs". A key the tables
// lack is named as the engine plays it (goatskin, wood, brass).
function describe() {
  var cfg = state.cfg;
  if (!cfg) return;
  var body = cfg.shape === "halfmoon" ? "half moon"
    : cfg.headed ? tableRow(HEADS, cfg.head).name.toLowerCase() + " head" : "headless";
  byId("preDesc").textContent = String(cfg.diameter) + " inch " + body + ", " +
    tableRow(FRAMES, cfg.frame).name.toLowerCase() + " frame, " + String(cfg.slots) + " " +
    (cfg.rows === 2 ? "double" : "single") + " " + tableRow(JINGLES, cfg.jingle).name.toLowerCase() +
    " jingle pairs";
}

// A short message in the description's place; the description comes back 1800 ms later.
var flashTimer = 0;
function flash(msg) {
  byId("preDesc").textContent = msg;
  clearTimeout(flashTimer);
  flashTimer = setTimeout(describe, 1800);
}
