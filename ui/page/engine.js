// Brindolin sound engine for the page: a frame drum with jingles, modelled as head and frame
// resonators, hand-noise bands and jingle discs that slide, collide and ring on their pins.
//
// One text, three uses: an ordinary page script (the tables and the engine as globals), the
// page's audio worklet module (registers "brindolin" when registerProcessor exists) and the body
// of the calibration worker (the page appends CALIBRATION_WORKER_LINE). The native engine is a
// line-for-line port of this file and both render the same samples, so every formula keeps its
// operation order and every random draw its place in the sequence. Plain ASCII, no module syntax.

// ---------------------------------------------------------------------------------------------
// Tables. Keys in table order (the page builds its tiles in this order).

// Jingle metals: f = first mode of a 50 mm disc (Hz), T = ring time of a free flat disc (s),
// rho = density (only its ratio to brass's 8.5 is used), chick = level of the contact click.
var JINGLES = {
  brass:     { f: 3400, T: 0.35, rho: 8.5, chick: 0.6,  name: "Brass",           color: "#d9b45a" },
  steel:     { f: 4300, T: 0.5,  rho: 7.8, chick: 0.7,  name: "Steel",           color: "#c9d1db" },
  nickel:    { f: 4900, T: 0.6,  rho: 8.7, chick: 0.8,  name: "Nickel silver",   color: "#e3e6e1" },
  bronze:    { f: 2900, T: 0.45, rho: 8.8, chick: 0.5,  name: "Bronze",          color: "#c08a3e" },
  copper:    { f: 2600, T: 0.22, rho: 8.9, chick: 0.45, name: "Copper",          color: "#c8734a" },
  aluminum:  { f: 3900, T: 0.14, rho: 2.7, chick: 0.9,  name: "Aluminum",        color: "#b9bec6" },
  glass:     { f: 5300, T: 0.85, rho: 2.5, chick: 1.15, name: "Glass",           color: "#bfe6ee" },
  porcelain: { f: 4400, T: 0.28, rho: 2.4, chick: 1,    name: "Porcelain",       color: "#f4f1ea" },
  coconut:   { f: 1900, T: 0.05, rho: 1.2, chick: 0.85, name: "Coconut shell",   color: "#7a4e2a" },
  shell:     { f: 3700, T: 0.04, rho: 2.7, chick: 1.3,  name: "Mother of pearl", color: "#e9e4f0" },
  titanium:  { f: 4700, T: 1.6,  rho: 4.5, chick: 0.55, name: "Titanium",        color: "#a8adb8" },
  bone:      { f: 2500, T: 0.06, rho: 1.9, chick: 0.8,  name: "Bone",            color: "#e8dcc0" }
};

// Head skins: st = pitch offset (semitones), Tmul = ring-time factor, hi = exponent of the extra
// decay above 600 Hz, noise = level of the hand noise.
var HEADS = {
  goat:      { st: 0,  Tmul: 1,   hi: 0,    noise: 1,   name: "Goatskin",  color: "#e6d3ae" },
  calf:      { st: -2, Tmul: 0.9, hi: 0.3,  noise: 0.9, name: "Calfskin",  color: "#d9c39a" },
  fish:      { st: 5,  Tmul: 0.6, hi: 0.15, noise: 1.2, name: "Fish skin", color: "#efe6cf" },
  synthetic: { st: 2,  Tmul: 1.6, hi: -0.2, noise: 0.8, name: "Synthetic", color: "#f3efe6" }
};

// Frame materials: f = the four ring modes of a 10-inch frame (Hz), T = ring time of the first (s).
var FRAMES = {
  wood:    { f: [520, 1210, 2140, 3300], T: 0.07, name: "Wood",    color: "#a9733f" },
  plastic: { f: [760, 1700, 2950, 4400], T: 0.04, name: "Plastic", color: "#9a2d2d" },
  metal:   { f: [880, 2300, 4100, 6200], T: 0.3,  name: "Metal",   color: "#9aa3ad" }
};

// The six modes of a jingle disc: frequency ratios to the first, and gains.
var JRATIOS = [1, 1.64, 2.28, 2.83, 3.64, 4.41];
var JGAINS = [1, 0.85, 0.75, 0.6, 0.5, 0.4];

// Diameter of the recorded frame drum whose modes FRAME_DRUM holds.
var DRUM_INCHES = 16;

// Measured from a 16-inch frame drum, one hit at the centre of the head and one near its edge.
// NB: hand-noise bands [centre Hz, Q]; NBK: band gains. Per hit: 32 head modes (f Hz, T = 60 dB
// ring time in s, a = amplitude 50 ms after the strike) and the hand noise per band
// [peak dB, peak time s, rise s, decay s, tail dB].
var FRAME_DRUM = {
  NB: [[1341.64, 1.677], [2323.79, 1.936], [3674.23, 2.449],
       [5612.49, 2.245], [8774.96, 2.194], [14071.25, 2.01]],
  NBK: [10.8346, 8.7381, 7.9826, 6.3581, 5.4967, 5.1267],
  centre: {
    f: [122.575, 122.986, 123.08, 129.743, 135.091, 220.914, 226.276, 227.526,
        228.468, 231.081, 250.381, 322.174, 334.705, 420.348, 454.963, 460.189,
        463.736, 508.182, 572.628, 580.121, 593.564, 667.499, 767.743, 928.573,
        1015.452, 1028.653, 1197.488, 1238.547, 1422.869, 1439.222, 1705.083, 1952.706],
    T: [0.994, 0.2595, 1.0524, 0.8191, 0.6115, 0.3451, 0.9075, 3,
        0.7683, 0.7232, 0.1453, 0.8597, 0.1303, 0.3539, 0.5927, 0.8625,
        0.1992, 0.3271, 0.3297, 0.417, 0.8703, 0.3709, 0.4717, 0.1531,
        0.5919, 0.2055, 0.1862, 0.0757, 0.2928, 0.1227, 0.1864, 0.1341],
    a: [0.1136, 0.1736, 0.1209, 0.0079, 0.0069, 0.0089, 0.0275, 0.0127,
        0.0416, 0.0105, 0.0122, 0.0115, 0.017, 0.009, 0.0127, 0.0084,
        0.0305, 0.0084, 0.0165, 0.0064, 0.008, 0.0092, 0.0104, 0.0082,
        0.0067, 0.0097, 0.0089, 0.0184, 0.0132, 0.0176, 0.0072, 0.007],
    nb: [[-31.734, 0.0007, 0.0007, 0.03, -8],
         [-37.235, 0.0003, 0.0003, 0.03, -8],
         [-36.185, 0.0003, 0.0003, 0.0025, -45],
         [-37.457, 0.0003, 0.0003, 0.0034, -45],
         [-37.245, 0.0003, 0.0003, 0.001, -45],
         [-35.493, 0.0003, 0.0003, 0.001, -45]]
  },
  edge: {
    f: [122.528, 124.48, 223.296, 224.151, 227.088, 317.836, 319.221, 339.824,
        342.757, 347.001, 412.371, 454.53, 458.606, 504.765, 504.967, 562.033,
        562.924, 566.261, 568.058, 586.225, 589.394, 662.246, 679.112, 1148.041,
        1412.259, 1415.487, 1420.642, 1421.016, 1615.153, 1793.927, 2164.793, 2650.832],
    T: [0.7698, 0.6592, 0.7159, 1.1529, 2.1273, 0.9832, 1.6119, 0.7565,
        0.5773, 0.6132, 2.111, 1.07, 0.7271, 2.3084, 0.4535, 1.2524,
        0.9444, 1.2085, 0.3984, 0.7536, 0.6661, 1.48, 2.2261, 0.677,
        0.3757, 0.8802, 0.4854, 0.0938, 0.6383, 0.5802, 0.2829, 0.2876],
    a: [0.0486, 0.0111, 0.0121, 0.033, 0.012, 0.0124, 0.061, 0.0131,
        0.0224, 0.0108, 0.0146, 0.0912, 0.0101, 0.0126, 0.012, 0.0547,
        0.0123, 0.0188, 0.0671, 0.011, 0.0113, 0.0105, 0.0113, 0.0101,
        0.026, 0.0231, 0.0102, 0.0237, 0.0112, 0.0095, 0.0135, 0.0116],
    nb: [[-21.065, 0.003, 0.003, 0.018, -35.919],
         [-26.797, 0.003, 0.003, 0.03, -15.866],
         [-33.145, 0.003, 0.003, 0.03, -11.359],
         [-38.309, 0.003, 0.003, 0.024, -45],
         [-33.962, 0.0008, 0.0005, 0.0011, -45],
         [-38.125, 0.0008, 0.0005, 0.002, -45]]
  }
};

