// What the picture's pieces can reach on the canvas, and the regions to repaint when only some
// of them moved: boxes in CSS pixels, regions in whole device pixels.

// A piece's box is the CSS pixels it can reach: [left, top, right, bottom].
function boxAround(lists, pad) {
  var left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
  for (var i = 0; i < lists.length; i++) {
    var pts = lists[i];
    for (var k = 0; k < pts.length; k++) {
      var p = pts[k];
      if (p.x < left) left = p.x;
      if (p.x > right) right = p.x;
      if (p.y < top) top = p.y;
      if (p.y > bottom) bottom = p.y;
    }
  }
  return [left - pad, top - pad, right + pad, bottom + pad];
}

// How far a stroke of this width reaches beyond its path: a miter join up to half the miter
// limit (10) times the width, and a pixel of anti-aliasing.
function strokeReach(width) { return 5 * width + 1; }

// "choked" is written at x 16 on the baseline 30 px above the bottom, 12 px high.
function chokedBox() { return [0, H - 50, 120, H - 20]; }

// Regions over more than this share of the canvas reach most of the pieces: the whole picture
// costs no more.
var REGION_SHARE = 1 / 3;

// A box in whole device pixels, rounded out and kept on the canvas: [x0, y0, x1, y1), or null
// when nothing of it is on the canvas (nor of a piece without points). A box that is not a
// number (a damaged frame's) may reach anywhere.
function deviceRect(box) {
  var k = pictureRatio;
  if (box.some(isNaN)) return [0, 0, pictureCanvas.width, pictureCanvas.height];
  var x0 = Math.max(0, Math.floor(box[0] * k)), y0 = Math.max(0, Math.floor(box[1] * k));
  var x1 = Math.min(pictureCanvas.width, Math.ceil(box[2] * k));
  var y1 = Math.min(pictureCanvas.height, Math.ceil(box[3] * k));
  return x1 > x0 && y1 > y0 ? [x0, y0, x1, y1] : null;
}

function rectsMeet(a, b) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; }

function rectUnion(a, b) {
  return [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[2], b[2]), Math.max(a[3], b[3])];
}

// Whether a convex outline (CSS pixels), widened by pad, can reach a region: not when the
// region, widened alike, lies wholly outside one of its edges. Edges of no length (a circle's
// closing point) point nowhere, and an outline with no inside (a line) may reach anything its
// box does.
function hullReaches(pts, pad, rect) {
  var k = pictureRatio, x0 = rect[0] / k - pad, y0 = rect[1] / k - pad, x1 = rect[2] / k + pad, y1 = rect[3] / k + pad;
  var area = 0, n = pts.length, i;
  for (i = 0; i < n; i++) {
    var p = pts[i], q = pts[(i + 1) % n];
    area += p.x * q.y - q.x * p.y;
  }
  if (!(Math.abs(area) > 1e-9)) return true;
  var sign = area > 0 ? 1 : -1;
  for (i = 0; i < n; i++) {
    var a = pts[i], b = pts[(i + 1) % n];
    // The edge's outward normal (b - a turned a quarter away from the inside).
    var nx = sign * (b.y - a.y), ny = -sign * (b.x - a.x);
    if (Math.abs(nx) + Math.abs(ny) < 1e-3) continue;
    var near = Math.min(nx * (x0 - a.x), nx * (x1 - a.x)) + Math.min(ny * (y0 - a.y), ny * (y1 - a.y));
    if (near > 0) return false;
  }
  return true;
}

// Whether a piece (or anything with a box, and perhaps a hull with its pad) reaches any of the
// regions.
function reachesRegions(piece, rects) {
  var r = deviceRect(piece.box);
  if (!r) return false;
  for (var i = 0; i < rects.length; i++) {
    if (rectsMeet(r, rects[i]) && (!piece.hull || hullReaches(piece.hull, piece.pad, rects[i]))) return true;
  }
  return false;
}

// Joins the rectangles that meet until none do (a joined one may meet one it did not before).
function joinMeeting(rects) {
  for (var joined = true; joined;) {
    joined = false;
    for (var i = 0; i < rects.length; i++) {
      for (var j = rects.length - 1; j > i; j--) {
        if (!rectsMeet(rects[i], rects[j])) continue;
        rects[i] = rectUnion(rects[i], rects[j]);
        rects.splice(j, 1);
        joined = true;
      }
    }
  }
}

// The regions to repaint for the changed parts (indices into both pictures' parts): the boxes
// of their pieces before and after, joined where they meet. Null when they cover too much of
// the canvas to be worth it.
function changedRegions(was, now, changed) {
  var rects = [];
  changed.forEach(function (i) {
    was.parts[i].pieces.concat(now.parts[i].pieces).forEach(function (piece) {
      var r = deviceRect(piece.box);
      if (r) rects.push(r);
    });
  });
  joinMeeting(rects);
  var area = 0;
  rects.forEach(function (r) { area += (r[2] - r[0]) * (r[3] - r[1]); });
  return area <= REGION_SHARE * pictureCanvas.width * pictureCanvas.height ? rects : null;
}
