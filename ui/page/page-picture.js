// The drum picture on the canvas `cv`, drawn on every animation frame from the page's build,
// Hold and the engine's last layout and frame: its pieces queued with their depths and painted
// back to front. The same loop keeps the help's collision rate and audio status.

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
  // Setting the size clears the canvas, so only a change sets it.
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
function queuePicture(cfg, geo, view) {
  var pieces = [], frame = state.frame;
  var layout = state.layout !== retiredLayout ? state.layout : null;
  var reported = !!(layout && frame);
  var slotAngles = reported && Array.isArray(layout.slotAng)
    ? layout.slotAng.map(function (a) { return finiteOr(a, 0); }) : [];
  queueShell(pieces, geo, view, slotAngles);
  if (reported && frame.version === layout.version) {
    var per = Math.max(0, Math.floor(finiteOr(layout.per, 0)));
    queueJingles(pieces, geo, view, slotAngles, per, frame.d || []);
  }
  if (geo.headed) queueHead(pieces, geo, view, cfg.head);
  return pieces;
}

function byDepth(a, b) { return a.key - b.key; }

function paintPicture(g, cfg, geo, view, frame) {
  g.setTransform(pictureRatio, 0, 0, pictureRatio, 0, 0);
  g.clearRect(0, 0, W, H);
  paintFloorShadow(g, geo, view);
  var pieces = queuePicture(cfg, geo, view);
  if (geo.headed) ageRipples();
  // Array sort is stable, so pieces of equal depth keep the order they were queued in.
  pieces.sort(byDepth);
  for (var i = 0; i < pieces.length; i++) pieces[i].paint(g);
  if (frame && finiteOr(frame.choke, 0) > 0.5) {
    g.font = "12px system-ui";
    g.fillStyle = "rgba(232,194,122,0.85)";
    g.fillText("choked", 16, H - 30);
  }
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

// One picture; it asks for the next first, so the loop runs for the life of the page.
function draw() {
  requestAnimationFrame(draw);
  var frame = state.frame;
  updateHitRate(frame);
  updateAudioStatus();
  if (!W || !H) return;
  var cfg = state.cfg || DEFAULT_CFG, geo = drumGeometry(cfg);
  easeView(state.params.hold);
  var view = pictureView(geo, frame, W, H, viewAng, yawV);
  if (geo.headed) stepHead(frame ? finiteOr(frame.head, 0) : 0);
  paintPicture(pictureG, cfg, geo, view, frame);
}

// Starts the picture's loop, once the first preset has loaded.
function startPicture() {
  pictureCanvas = byId("cv");
  pictureG = pictureCanvas.getContext("2d");
  resize();
  window.addEventListener("resize", resize);
  if (typeof ResizeObserver === "function") new ResizeObserver(function () { resize(); }).observe(pictureCanvas);
  draw();
}
