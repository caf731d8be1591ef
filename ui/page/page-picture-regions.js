// Repainting only the regions of the canvas where pieces moved, to the byte what painting the
// whole picture gives. A canvas clip would not do: the browser cuts a path's edges where they
// cross the clip and shades the cut edges a little differently. So the pieces that reach a
// region are painted whole, unclipped, on a scratch canvas of the picture's own size, over the
// floor shadow kept on a canvas of its own, and only the regions are copied over.

// A canvas of the picture's own size off the screen, warmed as it is made or resized: Chromium
// paints a canvas's floor shadow a shade differently until the canvas has filled with a
// gradient (the picture's tacks and discs), so a new one paints a whole picture first.
function offscreen() { return { canvas: null, g: null, warm: false, shadow: null }; }

function readyOffscreen(off, picture, frame) {
  if (!off.canvas) {
    off.canvas = document.createElement("canvas");
    off.g = off.canvas.getContext("2d");
  }
  if (off.canvas.width !== pictureCanvas.width || off.canvas.height !== pictureCanvas.height) {
    off.canvas.width = pictureCanvas.width;
    off.canvas.height = pictureCanvas.height;
    off.warm = false;
  }
  if (!off.warm) {
    off.shadow = null;
    paintPicture(off.g, picture.shadow, picture.pieces, frame);
    off.warm = true;
  }
  return off.g;
}

var regionScratch = offscreen();
var shadowStore = offscreen();

// Both made again on their next use.
function forgetOffscreens() {
  regionScratch = offscreen();
  shadowStore = offscreen();
}

// The floor shadow alone on the cleared canvas, as every picture begins; painted again only
// when it moved.
function shadowImage(picture, frame) {
  var g = readyOffscreen(shadowStore, picture, frame), s = picture.shadow;
  var drawn = [s.x, s.y, s.rx, s.ry, pictureRatio];
  if (!sameValues(drawn, shadowStore.shadow)) {
    shadowStore.shadow = null;
    g.setTransform(pictureRatio, 0, 0, pictureRatio, 0, 0);
    g.clearRect(0, 0, W, H);
    paintFloorShadow(g, s);
    shadowStore.shadow = drawn;
  }
  return shadowStore.canvas;
}

// The regions of a canvas put on g pixel for pixel.
function copyRegions(g, canvas, rects) {
  withSavedState(g, function () {
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.imageSmoothingEnabled = false;
    rects.forEach(function (r) {
      var w = r[2] - r[0], h = r[3] - r[1];
      g.clearRect(r[0], r[1], w, h);
      g.drawImage(canvas, r[0], r[1], w, h, r[0], r[1], w, h);
    });
  });
}

// Repaints the regions (device pixels) of the picture on g: on the scratch canvas each region
// takes the floor shadow, and every piece and the "choked" text that reach any region are
// painted over it in the picture's order, whole; then the regions are copied.
function repaintRegions(g, picture, rects, frame) {
  var shadow = shadowImage(picture, frame), s = readyOffscreen(regionScratch, picture, frame);
  copyRegions(s, shadow, rects);
  s.setTransform(pictureRatio, 0, 0, pictureRatio, 0, 0);
  picture.pieces.forEach(function (piece) { if (reachesRegions(piece, rects)) piece.paint(s); });
  if (showsChoked(frame) && reachesRegions({ box: chokedBox() }, rects)) paintChoked(s);
  copyRegions(g, regionScratch.canvas, rects);
}
