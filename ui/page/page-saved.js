// Saved sounds: the save row, export to a file and import from one.

function openSaveRow() {
  byId("saveRow").hidden = false;
  var field = byId("saveName");
  field.value = "";
  field.focus();
}

// Appends the current build and sound as a saved sound and loads it. An empty name becomes
// "Sound N", N one more than the number of saved sounds (names may repeat).
function saveSound() {
  var name = byId("saveName").value.trim();
  if (name === "") name = "Sound " + (userPresets.length + 1);
  var s = {};
  SOUND_KEYS.forEach(function (key) { s[key] = state.params[key]; });
  userPresets.push({ name: name, c: JSON.parse(JSON.stringify(state.cfg || DEFAULT_CFG)), s: s });
  storeSavedSounds();
  byId("saveRow").hidden = true;
  loadPreset(true, userPresets.length - 1);
}

// The file's text. Inside the web view the download lands wherever the browser puts
// downloads; the temporary address is released once the browser has taken the file.
function exportSounds() {
  var text = JSON.stringify({ brindolin: 1, sounds: userPresets }, null, 1);
  var url = URL.createObjectURL(new Blob([text], { type: "application/json" }));
  var link = document.createElement("a");
  link.href = url;
  link.download = "brindolin-sounds.json";
  link.hidden = true;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, 2000);
}

// Appends the sounds of a file's text to the saved sounds, as they are. The number appended,
// or -1 when the text cannot be read as sounds (then nothing changes).
function importSoundsText(text) {
  var entries = soundEntries(text);
  if (entries === null) return -1;
  var kept = entries.filter(isSavedSound);
  kept.forEach(function (entry) { userPresets.push(entry); });
  storeSavedSounds();
  renderPresets();
  return kept.length;
}

function importChosenFile() {
  var input = byId("importFile");
  var file = input.files && input.files[0];
  if (!file) return;
  var done = function (count) {
    flash(count < 0 ? "That file could not be read"
                    : "Imported " + count + " sound" + (count === 1 ? "" : "s"));
    input.value = ""; // the same file can be chosen again
  };
  file.text().then(function (text) { done(importSoundsText(text)); },
                   function () { done(-1); });
}

byId("saveOpen").addEventListener("click", openSaveRow);
byId("saveBtn").addEventListener("click", saveSound);
// Keys typed into the name stay there: they never reach the window's playing keys.
byId("saveName").addEventListener("keydown", function (ev) {
  ev.stopPropagation();
  if (ev.key === "Enter") {
    ev.preventDefault();
    saveSound();
  } else if (ev.key === "Escape") {
    byId("saveRow").hidden = true;
  }
});
byId("saveName").addEventListener("keyup", function (ev) { ev.stopPropagation(); });
byId("exportBtn").addEventListener("click", exportSounds);
byId("importBtn").addEventListener("click", function () { byId("importFile").click(); });
byId("importFile").addEventListener("change", importChosenFile);
