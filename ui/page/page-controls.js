// Controls and tiles. For now only what loading a preset needs: the registry of controls, and
// bringing whatever controls exist in line with the state.

// Registered controls by key (parameter names, "roomSize", "cfg_" + build key): each holds its
// range input and the function that rewrites its value text from it.
var ctlEls = {};

// Shows v on the control of key, when there is one; sends and marks nothing.
function syncCtl(key, v) {
  var ctl = ctlEls[key];
  if (!ctl) return;
  ctl.input.value = v;
  ctl.show();
}

// Brings the build sliders and the head's two sliders in line with the state.
function syncTiles() {
  if (!state.cfg) return;
  Object.keys(BUILD_RANGES).forEach(function (key) { syncCtl("cfg_" + key, state.cfg[key]); });
  syncCtl("tension", state.params.tension);
  syncCtl("headDamp", state.params.headDamp);
}

// Sends the build 120 ms after the last change, then asks for a calibration.
var reconfigureTimer = 0;
function reconfigure() {
  clearTimeout(reconfigureTimer);
  reconfigureTimer = setTimeout(function () {
    send({ type: "config", cfg: state.cfg });
    calibrate();
  }, 120);
}

// Asks for a loudness calibration of the current build. Only a started audio graph has a
// worker to ask, and nothing starts it yet.
function calibrate() {
}

// Builds the cards' controls and the kit's tiles. The stored pan is read right after the Room
// and output card is built, so that Pan shows it.
function buildControls() {
  readStoredPan();
}
