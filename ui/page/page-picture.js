// The drum picture on the canvas `cv`, stepped on every animation frame and painted from the
// page's build, Hold and the engine's last layout and frame whenever what it shows changes: its
// pieces queued with their depths and painted back to front. The same loop keeps the help's
// collision rate and audio status.

var W = 0, H = 0;            // the canvas's CSS size
var pictureRatio = 1;        // device pixels per CSS pixel
var pictureCanvas = null;
var pictureG = null;         // its 2D context

// The head's response to strokes: a glow (0..1) and ripples ({t: 0..1, a: amplitude}).
var headGlow = 0;
var headLevelBefore = 0;
var headRipples = [];

// Whether the collision counter has been read once (its reading is in state.lastHits).
var hitsNoted = false;

// Takes the canvas's CSS box; the backing store follows it at the device pixel ratio.
function resize() {
  var box = pictureCanvas.getBoundingClientRect();
  W = box.width;
  H = box.height;
  pictureRatio = window.devicePixelRatio || 1;
  var width = Math.round(W * pictureRatio), height = Math.round(H * pictureRatio);
  // Setting the size clears the canvas (and makes a new store), so only a change sets it, and
  // the next picture is painted.
  if (pictureCanvas.width !== width || pictureCanvas.height !== height) {
    paintedInputs = paintedLook = null;
    storeHadJingles = false;
  }
  if (pictureCanvas.width !== width) pictureCanvas.width = width;
  if (pictureCanvas.height !== height) pictureCanvas.height = height;
}

// One picture's step of the head from the frame's head level h: a jump starts a ripple, and
// the glow follows the level up at once and dies away by 0.9 a picture.
function stepHead(h) {
  if (h > 1.6 * headLevelBefore + 0.02) headRipples.push({ t: 0, a: Math.min(1, 0.2 * h) });
  headLevelBefore = h;
  headGlow = Math.max(Math.min(1, 0.12 * h), 0.9 * headGlow);
}

// Ripples spread by 0.045 a picture and are gone once they reach the rim: 22 pictures each.
function ageRipples() {
  headRipples.forEach(function (ripple) { ripple.t += 0.045; });
  headRipples = headRipples.filter(function (ripple) { return ripple.t < 1; });
}

// The engine's layout when the build last changed. Its slots belong to the old build: the
// picture shows no slots until the engine's layout of the new one comes.
var retiredLayout = null;
function retireLayout() { retiredLayout = state.layout; }

// Every piece of one picture but the floor shadow, unsorted. The slots and jingles only show
// once a frame of the layout's own build has come; the half moon's windows once both exist.
function queuePicture(cfg, geo, view, report) {
  var pieces = [];
  report = report || pictureReport(state.frame);
  queueShell(pieces, geo, view, report.slotAngles);
  if (report.jingles) queueJingles(pieces, geo, view, report.slotAngles, report.per, report.d);
  if (geo.headed) queueHead(pieces, geo, view, cfg.head);
  return pieces;
}

function byDepth(a, b) { return a.key - b.key; }

// The last picture queued: its floor shadow and its pieces sorted back to front (pieces of
// equal depth keep the order they were queued in, since Array sort is stable), with the values
// it was queued from (`inputs`) and those that make its look (`look`: the view's scale,
// elevation and projections in place of the view's angles and the drum's pose).
var queued = { inputs: null, look: null, shadow: null, pieces: [] };

function queueWhenChanged(cfg, geo, frame, report, own, inputs) {
  if (sameValues(inputs, queued.inputs)) return queued;
  queued.inputs = null;
  var trace = [], view = tracedView(pictureView(geo, frame, W, H, viewAng, yawV), trace);
  var shadow = floorShadow(geo, view), pieces = queuePicture(cfg, geo, view, report).sort(byDepth);
  queued = { inputs: inputs, look: own.concat([view.S, view.elev, view.cosElev], trace), shadow: shadow,
             pieces: pieces };
  return queued;
}

function paintPicture(g, shadow, pieces, frame) {
  g.setTransform(pictureRatio, 0, 0, pictureRatio, 0, 0);
  g.clearRect(0, 0, W, H);
  paintFloorShadow(g, shadow);
  for (var i = 0; i < pieces.length; i++) pieces[i].paint(g);
  if (frame && finiteOr(frame.choke, 0) > 0.5) {
    g.font = "12px system-ui";
    g.fillStyle = "rgba(232,194,122,0.85)";
    g.fillText("choked", 16, H - 30);
  }
}

