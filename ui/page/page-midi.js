// Web MIDI, the page's own MIDI path in a browser: access, binding the chosen inputs, the
// status texts and the dot, and the messages that play the drum.

var midiAccess = null;
var midiPortStates = {}; // last known state of every port, to tell device changes apart
var midiFlashTimer = 0;

// Inside the plug-in and the standalone application the page speaks to the processor through
// JUCE's backend, and MIDI reaches the engine from the host or the application's own devices:
// MIDI opened by the page as well would play every note twice.
var IN_PLUGIN = !!(window.__JUCE__ && window.__JUCE__.backend);

function setMidiStatus(text) { byId("midiStatus").textContent = text; }

function startMidi() {
  if (IN_PLUGIN) return;
  if (typeof navigator.requestMIDIAccess !== "function") {
    setMidiStatus("Web MIDI is not available in this browser (use Chrome or Edge).");
    return;
  }
  var refused = function (err) {
    setMidiStatus("MIDI access refused: " + (err && err.message !== undefined ? err.message : String(err)));
  };
  var request;
  try {
    request = navigator.requestMIDIAccess();
  } catch (e) {
    refused(e);
    return;
  }
  Promise.resolve(request).then(function (access) {
    midiAccess = access;
    bindMidi();
    access.onstatechange = onMidiStateChange;
  }, refused);
}

// Opening a port on binding changes its connection, not its state: only a device that comes
// or goes binds again.
function onMidiStateChange(ev) {
  var port = ev && ev.port;
  if (port && midiPortStates[port.id] === port.state) return;
  if (port) midiPortStates[port.id] = port.state;
  bindMidi();
}

function connectedInputs() {
  var inputs = [];
  if (midiAccess && midiAccess.inputs) {
    midiAccess.inputs.forEach(function (input) {
      midiPortStates[input.id] = input.state;
      inputs.push(input);
    });
  }
  return inputs;
}

// Refills the selector, gives the chosen inputs (all, or the one selected) the handler and
// takes it from the others, and tells what is connected.
function bindMidi() {
  var select = byId("midiIn");
  var chosen = select.value || "all";
  var all = connectedInputs();
  var present = all.filter(function (input) { return input.state !== "disconnected"; });
  select.textContent = "";
  select.appendChild(new Option("All inputs", "all"));
  var names = [];
  present.forEach(function (input) {
    var name = input.name ? String(input.name) : String(input.id);
    names.push(name);
    select.appendChild(new Option(name, String(input.id)));
  });
  var kept = present.some(function (input) { return String(input.id) === chosen; });
  if (!kept) chosen = "all";
  select.value = chosen;
  var boundIds = {};
  all.forEach(function (input) {
    var bound = input.state !== "disconnected" && (chosen === "all" || String(input.id) === chosen);
    input.onmidimessage = bound ? onMidiMessage : null;
    if (bound) boundIds[String(input.id)] = true;
  });
  // The note-offs of an input that is no longer heard never come.
  letGoOf(function (h) { return h.input !== undefined && !hasKey(boundIds, h.input); });
  setMidiStatus(names.length ? "Connected: " + names.join(", ") + "." : "No MIDI inputs found yet.");
  byId("midiDot").classList.toggle("on", names.length > 0);
  byId("midiPill").title = names.length ? names.join(", ") : "No MIDI inputs";
}

byId("midiIn").addEventListener("change", function () { if (midiAccess) bindMidi(); });

// A held note is remembered by its number alone: its note-off may come on any channel.
function noteOn(note, velocity, input) {
  var kind = MIDI_PC[note % 12];
  fire(kind, velocity / 127, octSharp(Math.floor(note / 12) - 1));
  if (isHeld(kind)) holdGesture("note " + note, kind, input);
}

function noteOff(note) { letGo("note " + note); }

function controller(number, value, input) {
  if (number === 1) {
    // The mod wheel: how flat the drum is held, not an edit of the sound.
    var hold = value / 127 * 90;
    applyParam("hold", hold);
    syncCtl("hold", hold);
  } else if (number === 64) {
    if (value >= 64) {
      fire("choke", 1, 1);
      holdGesture("pedal", "choke", input);
    } else if (!letGo("pedal")) {
      release("choke");
    }
  }
}

// Any channel; a message too short for its kind is passed over, and every message, handled
// or not, flashes the dot.
function onMidiMessage(ev) {
  var d = ev && ev.data ? ev.data : [];
  var kind = d.length > 0 ? d[0] & 0xf0 : 0;
  var port = ev ? ev.currentTarget || ev.target : null;
  var input = port && port.id !== undefined ? String(port.id) : null;
  if (d.length >= 3) {
    if (kind === 0x90 && d[2] > 0) noteOn(d[1], d[2], input);
    else if (kind === 0x80 || kind === 0x90) noteOff(d[1]);
    else if (kind === 0xb0) controller(d[1], d[2], input);
    else if (kind === 0xe0) send({ type: "param", name: "bend", value: (d[2] * 128 + d[1] - 8192) / 8192 * 2 });
  }
  flashMidiDot();
}

function flashMidiDot() {
  var dot = byId("midiDot");
  dot.classList.add("flash");
  clearTimeout(midiFlashTimer);
  midiFlashTimer = setTimeout(function () { dot.classList.remove("flash"); }, 160);
}
