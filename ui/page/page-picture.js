// The drum picture on the canvas `cv`, stepped on every animation frame while anything in it
// moves and painted from the page's build, Hold and the engine's last layout and frame whenever
// what it shows changes: its pieces queued with their depths and painted back to front, only
// where they moved when only some jingles did. The same loop keeps the help's collision rate
// and audio status. A picture at rest asks for no frames: news from the engine, the player's
// input, a resize or the page seen again start the loop once more.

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
// The collision rate shown is measured over a quarter second at least.
var HIT_RATE_SECONDS = 0.25;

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
    painted = null;
    storeHadJingles = false;
  }
  if (pictureCanvas.width !== width) pictureCanvas.width = width;
  if (pictureCanvas.height !== height) pictureCanvas.height = height;
  requestPicture();
}

// The device pixel ratio can change with the page's size in CSS pixels kept (a window moved to a
// monitor of another scale), which no resize tells: a query for the present ratio does, once it
// stops matching.
function watchPixelRatio() {
  if (typeof window.matchMedia !== "function") return;
  var query = window.matchMedia("(resolution: " + (window.devicePixelRatio || 1) + "dppx)");
  if (typeof query.addEventListener !== "function") return;
  query.addEventListener("change", function () {
    resize();
    watchPixelRatio();
  }, { once: true });
}

// The browser may empty the page's canvases (a context lost and restored after a GPU reset, sleep
// and resume, a display change): everything the picture keeps on a canvas is made again, and
// the picture painted afresh.
function canvasesEmptied() {
  forgetPicture();
  forgetOffscreens();
  headTextures.clear();
  storeHadJingles = false;
  requestPicture();
}

// One picture's step of the head from the frame's head level h: a jump starts a ripple, and
// the glow follows the level up at once and dies away by 0.9 a picture.
function stepHead(h) {
  if (startsRipple(h)) headRipples.push({ t: 0, a: Math.min(1, 0.2 * h) });
  headLevelBefore = h;
  headGlow = glowAfter(h);
}

function startsRipple(h) { return h > 1.6 * headLevelBefore + 0.02; }
function glowAfter(h) { return Math.max(Math.min(1, 0.12 * h), 0.9 * headGlow); }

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
  report = report || pictureReport(picturedFrame(state.frame));
  var pieces = [];
  queueParts(cfg, geo, view, report, discInputs(report), new Map()).parts.forEach(function (part) {
    pieces.push.apply(pieces, part.pieces);
  });
  return pieces;
}

function showsChoked(frame) { return !!(frame && finiteOr(frame.choke, 0) > 0.5); }

function paintChoked(g) {
  g.font = "12px system-ui";
  g.fillStyle = "rgba(232,194,122,0.85)";
  g.fillText("choked", 16, H - 30);
}

function paintPicture(g, shadow, pieces, frame) {
  g.setTransform(pictureRatio, 0, 0, pictureRatio, 0, 0);
  g.clearRect(0, 0, W, H);
  paintFloorShadow(g, shadow);
  for (var i = 0; i < pieces.length; i++) pieces[i].paint(g);
  if (showsChoked(frame)) paintChoked(g);
}

// The picture on the canvas and the values it was painted from ({own, pose, discs, painting});
// null when the canvas needs painting.
var painted = null;

function presentInputs(cfg, geo, frame, report) {
  return { own: pieceInputs(cfg, geo, report), pose: viewInputs(frame), discs: discInputs(report),
           painting: paintInputs(geo, frame) };
}

function sameInputs(a, b) {
  return sameValues(a.discs, b.discs) && sameValues(a.pose, b.pose) && sameValues(a.own, b.own) &&
         sameValues(a.painting, b.painting);
}

// Whether the canvas's backing store has had a picture with jingles. Chromium paints the floor
// shadow of a store's first such picture a shade differently from every later one: the
// every-frame loop painted it again on the next frame, and so does this one.
var storeHadJingles = false;

// Paints the picture of the present state unless the canvas shows it already: the same values
// need no queueing, the same pieces no painting, and pieces moved only in some slots only the
// regions they reach (painted the same otherwise: the ratio, the glow and ripples and
// "choked"). Anything else paints the whole picture. A paint that throws leaves the canvas to
// be painted again.
function paintPresent() {
  var frame = picturedFrame(state.frame), cfg = state.cfg || DEFAULT_CFG, geo = drumGeometry(cfg);
  var report = pictureReport(frame), inputs = presentInputs(cfg, geo, frame, report);
  if (painted && sameInputs(inputs, painted.inputs)) return;
  var was = painted;
  painted = null;
  var picture = queueWhenChanged(cfg, geo, frame, report, inputs);
  var changed = was && sameValues(inputs.painting, was.inputs.painting) ? changedParts(was.picture, picture) : null;
  var regions = changed && changed.length ? changedRegions(was.picture, picture, changed) : null;
  if (regions) {
    repaintRegions(pictureG, picture, regions, frame);
  } else if (!changed || changed.length) {
    paintPicture(pictureG, picture.shadow, picture.pieces, frame);
    var jingles = reportShowsJingles(report);
    // A store's first picture with jingles is painted again on the next picture.
    if (jingles && !storeHadJingles) {
      storeHadJingles = true;
      return;
    }
  }
  painted = { inputs: inputs, picture: picture };
}

// Forgets what the canvas shows and the pieces queued: the next picture is painted afresh.
function forgetPicture() {
  painted = null;
  queued = null;
}

