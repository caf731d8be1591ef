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

function storageGet(key) {
  try {
    return window.localStorage.getItem(key);
  } catch (e) {
    return null;
  }
}

function storageSet(key, text) {
  try {
    window.localStorage.setItem(key, String(text));
  } catch (e) {
    // Nothing to do: the value lives on in the page until it is closed.
  }
}

// The stored number under key when its text reads as a number from lo to hi, else null.
function storedNumberIn(key, lo, hi) {
  var text = storageGet(key);
  if (text === null || String(text).trim() === "") return null;
  var v = Number(text);
  return isFinite(v) && v >= lo && v <= hi ? v : null;
}

// A saved sound the page can show and play: a name, a build and a jingle it knows. Anything
// else in a file or in storage is skipped.
function isSavedSound(entry) {
  return entry !== null && typeof entry === "object" && !!entry.name &&
    entry.c !== null && entry.c !== undefined && hasKey(JINGLES, entry.c.jingle);
}

// The entries of a sounds text: the parsed value itself when it is a list, else its `sounds`
// member (none when it has none). Null when the text cannot hold sounds: not JSON, the value
// null, or a `sounds` member that is not a list.
function soundEntries(text) {
  var value;
  try {
    value = JSON.parse(text);
  } catch (e) {
    return null;
  }
  if (value === null) return null;
  if (Array.isArray(value)) return value;
  var sounds = value.sounds;
  if (sounds === undefined) return [];
  return Array.isArray(sounds) ? sounds : null;
}

// The stored saved sounds. Text that does not parse, or that holds no list of sounds, gives
// an empty list; entries the page could not show are left out.
function readStoredSounds() {
  var text = storageGet(STORAGE_USER);
  return ((text === null ? null : soundEntries(text)) || []).filter(isSavedSound);
}

function storeSavedSounds() {
  storageSet(STORAGE_USER, JSON.stringify(userPresets));
}

// The pan is read once the controls exist (the Pan control shows what it finds).
function readStoredPan() {
  var pan = storedNumberIn(STORAGE_PAN, -1, 1);
  if (pan !== null) state.params.pan = pan;
}

var userPresets = readStoredSounds();
var roomSeconds = storedNumberIn(STORAGE_ROOM_SIZE, 0.4, 5);
if (roomSeconds === null) roomSeconds = 1.4;

// ---------------------------------------------------------------------------------------------
// Presets.

// The build values that have a slider, with the slider's range. A saved or imported sound may
// hold anything; the engine is only ever given builds the controls could have made.
var BUILD_RANGES = {
  diameter: [6, 14], slots: [1, 16], jsize: [30, 65], play: [2, 12], clearance: [0.2, 2],
  concave: [0, 1]
};

// DEFAULT_CFG overlaid with a copy of a row's build, the slider values brought into range (a
// value that is not a number gives the default).
function buildOf(row) {
  var c = row && row.c !== null && typeof row.c === "object" ? JSON.parse(JSON.stringify(row.c)) : {};
  var cfg = Object.assign({}, DEFAULT_CFG, c);
  Object.keys(BUILD_RANGES).forEach(function (key) {
    var v = cfg[key], range = BUILD_RANGES[key];
    cfg[key] = typeof v === "number" && isFinite(v) ? Math.min(range[1], Math.max(range[0], v))
                                                     : DEFAULT_CFG[key];
  });
  return cfg;
}

// SOUND_DEFAULTS overlaid with a row's sound; a setting that is not a number keeps its default.
function soundOf(row) {
  var sound = Object.assign({}, SOUND_DEFAULTS), s = row ? row.s : null;
  if (s !== null && typeof s === "object") {
    SOUND_KEYS.forEach(function (key) {
      if (typeof s[key] === "number" && isFinite(s[key])) sound[key] = s[key];
    });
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

// Loads factory preset i, or saved sound i when user is true. Master, pan, calib, choke, bend
// and the room size stay as they are; the shake amount always starts at 0.
function loadPreset(user, i) {
  var row = (user ? userPresets : PRESETS)[i];
  if (!row) return;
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
  byId("preName").textContent = String(row.name);
  syncTiles();
  renderPresets();
  describe();
  reconfigure();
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
