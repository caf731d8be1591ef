// The saved sounds in browser storage. Other tabs of the page share that storage: the list is
// read again before every write and whenever another tab writes it, so that no tab writes back
// a list without the sounds another one saved. Sounds that storage refused stay in this page.

// A saved sound the page can play: a build with a jingle it knows. Storage may hold other
// entries (only an import checks them): they keep their places, are listed, and play nothing.
function isPlayableSound(entry) {
  var c = entry !== null && entry !== undefined ? entry.c : undefined;
  return c !== null && c !== undefined && hasKey(JINGLES, c.jingle);
}

// What an import takes: a playable sound with a name (anything but an empty text, zero, false
// or null).
function isImportableSound(entry) {
  return entry !== null && entry !== undefined && !!entry.name && isPlayableSound(entry);
}

// The text saved sound i is shown by: its name as text. A name that cannot be shown (none, an
// empty text, or one whose conversion to text throws) shows as "Sound N", N the sound's place
// in the list, as an unnamed save is named.
function soundName(entry, i) {
  var name = entry !== null && entry !== undefined ? entry.name : undefined, text = "";
  if (name) {
    try {
      text = String(name);
    } catch (e) {
      text = "";
    }
  }
  return text !== "" ? text : "Sound " + (i + 1);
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

// The sounds of a stored text, every entry in its place. Text that does not parse, or that
// holds no list of sounds, gives an empty list.
function storedSounds(text) {
  return (typeof text === "string" ? soundEntries(text) : null) || [];
}

// The stored text as this page last read or wrote it: another text in storage means another
// tab has changed the list since.
var storedSoundsText = storageGet(STORAGE_USER);
var userPresets = storedSounds(storedSoundsText);
// Sounds of this page that storage refused; every later write offers them again.
var unstoredSounds = [];

// Where item i of list is in fresh: the same object, else the entry of the same content with
// as many twins before it (or the last such entry); -1 when fresh holds none.
function findSound(fresh, list, i) {
  var same = fresh.indexOf(list[i]);
  if (same >= 0) return same;
  var text = JSON.stringify(list[i]), twins = 0, found = -1, k;
  for (k = 0; k < i; k++) if (JSON.stringify(list[k]) === text) twins++;
  for (k = 0; k < fresh.length; k++) {
    if (JSON.stringify(fresh[k]) !== text) continue;
    found = k;
    if (twins-- === 0) break;
  }
  return found;
}

// Takes the list as another tab left it, with this page's unstored sounds after it. The
// selection follows its sound; a selected sound another tab deleted leaves no selection, the
// build and sound staying as they are.
function syncSavedSounds() {
  var text = storageGet(STORAGE_USER);
  if (text === undefined || text === storedSoundsText) return;
  storedSoundsText = text;
  var before = userPresets.slice();
  var fresh = storedSounds(text).concat(unstoredSounds);
  userPresets.length = 0;
  fresh.forEach(function (entry) { userPresets.push(entry); });
  if (state.sel && state.sel.user) {
    var i = findSound(userPresets, before, state.sel.i);
    state.sel = i >= 0 ? { user: true, i: i } : null;
  }
  renderPresets();
}

// Writes the list; added are the sounds this change brought in. False when storage refused:
// the sounds stay in the page, and the next write offers them again.
function storeSavedSounds(added) {
  var text = JSON.stringify(userPresets);
  if (storageSet(STORAGE_USER, text)) {
    storedSoundsText = text;
    unstoredSounds = [];
    return true;
  }
  unstoredSounds = unstoredSounds.concat(added || []);
  return false;
}

// Says so when the saved sounds could not be stored (they would be gone after a reload).
var NOT_STORED = "The sounds could not be stored";

window.addEventListener("storage", function (ev) {
  if (ev.key === STORAGE_USER || ev.key === null) syncSavedSounds();
});
