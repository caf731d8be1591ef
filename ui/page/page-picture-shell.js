// The drum's body in the picture: the floor shadow, the outer and inner walls, the rim, the half
// moon's crescent face with its windows, the tacks and the head. Each piece is queued as
// {key, kind, paint(g)}, the key its depth, for painting back to front.

var SHELL_SEGMENTS = 96;

function tracePoints(g, pts) {
  g.moveTo(pts[0].x, pts[0].y);
  for (var i = 1; i < pts.length; i++) g.lineTo(pts[i].x, pts[i].y);
  g.closePath();
}

// Paints with the canvas's state saved, and restores it whatever the painting throws: a save
// left open would carry its clip or shadow into every later picture.
function withSavedState(g, paint) {
  g.save();
  try {
    paint();
  } finally {
    g.restore();
  }
}

function pathOf(g, pts) {
  g.beginPath();
  tracePoints(g, pts);
}

// A closed polygon as a path object, for an outline that is filled, stroked or clipped to more
// than once: traced once instead of once a use.
function polygonPath(pts) {
  var path = new Path2D();
  tracePoints(path, pts);
  return path;
}

function meanDepth(pts) {
  var sum = 0;
  for (var i = 0; i < pts.length; i++) sum += pts[i].d;
  return sum / pts.length;
}

// n + 1 projected points on the circle of radius r at height z, from angle a to angle b.
function arcPoints(view, r, z, a, b, n) {
  var pts = new Array(n + 1);
  for (var k = 0; k <= n; k++) {
    var t = a + (b - a) * k / n;
    pts[k] = view.project(r * Math.cos(t), r * Math.sin(t), z);
  }
  return pts;
}

// The shell's edges as projected points, one per segment boundary across its span (the inner
// wall's foot only where the inner wall shows).
function shellEdges(geo, view) {
  var top = geo.depth / 2, n = SHELL_SEGMENTS;
  return {
    outerTop: arcPoints(view, geo.R, top, geo.from, geo.to, n),
    outerBottom: arcPoints(view, geo.R, -top, geo.from, geo.to, n),
    innerTop: arcPoints(view, geo.Rin, top, geo.from, geo.to, n),
    innerBottom: geo.headed ? null : arcPoints(view, geo.Rin, -top, geo.from, geo.to, n)
  };
}

// Painted before everything else, under the drum: an ellipse on the floor below the drum's
// foot, its centre and radii in CSS pixels, and the box its blur reaches.
function floorShadow(geo, view) {
  var p = view.project(0, 0, -geo.depth / 2 - 0.01);
  var reach = (geo.R + geo.jr) * view.S;
  var drop = geo.R * view.S * 0.18 * (1 - Math.cos(view.elev)) + 10;
  var shadow = { x: p.x, y: p.y + drop, rx: reach, ry: Math.max(10, reach * (0.55 * Math.sin(view.elev) + 0.08)) };
  shadow.box = [shadow.x - shadow.rx - SHADOW_REACH, shadow.y - shadow.ry - SHADOW_REACH,
                shadow.x + shadow.rx + SHADOW_REACH, shadow.y + shadow.ry + SHADOW_REACH];
  return shadow;
}

// The blur is the canvas's shadow of the ellipse drawn out of sight (shadowBlur 28 is a
// Gaussian of 14 px, as a 14 px blur filter): the browser draws it in a fraction of a
// millisecond where the filter takes tens of them. Shadow sizes and offsets are in device
// pixels, so they follow the pixel ratio.
var SHADOW_AWAY = 10000;
// Four deviations of that blur: the Gaussian is nothing beyond three.
var SHADOW_REACH = 4 * 14 + 1;
function paintFloorShadow(g, shadow) {
  withSavedState(g, function () {
    g.shadowColor = "rgba(0,0,0,0.42)";
    g.shadowBlur = 28 * pictureRatio;
    g.shadowOffsetX = SHADOW_AWAY * pictureRatio;
    g.fillStyle = "#000";
    g.beginPath();
    g.ellipse(shadow.x - SHADOW_AWAY, shadow.y, shadow.rx, shadow.ry, 0, 0, 2 * Math.PI);
    g.fill();
  });
}