// The 21 engine parameters in storage order, with their defaults.
var PARAM_DEFAULTS = {
  strokeForce: 120, strokeMs: 33, shakeAmt: 0, shakeRate: 6, shakeAxial: 0.6, snap: 0.5,
  hold: 0, tension: 0, headDamp: 0.3, rollRate: 16, couple: 0.5, sizzle: 0.6, choke: 0,
  bend: 0, headLevel: 0.8, jingleLevel: 0.9, frameLevel: 0.6, air: 0.3, master: 1, calib: 1,
  pan: 0
};

// The default build.
var DEFAULT_CFG = {
  diameter: 10, headed: true, head: "goat", frame: "wood", shape: "round", slots: 8, rows: 1,
  jingle: "brass", jsize: 50, play: 6, clearance: 0.8, concave: 0
};

// MIDI note number modulo 12 to gesture kind.
var MIDI_PC = ["flickL", "push", "flickR", "pull", "alt", "knock", "palm", "roll", "slap",
               "choke", "edge", "flick"];

// Name of each parameter to its slot in BrindolinEngine.params.
var PARAM_FIELDS = (function () {
  var map = {}, names = Object.keys(PARAM_DEFAULTS);
  for (var i = 0; i < names.length; i++) map[names[i]] = i;
  return map;
})();

// The line the page appends to this text to make its calibration worker.
var CALIBRATION_WORKER_LINE =
  "self.onmessage = function (e) { var m = e.data || {}; " +
  "self.postMessage({ id: m.id, gain: calibrateConfig(m.cfg, m.sr) }); };";

// Positions in BrindolinEngine.params. The engine's private names carry BR_ or br so that the
// page script, which shares the global scope, never meets them.
var BR_P_STROKE_FORCE = 0, BR_P_STROKE_MS = 1, BR_P_SHAKE_AMT = 2, BR_P_SHAKE_RATE = 3,
    BR_P_SHAKE_AXIAL = 4, BR_P_SNAP = 5, BR_P_HOLD = 6, BR_P_TENSION = 7, BR_P_HEAD_DAMP = 8,
    BR_P_ROLL_RATE = 9, BR_P_COUPLE = 10, BR_P_SIZZLE = 11, BR_P_CHOKE = 12, BR_P_BEND = 13,
    BR_P_HEAD_LEVEL = 14, BR_P_JINGLE_LEVEL = 15, BR_P_FRAME_LEVEL = 16, BR_P_AIR = 17,
    BR_P_MASTER = 18, BR_P_CALIB = 19, BR_P_PAN = 20;

var BR_NHEAD = 64, BR_NMJ = 6, BR_JR = 128, BR_JM = 127, BR_CR = 256, BR_CM = 255, BR_NBANDS = 6;
var BR_HEAD_MAX_T = 3; // the longest ring time of both mode sets (centre mode 7)

// Halves up, as the engine rounds every time and count.
function brRound(x) { return Math.floor(x + 0.5); }

function brHas(table, key) {
  return typeof key === "string" && Object.prototype.hasOwnProperty.call(table, key);
}

// A row by exact key, or the table's first row.
function brRow(table, key) {
  return brHas(table, key) ? table[key] : table[Object.keys(table)[0]];
}

// The diameter and jingle size that the arithmetic uses: a value that is not a finite number
// above 0 would divide by zero or take the log of a negative, so the default stands in for it.
function brPositive(v, fallback) {
  return (typeof v === "number" && isFinite(v) && v > 0) ? v : fallback;
}

function brFinite(v) { return isFinite(v) ? v : 0; }

// A build number that is a number but no finite one plays as the default build's, as in the
// native engine; values of other kinds are used as before.
function brFiniteOr(v, fallback) {
  return (typeof v === "number" && !isFinite(v)) ? fallback : v;
}

// Strength of a disc's impact at c m/s (c above 0.015): fades in up to 0.12 m/s.
var BR_FADE = 1 / (0.12 - 0.015);
function brStrength(dmass, c) {
  return Math.pow(dmass * c * 250, 0.8) * Math.min(1, (c - 0.015) * BR_FADE);
}

// ---------------------------------------------------------------------------------------------
// The engine.

class BrindolinEngine {
  // sr: sample rate in Hz (positive). The new engine holds the default build.
  constructor(sr) {
    this.sr = sr;
    this.params = new Float64Array(21);
    var names = Object.keys(PARAM_DEFAULTS);
    for (var i = 0; i < names.length; i++) this.params[i] = PARAM_DEFAULTS[names[i]];
    this.cfg = Object.assign({}, DEFAULT_CFG);
    this.sps = Math.max(1, brRound(sr / 6000));
    this.dt = this.sps / sr;
    this.stepCount = 0;
    this.clock = 0;
    this.time = 0;
    this.seed = 0x2545f491;

    this.px = 0; this.py = 0; this.pz = 0;
    this.vx = 0; this.vy = 0; this.vz = 0;
    this.ax = 0; this.ay = 0; this.az = 0;
    this.awx = 0; this.awy = 0; this.awz = 0;

    this.gestures = [];
    this.altDir = 1;
    this.shakePhase = 0;
    this.roll = 0;
    this.rollVel = 0;
    this.rollNext = 0;
    this.rollDir = 1;
    this.dragActive = false;
    this.dragX = 0; this.dragY = 0;
    this.dragSX = 0; this.dragSY = 0;
    this.hits = 0;
    this.limEnv = 0;
    this.slapOn = false;
    this.slapDelay = 0;

    this.R = 0; this.depth = 0; this.headed = true;
    this.slotAng = [];
    this.N = 0; this.per = 2; this.nSlots = 0;
    this.jm = JINGLES.brass;
    this.play = 0; this.clear = 0; this.thick = 0.0006; this.dmass = 0;
    this.dLife = 0;

    this.cRL = new Float64Array(BR_CR); this.cRR = new Float64Array(BR_CR);
    this.fRing = new Float64Array(BR_CR);
    this.cHp = 0; this.cLp = 0;
    this.cs = new Float64Array(4);
    this.fa1 = new Float64Array(4); this.fa2 = new Float64Array(4); this.fb = new Float64Array(4);
    this.fy1 = new Float64Array(4); this.fy2 = new Float64Array(4);
    this.fAct = 0;

    this.hd = HEADS.goat;
    this.ha1 = new Float64Array(BR_NHEAD); this.ha2 = new Float64Array(BR_NHEAD);
    this.hb = new Float64Array(BR_NHEAD);
    this.hy1 = new Float64Array(BR_NHEAD); this.hy2 = new Float64Array(BR_NHEAD);
    this.hin = new Float64Array(BR_NHEAD); this.hA = new Float64Array(BR_NHEAD);
    this.hAct = 0; this.hLife = 0;

    this.nbC = new Float64Array(5 * BR_NBANDS); this.nbG = new Float64Array(BR_NBANDS);
    this.nbS = new Float64Array(4 * BR_NBANDS);
    this.nbT = new Float64Array(BR_NBANDS); this.nbPk = new Float64Array(BR_NBANDS);
    this.nbPt = new Float64Array(BR_NBANDS); this.nbRise = new Float64Array(BR_NBANDS);
    this.nbD = new Float64Array(BR_NBANDS); this.nbTail = new Float64Array(BR_NBANDS);
    this.nbOn = 0;

    this.prevL = 0; this.prevR = 0;
    this.dcL = 0; this.dcR = 0; this.dcxL = 0; this.dcxR = 0;
    this.clL = 0; this.clR = 0;
    this.warm = 0;
    this.version = 0;

    this.configure(null);
  }

