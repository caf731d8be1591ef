// Playing input and the audio start. For now only the audio graph's names and the one way out
// to the engine; until the audio has started every message is dropped.

var ctx = null;      // the audio context
var node = null;     // the engine's audio worklet node
var wetGain = null;  // the room's wet level
var conv = null;     // the room's convolver

// Posts msg on the engine's port; nothing before the audio has started.
function send(msg) {
  if (node) node.port.postMessage(msg);
}

// Builds the pad row.
function buildPads() {
}