// The picture on the canvas: the values it was painted from and its look; null when the
// canvas needs painting.
var paintedInputs = null;
var paintedLook = null;

// Whether the canvas's backing store has had a picture with jingles. Chromium paints the floor
// shadow of a store's first such picture a shade differently from every later one: the
// every-frame loop painted it again on the next frame, and so does this one.
var storeHadJingles = false;

// Paints the picture of the present state unless the canvas shows it already: the same values
// need no queueing, the same look no painting. A paint that throws leaves the canvas to be
// painted again.
function paintPresent() {
  var frame = state.frame, cfg = state.cfg || DEFAULT_CFG, geo = drumGeometry(cfg);
  var report = pictureReport(frame), own = pieceInputs(cfg, geo, report), painting = paintInputs(geo, frame);
  var inputs = own.concat(viewInputs(frame)), all = inputs.concat(painting);
  if (sameValues(all, paintedInputs)) return;
  var picture = queueWhenChanged(cfg, geo, frame, report, own, inputs), look = picture.look.concat(painting);
  if (sameValues(look, paintedLook)) {
    paintedInputs = all;
    return;
  }
  paintedInputs = paintedLook = null;
  paintPicture(pictureG, picture.shadow, picture.pieces, frame);
  var jingles = reportShowsJingles(report);
  if (storeHadJingles || !jingles) {
    paintedInputs = all;
    paintedLook = look;
  }
  if (jingles) storeHadJingles = true;
}

// Forgets what the canvas shows and the pieces queued: the next picture is painted afresh.
function forgetPicture() {
  paintedInputs = paintedLook = null;
  queued.inputs = null;
}

// A page seen again paints the present pose at once: frames may have come while it was hidden.
function paintSeenAgain() {
  if (document.hidden) return;
  forgetPicture();
  if (W && H && viewAng !== null) paintPresent();
}

function setText(id, text) {
  var el = byId(id);
  if (el.textContent !== text) el.textContent = text;
}

// Collisions per second from the frame's counter, measured over at least a quarter second. A
// counter that went back (an engine built anew) counts as no collisions.
function updateHitRate(frame) {
  if (!frame) return;
  var now = performance.now(), hits = finiteOr(frame.hits, 0);
  if (!hitsNoted) {
    hitsNoted = true;
    state.lastHitT = now;
    state.lastHits = hits;
    return;
  }
  var seconds = (now - state.lastHitT) / 1000;
  if (seconds <= 0.25) return;
  state.hitRate = Math.max(0, (hits - state.lastHits) / seconds);
  state.lastHitT = now;
  state.lastHits = hits;
  setText("stHits", String(Math.round(state.hitRate)));
}

// The audio's rate and base latency, while the audio runs and the help is open.
function updateAudioStatus() {
  if (!ctx || !node || byId("help").hidden) return;
  var latencyMs = Math.round(finiteOr(ctx.baseLatency, 0) * 1000);
  setText("stat", "audio " + ctx.sampleRate + " Hz, " + latencyMs + " ms base latency");
}

// One picture's steps of the view and the head, taken on every animation frame whether or not
// it is painted, so that a picture painted later shows what it would have shown anyway. The
// head is painted with its ripples aged by the picture's step.
function stepPicture(frame) {
  easeView(state.params.hold);
  if (drumGeometry(state.cfg || DEFAULT_CFG).headed) {
    stepHead(frame ? finiteOr(frame.head, 0) : 0);
    ageRipples();
  }
}

// One picture; it asks for the next first, so the loop runs for the life of the page. Nothing
// is painted while the page is hidden, nor when the canvas shows the picture already.
function draw() {
  requestAnimationFrame(draw);
  var frame = state.frame;
  updateHitRate(frame);
  updateAudioStatus();
  if (!W || !H) return;
  stepPicture(frame);
  if (!document.hidden) paintPresent();
}

// Starts the picture's loop, once the first preset has loaded.
function startPicture() {
  pictureCanvas = byId("cv");
  pictureG = pictureCanvas.getContext("2d");
  resize();
  window.addEventListener("resize", resize);
  if (typeof ResizeObserver === "function") new ResizeObserver(function () { resize(); }).observe(pictureCanvas);
  document.addEventListener("visibilitychange", paintSeenAgain);
  draw();
}
