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
  syncSavedSounds();
  var name = byId("saveName").value.trim();
  if (name === "") name = "Sound " + (userPresets.length + 1);
  var s = {};
  SOUND_KEYS.forEach(function (key) { s[key] = state.params[key]; });
  var sound = { name: name, c: JSON.parse(JSON.stringify(state.cfg || DEFAULT_CFG)), s: s };
  userPresets.push(sound);
  var stored = storeSavedSounds([sound]);
  byId("saveRow").hidden = true;
  loadPreset(true, userPresets.length - 1);
  if (!stored) flash(NOT_STORED);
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

var UNREADABLE_FILE = "That file could not be read";

// Appends the sounds of a file's text to the saved sounds, as they are. The message to show:
// the number appended, or why nothing could be (then nothing changes), or that storage
// refused them.
function importSoundsText(text) {
  var entries = soundEntries(text);
  if (entries === null) return UNREADABLE_FILE;
  syncSavedSounds();
  var kept = entries.filter(isImportableSound);
  kept.forEach(function (entry) { userPresets.push(entry); });
  var stored = storeSavedSounds(kept);
  renderPresets();
  if (!stored) return NOT_STORED;
  return "Imported " + kept.length + " sound" + (kept.length === 1 ? "" : "s");
}

function importChosenFile() {
  var input = byId("importFile");
  var file = input.files && input.files[0];
  if (!file) return;
  var done = function (message) {
    flash(message);
    input.value = ""; // the same file can be chosen again
  };
  file.text().then(function (text) { done(importSoundsText(text)); },
                   function () { done(UNREADABLE_FILE); });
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
