// The drum picture's geometry and view: colours, the drum's measures from its build, the view
// angles that follow Hold, the scale, and the projection of the drum's points onto the canvas.

// A colour "#rrggbb" as its three channels.
function colourChannels(hex) {
  var n = parseInt(String(hex).slice(1, 7), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function channelText(v) { return Math.min(255, Math.max(0, Math.round(v))); }

function rgbText(r, g, b) {
  return "rgb(" + channelText(r) + "," + channelText(g) + "," + channelText(b) + ")";
}

// The colour with every channel multiplied by k, as "rgb(r,g,b)".
function shade(colour, k) {
  var c = colourChannels(colour);
  return rgbText(c[0] * k, c[1] * k, c[2] * k);
}

// a blended into b by t, channel by channel, as "rgb(r,g,b)".
function mix(a, b, t) {
  var p = colourChannels(a), q = colourChannels(b);
  return rgbText(p[0] * (1 - t) + q[0] * t, p[1] * (1 - t) + q[1] * t, p[2] * (1 - t) + q[2] * t);
}

// A number the picture can draw with: anything else counts as 0, so a damaged message bends
// the picture at worst and never stops the loop (a gradient refuses non-finite values).
function finiteOr(v, fallback) {
  return typeof v === "number" && isFinite(v) ? v : fallback;
}

// A size the picture can draw: a radius below zero would make the canvas throw.
function positiveOr(v, fallback) {
  return typeof v === "number" && v > 0 && isFinite(v) ? v : fallback;
}

var SHELL_THICKNESS = 0.0055;

// The drum's measures in metres, from the page's build.
function drumGeometry(cfg) {
  cfg = cfg || DEFAULT_CFG;
  var diameter = positiveOr(cfg.diameter, DEFAULT_CFG.diameter);
  var R = diameter * 0.0254 / 2;
  var halfMoon = cfg.shape === "halfmoon";
  var frameColour = tableRow(FRAMES, cfg.frame).color, jingleColour = tableRow(JINGLES, cfg.jingle).color;
  return {
    R: R,
    depth: 0.035 + 0.0025 * diameter,
    jr: positiveOr(cfg.jsize, DEFAULT_CFG.jsize) * 0.0005,
    halfMoon: halfMoon,
    // As the engine and the tiles read it: any true value has a head.
    headed: !!cfg.headed && !halfMoon,
    Rin: halfMoon ? 0.6 * R : R - SHELL_THICKNESS,
    J: halfMoon ? 0.8 * R : R,
    from: halfMoon ? 0.1 * Math.PI : 0,
    to: halfMoon ? 0.9 * Math.PI : 2 * Math.PI,
    frameColour: frameColour,
    jingleColour: jingleColour,
    // The jingles' rims, seen outside and inside the drum.
    jingleRim: shade(jingleColour, 0.5),
    jingleRimInside: shade(jingleColour, 0.35)
  };
}

var DEG = Math.PI / 180;

// Where the view heads for a Hold (degrees): held upright the view is 16 degrees up and turned
// 52 degrees, so the head is seen at an angle with the shell's side showing; held flat it is 66
// degrees up and not turned. Radians. A Hold beyond its control's range (a damaged sound) is
// seen at the nearer end: past flat the scale would turn negative and the canvas refuse it.
function viewTarget(hold) {
  hold = Math.min(90, Math.max(0, finiteOr(hold, 0)));
  return { elev: (16 + hold / 90 * 50) * DEG, turn: 52 * (1 - hold / 90) * DEG };
}

// The eased view angles (radians); unset until the first picture.
var viewAng = null;
var yawV = null;

// One picture's step of the view: the first takes the targets, later ones glide 0.15 of the way.
function easeView(hold) {
  var target = viewTarget(hold);
  if (viewAng === null || yawV === null) {
    viewAng = target.elev;
    yawV = target.turn;
  } else {
    viewAng += (target.elev - viewAng) * 0.15;
    yawV += (target.turn - yawV) * 0.15;
  }
}

// Pixels per metre: the drum with its jingles fills at most 0.4 of the width and the height
// either side of the centre.
function pictureScale(geo, width, height, elev, turn) {
  var across = geo.R * Math.cos(turn) + geo.depth * 0.5 * Math.sin(turn) + geo.jr;
  var up = geo.R * Math.cos(elev) + geo.depth * 0.5 * Math.sin(elev) + geo.jr * 0.6;
  return Math.min(width * 0.4 / across, height * 0.4 / up);
}

// Metres of the drum's displacement to pixels: the inverse of the hand drag's 0.0005 m per px,
// so the drum follows the pointer whatever its size on screen.
var DISPLACEMENT_PX_PER_M = 2000;

// The view of one picture: scale, origin and the turns of the drum's own tilts (drawn three
// times as large) and of the view. project(x, y, z) gives {x, y, d}: canvas pixels and the
// depth towards the viewer (larger is nearer).
function pictureView(geo, frame, width, height, elev, turn) {
  var px = 0, py = 0, pz = 0, tx = 0, ty = 0, tz = 0;
  if (frame) {
    px = finiteOr(frame.px, 0); py = finiteOr(frame.py, 0); pz = finiteOr(frame.pz, 0);
    tx = 3 * finiteOr(frame.ax, 0); ty = 3 * finiteOr(frame.ay, 0); tz = 3 * finiteOr(frame.az, 0);
  }
  var ce = Math.cos(elev), se = Math.sin(elev), ct = Math.cos(turn), st = Math.sin(turn);
  var cx = Math.cos(tx), sx = Math.sin(tx), cy = Math.cos(ty), sy = Math.sin(ty);
  var cz = Math.cos(tz), sz = Math.sin(tz);
  var S = pictureScale(geo, width, height, elev, turn);
  var ox = width / 2 + px * DISPLACEMENT_PX_PER_M;
  var oy = height / 2 + 14 - (py * ce + pz * se) * DISPLACEMENT_PX_PER_M * 0.6;

  // The point turned about z, x and y by the tilts, then about the vertical by the view's
  // turn: [X'', Y', Z'''].
  function turned(x, y, z) {
    var X = x * cz - y * sz, Y = x * sz + y * cz;
    var Y1 = Y * cx - z * sx, Z1 = Y * sx + z * cx;
    var X1 = X * cy + Z1 * sy, Z2 = -X * sy + Z1 * cy;
    return [X1 * ct + Z2 * st, Y1, -X1 * st + Z2 * ct];
  }

  return {
    S: S, ox: ox, oy: oy, elev: elev, turn: turn, cosElev: ce,
    project: function (x, y, z) {
      var p = turned(x, y, z);
      return { x: ox + p[0] * S, y: oy - (p[1] * ce + p[2] * se) * S, d: -p[1] * se + p[2] * ce };
    },
    // The depth of a turned direction: positive when a face with this normal faces the viewer.
    facing: function (nx, ny, nz) {
      var p = turned(nx, ny, nz || 0);
      return -p[1] * se + p[2] * ce;
    }
  };
}
