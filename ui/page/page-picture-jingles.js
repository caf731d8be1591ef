// The jingles in the picture: every disc as two halves, displaced three times as large as the
// engine reports and glowing while it rings; the round shell's slot holes with their pins, and
// the half moon's pins. Pieces are queued as {key, kind, paint(g)} like the body's.

var DISC_HALF_POINTS = 25;
var DISC_RING_POINTS = 32;
var SLOT_EDGE_POINTS = 11;

// The cosines and sines of the steps round a half (pi / 24) and a ring (2 pi / 32).
function angleTable(n, step) {
  var cos = new Array(n), sin = new Array(n);
  for (var k = 0; k < n; k++) {
    cos[k] = Math.cos(k * step);
    sin[k] = Math.sin(k * step);
  }
  return { cos: cos, sin: sin };
}
var HALF_STEPS = angleTable(DISC_HALF_POINTS, Math.PI / (DISC_HALF_POINTS - 1));
var RING_STEPS = angleTable(DISC_RING_POINTS, 2 * Math.PI / DISC_RING_POINTS);

// A disc in the picture: its projected centre c and the projected steps u, v of one jingle
// radius along the drum's x and y. The projection is linear, so the point at angle t and
// radius rho x jr is c + rho (cos t u + sin t v).
function discPoint(disc, rho, cos, sin) {
  var c = disc.centre, u = disc.u, v = disc.v;
  return { x: c.x + rho * (cos * u.x + sin * v.x), y: c.y + rho * (cos * u.y + sin * v.y),
           d: c.d + rho * (cos * u.d + sin * v.d) };
}

// One half of a disc: 25 points along its rim from angle `from` through pi, closed by the
// straight edge; its depth is the mean of theirs.
function discHalf(disc, from) {
  var pts = new Array(DISC_HALF_POINTS), cf = Math.cos(from), sf = Math.sin(from);
  for (var k = 0; k < DISC_HALF_POINTS; k++) {
    var ck = HALF_STEPS.cos[k], sk = HALF_STEPS.sin[k];
    pts[k] = discPoint(disc, 1, cf * ck - sf * sk, sf * ck + cf * sk);
  }
  return { pts: pts, d: meanDepth(pts) };
}

function discRing(disc, rho) {
  var pts = new Array(DISC_RING_POINTS);
  for (var k = 0; k < DISC_RING_POINTS; k++) pts[k] = discPoint(disc, rho, RING_STEPS.cos[k], RING_STEPS.sin[k]);
  return pts;
}

function offsetOf(p, c) { return { x: p.x - c.x, y: p.y - c.y, d: p.d - c.d }; }

// Disc i of the slot at angle a, posed by the frame's d (four numbers per disc), with the
// picture's metals. The halves are cut across the direction of the disc's centre from the
// drum's axis.
function discOf(geo, view, a, d, i, metals) {
  var z = 3 * finiteOr(d[4 * i], 0);
  var cx = geo.J * Math.cos(a) + 3 * finiteOr(d[4 * i + 1], 0);
  var cy = geo.J * Math.sin(a) + 3 * finiteOr(d[4 * i + 2], 0);
  var phi = Math.atan2(cy, cx), c = view.project(cx, cy, z);
  var disc = {
    centre: c,
    u: offsetOf(view.project(cx + geo.jr, cy, z), c),
    v: offsetOf(view.project(cx, cy + geo.jr, z), c),
    en: Math.min(1, 6 * finiteOr(d[4 * i + 3], 0))
  };
  // The whole disc's box serves both halves: a disc seen edge on traces its whole rings in
  // either half.
  var reach = strokeReach(1.6);
  var rx = Math.hypot(disc.u.x, disc.v.x) + reach, ry = Math.hypot(disc.u.y, disc.v.y) + reach;
  disc.box = [c.x - rx, c.y - ry, c.x + rx, c.y + ry];
  disc.outer = discHalf(disc, phi - Math.PI / 2);
  disc.inner = discHalf(disc, phi + Math.PI / 2);
  disc.rings = [discRing(disc, 0.45), discRing(disc, 0.72)];
  // A ringing disc's highlight is brighter.
  disc.light = mix(geo.jingleColour, "#ffffff", 0.35 + 0.4 * disc.en);
  disc.metals = metals;
  return disc;
}

