// Playing input: the one way out to the engine, gestures with their pad lights, the ten pads,
// the computer keys and dragging the drum on the canvas.

// The pad row: kind, label, key hint; roll and choke last while held.
var PADS = [
  { kind: "flick", label: "Flick", key: "A" },
  { kind: "push", label: "Push", key: "S" },
  { kind: "pull", label: "Pull", key: "D" },
  { kind: "palm", label: "Palm", key: "F" },
  { kind: "slap", label: "Slap", key: "G" },
  { kind: "edge", label: "Edge", key: "H" },
  { kind: "alt", label: "Shake", key: "J" },
  { kind: "knock", label: "Knock", key: "K" },
  { kind: "roll", label: "Roll", key: "L hold", held: true },
  { kind: "choke", label: "Choke", key: "; hold", held: true }
];

// The computer keys by the character they type, in lower case.
var KEYMAP = {
  "a": "flick", "s": "push", "d": "pull", "f": "palm", "g": "slap", "h": "edge", "j": "alt",
  "k": "knock", "l": "roll", ";": "choke"
};

// Inside a host the computer keys belong to the host: the page never plays from them.
var IN_DAW = (function () {
  try {
    var data = window.__JUCE__ && window.__JUCE__.initialisationData;
    return !!data && Array.isArray(data.inDaw) && data.inDaw[0] === true;
  } catch (e) {
    return false;
  }
})();

// Metres of drum movement per CSS pixel of pointer movement.
var DRAG_M_PER_PX = 0.0005;

// Posts msg on the engine's port; nothing before the audio has started.
function send(msg) {
  if (node) node.port.postMessage(msg);
}

// Stroke sharpness of an octave: 1 at octave 4, sharper (smaller) above, softer below.
function octSharp(octave) {
  return Math.pow(2, (4 - octave) * 0.5);
}

var padEls = {};     // pad button by kind
var hitTimers = {};  // pending end of each pad's hit light

function isHeld(kind) { return kind === "roll" || kind === "choke"; }

// The pad that shows a kind: both directed flicks light the Flick pad.
function padOf(kind) {
  if (kind === "flickL" || kind === "flickR") kind = "flick";
  return hasKey(padEls, kind) ? { kind: kind, el: padEls[kind] } : null;
}

function fire(kind, vel, sharp) {
  send({ type: "trigger", kind: kind, vel: vel, sharp: sharp });
  var pad = padOf(kind);
  if (!pad) return;
  if (isHeld(kind)) {
    pad.el.classList.add("held");
    return;
  }
  pad.el.classList.add("hit");
  clearTimeout(hitTimers[pad.kind]);
  hitTimers[pad.kind] = setTimeout(function () { pad.el.classList.remove("hit"); }, 90);
}

function release(kind) {
  send({ type: "release", kind: kind });
  var pad = padOf(kind);
  if (pad) pad.el.classList.remove("held");
}

// Held gestures by what holds them ("key KeyL", "pad roll 1" for pointer 1, "note 67",
// "pedal"): the kind and, for MIDI, the input it came from. A let-go that never reaches the
// page releases them: the keys' and pointers' when another window takes the focus or the page
// is hidden, MIDI's when its input is no longer heard (Web MIDI goes on delivering meanwhile,
// the note-off and the pedal's lift included).
var heldGestures = {};

// input: the MIDI input a note or the pedal came from (null when its port has no id); keys and
// pointers give none.
function holdGesture(holder, kind, input) {
  heldGestures[holder] = { kind: kind, input: input };
}

// Releases what holder holds; false when it holds nothing.
function letGo(holder) {
  if (!hasKey(heldGestures, holder)) return false;
  var kind = heldGestures[holder].kind;
  delete heldGestures[holder];
  release(kind);
  return true;
}

// Releases every held gesture that chosen({kind, input}) picks, each kind once.
function letGoOf(chosen) {
  var kinds = {};
  Object.keys(heldGestures).forEach(function (holder) {
    if (!chosen(heldGestures[holder])) return;
    kinds[heldGestures[holder].kind] = true;
    delete heldGestures[holder];
  });
  Object.keys(kinds).forEach(release);
}

function letGoOfKeysAndPointers() { letGoOf(function (held) { return held.input === undefined; }); }

window.addEventListener("blur", letGoOfKeysAndPointers);
document.addEventListener("visibilitychange", function () { if (document.hidden) letGoOfKeysAndPointers(); });

// ---------------------------------------------------------------------------------------------
// Pads: higher on a pad is harder. A pad takes no focus and keeps the pointer it was pressed
// with, so a held pad lets go wherever the pointer is lifted.

function padVelocity(pad, clientY) {
  var r = pad.getBoundingClientRect();
  var f = r.height > 0 ? (r.bottom - clientY) / r.height : 0;
  return 0.35 + 0.65 * Math.min(1, Math.max(0, f));
}