  // Marsaglia's xorshift32 (13, 17, 5); a double in [0, 1). Unsigned 32-bit throughout.
  rand() {
    var x = this.seed;
    x = (x ^ (x << 13)) >>> 0;
    x = (x ^ (x >>> 17)) >>> 0;
    x = (x ^ (x << 5)) >>> 0;
    this.seed = x;
    return x / 4294967296;
  }

  // name: one of the 21 parameter names (exact); value: stored unclamped.
  setParam(name, value) {
    if (!brHas(PARAM_FIELDS, name)) return;
    // A value that is no finite number is refused: it would reach every later sample.
    if (typeof value !== "number" || !isFinite(value)) return;
    var i = PARAM_FIELDS[name];
    this.params[i] = value;
    if (i === BR_P_TENSION || i === BR_P_HEAD_DAMP || i === BR_P_BEND) this.updateHead();
  }

  // kind: "roll" ends the held roll, "choke" lifts the hand off the jingles.
  release(kind) {
    if (kind === "roll") this.roll = 0;
    else if (kind === "choke") this.params[BR_P_CHOKE] = 0;
  }

  // active: the hand holds the drum; x, y: where it drags to (m, x right, y up).
  setDrag(active, x, y) {
    if (active && !this.dragActive) { this.dragSX = this.px; this.dragSY = this.py; }
    this.dragActive = !!active;
    // A target that is no finite number keeps the last one; the drag still starts or ends.
    if (isFinite(x) && isFinite(y)) { this.dragX = x; this.dragY = y; }
  }

  // Head modes from the recorded drum, moved to this diameter, skin, tension, damping and bend.
  updateHead() {
    var sr = this.sr, hd = this.hd, p = this.params;
    var d = brPositive(this.cfg.diameter, DEFAULT_CFG.diameter);
    // A non-finite tuning or damping would poison every coefficient; it counts as 0 here only.
    var tension = brFinite(p[BR_P_TENSION]), bend = brFinite(p[BR_P_BEND]);
    var damp = brFinite(p[BR_P_HEAD_DAMP]);
    var st = 12 * Math.log2(DRUM_INCHES / d) * 0.9 + hd.st + tension + bend;
    var fs = Math.pow(2, st / 12);
    var k = Math.min(damp, 1);
    var Ts = Math.pow(d / DRUM_INCHES, 0.7) * hd.Tmul * (1 - 0.8 * k);
    var sets = [FRAME_DRUM.centre, FRAME_DRUM.edge];
    for (var s = 0; s < 2; s++) {
      var set = sets[s];
      for (var m = 0; m < 32; m++) {
        var q = 32 * s + m;
        var f0 = set.f[m], T0 = set.T[m], a0 = set.a[m];
        var f = f0 * fs;
        if (f > 0.45 * sr) {
          this.hb[q] = 0; this.ha1[q] = 0; this.ha2[q] = 0; this.hA[q] = 0;
          continue;
        }
        var T = T0 * Ts;
        if (f > 600) T = T * Math.pow(600 / f, hd.hi);
        T = Math.max(T, 0.02);
        var w = 2 * Math.PI * f / sr;
        var r = Math.exp(-6.91 / (T * sr));
        this.ha1[q] = 2 * r * Math.cos(w);
        this.ha2[q] = r * r;
        this.hb[q] = Math.sin(w);
        // The table's amplitude is taken 50 ms after the strike; move it back, at most x3.
        this.hA[q] = a0 * Math.min(3, Math.exp(6.91 * 0.05 / Math.max(0.05, T0)));
      }
    }
    this.hLife = brRound(Math.min(4, BR_HEAD_MAX_T * Ts) * sr);
  }