// A wall or rim segment: filled and outlined in one colour, its first edge stroked again.
function segmentPainter(quad, fill, edge, edgeWidth) {
  return function (g) {
    pathOf(g, quad);
    g.fillStyle = fill;
    g.strokeStyle = fill;
    g.lineWidth = 1;
    g.fill();
    g.stroke();
    g.beginPath();
    g.moveTo(quad[0].x, quad[0].y);
    g.lineTo(quad[1].x, quad[1].y);
    g.strokeStyle = edge;
    g.lineWidth = edgeWidth;
    g.stroke();
  };
}

// The segments of one wall that face the viewer; inward walls look from inside the drum.
function queueWall(pieces, kind, top, bottom, inward, geo, view) {
  var step = (geo.to - geo.from) / SHELL_SEGMENTS, sign = inward ? -1 : 1;
  for (var k = 0; k < SHELL_SEGMENTS; k++) {
    var m = geo.from + (k + 0.5) * step;
    var f = view.facing(sign * Math.cos(m), sign * Math.sin(m));
    if (f <= 0) continue;
    var quad = [top[k], top[k + 1], bottom[k + 1], bottom[k]];
    var light = 0.62 + 0.45 * f + 0.12 * Math.cos(m - 2.2) + 0.06 * Math.sin(37 * m) +
                0.04 * Math.sin(91 * m);
    pieces.push({ key: meanDepth(quad), kind: kind, box: boxAround([quad], strokeReach(1.2)),
                  paint: segmentPainter(quad, shade(geo.frameColour, light),
                                        shade(geo.frameColour, 1.25 * light), 1.2) });
  }
}

// The ring of the round shell's top between R and Rin, all the way round.
function queueRim(pieces, edges, geo) {
  var step = (geo.to - geo.from) / SHELL_SEGMENTS, edge = shade(geo.frameColour, 1.4);
  for (var k = 0; k < SHELL_SEGMENTS; k++) {
    var m = geo.from + (k + 0.5) * step;
    var quad = [edges.outerTop[k], edges.outerTop[k + 1], edges.innerTop[k + 1], edges.innerTop[k]];
    pieces.push({ key: meanDepth(quad) + 0.0001, kind: "rim", box: boxAround([quad], strokeReach(1)),
                  paint: segmentPainter(quad, shade(geo.frameColour, 1.1 + 0.12 * Math.cos(m - 2.2)),
                                        edge, 1) });
  }
}

// A slot's window in the crescent's face, a closed run of points round its four sides.
var WINDOW_STEPS = 8;
function crescentWindow(geo, view, a) {
  var w = geo.jr * 0.42 / (0.8 * geo.R), band = (geo.R - geo.Rin) * 0.22, top = geo.depth / 2;
  var outer = arcPoints(view, 0.8 * geo.R + band, top, a - w, a + w, WINDOW_STEPS);
  var inner = arcPoints(view, 0.8 * geo.R - band, top, a + w, a - w, WINDOW_STEPS);
  return outer.concat(inner);
}

// The half moon's top face, with a window over every slot once the engine has reported them.
function queueCrescent(pieces, edges, geo, view, slotAngles) {
  var face = edges.outerTop.concat(edges.innerTop.slice().reverse());
  var windows = slotAngles.map(function (a) { return crescentWindow(geo, view, a); });
  pieces.push({
    key: view.project(0, 0, geo.depth / 2).d - 0.0001, kind: "crescent", windows: windows.length,
    // The windows are cut inside the face: its outline is all that reaches out.
    box: boxAround([face], strokeReach(1)),
    paint: function (g) {
      // The end slots reach past the crescent's ends: clipped to the face, their windows neither
      // fill nor outline the space beyond it.
      var edge = shade(geo.frameColour, 1.35), outline = polygonPath(face);
      withSavedState(g, function () {
        g.clip(outline);
        g.beginPath();
        tracePoints(g, face);
        windows.forEach(function (pts) { tracePoints(g, pts); });
        g.fillStyle = shade(geo.frameColour, 1.0);
        g.fill("evenodd");
        g.strokeStyle = edge;
        g.lineWidth = 1;
        g.stroke();
      });
      g.strokeStyle = edge;
      g.lineWidth = 1;
      g.stroke(outline);
    }
  });
}

// A tack is a disc of 2.3 px: its gradient reaches 2.6, anti-aliasing a pixel more.
var TACK_REACH = 3.6;

