// The preset list: factory presets under their group headings, then the saved sounds with
// their delete marks. A delete needs a second click on a mark of the same name within 2000 ms.

// One row: the body icon, one jingle disc per row of jingles, the name and, for a saved sound,
// its delete mark. The build shows as it plays; names are set as text, never as markup.
function presetRow(row, user, i) {
  var cfg = buildOf(row);
  var el = document.createElement("div");
  el.className = "pre";
  if (state.sel && state.sel.user === user && state.sel.i === i) el.classList.add("sel");
  el.appendChild(makeIcon(bodyKey(cfg)));
  var discs = document.createElement("span");
  discs.className = "discs";
  for (var d = 0; d < cfg.rows; d++) {
    var disc = document.createElement("span");
    disc.className = "disc";
    disc.style.background = jingleFace(cfg.jingle);
    discs.appendChild(disc);
  }
  el.appendChild(discs);
  var name = document.createElement("span");
  name.className = "nm";
  name.textContent = presetName(user, i);
  el.appendChild(name);
  if (user) {
    var del = document.createElement("button");
    del.className = "del";
    del.textContent = "x";
    del.title = "Delete this saved sound";
    del.addEventListener("click", function (ev) {
      ev.stopPropagation();
      askDelete(i);
    });
    el.appendChild(del);
  }
  el.addEventListener("click", function () { loadPreset(user, i); });
  return el;
}

function groupHeading(text) {
  var el = document.createElement("div");
  el.className = "grp";
  el.textContent = text;
  return el;
}

function renderPresets() {
  var list = byId("preList");
  list.textContent = "";
  var group = null;
  PRESETS.forEach(function (row, i) {
    if (row.g !== group) {
      group = row.g;
      list.appendChild(groupHeading(group));
    }
    list.appendChild(presetRow(row, false, i));
  });
  if (userPresets.length > 0) {
    list.appendChild(groupHeading("Saved"));
    userPresets.forEach(function (row, i) { list.appendChild(presetRow(row, true, i)); });
  }
}

// The name (as the list shows it) whose delete is armed, and the timer that drops the arm.
var armedName = null;
var armTimer = 0;

function askDelete(i) {
  if (!hasEntry(userPresets, i)) return;
  var name = presetName(true, i);
  if (armedName !== name) {
    armedName = name;
    flash("Click x again to delete \"" + name + "\"");
    clearTimeout(armTimer);
    armTimer = setTimeout(function () { armedName = null; }, 2000);
    return;
  }
  armedName = null;
  clearTimeout(armTimer);
  deleteSaved(i);
}

// Removes saved sound i as the list shows it, unless another tab removed it already. The
// build and sound stay as they are; a selection of the deleted sound is dropped and one
// further down the list follows it.
function deleteSaved(i) {
  var shown = userPresets.slice();
  syncSavedSounds();
  i = findSound(userPresets, shown, i);
  if (i < 0) return;
  var unstored = unstoredSounds.indexOf(userPresets[i]);
  if (unstored >= 0) unstoredSounds.splice(unstored, 1);
  userPresets.splice(i, 1);
  var stored = storeSavedSounds();
  if (state.sel && state.sel.user) {
    if (state.sel.i === i) state.sel = null;
    else if (state.sel.i > i) state.sel = { user: true, i: state.sel.i - 1 };
  }
  renderPresets();
  if (!stored) flash(NOT_STORED);
}
