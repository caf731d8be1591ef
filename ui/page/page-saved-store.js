// The saved sounds in browser storage: read once when the page script starts, written back
// whole after every change.

// A name the list can show: a text that is not empty, or a number other than zero (shown as
// its text).
function isSoundName(name) {
  return typeof name === "string" ? name !== "" : typeof name === "number" && isFinite(name) && name !== 0;
}

// A saved sound the page can show and play: a name, a build and a jingle it knows. Anything
// else in a file or in storage is skipped.
function isSavedSound(entry) {
  return entry !== null && typeof entry === "object" && isSoundName(entry.name) &&
    entry.c !== null && entry.c !== undefined && hasKey(JINGLES, entry.c.jingle);
}

// The entries of a sounds text: the parsed value itself when it is a list, else its `sounds`
// member (none when it has none). Null when the text cannot hold sounds: not JSON, the value
// null, or a `sounds` member that is not a list.
function soundEntries(text) {
  var value;
  try {
    value = JSON.parse(text);
  } catch (e) {
    return null;
  }
  if (value === null) return null;
  if (Array.isArray(value)) return value;
  var sounds = value.sounds;
  if (sounds === undefined) return [];
  return Array.isArray(sounds) ? sounds : null;
}

// The stored saved sounds. Text that does not parse, or that holds no list of sounds, gives
// an empty list; entries the page could not show are left out.
function readStoredSounds() {
  var text = storageGet(STORAGE_USER);
  return ((text === null ? null : soundEntries(text)) || []).filter(isSavedSound);
}

function storeSavedSounds() {
  storageSet(STORAGE_USER, JSON.stringify(userPresets));
}

var userPresets = readStoredSounds();
