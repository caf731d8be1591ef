// What a picture is painted from, value by value: a picture whose values are all the same as
// the last one painted would come out the same to the pixel, so the loop does not paint it.
// The lists are conservative: a value that changes nothing drawn may still count as a change.

// What of the engine's report a picture shows: the slot angles once a layout of the build
// last sent and a frame both exist; the jingles (`per` a slot, posed by `d`) only for a frame
// of the layout's own build.
function pictureReport(frame) {
  var layout = state.layout !== retiredLayout ? state.layout : null;
  var reported = !!(layout && frame);
  var report = { slotAngles: [], jingles: false, per: 0, d: [] };
  if (reported && Array.isArray(layout.slotAng)) {
    report.slotAngles = layout.slotAng.map(function (a) { return finiteOr(a, 0); });
  }
  if (reported && frame.version === layout.version) {
    report.jingles = true;
    report.per = Math.max(0, Math.floor(finiteOr(layout.per, 0)));
    report.d = frame.d || [];
  }
  return report;
}

// Whether a report has jingles to draw.
function reportShowsJingles(report) {
  return report.jingles && report.per > 0 && report.slotAngles.length > 0;
}

// The values the pieces are queued from besides the view and the discs' poses: the canvas's
// CSS size, the build's measures and colours, the head's key and what of the engine's report
// shows.
function pieceInputs(cfg, geo, report) {
  var values = [W, H, geo.headed ? String(cfg.head) : null];
  for (var name in geo) values.push(geo[name]);
  values.push(report.jingles, report.per, report.slotAngles.length);
  values.push.apply(values, report.slotAngles);
  return values;
}

// The discs' poses: of the report's d only the entries the discs read, four a disc in slot
// order (those past its end read as nothing).
function discInputs(report) {
  var values = [];
  if (report.jingles) {
    var d = report.d, n = 4 * report.per * report.slotAngles.length;
    if (typeof d.length === "number") n = Math.min(n, d.length);
    for (var i = 0; i < n; i++) values.push(d[i]);
  }
  return values;
}

// The values the view is made from: its angles and the drum's pose.
function viewInputs(frame) {
  var values = [viewAng, yawV, !!frame];
  if (frame) values.push(frame.px, frame.py, frame.pz, frame.ax, frame.ay, frame.az);
  return values;
}

// The values read only as the pieces are painted: the pixel ratio, the head's glow where it
// shows (above 0.01) and its ripples, and whether "choked" is written.
function paintInputs(geo, frame) {
  var values = [pictureRatio, showsChoked(frame)];
  if (geo.headed) {
    values.push(headGlow > 0.01 ? headGlow : 0, headRipples.length);
    headRipples.forEach(function (ripple) { values.push(ripple.t, ripple.a); });
  }
  return values;
}

// Alike value for value; Object.is, since 0 and -0 may draw apart (an angle's atan2).
function sameValues(a, b) {
  if (!a || !b || a.length !== b.length) return false;
  for (var i = 0; i < a.length; i++) if (!Object.is(a[i], b[i])) return false;
  return true;
}
