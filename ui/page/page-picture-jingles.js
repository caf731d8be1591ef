// The jingles in the picture: every disc as two halves, displaced three times as large as the
// engine reports and glowing while it rings; the round shell's slot holes with their pins, and
// the half moon's pins. Pieces are queued as {key, kind, paint(g)} like the body's.

var DISC_HALF_POINTS = 25;
var DISC_RING_POINTS = 32;
var SLOT_EDGE_POINTS = 11;

// One half of a disc: 25 points along its rim from angle `from` through pi, closed by the
// straight edge; its depth is the mean of theirs.
function discHalf(geo, view, cx, cy, z, from) {
  var pts = new Array(DISC_HALF_POINTS);
  for (var k = 0; k < DISC_HALF_POINTS; k++) {
    var t = from + Math.PI * k / (DISC_HALF_POINTS - 1);
    pts[k] = view.project(cx + geo.jr * Math.cos(t), cy + geo.jr * Math.sin(t), z);
  }
  return { pts: pts, d: meanDepth(pts) };
}

function discRing(geo, view, cx, cy, z, r) {
  var pts = new Array(DISC_RING_POINTS);
  for (var k = 0; k < DISC_RING_POINTS; k++) {
    var t = 2 * Math.PI * k / DISC_RING_POINTS;
    pts[k] = view.project(cx + r * Math.cos(t), cy + r * Math.sin(t), z);
  }
  return pts;
}

// Disc i of the slot at angle a, posed by the frame's d (four numbers per disc). The halves are
// cut across the direction of the disc's centre from the drum's axis.
function discOf(geo, view, a, d, i) {
  var z = 3 * finiteOr(d[4 * i], 0);
  var cx = geo.J * Math.cos(a) + 3 * finiteOr(d[4 * i + 1], 0);
  var cy = geo.J * Math.sin(a) + 3 * finiteOr(d[4 * i + 2], 0);
  var phi = Math.atan2(cy, cx);
  return {
    centre: view.project(cx, cy, z),
    en: Math.min(1, 6 * finiteOr(d[4 * i + 3], 0)),
    outer: discHalf(geo, view, cx, cy, z, phi - Math.PI / 2),
    inner: discHalf(geo, view, cx, cy, z, phi + Math.PI / 2),
    rings: [discRing(geo, view, cx, cy, z, 0.45 * geo.jr), discRing(geo, view, cx, cy, z, 0.72 * geo.jr)]
  };
}

// A half in its metal with a highlight up and to the left, its hammered rings, darker when it
// is seen inside the drum, and an outline that glows while the disc rings.
function paintHalf(g, geo, view, disc, half, inside) {
  var r = geo.jr * view.S, c = disc.centre, colour = geo.jingleColour;
  var grad = g.createRadialGradient(c.x - 0.35 * r, c.y - 0.45 * r * view.cosElev, 0.08 * r,
                                    c.x, c.y, 1.05 * r);
  grad.addColorStop(0, "#ffffff");
  grad.addColorStop(0.3, mix(colour, "#ffffff", 0.35 + 0.4 * disc.en));
  grad.addColorStop(0.75, colour);
  grad.addColorStop(1, shade(colour, inside ? 0.35 : 0.5));
  g.save();
  pathOf(g, half.pts);
  g.fillStyle = grad;
  g.fill();
  g.clip();
  g.beginPath();
  tracePoints(g, disc.rings[0]);
  tracePoints(g, disc.rings[1]);
  g.strokeStyle = "rgba(255,255,255,0.18)";
  g.lineWidth = 1;
  g.stroke();
  if (inside) {
    pathOf(g, half.pts);
    g.fillStyle = "rgba(10,6,3,0.35)";
    g.fill();
  }
  g.restore();
  pathOf(g, half.pts);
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
  return { key: key, kind: "half", paint: function (g) { paintHalf(g, geo, view, disc, half, false); } };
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
  var near = slotOutline(view, f > 0 ? geo.R : geo.Rin, a, w, zEdge);
  var far = slotOutline(view, f > 0 ? geo.Rin : geo.R, a, w, zEdge);
  var key = -Infinity;
  near.forEach(function (p) { key = Math.max(key, p.d); });
  key += 0.0002;
  var farHalves = discs.map(function (disc) { return f > 0 ? disc.inner : disc.outer; });
  var pinEnd = zEdge + 0.001, x = geo.J * Math.cos(a), y = geo.J * Math.sin(a);
  var pinTop = view.project(x, y, pinEnd), pinBottom = view.project(x, y, -pinEnd);
  var pinWidth = Math.max(1, 0.0012 * view.S);
  pieces.push({
    key: key, kind: "slot",
    paint: function (g) {
      g.save();
      pathOf(g, near);
      g.clip();
      g.fillStyle = shade(geo.frameColour, 0.55);
      g.fill();
      pathOf(g, far);
      g.fillStyle = "#120c07";
      g.fill();
      g.clip();
      discs.forEach(function (disc, q) { paintHalf(g, geo, view, disc, farHalves[q], true); });
      strokePin(g, pinTop, pinBottom, "#5e574c", pinWidth);
      g.restore();
      pathOf(g, near);
      g.strokeStyle = shade(geo.frameColour, 0.4);
      g.lineWidth = 1;
      g.stroke();
    }
  });
  pieces.push({
    key: key + 5e-5, kind: "pin",
    paint: function (g) {
      g.save();
      pathOf(g, near);
      g.clip();
      strokePin(g, pinTop, pinBottom, "#8a8172", pinWidth);
      g.restore();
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
  pieces.push({ key: faceDepth - 3.5e-4, kind: "pin",
                paint: function (g) { strokePin(g, pinTop, pinBottom, "#7d7466", pinWidth); } });
  discs.forEach(function (disc) {
    [disc.outer, disc.inner].forEach(function (half) {
      var lean = Math.max(-1e-4, Math.min(1e-4, (half.d - faceDepth) * 1e-3));
      pieces.push(halfPiece(faceDepth - 3e-4 + lean, geo, view, disc, half));
    });
  });
}

// Every slot with its `per` discs, posed by the frame's d (disc index = slot x per + q).
function queueJingles(pieces, geo, view, slotAngles, per, d) {
  slotAngles.forEach(function (a, s) {
    var discs = [];
    for (var q = 0; q < per; q++) discs.push(discOf(geo, view, a, d, s * per + q));
    if (geo.halfMoon) queueHalfMoonSlot(pieces, geo, view, a, discs);
    else queueRoundSlot(pieces, geo, view, a, discs);
  });
}