  // cfg: a build object; missing keys take DEFAULT_CFG's (all of them for null).
  configure(cfg) {
    var c = {}, keys = Object.keys(DEFAULT_CFG), sr = this.sr, i, m;
    for (i = 0; i < keys.length; i++) {
      var v = (cfg !== null && typeof cfg === "object") ? cfg[keys[i]] : undefined;
      c[keys[i]] = v === undefined ? DEFAULT_CFG[keys[i]] : v;
    }
    if (!c.concave || !isFinite(c.concave)) c.concave = 0; // null, false, "", NaN, the infinities
    this.cfg = c;
    var dia = brPositive(c.diameter, DEFAULT_CFG.diameter);
    var jsize = brPositive(c.jsize, DEFAULT_CFG.jsize);

    this.R = dia * 0.0254 / 2;
    this.depth = 0.035 + 0.0025 * dia;
    this.headed = !!c.headed && c.shape !== "halfmoon";

    // The clamps take infinite counts (16 slots, 1 slot, 4 discs a slot); a count that is no
    // number at all plays as the default build's.
    var slots = (typeof c.slots === "number" && c.slots !== c.slots) ? DEFAULT_CFG.slots : c.slots;
    var n = Math.trunc(slots);
    if (!(n >= 1)) n = 1;
    if (n > 16) n = 16;
    this.nSlots = n;
    this.slotAng = [];
    for (i = 0; i < n; i++) {
      if (c.shape === "halfmoon") {
        this.slotAng.push(n === 1 ? Math.PI / 2 : Math.PI / 2 + (i / (n - 1) - 0.5) * 2.6);
      } else {
        // n + 1 equal steps round the circle; the one at the bottom stays free for the hand.
        this.slotAng.push(-Math.PI / 2 + (i + 1) * 2 * Math.PI / (n + 1));
      }
    }
    var rows = (typeof c.rows === "number" && c.rows !== c.rows) ? DEFAULT_CFG.rows : c.rows;
    var per = !(Math.trunc(rows) >= 2) ? 2 : 4;
    this.per = per;
    var N = n * per;
    this.N = N;

    var jm = brRow(JINGLES, c.jingle);
    this.jm = jm;
    var dScale = jsize / 50;
    this.play = brFiniteOr(c.play, DEFAULT_CFG.play) * 0.001;
    this.clear = brFiniteOr(c.clearance, DEFAULT_CFG.clearance) * 0.001;
    this.thick = 0.0006;
    this.dmass = 0.004 * dScale * dScale * jm.rho / 8.5;

    this.dz = new Float64Array(N); this.dvz = new Float64Array(N);
    this.dox = new Float64Array(N); this.doy = new Float64Array(N);
    this.dvx = new Float64Array(N); this.dvy = new Float64Array(N);
    this.dc = new Float64Array(N); this.dux = new Float64Array(N); this.duy = new Float64Array(N);
    this.drx = new Float64Array(N); this.dry = new Float64Array(N);
    this.dgL = new Float64Array(N); this.dgR = new Float64Array(N);
    this.ddm = new Float64Array(N); this.den = new Float64Array(N); this.dsv = new Float64Array(N);
    this.ptouch = new Float64Array(N); this.penv = new Float64Array(N);
    this.dact = new Int32Array(N);
    this.dring = new Float64Array(N * BR_JR);
    this.ma1 = new Float64Array(N * BR_NMJ); this.ma2 = new Float64Array(N * BR_NMJ);
    this.mb = new Float64Array(N * BR_NMJ);
    this.my1 = new Float64Array(N * BR_NMJ); this.my2 = new Float64Array(N * BR_NMJ);

    var Tj = jm.T * (1 - 0.6 * c.concave);
    this.dLife = brRound(1.5 * Tj * sr);

    // Sixteen draws per disc, in this order: coupling size, its sign, direction, detune, then
    // for each mode its frequency and its gain (taken even where the frequency hits the cap).
    var play = this.play, R = this.R;
    for (i = 0; i < N; i++) {
      var a = this.slotAng[Math.floor(i / per)], k = i % per;
      this.drx[i] = R * Math.cos(a);
      this.dry[i] = R * Math.sin(a);
      var p = 0.5 + 0.42 * Math.cos(a);
      this.dgL[i] = Math.cos(1.5708 * p);
      this.dgR[i] = Math.sin(1.5708 * p);
      this.dz[i] = (k + 0.5) * play / per - play / 2;
      this.dox[i] = 0;
      this.doy[i] = -this.clear;
      var r1 = this.rand(), r2 = this.rand();
      this.dc[i] = 0.5 + 0.5 * r1;
      if (r2 < 0.5) this.dc[i] = -this.dc[i];
      var u = 2 * Math.PI * this.rand();
      this.dux[i] = Math.cos(u);
      this.duy[i] = Math.sin(u);
      this.ddm[i] = 1;
      var detune = 0.86 + 0.28 * this.rand();
      for (m = 0; m < BR_NMJ; m++) {
        var q = 6 * i + m;
        var rf = this.rand();
        var f = jm.f * Math.pow(1 / dScale, 1.6) * JRATIOS[m] * detune * (0.9 + 0.2 * rf);
        if (f > 0.45 * sr) f = 0.45 * sr;
        var w = 2 * Math.PI * f / sr;
        var T = Tj / (1 + 0.25 * m);
        var r = Math.exp(-6.91 / (T * sr));
        this.ma1[q] = 2 * r * Math.cos(w);
        this.ma2[q] = r * r;
        var rg = this.rand();
        this.mb[q] = Math.sin(w) * JGAINS[m] * (0.8 + 0.4 * rg);
      }
    }

    this.cRL.fill(0); this.cRR.fill(0); this.fRing.fill(0);
    this.cHp = Math.exp(-2 * Math.PI * 2500 / sr);
    this.cLp = 1 - Math.exp(-2 * Math.PI * Math.min(14000, 0.45 * sr) / sr);
    this.cs.fill(0);

    var fr = brRow(FRAMES, c.frame);
    for (m = 0; m < 4; m++) {
      var ff = Math.min(0.45 * sr, fr.f[m] * 10 / dia);
      var fw = 2 * Math.PI * ff / sr;
      var fT = fr.T / (1 + 0.3 * m);
      var frr = Math.exp(-6.91 / (fT * sr));
      this.fa1[m] = 2 * frr * Math.cos(fw);
      this.fa2[m] = frr * frr;
      this.fb[m] = Math.sin(fw) / (1 + 0.4 * m);
      this.fy1[m] = 0;
      this.fy2[m] = 0;
    }
    this.fAct = 0;

    this.hd = brRow(HEADS, c.head);
    this.ha1.fill(0); this.ha2.fill(0); this.hb.fill(0);
    this.hy1.fill(0); this.hy2.fill(0); this.hin.fill(0); this.hA.fill(0);
    this.hAct = 0;
    this.updateHead();

    for (var b = 0; b < BR_NBANDS; b++) {
      var cf = FRAME_DRUM.NB[b][0], Q = FRAME_DRUM.NB[b][1];
      var fc = Math.min(cf, 0.42 * sr);
      var w0 = 2 * Math.PI * fc / sr;
      var al = Math.sin(w0) / (2 * Q);
      var a0 = 1 + al;
      this.nbC[5 * b] = al / a0;
      this.nbC[5 * b + 1] = 0;
      this.nbC[5 * b + 2] = -al / a0;
      this.nbC[5 * b + 3] = -2 * Math.cos(w0) / a0;
      this.nbC[5 * b + 4] = (1 - al) / a0;
      this.nbG[b] = cf > 0.45 * sr ? 0 : FRAME_DRUM.NBK[b] * Math.sqrt(sr / 48000);
      this.nbT[b] = 1; // idle: past the 0.25 s that a band sounds
    }
    this.nbPk.fill(0); this.nbPt.fill(0); this.nbRise.fill(0);
    this.nbD.fill(0); this.nbTail.fill(0); this.nbS.fill(0);
    this.nbOn = 0;

    this.prevL = 0; this.prevR = 0;
    this.dcL = 0; this.dcR = 0; this.dcxL = 0; this.dcxR = 0;
    this.clL = 0; this.clR = 0;

    this.warm = brRound(0.25 * sr);
    this.version = (this.version + 1) | 0;
  }

  // kind: gesture name (exact); vel: 0..1 (clamped, NaN plays as 1); sharp: stroke-length
  // factor, 1 normal (0, NaN and the infinities count as 1: an infinite swing would carry an
  // infinite speed, then NaN, into the frame's motion).
  trigger(kind, vel, sharp) {
    vel = Number(vel);
    sharp = Number(sharp);
    if (!(vel <= 1)) vel = 1;
    if (!(vel >= 0)) vel = 0;
    if (sharp === 0 || !isFinite(sharp)) sharp = 1;
    var p = this.params;
    var A2 = p[BR_P_STROKE_FORCE] * (0.12 + 0.88 * Math.pow(vel, 1.3));
    var T2 = p[BR_P_STROKE_MS] * 0.001 * sharp;
    if (!(T2 >= 0.003)) T2 = 0.003;
    var h;
    switch (kind) {
      case "alt":
        this.altDir = -this.altDir;
        this.stroke(0, 0, this.altDir, A2, T2, 0.5, true);
        break;
      case "push":
        this.altDir = 1;
        this.stroke(0, 0, 1, A2, T2, 0.5, true);
        break;
      case "pull":
        this.altDir = -1;
        this.stroke(0, 0, -1, A2, T2, 0.5, true);
        break;
      case "flick":
        this.stroke(this.rand() < 0.5 ? 1 : -1, 0.2, 0.15, 0.9 * A2, 0.7 * T2, 1.4, false);
        break;
      case "flickL":
        this.stroke(-1, 0.2, 0.15, 0.9 * A2, 0.7 * T2, 1.4, false);
        break;
      case "flickR":
        this.stroke(1, 0.2, 0.15, 0.9 * A2, 0.7 * T2, 1.4, false);
        break;
      case "palm":
      case "slap":
        h = this.headHit("centre", vel);
        this.knockFrame(vel * (h ? 0.15 : 0.9));
        this.stroke(0, 0, -1, 260 * (0.15 + 0.85 * vel), 0.004, 0.25, false);
        this.slapOn = kind === "slap";
        this.slapDelay = brRound(0.03 * this.sr);
        break;
      case "edge":
        h = this.headHit("edge", vel);
        this.knockFrame(vel * (h ? 0.3 : 0.7));
        this.stroke(0.3, 0, -1, 200 * (0.15 + 0.85 * vel), 0.004, 0.5, false);
        break;
      case "knock":
        this.knockFrame(vel);
        this.stroke(1, 0, 0.25, 220 * (0.15 + 0.85 * vel), 0.003, 0.6, false);
        break;
      case "roll":
        this.roll = 1;
        this.rollVel = vel;
        this.rollNext = this.time;
        break;
      case "choke":
        p[BR_P_CHOKE] = 1;
        break;
      default:
        break;
    }
  }