// The part of a projected ring inside a half, traced as open runs: the rings lie well inside
// the disc's rim, so clipping them to the half's outline is clipping them to the half's side
// of its straight edge (from the outline's first point to its last), which spares the canvas
// a clip per half.
function traceRingInHalf(g, ring, half) {
  var a = half.pts[0], b = half.pts[half.pts.length - 1], mid = half.pts[(half.pts.length - 1) >> 1];
  var ex = b.x - a.x, ey = b.y - a.y;
  var sign = ex * (mid.y - a.y) - ey * (mid.x - a.x) < 0 ? -1 : 1;
  var n = ring.length, side = new Array(n), start = -1, k;
  for (k = 0; k < n; k++) {
    side[k] = sign * (ex * (ring[k].y - a.y) - ey * (ring[k].x - a.x));
    if (side[k] < 0 && start < 0) start = k;
  }
  if (start < 0) {
    // Nothing outside (a disc seen edge on): the whole ring.
    tracePoints(g, ring);
    return;
  }
  for (var step = 1; step <= n; step++) {
    var i = (start + step - 1) % n, j = (start + step) % n;
    var p = ring[i], q = ring[j], sp = side[i], sq = side[j];
    if ((sp < 0) !== (sq < 0)) {
      var t = sp / (sp - sq), x = p.x + (q.x - p.x) * t, y = p.y + (q.y - p.y) * t;
      if (sq >= 0) g.moveTo(x, y);
      else g.lineTo(x, y);
    }
    if (sq >= 0) g.lineTo(q.x, q.y);
  }
}

// A disc's metal: white where the light falls, up and to the left of its centre, through its
// colour to a dark rim, as a gradient about a disc of radius 1 at the origin; a half is
// filled with the origin moved to the disc's centre and the scale set to its radius. The
// discs of one picture whose colours are alike share one gradient: the first fill with a
// gradient is what costs the browser time (a resting drum needs one or two a picture).
function discMetal(g, geo, view, disc, inside) {
  var key = disc.light + (inside ? " inside" : "");
  var grad = disc.metals.get(key);
  if (grad) return grad;
  grad = g.createRadialGradient(-0.35, -0.45 * view.cosElev, 0.08, 0, 0, 1.05);
  grad.addColorStop(0, "#ffffff");
  grad.addColorStop(0.3, disc.light);
  grad.addColorStop(0.75, geo.jingleColour);
  grad.addColorStop(1, inside ? geo.jingleRimInside : geo.jingleRim);
  disc.metals.set(key, grad);
  return grad;
}

// A half in its metal, its hammered rings, darker when it is seen inside the drum, and an
// outline that glows while the disc rings.
function paintHalf(g, geo, view, disc, half, inside) {
  var r = geo.jr * view.S, c = disc.centre, k = pictureRatio;
  pathOf(g, half.pts);
  g.setTransform(k * r, 0, 0, k * r, k * c.x, k * c.y);
  g.fillStyle = discMetal(g, geo, view, disc, inside);
  g.fill();
  g.setTransform(k, 0, 0, k, 0, 0);
  g.beginPath();
  traceRingInHalf(g, disc.rings[0], half);
  traceRingInHalf(g, disc.rings[1], half);
  g.strokeStyle = "rgba(255,255,255,0.18)";
  g.lineWidth = 1;
  g.stroke();
  pathOf(g, half.pts);
  if (inside) {
    g.fillStyle = "rgba(10,6,3,0.35)";
    g.fill();
  }
  if (disc.en > 0.05) {
    g.strokeStyle = "rgba(255,240,200," + (0.35 + 0.65 * disc.en) + ")";
    g.lineWidth = 1.6;
  } else {
    g.strokeStyle = "rgba(30,20,10,0.55)";
    g.lineWidth = 1;
  }
  g.stroke();
}

function halfPiece(key, geo, view, disc, half) {
  return { key: key, kind: "half", box: disc.box, paint: function (g) { paintHalf(g, geo, view, disc, half, false); } };
}

function strokePin(g, top, bottom, colour, width) {
  g.beginPath();
  g.moveTo(top.x, top.y);
  g.lineTo(bottom.x, bottom.y);
  g.strokeStyle = colour;
  g.lineWidth = width;
  g.stroke();
}

// A slot's outline on the shell's cylinder of radius r: along its upper edge, back along its
// lower edge.
function slotOutline(view, r, a, w, zEdge) {
  var upper = arcPoints(view, r, zEdge, a - w, a + w, SLOT_EDGE_POINTS - 1);
  var lower = arcPoints(view, r, -zEdge, a + w, a - w, SLOT_EDGE_POINTS - 1);
  return upper.concat(lower);
}