// A page seen again paints the present pose at once: frames may have come while it was hidden.
function paintSeenAgain() {
  if (document.hidden) return;
  forgetPicture();
  if (W && H && viewAng !== null) paintPresent();
  requestPicture();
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
  if (seconds <= HIT_RATE_SECONDS) return;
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

// Whether a picture's steps would change anything: the view still gliding, the head's glow
// still fading where it shows, a ripple spreading or about to start, a head level not taken.
// A glow at 0.01 or below is not painted, and whatever it fades to, it stays so or is replaced
// whole by a stroke's; so it need not be stepped down to nothing.
function stepsMove(frame) {
  var target = viewTarget(state.params.hold);
  if (viewAng === null || yawV === null) return true;
  if (viewAng + (target.elev - viewAng) * 0.15 !== viewAng || yawV + (target.turn - yawV) * 0.15 !== yawV) return true;
  if (!drumGeometry(state.cfg || DEFAULT_CFG).headed) return false;
  var h = frame ? finiteOr(frame.head, 0) : 0, glow = glowAfter(h);
  return headRipples.length > 0 || h !== headLevelBefore || startsRipple(h) ||
         !(glow === headGlow || (headGlow <= 0.01 && glow <= 0.01));
}

// Whether the collision rate shown may change: the counter moved or the rate shown is not 0.
function hitRateMoves(frame) {
  return finiteOr(frame.hits, 0) !== state.lastHits || state.hitRate > 0;
}

// Whether the collision rate is due: a frame not yet noted, or a quarter second since the last
// note while it may change.
function hitRateDue(frame) {
  if (!frame) return false;
  if (!hitsNoted) return true;
  return hitRateMoves(frame) && (performance.now() - state.lastHitT) / 1000 > HIT_RATE_SECONDS;
}

// A picture asked for once the collision rate falls due, when nothing else asks for one before.
var hitRateTimer = 0;

function hitRateLater(frame) {
  if (hitRateTimer || !frame || !hitsNoted || !hitRateMoves(frame)) return;
  var wait = 1000 * HIT_RATE_SECONDS - (performance.now() - state.lastHitT);
  hitRateTimer = setTimeout(function () {
    hitRateTimer = 0;
    requestPicture();
  }, Math.max(0, wait) + 1);
}

// Whether a picture now would do anything: step, paint, or write the collision rate. Nothing,
// while the page is hidden: it gets no animation frames then.
function pictureWaiting() {
  if (document.hidden || !pictureCanvas) return false;
  var frame = state.frame;
  if (hitRateDue(frame)) return true;
  if (!W || !H) return false;
  if (!painted || stepsMove(frame)) return true;
  var cfg = state.cfg || DEFAULT_CFG, geo = drumGeometry(cfg), shown = picturedFrame(frame);
  return !sameInputs(presentInputs(cfg, geo, shown, pictureReport(shown)), painted.inputs);
}

// The animation frame asked for, if any: one at a time.
var pictureFrame = 0;

function requestPicture() {
  if (!pictureFrame) pictureFrame = requestAnimationFrame(function () { pictureFrame = 0; draw(); });
}

// A picture now if one would do anything, else one once the collision rate falls due.
function askForPicture() {
  if (pictureWaiting()) requestPicture();
  else if (!document.hidden) hitRateLater(state.frame);
}

// A head level too low to start a ripple (it must exceed 0.02) or to light a glow that shows
// (0.12 of it must exceed 0.01), met while nothing else moves, is taken as a picture would take
// it, without one: a struck head rings on quieter and quieter for a long while, and what a later
// stroke does depends only on the level it follows, not on how many pictures took it.
function takeQuietHead(frame) {
  if (!frame || document.hidden || headRipples.length > 0 || headGlow > 0.01) return;
  if (!drumGeometry(state.cfg || DEFAULT_CFG).headed) return;
  var h = finiteOr(frame.head, 0);
  if (h === headLevelBefore || !(h >= 0 && h <= 0.02) || startsRipple(h)) return;
  stepHead(h);
  ageRipples();
}

// Something the picture is drawn from may have changed (the engine's layout or frame, with
// whatever else the same message brought): looked at once the message has been handled.
var newsWaiting = false;

function pictureNews() {
  if (newsWaiting) return;
  newsWaiting = true;
  Promise.resolve().then(function () {
    newsWaiting = false;
    if (pictureFrame) return;
    takeQuietHead(state.frame);
    askForPicture();
  });
}

// One picture; while anything in it moves, or a paint failed, it asks for the next. Nothing is
// painted while the page is hidden, nor when the canvas shows the picture already.
function draw() {
  try {
    var frame = state.frame;
    updateHitRate(frame);
    updateAudioStatus();
    if (!W || !H) return;
    stepPicture(frame);
    if (!document.hidden) paintPresent();
  } finally {
    askForPicture();
  }
}

// The player's input may change what the picture shows (a tile, a control, a key): the handlers
// run first, the picture after them.
var PICTURE_INPUT_EVENTS = ["pointerdown", "pointerup", "keydown", "keyup", "input", "change", "click"];

// Starts the picture's loop, once the first preset has loaded.
function startPicture() {
  pictureCanvas = byId("cv");
  pictureG = pictureCanvas.getContext("2d");
  resize();
  window.addEventListener("resize", resize);
  watchPixelRatio();
  pictureCanvas.addEventListener("contextrestored", canvasesEmptied);
  if (typeof ResizeObserver === "function") new ResizeObserver(function () { resize(); }).observe(pictureCanvas);
  document.addEventListener("visibilitychange", paintSeenAgain);
  PICTURE_INPUT_EVENTS.forEach(function (type) { window.addEventListener(type, requestPicture, true); });
  draw();
}