  // Queues a jolt (the hand catches the frame) or a swing (the frame already moves and is
  // stopped sharply), with a jittered direction and a random wrist twist. Four draws.
  stroke(dx, dy, dz, A2, T2, twist, swing) {
    var jit = (this.rand() - 0.5) * 0.35;
    var tx = (this.rand() - 0.5) * twist;
    var ty = (this.rand() - 0.5) * twist;
    var tz = (this.rand() - 0.5) * twist;
    if (this.gestures.length > 40) this.gestures.shift();
    var T1 = swing ? 0 : 7 * T2;
    var g = {
      t0: this.time, T1: T1, T2: T2, A1: swing ? 0 : A2 * T2 / T1, A2: A2,
      dx: dx + jit * dz, dy: dy - 0.5 * jit * dz, dz: dz + jit * dx,
      rx: tx * A2 / this.R, ry: ty * A2 / this.R, rz: tz * A2 / this.R
    };
    this.gestures.push(g);
    if (swing) {
      // The speed the stop pulse will take away is given to the frame at once.
      var dv = 2 * A2 * T2 / Math.PI, dw = 2 * T2 / Math.PI;
      this.vx += dv * g.dx; this.vy += dv * g.dy; this.vz += dv * g.dz;
      this.awx += dw * g.rx; this.awy += dw * g.ry; this.awz += dw * g.rz;
    }
  }

  // A turn about the handle (y), stopped sharply; used by the roll. No draws.
  twist(dir, A, T, wob) {
    if (this.gestures.length > 40) this.gestures.shift();
    var g = {
      t0: this.time, T1: 0, T2: T, A1: 0, A2: A, dx: 0, dy: 0, dz: 0,
      rx: wob * A / this.R, ry: dir * A / this.R, rz: 0
    };
    this.gestures.push(g);
    var dw = 2 * T / Math.PI;
    this.awx += dw * g.rx;
    this.awy += dw * g.ry;
  }

  // Strikes the frame's ring from the next sample on.
  knockFrame(amp) {
    this.fRing[(this.clock + 1) & BR_CM] += amp;
    this.fAct = brRound(0.6 * this.sr);
  }

  // which: "edge" for the edge set, anything else the centre set. False on a headless drum.
  headHit(which, vel) {
    if (!this.headed) return false;
    var struck = which === "edge" ? 32 : 0, other = 32 - struck;
    var v = vel * (0.85 + 0.3 * this.rand());
    var hin = this.hin, hA = this.hA, m, b;
    for (m = 0; m < 32; m++) {
      hin[struck + m] += hA[struck + m] * v * (0.8 + 0.4 * this.rand());
      hin[other + m] += hA[other + m] * v * 0.15; // a real hit is never purely centre or edge
    }
    this.hAct = this.hLife;
    var nb = which === "edge" ? FRAME_DRUM.edge.nb : FRAME_DRUM.centre.nb;
    for (b = 0; b < BR_NBANDS; b++) {
      var row = nb[b];
      var pk = Math.pow(10, row[0] / 20) * v * this.hd.noise;
      // Restart the band only when the new peak beats what is left of the current one.
      if (pk > this.nbPk[b] * Math.exp(-this.nbT[b] / Math.max(0.001, this.nbD[b]))) {
        this.nbPk[b] = pk;
        this.nbPt[b] = row[1];
        this.nbRise[b] = Math.max(0.0002, row[2]);
        this.nbD[b] = row[3];
        this.nbTail[b] = Math.pow(10, row[4] / 20);
        this.nbT[b] = 0;
      }
    }
    this.nbOn = brRound(0.25 * this.sr);
    return true;
  }

  // Strikes disc i somewhere within the next step. Two draws: offset, then level.
  exciteDisc(i, amp) {
    var off = 1 + Math.trunc(this.rand() * this.sps);
    this.dring[i * BR_JR + ((this.clock + off) & BR_JM)] += amp * (0.8 + 0.4 * this.rand());
    this.dact[i] = this.dLife;
    this.hits = (this.hits + 1) | 0;
  }

  // A contact click from disc i, panned like the disc. One draw.
  chick(i, amp) {
    var idx = (this.clock + 1 + Math.trunc(this.rand() * this.sps)) & BR_CM;
    this.cRL[idx] += amp * this.dgL[i];
    this.cRR[idx] += amp * this.dgR[i];
  }