// A tack's brass: one gradient about the origin serves every tack of a picture, each painted
// with the origin moved to it.
function tackPainter(p, shared) {
  return function (g) {
    if (!shared.grad) {
      shared.grad = g.createRadialGradient(-0.8, -0.8, 0.2, 0, 0, 2.6);
      shared.grad.addColorStop(0, "#fff2c0");
      shared.grad.addColorStop(1, "#8a6a2a");
    }
    withSavedState(g, function () {
      g.translate(p.x, p.y);
      g.fillStyle = shared.grad;
      g.beginPath();
      g.arc(0, 0, 2.3, 0, 2 * Math.PI);
      g.fill();
    });
  };
}

// Twenty tacks just under the round shell's top, where the shell faces the viewer.
function queueTacks(pieces, geo, view) {
  var r = geo.R + 0.0004, z = geo.depth / 2 - 0.004, shared = { grad: null };
  for (var k = 0; k < 20; k++) {
    var t = (k + 0.5) / 20 * 2 * Math.PI;
    if (view.facing(Math.cos(t), Math.sin(t)) <= 0.05) continue;
    var p = view.project(r * Math.cos(t), r * Math.sin(t), z);
    pieces.push({ key: p.d + 0.0002, kind: "tack", box: boxAround([[p]], TACK_REACH), paint: tackPainter(p, shared) });
  }
}

// The head: its skin texture mapped onto the projected disc, the glow and the ripples of the
// strokes (read when the head is painted), and its edge. The texture fills the head's circle
// as a pattern, which spares a clip; only ripples near the rim need one.
function queueHead(pieces, geo, view, headKey) {
  var z = geo.depth / 2 + 0.0005;
  var circle = arcPoints(view, geo.Rin, z, 0, 2 * Math.PI, 96);
  var o = view.project(0, 0, z), ex = view.project(geo.Rin, 0, z), ey = view.project(0, geo.Rin, z);
  var ux = ex.x - o.x, uy = ex.y - o.y, vx = ey.x - o.x, vy = ey.y - o.y;
  pieces.push({
    // The ripples are clipped to the circle: its outline is all that reaches out.
    key: o.d, kind: "head", box: boxAround([circle], strokeReach(1.5)), hull: circle, pad: strokeReach(1.5),
    paint: function (g) {
      // 256 texture pixels to Rin, the texture's x along the head's x, its y down the head's y,
      // its centre on the head's centre.
      var skin = g.createPattern(headTexture(headKey), "no-repeat");
      skin.setTransform(new DOMMatrix([ux / 256, uy / 256, -vx / 256, -vy / 256,
                                       o.x - ux + vx, o.y - uy + vy]));
      var outline = polygonPath(circle);
      g.fillStyle = skin;
      g.fill(outline);
      if (headGlow > 0.01) {
        g.fillStyle = "rgba(255,240,205," + 0.18 * headGlow + ")";
        g.fill(outline);
      }
      if (headRipples.length) {
        withSavedState(g, function () {
          g.clip(outline);
          var rx = Math.hypot(ux, uy), ry = Math.hypot(vx, vy), rot = Math.atan2(uy, ux);
          headRipples.forEach(function (ripple) {
            var k = 0.15 + 0.9 * ripple.t;
            g.beginPath();
            g.ellipse(o.x, o.y, k * rx, k * ry, rot, 0, 2 * Math.PI);
            g.strokeStyle = "rgba(255,244,215," + 0.6 * ripple.a * (1 - ripple.t) + ")";
            g.lineWidth = 2 + 3 * (1 - ripple.t);
            g.stroke();
          });
        });
      }
      g.strokeStyle = "rgba(40,25,10,0.5)";
      g.lineWidth = 1.5;
      g.stroke(outline);
    }
  });
}

// Every piece of the body, in no particular order.
function queueShell(pieces, geo, view, slotAngles) {
  var edges = shellEdges(geo, view);
  queueWall(pieces, "outer", edges.outerTop, edges.outerBottom, false, geo, view);
  if (!geo.headed) queueWall(pieces, "inner", edges.innerTop, edges.innerBottom, true, geo, view);
  if (geo.halfMoon) {
    queueCrescent(pieces, edges, geo, view, slotAngles);
  } else {
    queueRim(pieces, edges, geo);
    queueTacks(pieces, geo, view);
  }
}
