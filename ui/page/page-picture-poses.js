// The drum's pose and the jingles' poses as the picture shows them. The engine's drum never
// quite comes to rest: after a stroke its frame settles by ever smaller amounts for minutes, and
// held still, a few jingles keep creeping along their pins (a micrometre a frame) or trembling
// at their stops (hundredths of a micrometre). So nearly every frame moves something by far
// less than a pixel, and painting each of those costs the page most of a core. So the drum
// keeps the pose it is shown in until its move from there would reach a quarter of a device
// pixel, and so does each disc, unless its ringing would change a colour it is painted with;
// then it takes the engine's latest pose whole. A picture is always the picture of the poses
// shown, painted afresh or not.

// How far the drum or a disc may drift, in device pixels, before it is shown where the engine
// has it.
var POSE_STEP_PX = 1 / 4;

var POSE_KEYS = ["px", "py", "pz", "ax", "ay", "az"];

// The engine's frame last seen and the frame the picture shows for it.
var pictured = { frame: null, shown: null };

// The picture's scale in device pixels a metre, or 0 while there is no picture.
function deviceScale(geo) {
  if (!W || !H || viewAng === null || yawV === null) return 0;
  var S = pictureScale(geo, W, H, viewAng, yawV) * pictureRatio;
  return S > 0 && isFinite(S) ? S : 0;
}

// Metres of a disc's pose that make POSE_STEP_PX on the canvas at most: discs are drawn
// displaced three times as large, and no projection makes a length longer than the scale.
function poseStepMetres(geo) {
  var S = deviceScale(geo || drumGeometry(state.cfg || DEFAULT_CFG));
  return S > 0 ? POSE_STEP_PX / (3 * S) : 0;
}

// At most how many device pixels a change of the drum's pose moves any point drawn: its
// displacement goes at 2000 px a metre (0.6 of that upwards), its tilts are drawn three times
// as large and turn no point further than the drum's reach (R, half the depth, a displaced
// jingle) from its centre.
function poseMovePx(geo, a, b) {
  var S = deviceScale(geo);
  if (!S) return Infinity;
  var reach = Math.hypot(geo.R + 2 * geo.jr, geo.depth);
  var shift = Math.abs(b.px - a.px) + 0.6 * (Math.abs(b.py - a.py) + Math.abs(b.pz - a.pz));
  var turn = Math.abs(b.ax - a.ax) + Math.abs(b.ay - a.ay) + Math.abs(b.az - a.az);
  return shift * DISPLACEMENT_PX_PER_M * pictureRatio + 3 * turn * reach * S;
}

function finitePose(frame) {
  return POSE_KEYS.every(function (k) { return typeof frame[k] === "number" && isFinite(frame[k]); });
}

// What a disc's ringing level paints: the highlight of its metal and its outline.
function ringingLook(colour, level) {
  var en = Math.min(1, 6 * finiteOr(level, 0));
  return mix(colour, "#ffffff", 0.35 + 0.4 * en) + (en > 0.05 ? " " + (0.35 + 0.65 * en) : "");
}

// Whether disc i (entries k .. k + 3) may keep the pose it is shown in.
function keepsPose(shown, d, k, step, colour) {
  for (var j = 0; j < 4; j++) {
    var a = shown[k + j], b = d[k + j];
    if (Object.is(a, b)) continue;
    if (typeof a !== "number" || typeof b !== "number" || !isFinite(a) || !isFinite(b)) return false;
  }
  var moved = Math.hypot(d[k] - shown[k], d[k + 1] - shown[k + 1], d[k + 2] - shown[k + 2]);
  if (!(moved < step)) return false;
  return Object.is(shown[k + 3], d[k + 3]) || ringingLook(colour, shown[k + 3]) === ringingLook(colour, d[k + 3]);
}

// The discs' d as the picture shows it: the poses kept where the engine's move is too small to
// show, the engine's own elsewhere. The same array as before when every disc keeps its pose.
function discPosesShown(was, d, geo) {
  var step = poseStepMetres(geo);
  if (!was || was === d || !(step > 0) || typeof d.length !== "number" || d.length !== was.length) return d;
  var discs = Math.floor(d.length / 4), kept = 0, shown = Array.from(d);
  for (var i = 0; i < discs; i++) {
    if (!keepsPose(was, d, 4 * i, step, geo.jingleColour)) continue;
    for (var j = 0; j < 4; j++) shown[4 * i + j] = was[4 * i + j];
    kept++;
  }
  return kept === discs && sameValues(shown, was) ? was : shown;
}

// The frame the picture shows for the engine's frame: the same but for the poses, kept where
// the engine moved them too little to show since they were taken. A frame of another build's
// layout, or the first, is shown as it is.
function picturedFrame(frame) {
  if (!frame) return null;
  if (frame === pictured.frame) return pictured.shown;
  var was = pictured.shown, geo = drumGeometry(state.cfg || DEFAULT_CFG);
  var shown = Object.assign({}, frame, { d: frame.d || [] });
  if (was && was.version === frame.version) {
    shown.d = discPosesShown(was.d, shown.d, geo);
    if (finitePose(was) && finitePose(frame) && poseMovePx(geo, was, frame) < POSE_STEP_PX) {
      POSE_KEYS.forEach(function (k) { shown[k] = was[k]; });
    }
  }
  pictured = { frame: frame, shown: shown };
  return shown;
}