  // One physics step of dt seconds: gesture pulses, shake, roll and hand move and tilt the
  // frame; then every disc moves in its pin hole and along its pin and collides.
  step() {
    var t = this.time, dt = this.dt, p = this.params, R = this.R;
    var Ax = 0, Ay = 0, Az = 0, Wx = 0, Wy = 0, Wz = 0;
    var gs = this.gestures, g, tau, u, ratio, i;

    for (i = gs.length - 1; i >= 0; i--) {
      g = gs[i];
      tau = t - g.t0;
      if (tau < g.T2) u = -g.A2 * Math.sin(Math.PI * tau / g.T2);
      else if (tau < g.T2 + g.T1) u = g.A1 * Math.sin(Math.PI * (tau - g.T2) / g.T1);
      else { gs.splice(i, 1); continue; }
      Ax += u * g.dx; Ay += u * g.dy; Az += u * g.dz;
      // A zero stroke force leaves u / A2 without a value; such a pulse turns nothing.
      ratio = u / g.A2;
      if (!isFinite(ratio)) ratio = 0;
      Wx += ratio * g.rx; Wy += ratio * g.ry; Wz += ratio * g.rz;
    }

    if (p[BR_P_SHAKE_AMT] > 0) {
      this.shakePhase += 2 * Math.PI * p[BR_P_SHAKE_RATE] * dt;
      if (this.shakePhase > 6.283185307) this.shakePhase -= 6.283185307;
      var s = Math.sin(this.shakePhase);
      var w = (s < 0 ? -1 : 1) * Math.pow(Math.abs(s), 1 / (1 + 3 * p[BR_P_SNAP]));
      var sa = p[BR_P_SHAKE_AMT] * w;
      Az += sa * p[BR_P_SHAKE_AXIAL];
      Ax += sa * (1 - p[BR_P_SHAKE_AXIAL]);
      Wz += 0.3 * sa * Math.sin(0.5 * this.shakePhase + 1) / R; // a little wrist roll
    }

    // Roll: three draws per reversal. rollRate is used as it is: at 0 (or not finite) 1 / rate
    // puts the next reversal out of reach, and a negative rate reverses in every step.
    if (this.roll !== 0 && t >= this.rollNext) {
      this.rollDir = -this.rollDir;
      var amp = 160 * (0.25 + 0.75 * this.rollVel) * (0.8 + 0.4 * this.rand());
      var wob = (this.rand() - 0.5) * 0.5;
      this.twist(this.rollDir, amp, 0.006, wob);
      this.rollNext = t + (1 / p[BR_P_ROLL_RATE]) * (0.85 + 0.3 * this.rand());
    }

    // The hand holds the frame at home, or pulls it toward the smoothed drag point.
    var tgx = 0, tgy = 0, om = 2 * Math.PI * 1.2;
    if (this.dragActive) {
      var kd = 1 - Math.exp(-dt * 2 * Math.PI * 25);
      this.dragSX += (this.dragX - this.dragSX) * kd;
      this.dragSY += (this.dragY - this.dragSY) * kd;
      tgx = this.dragSX; tgy = this.dragSY;
      om = 2 * Math.PI * 9;
    }
    var omz = 2 * Math.PI * 1.2;
    Ax += -om * om * (this.px - tgx) - 2 * om * this.vx;
    Ay += -om * om * (this.py - tgy) - 2 * om * this.vy;
    Az += -omz * omz * this.pz - 2 * omz * this.vz;

    this.vx += Ax * dt; this.vy += Ay * dt; this.vz += Az * dt;
    this.px += this.vx * dt; this.py += this.vy * dt; this.pz += this.vz * dt;

    var omr = 2 * Math.PI * 2;
    Wx += -omr * omr * this.ax - 2 * omr * this.awx;
    Wy += -omr * omr * this.ay - 2 * omr * this.awy;
    Wz += -omr * omr * this.az - 2 * omr * this.awz;
    this.awx += Wx * dt; this.awy += Wy * dt; this.awz += Wz * dt;
    this.ax += this.awx * dt; this.ay += this.awy * dt; this.az += this.awz * dt;

    var hh = p[BR_P_HOLD] * Math.PI / 180;
    var gy = -9.81 * Math.cos(hh), gz = -9.81 * Math.sin(hh);
    var cdamp = 1 - 0.25 * p[BR_P_CHOKE];
    var silent = this.warm > 0;
    var half = this.play / 2, thick = this.thick, clear = this.clear;
    var chickAmt = this.jm.chick * (1 + 1.5 * this.cfg.concave);
    var dmass = this.dmass, couple = p[BR_P_COUPLE], choke = p[BR_P_CHOKE];

    var N = this.N, per = this.per;
    var drx = this.drx, dry = this.dry, dc = this.dc, dux = this.dux, duy = this.duy;
    var dvx = this.dvx, dvy = this.dvy, dvz = this.dvz, dox = this.dox, doy = this.doy;
    var dz = this.dz, ptouch = this.ptouch, ddm = this.ddm;
    var a;

    for (i = 0; i < N; i++) {
      var sx = drx[i], sy = dry[i];
      var apx = Ax - Wz * sy, apy = Ay + Wz * sx, apz = Az + Wx * sy - Wy * sx;
      var gx = -apx, gyy = gy - apy;
      // Side-to-side motion tips the disc into its neighbours.
      var gzz = gz - apz + couple * dc[i] * (gx * dux[i] + gyy * duy[i]);
      dvx[i] = (dvx[i] + gx * dt) * cdamp;
      dvy[i] = (dvy[i] + gyy * dt) * cdamp;
      dvz[i] = (dvz[i] + gzz * dt) * cdamp;
      dox[i] += dvx[i] * dt;
      doy[i] += dvy[i] * dt;
      dz[i] += dvz[i] * dt;
      if (dox[i] * dox[i] + doy[i] * doy[i] > clear * clear) {
        var o = Math.sqrt(dox[i] * dox[i] + doy[i] * doy[i]);
        var nx = dox[i] / o, ny = doy[i] / o;
        dox[i] = clear * nx;
        doy[i] = clear * ny;
        var vn = dvx[i] * nx + dvy[i] * ny;
        if (vn > 0) {
          var tvx = dvx[i] - vn * nx, tvy = dvy[i] - vn * ny;
          dvx[i] = 0.9 * tvx - 0.2 * vn * nx;
          dvy[i] = 0.9 * tvy - 0.2 * vn * ny;
          if (!silent && vn > 0.015) {
            a = brStrength(dmass, vn);
            this.exciteDisc(i, 0.5 * a);
            this.chick(i, 0.2 * a * chickAmt);
          }
        }
      }
    }

    // Along the pins, slot by slot: two passes of slot ends then neighbours; only the first
    // pass sounds, the second settles what the first left.
    for (var sl = 0; sl < this.nSlots; sl++) {
      var b = sl * per, q, d, c, lo, hi;
      for (var pass = 0; pass < 2; pass++) {
        var loud = pass === 0 && !silent;
        for (q = 0; q < per; q++) {
          d = b + q;
          lo = -half + q * thick;
          hi = half - (per - 1 - q) * thick;
          if (dz[d] < lo) {
            dz[d] = lo;
            if (dvz[d] < 0) {
              c = -dvz[d];
              dvz[d] = c * (c > 0.1 ? 0.3 : 0);
              if (loud && c > 0.015) {
                a = brStrength(dmass, c);
                this.exciteDisc(d, 0.55 * a);
                this.knockFrame(0.25 * a);
                this.chick(d, 0.2 * a * chickAmt);
              }
            }
          } else if (dz[d] > hi) {
            dz[d] = hi;
            if (dvz[d] > 0) {
              c = dvz[d];
              dvz[d] = -c * (c > 0.1 ? 0.3 : 0);
              if (loud && c > 0.015) {
                a = brStrength(dmass, c);
                this.exciteDisc(d, 0.55 * a);
                this.knockFrame(0.25 * a);
                this.chick(d, 0.2 * a * chickAmt);
              }
            }
          }
        }
        for (q = 0; q < per - 1; q++) {
          var l = b + q, up = l + 1;
          var gap = dz[up] - dz[l] - thick;
          if (gap < 0) {
            dz[l] += gap / 2;
            dz[up] -= gap / 2;
            var vr = dvz[up] - dvz[l];
            if (vr < 0) {
              var e = -vr > 0.1 ? 0.35 : 0;
              var J = -(1 + e) * vr / 2;
              dvz[l] -= J;
              dvz[up] += J;
              // The faces slide on each other: sideways speeds pulled toward their mean.
              var mx = (dvx[l] + dvx[up]) / 2;
              dvx[l] = mx + 0.7 * (dvx[l] - mx);
              dvx[up] = mx + 0.7 * (dvx[up] - mx);
              var my = (dvy[l] + dvy[up]) / 2;
              dvy[l] = my + 0.7 * (dvy[l] - my);
              dvy[up] = my + 0.7 * (dvy[up] - my);
              if (loud && -vr > 0.015) {
                a = brStrength(dmass, -vr);
                this.exciteDisc(l, a);
                this.exciteDisc(up, a);
                this.chick(l, 0.6 * a * chickAmt);
              }
            }
          }
        }
      }
      for (q = 0; q < per - 1; q++) {
        var pp = b + q;
        var target = dz[pp + 1] - dz[pp] - thick < 2e-5 ? 1 : 0;
        ptouch[pp] += (target - ptouch[pp]) * 0.3;
      }
      for (q = 0; q < per; q++) {
        d = b + q;
        var touching = 0;
        if (dz[d] <= -half + q * thick + 1e-5 || dz[d] >= half - (per - 1 - q) * thick - 1e-5) {
          touching = 0.5;
        }
        if (q > 0 && dz[d] - dz[d - 1] - thick < 1e-5) touching += 0.6;
        if (q < per - 1 && dz[d + 1] - dz[d] - thick < 1e-5) touching += 0.6;
        var tgt = 1 - Math.min(1, touching) * 0.00022 - choke * 0.003;
        ddm[d] += (tgt - ddm[d]) * 0.2;
        if (touching > 0 && Math.abs(dvz[d]) < 0.01) dvz[d] *= 0.9; // comes to rest
      }
    }

    if (this.warm > 0) this.warm -= this.sps;
    this.time += dt;
  }

