// The picture queued in parts: the body with the floor shadow, each slot with its discs, and
// the head. A frame that moves only some jingles queues only their slots again, and the parts
// that differ from the picture on the canvas are all that need painting. Each part keeps its
// notes: every projection and facing it asked the view for and, for a slot, the d it is posed
// by. In two pictures of the same build, canvas size and scale, parts with the same notes are
// the same pieces.

// A view whose every projection and facing is noted, in the order asked, in the notes it holds
// at the time. The pieces read a view only through what this one gives, and only as they are
// queued: two views with the same scale and elevation and the same notes give the same pieces,
// however far apart their angles (a turn gliding to 0 changes for thousands of pictures after
// it has stopped moving any point).
function tracedView(view) {
  var traced = {
    S: view.S, elev: view.elev, cosElev: view.cosElev, notes: [],
    project: function (x, y, z) {
      var p = view.project(x, y, z);
      traced.notes.push(p.x, p.y, p.d);
      return p;
    },
    facing: function (nx, ny, nz) {
      var f = view.facing(nx, ny, nz);
      traced.notes.push(f);
      return f;
    }
  };
  return traced;
}

// One part: the pieces queue(pieces) adds, with what the view is asked meanwhile.
function queuePart(kind, view, queue) {
  var part = { kind: kind, pieces: [], notes: [] };
  view.notes = part.notes;
  queue(part.pieces);
  return part;
}

// Slot s with its discs, its notes ending in the discs' poses (discInputs' entries).
function slotPart(geo, view, report, discs, s, metals) {
  var part = queuePart("slot", view, function (pieces) {
    queueSlot(pieces, geo, view, report.slotAngles[s], s, report.per, report.d, metals);
  });
  var n = 4 * report.per;
  for (var i = n * s; i < Math.min(n * s + n, discs.length); i++) part.notes.push(discs[i]);
  return part;
}

// Every part of a picture, in the order its pieces are queued (which breaks ties of depth),
// and the floor shadow. The discs of one picture share their metals.
function queueParts(cfg, geo, view, report, discs, metals) {
  var shadow = null;
  var parts = [queuePart("body", view, function (pieces) {
    shadow = floorShadow(geo, view);
    queueShell(pieces, geo, view, report.slotAngles);
  })];
  if (report.jingles) {
    for (var s = 0; s < report.slotAngles.length; s++) parts.push(slotPart(geo, view, report, discs, s, metals));
  }
  parts.push(queuePart("head", view, function (pieces) {
    if (geo.headed) queueHead(pieces, geo, view, cfg.head);
  }));
  return { parts: parts, shadow: shadow };
}

function byDepth(a, b) { return a.key - b.key; }

// A queued picture: its parts, its pieces sorted back to front (pieces of equal depth keep the
// order they were queued in, since Array sort is stable), and what it was queued from: the
// inputs, the view (which the slots are queued again with) and its look (scale and elevation).
function queuedPicture(inputs, view, metals, shadow, parts) {
  var pieces = [];
  parts.forEach(function (part) { pieces.push.apply(pieces, part.pieces); });
  return { own: inputs.own, pose: inputs.pose, discs: inputs.discs, look: [view.S, view.elev, view.cosElev],
           view: view, metals: metals, shadow: shadow, parts: parts, pieces: pieces.sort(byDepth) };
}

// The last picture queued.
var queued = null;

// The picture of the inputs: the last one queued when they are its own; its slots whose discs
// moved queued again when only discs moved; else a picture queued afresh. A queueing that
// throws leaves nothing queued.
function queueWhenChanged(cfg, geo, frame, report, inputs) {
  var last = queued;
  queued = null;
  if (last && sameValues(inputs.own, last.own) && sameValues(inputs.pose, last.pose) &&
      inputs.discs.length === last.discs.length) {
    queued = sameValues(inputs.discs, last.discs) ? last : queueMovedSlots(last, geo, report, inputs);
  } else {
    var view = tracedView(pictureView(geo, frame, W, H, viewAng, yawV)), metals = new Map();
    var queuedParts = queueParts(cfg, geo, view, report, inputs.discs, metals);
    queued = queuedPicture(inputs, view, metals, queuedParts.shadow, queuedParts.parts);
  }
  return queued;
}

// The last picture with the slots whose discs moved queued again, in its view; slot s is part
// 1 + s.
function queueMovedSlots(last, geo, report, inputs) {
  var parts = last.parts.slice(), n = 4 * report.per;
  for (var s = 0; s < report.slotAngles.length; s++) {
    for (var i = n * s; i < Math.min(n * s + n, inputs.discs.length); i++) {
      if (Object.is(inputs.discs[i], last.discs[i])) continue;
      parts[1 + s] = slotPart(geo, last.view, report, inputs.discs, s, last.metals);
      break;
    }
  }
  return queuedPicture(inputs, last.view, last.metals, last.shadow, parts);
}

// The parts of picture now that differ from those of picture was (indices), or null when more
// than slots differ: another build, canvas size or scale, other pieces, or a moved body or
// head (the view or the drum's pose moved them), which repaint the whole picture.
function changedParts(was, now) {
  if (!sameValues(was.own, now.own) || !sameValues(was.look, now.look) || was.parts.length !== now.parts.length) {
    return null;
  }
  var changed = [];
  for (var i = 0; i < now.parts.length; i++) {
    var before = was.parts[i], part = now.parts[i];
    if (before === part || sameValues(before.notes, part.notes)) continue;
    if (part.kind !== "slot") return null;
    changed.push(i);
  }
  return changed;
}