// A slot through the round shell with its discs: the hole with the far halves seen through it
// and the pin, the pin again where it crosses the hole, then the near halves in front.
function queueRoundSlot(pieces, geo, view, a, discs) {
  var f = view.facing(Math.cos(a), Math.sin(a)), zEdge = 0.36 * geo.depth;
  var w = geo.jr * 1.12 / geo.R;
  var nearPts = slotOutline(view, f > 0 ? geo.R : geo.Rin, a, w, zEdge);
  var near = polygonPath(nearPts);
  var far = polygonPath(slotOutline(view, f > 0 ? geo.Rin : geo.R, a, w, zEdge));
  var key = -Infinity;
  nearPts.forEach(function (p) { key = Math.max(key, p.d); });
  key += 0.0002;
  var farHalves = discs.map(function (disc) { return f > 0 ? disc.inner : disc.outer; });
  var pinEnd = zEdge + 0.001, x = geo.J * Math.cos(a), y = geo.J * Math.sin(a);
  var pinTop = view.project(x, y, pinEnd), pinBottom = view.project(x, y, -pinEnd);
  var pinWidth = Math.max(1, 0.0012 * view.S);
  // All but the near outline's stroke is clipped to it.
  var box = boxAround([nearPts], strokeReach(1));
  pieces.push({
    key: key, kind: "slot", box: box,
    paint: function (g) {
      withSavedState(g, function () {
        g.clip(near);
        g.fillStyle = shade(geo.frameColour, 0.55);
        g.fill(near);
        g.fillStyle = "#120c07";
        g.fill(far);
        g.clip(far);
        discs.forEach(function (disc, q) { paintHalf(g, geo, view, disc, farHalves[q], true); });
        strokePin(g, pinTop, pinBottom, "#5e574c", pinWidth);
      });
      g.strokeStyle = shade(geo.frameColour, 0.4);
      g.lineWidth = 1;
      g.stroke(near);
    }
  });
  pieces.push({
    key: key + 5e-5, kind: "pin", box: box,
    paint: function (g) {
      withSavedState(g, function () {
        g.clip(near);
        strokePin(g, pinTop, pinBottom, "#8a8172", pinWidth);
      });
    }
  });
  discs.forEach(function (disc, q) {
    var half = f > 0 ? disc.outer : disc.inner;
    pieces.push(halfPiece(Math.max(half.d + 4e-4, key + 1e-4 + q * 1e-6), geo, view, disc, half));
    // Without a head the far halves also show across the open ring.
    if (!geo.headed) pieces.push(halfPiece(farHalves[q].d + 4e-4 + q * 1e-5, geo, view, disc, farHalves[q]));
  });
}

// A half moon's slot: the pin and the discs sort just behind the crescent's face and show
// through its window.
function queueHalfMoonSlot(pieces, geo, view, a, discs) {
  var faceDepth = view.project(0, 0, geo.depth / 2).d, x = geo.J * Math.cos(a), y = geo.J * Math.sin(a);
  var pinTop = view.project(x, y, geo.depth / 2 - 0.002), pinBottom = view.project(x, y, -geo.depth / 2 + 0.002);
  var pinWidth = Math.max(1, 0.0012 * view.S);
  pieces.push({ key: faceDepth - 3.5e-4, kind: "pin", box: boxAround([[pinTop, pinBottom]], strokeReach(pinWidth)),
                paint: function (g) { strokePin(g, pinTop, pinBottom, "#7d7466", pinWidth); } });
  discs.forEach(function (disc) {
    [disc.outer, disc.inner].forEach(function (half) {
      var lean = Math.max(-1e-4, Math.min(1e-4, (half.d - faceDepth) * 1e-3));
      pieces.push(halfPiece(faceDepth - 3e-4 + lean, geo, view, disc, half));
    });
  });
}

// Slot s at angle a with its `per` discs, posed by the frame's d (disc index = slot x per + q),
// in the picture's metals.
function queueSlot(pieces, geo, view, a, s, per, d, metals) {
  var discs = [];
  for (var q = 0; q < per; q++) discs.push(discOf(geo, view, a, d, s * per + q, metals));
  if (geo.halfMoon) queueHalfMoonSlot(pieces, geo, view, a, discs);
  else queueRoundSlot(pieces, geo, view, a, discs);
}