  // outL, outR: sample buffers (either may be null); n: samples to render. Levels, pan, air and
  // sizzle are read once per call, the mechanics at each step.
  process(outL, outR, n) {
    if (!(n > 0)) return;
    var p = this.params, sr = this.sr;
    var OUT = 0.03 * p[BR_P_CALIB] * p[BR_P_MASTER];
    var gJ = p[BR_P_JINGLE_LEVEL] * 0.55 * OUT;
    var gH = p[BR_P_HEAD_LEVEL] * 5.5 * OUT;
    var gF = p[BR_P_FRAME_LEVEL] * 0.6 * OUT;
    var gN = p[BR_P_HEAD_LEVEL] * 0.35 * OUT;
    var gC = p[BR_P_JINGLE_LEVEL] * 0.5 * OUT;
    var airF = 1.5 * p[BR_P_AIR];
    var limRel = Math.exp(-1 / (0.06 * sr));
    var sizF = 1.6 * p[BR_P_SIZZLE];
    var pan = p[BR_P_PAN];
    var pa = Math.abs(pan) * 1.5707963;
    var pC = Math.cos(pa), pS = Math.sin(pa);
    var env = this.limEnv;

    var ha1 = this.ha1, ha2 = this.ha2, hb = this.hb, hy1 = this.hy1, hy2 = this.hy2;
    var hin = this.hin;
    var nbC = this.nbC, nbS = this.nbS, nbG = this.nbG, nbT = this.nbT, nbPk = this.nbPk;
    var nbPt = this.nbPt, nbRise = this.nbRise, nbD = this.nbD, nbTail = this.nbTail;
    var fRing = this.fRing, fa1 = this.fa1, fa2 = this.fa2, fb = this.fb;
    var fy1 = this.fy1, fy2 = this.fy2;
    var cRL = this.cRL, cRR = this.cRR, cs = this.cs, cLp = this.cLp, cHp = this.cHp;
    var N = this.N, per = this.per;
    var dring = this.dring, dact = this.dact, ddm = this.ddm, dsv = this.dsv, den = this.den;
    var dgL = this.dgL, dgR = this.dgR, ma1 = this.ma1, ma2 = this.ma2, mb = this.mb;
    var my1 = this.my1, my2 = this.my2, ptouch = this.ptouch, penv = this.penv;
    var i, m, q, h, b, x, y, y1, y2;

    for (var k = 0; k < n; k++) {
      this.stepCount -= 1;
      if (this.stepCount <= 0) {
        this.stepCount = this.sps;
        this.step();
      }
      var ri = this.clock & BR_JM, fi = this.clock & BR_CM;

      var jl = 0, jr = 0;
      for (i = 0; i < N; i++) {
        x = dring[i * BR_JR + ri];
        if (dact[i] <= 0 && x === 0) { dsv[i] = 0; continue; }
        dring[i * BR_JR + ri] = 0;
        var dm = ddm[i], s = 0;
        for (m = 0; m < BR_NMJ; m++) {
          q = 6 * i + m;
          y1 = my1[q] * dm;
          y2 = my2[q] * dm;
          y = ma1[q] * y1 - ma2[q] * y2 + mb[q] * x;
          my2[q] = y1;
          my1[q] = y;
          s += y;
        }
        jl += s * dgL[i];
        jr += s * dgR[i];
        dsv[i] = s;
        den[i] = Math.abs(s) > den[i] ? Math.abs(s) : den[i] * 0.9995;
        dact[i] -= 1;
        if (dact[i] <= 0) {
          for (m = 0; m < BR_NMJ; m++) { my1[6 * i + m] = 0; my2[6 * i + m] = 0; }
          den[i] = 0;
        }
      }

      // Sizzle: a ringing disc chatters against the one it lies on. Two draws per chattering
      // pair: the value, then whether it spikes.
      if (sizF > 0) {
        for (var pp = 0; pp < N - 1; pp++) {
          if (ptouch[pp] < 0.02 || pp % per === per - 1) continue;
          var sa = dsv[pp], sb = dsv[pp + 1];
          if (sa === 0 && sb === 0) { penv[pp] *= 0.99; continue; }
          penv[pp] += (Math.abs(sa - sb) - penv[pp]) * 0.08;
          var over = penv[pp] - 0.004;
          if (over > 0) {
            var z = (2 * this.rand() - 1) * over * ptouch[pp] * sizF;
            if (this.rand() < 0.5) z *= 3;
            if (z < -2) z = -2;
            else if (z > 2) z = 2;
            cRL[fi] += z * dgL[pp];
            cRR[fi] += z * dgR[pp];
          }
        }
      }

      var hs = 0;
      if (this.hAct > 0) {
        var hm = 1;
        if (this.slapOn) {
          if (this.slapDelay > 0) this.slapDelay -= 1;
          else hm = 0.9992; // the slapping hand rests on the head
        }
        for (h = 0; h < BR_NHEAD; h++) {
          y1 = hy1[h] * hm;
          y2 = hy2[h] * hm;
          y = ha1[h] * y1 - ha2[h] * y2 + hb[h] * hin[h];
          hin[h] = 0;
          hy2[h] = y1;
          hy1[h] = y;
          hs += y;
        }
        this.hAct -= 1;
        if (this.hAct <= 0) {
          hy1.fill(0);
          hy2.fill(0);
          this.slapOn = false;
        }
      }

      // Hand noise: one draw per band within its 0.25 s.
      var ns = 0;
      if (this.nbOn > 0) {
        this.nbOn -= 1;
        for (b = 0; b < BR_NBANDS; b++) {
          var t = nbT[b];
          if (!(t <= 0.25)) continue;
          var e;
          if (t < nbPt[b]) e = nbPk[b] * t / nbRise[b];
          else e = nbPk[b] * (Math.exp(-(t - nbPt[b]) / Math.max(0.0003, nbD[b])) +
                              nbTail[b] * Math.exp(-(t - nbPt[b]) / 0.05));
          e = Math.min(e, nbPk[b]);
          nbT[b] = t + 1 / sr;
          var wn = 2 * this.rand() - 1;
          var o = 4 * b, cb = 5 * b;
          y = nbC[cb] * wn + nbC[cb + 2] * nbS[o + 1] - nbC[cb + 3] * nbS[o + 2] -
              nbC[cb + 4] * nbS[o + 3];
          nbS[o + 1] = nbS[o];
          nbS[o] = wn;
          nbS[o + 3] = nbS[o + 2];
          nbS[o + 2] = y;
          ns += y * nbG[b] * e;
        }
      }

      x = fRing[fi];
      fRing[fi] = 0;
      var fs = 0;
      if (this.fAct > 0 || x !== 0) {
        for (m = 0; m < 4; m++) {
          y = fa1[m] * fy1[m] - fa2[m] * fy2[m] + fb[m] * x;
          fy2[m] = fy1[m];
          fy1[m] = y;
          fs += y;
        }
        this.fAct -= 1;
        if (this.fAct <= 0) { fy1.fill(0); fy2.fill(0); }
      }

      x = cRL[fi];
      cRL[fi] = 0;
      this.clL += cLp * (x - this.clL);
      var hpL = cHp * (cs[0] + this.clL - cs[1]);
      cs[1] = this.clL;
      cs[0] = hpL;
      x = cRR[fi];
      cRR[fi] = 0;
      this.clR += cLp * (x - this.clR);
      var hpR = cHp * (cs[2] + this.clR - cs[3]);
      cs[3] = this.clR;
      cs[2] = hpR;

      var mute = this.warm > 0 ? 0 : 1;
      var mono = gH * hs + gN * ns + gF * fs;
      var L = mute * (mono + gJ * jl + gC * hpL);
      var R = mute * (mono + gJ * jr + gC * hpR);

      var dL = L - this.prevL, dR = R - this.prevR;
      this.prevL = L;
      this.prevR = R;
      L += airF * dL;
      R += airF * dR;

      // The far side folds into the near one with equal power.
      if (pan > 0) { R += L * pS; L *= pC; }
      else if (pan < 0) { L += R * pS; R *= pC; }

      this.dcL = L - this.dcxL + 0.995 * this.dcL;
      this.dcxL = L;
      L = this.dcL;
      this.dcR = R - this.dcxR + 0.995 * this.dcR;
      this.dcxR = R;
      R = this.dcR;

      var pk = Math.max(Math.abs(L), Math.abs(R));
      // Instant attack, 60 ms release, never below the peak: the output stays within 0.89.
      env = pk > env * limRel ? pk : env * limRel;
      if (env > 0.89) {
        var lg = 0.89 / env;
        L *= lg;
        R *= lg;
      }

      L = L / (1 + 0.12 * Math.abs(L));
      R = R / (1 + 0.12 * Math.abs(R));

      if (outL) outL[k] = L;
      if (outR) outR[k] = R;
      this.clock += 1;
    }
    this.limEnv = env;
  }
}