function makePad(def) {
  var pad = document.createElement("button");
  pad.appendChild(document.createTextNode(def.label));
  var hint = document.createElement("span");
  hint.className = "k";
  hint.textContent = def.key;
  pad.appendChild(hint);
  var holder = function (ev) { return "pad " + def.kind + " " + ev.pointerId; };
  pad.addEventListener("pointerdown", function (ev) {
    ev.preventDefault();
    try {
      pad.setPointerCapture(ev.pointerId);
    } catch (e) {
      // A pointer the browser no longer tracks plays all the same.
    }
    fire(def.kind, padVelocity(pad, ev.clientY), octSharp(state.octave));
    if (def.held) holdGesture(holder(ev), def.kind);
  });
  if (def.held) {
    var lift = function (ev) { letGo(holder(ev)); };
    pad.addEventListener("pointerup", lift);
    pad.addEventListener("pointercancel", lift);
  }
  padEls[def.kind] = pad;
  return pad;
}

function buildPads() {
  var row = byId("pads");
  PADS.forEach(function (def) { row.appendChild(makePad(def)); });
}

// ---------------------------------------------------------------------------------------------
// Computer keys. Typing in a text field or choosing in a selector never plays; a focused
// slider does not stop the keys. Keys with Ctrl, Alt or Meta are the browser's shortcuts, but
// not with AltGr, which Windows reports as Ctrl and Alt together and which types characters
// (";" on some layouts). A held key is let go by the physical key, whatever character Shift
// makes of it by then.

function typesText(target) {
  if (!target || !target.tagName) return false;
  var tag = target.tagName;
  return tag === "SELECT" || tag === "TEXTAREA" || (tag === "INPUT" && target.type !== "range");
}

// A key event's character in lower case.
function keyOf(ev) {
  return typeof ev.key === "string" ? ev.key.toLowerCase() : "";
}

// The physical key of a key event (its character where the browser names no key).
function keyHolder(ev) {
  return "key " + (typeof ev.code === "string" && ev.code ? ev.code : keyOf(ev));
}

function isShortcut(ev) {
  if (typeof ev.getModifierState === "function" && ev.getModifierState("AltGraph")) return false;
  return !!(ev.ctrlKey || ev.altKey || ev.metaKey);
}

function onKeyDown(ev) {
  if (typesText(ev.target) || IN_DAW || isShortcut(ev)) return;
  var key = keyOf(ev);
  if (ev.repeat) {
    if (key === " ") ev.preventDefault();
    return;
  }
  if (hasKey(KEYMAP, key)) {
    fire(KEYMAP[key], ev.shiftKey ? 1 : 0.75, octSharp(state.octave));
    if (isHeld(KEYMAP[key])) holdGesture(keyHolder(ev), KEYMAP[key]);
  } else if (key === "z") {
    state.octave = Math.max(1, state.octave - 1);
  } else if (key === "x") {
    state.octave = Math.min(8, state.octave + 1);
  } else if (key === " ") {
    // Space neither scrolls the page nor presses the focused button.
    ev.preventDefault();
  }
}

// Taken before any element's own handler: the physical key ends what its press held, even
// where a field keeps its keys to itself.
var keyLetGo = null; // the key-up that let go of a held key
function onKeyLetGo(ev) {
  keyLetGo = !IN_DAW && letGo(keyHolder(ev)) ? ev : null;
}

// A key let go where the keys reach the window ends a roll or choke all the same, so that none
// is left hanging.
function onKeyUp(ev) {
  if (IN_DAW || ev === keyLetGo) return;
  var key = keyOf(ev);
  if (key === "l") release("roll");
  else if (key === ";") release("choke");
}

window.addEventListener("keydown", onKeyDown);
window.addEventListener("keyup", onKeyLetGo, true);
window.addEventListener("keyup", onKeyUp);

// ---------------------------------------------------------------------------------------------
// Dragging the drum: right on the screen is +x of the drum and up is +y, whatever the view.

var dragging = false;
var dragOrigin = null;  // pointer position and the drum's displacement when the drag began

// The drum's displacement in the last frame; a value that is no number counts as 0, so that
// nothing but numbers reaches the engine.
function frameOffset(field) {
  var v = state.frame ? state.frame[field] : 0;
  return typeof v === "number" && isFinite(v) ? v : 0;
}

function sendDrag(active, x, y) {
  send({ type: "drag", active: active, x: x, y: y });
}

function startDrag(ev) {
  var cv = byId("cv");
  dragging = true;
  cv.classList.add("drag");
  try {
    cv.setPointerCapture(ev.pointerId);
  } catch (e) {
    // The drag goes on while the pointer stays over the canvas.
  }
  dragOrigin = { x: ev.clientX, y: ev.clientY, px: frameOffset("px"), py: frameOffset("py") };
  sendDrag(true, dragOrigin.px, dragOrigin.py);
}

function moveDrag(ev) {
  if (!dragging) return;
  sendDrag(true, dragOrigin.px + (ev.clientX - dragOrigin.x) * DRAG_M_PER_PX,
           dragOrigin.py - (ev.clientY - dragOrigin.y) * DRAG_M_PER_PX);
}

function endDrag() {
  if (!dragging) return;
  dragging = false;
  byId("cv").classList.remove("drag");
  sendDrag(false, 0, 0);
}

byId("cv").addEventListener("pointerdown", startDrag);
byId("cv").addEventListener("pointermove", moveDrag);
byId("cv").addEventListener("pointerup", endDrag);
byId("cv").addEventListener("pointercancel", endDrag);