// ---------------------------------------------------------------------------------------------
// Loudness calibration: palm and alt strokes on a private engine with this build, measured on
// the left channel at master 1. cfg: build object; sr: sample rate in Hz. Returns the calib
// gain within 0.02 .. 60 (NaN stays NaN).
function calibrateConfig(cfg, sr) {
  var e = new BrindolinEngine(sr);
  e.configure(cfg);
  e.setParam("master", 0.02);
  var blocks = Math.trunc(Math.ceil(1.6 * sr * 0.0078125));
  var every = Math.trunc(Math.floor(0.2 * sr * 0.0078125 + 0.5));
  if (every < 1) every = 1; // below 320 Hz the interval would round to no block at all
  var L = new Float32Array(128), R = new Float32Array(128);
  var k = 0, sum = 0, count = 0;
  for (var b = 0; b < blocks; b++) {
    var t = (128 * b) / sr;
    if (t > 0.3 && b % every === 0) {
      e.trigger(k % 4 === 0 ? "palm" : "alt", 0.8, 1);
      k = k + 1;
    }
    e.process(L, R, 128);
    if (t > 0.3) {
      for (var i = 0; i < 128; i++) {
        var v = L[i] / 0.02;
        sum = sum + v * v;
      }
      count = count + 128;
    }
  }
  var rms = Math.sqrt(sum / Math.max(count, 1));
  var g = Math.pow(0.1778279410038923 / (rms + 1e-9), 0.7);
  return Math.max(0.02, Math.min(60, g));
}

// Engine message values: a number or a boolean as its value, a text as the number it begins
// with (0 when none), anything else the default.
function brNum(v, dflt) {
  if (typeof v === "number") return v;
  if (typeof v === "boolean") return v ? 1 : 0;
  if (typeof v === "string") {
    var x = parseFloat(v);
    return x === x ? x : 0;
  }
  return dflt;
}

// The layout message: the build's geometry, sent after each build.
function brLayoutMessage(e) {
  return {
    type: "layout", version: e.version, N: e.N, per: e.per, slotAng: e.slotAng.slice(),
    R: e.R, depth: e.depth, headed: e.headed, play: e.play, clear: e.clear
  };
}

// The frame message: the pose; d holds dz, dox, doy and den of every disc in single precision.
function brFrameMessage(e) {
  var d = new Float32Array(4 * e.N), head = 0, i;
  for (i = 0; i < e.N; i++) {
    d[4 * i] = e.dz[i];
    d[4 * i + 1] = e.dox[i];
    d[4 * i + 2] = e.doy[i];
    d[4 * i + 3] = e.den[i];
  }
  for (i = 0; i < BR_NHEAD; i++) head += Math.abs(e.hy1[i]);
  return {
    type: "frame", version: e.version, d: d, px: e.px, py: e.py, pz: e.pz,
    ax: e.ax, ay: e.ay, az: e.az, head: head, hits: e.hits, choke: e.params[BR_P_CHOKE]
  };
}

// Applies one port message to the engine; true when it was a new build.
function brApplyMessage(e, m) {
  if (m === null || typeof m !== "object") return false;
  switch (m.type) {
    case "config":
      e.configure(m.cfg);
      return true;
    case "param":
      e.setParam(String(m.name), brNum(m.value, 0));
      return false;
    case "params":
      if (m.values !== null && typeof m.values === "object") {
        var names = Object.keys(m.values);
        for (var i = 0; i < names.length; i++) e.setParam(names[i], brNum(m.values[names[i]], 0));
      }
      return false;
    case "trigger":
      e.trigger(typeof m.kind === "string" ? m.kind : "alt", brNum(m.vel, 0.8), brNum(m.sharp, 1));
      return false;
    case "release":
      e.release(typeof m.kind === "string" ? m.kind : "");
      return false;
    case "drag":
      e.setDrag(!!m.active, brNum(m.x, 0), brNum(m.y, 0));
      return false;
    default:
      return false;
  }
}

// The audio worklet: exists only where the worklet scope provides its base class.
if (typeof AudioWorkletProcessor !== "undefined" && typeof registerProcessor === "function") {
  var BrindolinProcessor = class BrindolinProcessor extends AudioWorkletProcessor {
    constructor() {
      super();
      this.engine = new BrindolinEngine(sampleRate);
      this.blocks = 0;
      var self = this;
      this.port.onmessage = function (ev) { self.onMessage(ev.data); };
      this.port.postMessage(brLayoutMessage(this.engine));
    }

    onMessage(m) {
      if (brApplyMessage(this.engine, m)) this.port.postMessage(brLayoutMessage(this.engine));
    }

    process(inputs, outputs) {
      var out = outputs && outputs[0];
      var L = out && out.length > 0 ? out[0] : null;
      var R = out && out.length > 1 ? out[1] : null;
      var n = L ? L.length : (R ? R.length : 128);
      this.engine.process(L, R, n);
      this.blocks += 1;
      if (this.blocks % 8 === 0) this.port.postMessage(brFrameMessage(this.engine));
      return true;
    }
  };
  registerProcessor("brindolin", BrindolinProcessor);
}

// Node (tests and the renderer) takes the same names; browsers never define module.
if (typeof module !== "undefined" && module && module.exports) {
  module.exports = {
    JINGLES: JINGLES, HEADS: HEADS, FRAMES: FRAMES, JRATIOS: JRATIOS, JGAINS: JGAINS,
    FRAME_DRUM: FRAME_DRUM, DRUM_INCHES: DRUM_INCHES, PARAM_DEFAULTS: PARAM_DEFAULTS,
    DEFAULT_CFG: DEFAULT_CFG, MIDI_PC: MIDI_PC, PARAM_FIELDS: PARAM_FIELDS,
    CALIBRATION_WORKER_LINE: CALIBRATION_WORKER_LINE, BrindolinEngine: BrindolinEngine,
    calibrateConfig: calibrateConfig, layoutMessage: brLayoutMessage, frameMessage: brFrameMessage,
    applyMessage: brApplyMessage
  };
}
