// The sound settings and the 29 factory presets. A preset's build is written in the columns'
// order (diameter in inches, headed, head, frame, shape, slots, rows, jingle, jingle size in
// mm, slot play in mm, clearance in mm, cupping 0..1); its sound holds only what differs from
// SOUND_DEFAULTS.

// The settings that make up a sound, in the order a load applies them. `room` is the page's
// wet level, not an engine parameter; master, calib, pan, choke and bend are no part of a sound.
var SOUND_KEYS = [
  "sizzle", "strokeForce", "strokeMs", "shakeAmt", "shakeRate", "shakeAxial", "snap", "hold",
  "tension", "headDamp", "rollRate", "couple", "headLevel", "jingleLevel", "frameLevel", "air",
  "room"
];

var SOUND_DEFAULTS = Object.assign({ room: 0.18 }, PARAM_DEFAULTS);

// A build object with all twelve keys, in the order of DEFAULT_CFG.
function presetBuild(diameter, headed, head, frame, shape, slots, rows, jingle, jsize, play,
                     clearance, concave) {
  return { diameter: diameter, headed: headed, head: head, frame: frame, shape: shape,
           slots: slots, rows: rows, jingle: jingle, jsize: jsize, play: play,
           clearance: clearance, concave: concave };
}

var PRESETS = [
  // 0-6
  { g: "Brindolins", name: "Concert Brindolin",
    c: presetBuild(10, true, "calf", "wood", "round", 8, 2, "nickel", 50, 6, 0.6, 0), s: { sizzle: 0.7 } },
  { g: "Brindolins", name: "Folk Brindolin",
    c: presetBuild(10, true, "goat", "wood", "round", 8, 1, "brass", 50, 6, 0.8, 0) },
  { g: "Brindolins", name: "Bright Steel",
    c: presetBuild(10, true, "synthetic", "wood", "round", 8, 1, "steel", 48, 6, 0.8, 0) },
  { g: "Brindolins", name: "Dark Bronze",
    c: presetBuild(12, true, "calf", "wood", "round", 6, 2, "bronze", 56, 7, 0.8, 0), s: { headDamp: 0.2 } },
  { g: "Brindolins", name: "Little 6 Inch",
    c: presetBuild(6, true, "goat", "wood", "round", 4, 1, "steel", 40, 5, 0.6, 0), s: { strokeMs: 24 } },
  { g: "Brindolins", name: "Big 14 Inch",
    c: presetBuild(14, true, "calf", "wood", "round", 10, 1, "brass", 56, 7, 0.9, 0), s: { strokeMs: 42 } },
  { g: "Brindolins", name: "Taped Head",
    c: presetBuild(10, true, "synthetic", "wood", "round", 8, 1, "brass", 50, 6, 0.8, 0), s: { headDamp: 0.85 } },
  // 7-11
  { g: "Headless", name: "Half Moon Steel",
    c: presetBuild(10, false, "goat", "plastic", "halfmoon", 10, 2, "steel", 45, 6, 0.7, 0) },
  { g: "Headless", name: "Half Moon Brass",
    c: presetBuild(10, false, "goat", "plastic", "halfmoon", 8, 2, "brass", 48, 6, 0.7, 0) },
  { g: "Headless", name: "Rock Ring",
    c: presetBuild(10, false, "goat", "wood", "round", 8, 2, "steel", 50, 7, 0.9, 0) },
  { g: "Headless", name: "Aluminum Ring",
    c: presetBuild(9, false, "goat", "metal", "round", 6, 1, "aluminum", 45, 6, 0.8, 0) },
  { g: "Headless", name: "Nickel Shimmer",
    c: presetBuild(11, false, "goat", "plastic", "round", 12, 2, "nickel", 46, 5, 0.6, 0) },
  // 12-16
  { g: "Frame drums of the world", name: "Riq",
    c: presetBuild(8.5, true, "fish", "wood", "round", 5, 2, "brass", 56, 4, 0.5, 0), s: { tension: 2, sizzle: 0.85 } },
  { g: "Frame drums of the world", name: "Pandeiro",
    c: presetBuild(11, true, "synthetic", "wood", "round", 5, 1, "steel", 55, 5, 0.6, 0.8), s: { tension: -3, sizzle: 0.25 } },
  { g: "Frame drums of the world", name: "Kanjira",
    c: presetBuild(7, true, "fish", "wood", "round", 1, 1, "brass", 45, 5, 0.7, 0), s: { tension: 3, headDamp: 0.15 } },
  { g: "Frame drums of the world", name: "Buben",
    c: presetBuild(10, true, "goat", "wood", "round", 6, 1, "copper", 52, 6, 0.8, 0) },
  { g: "Frame drums of the world", name: "Daf with Rings",
    c: presetBuild(14, true, "goat", "wood", "round", 12, 2, "steel", 35, 4, 1.2, 0), s: { tension: -4, couple: 0.8 } },
  // 17-28
  { g: "Oddities", name: "Glass Brindolin",
    c: presetBuild(10, true, "synthetic", "wood", "round", 8, 1, "glass", 48, 6, 0.8, 0), s: { sizzle: 0.45 } },
  { g: "Oddities", name: "Porcelain Riq",
    c: presetBuild(8.5, true, "fish", "wood", "round", 5, 2, "porcelain", 52, 4, 0.5, 0), s: { tension: 2, sizzle: 0.6 } },
  { g: "Oddities", name: "Glass Half Moon",
    c: presetBuild(10, false, "goat", "plastic", "halfmoon", 10, 2, "glass", 44, 6, 0.7, 0), s: { sizzle: 0.5 } },
  { g: "Oddities", name: "Coconut Shell Jingles",
    c: presetBuild(11, true, "goat", "wood", "round", 6, 2, "coconut", 55, 7, 1, 0.3), s: { sizzle: 0.3 } },
  { g: "Oddities", name: "Shell Rattle Ring",
    c: presetBuild(10, false, "goat", "wood", "round", 12, 2, "shell", 40, 6, 1.2, 0.2), s: { sizzle: 0.9 } },
  { g: "Oddities", name: "Titanium Brindolin",
    c: presetBuild(10, true, "synthetic", "metal", "round", 8, 1, "titanium", 50, 6, 0.7, 0), s: { sizzle: 0.55 } },
  { g: "Oddities", name: "Bone Jingles",
    c: presetBuild(9, true, "calf", "wood", "round", 6, 2, "bone", 45, 5, 0.9, 0), s: { sizzle: 0.4 } },
  { g: "Oddities", name: "Loose Jingles",
    c: presetBuild(10, true, "goat", "wood", "round", 8, 1, "brass", 50, 12, 2, 0), s: { sizzle: 0.35 } },
  { g: "Oddities", name: "Tight Jingles",
    c: presetBuild(10, true, "goat", "wood", "round", 8, 1, "steel", 50, 2, 0.3, 0), s: { sizzle: 0.95 } },
  { g: "Oddities", name: "Bottle Caps",
    c: presetBuild(9, false, "goat", "wood", "round", 8, 2, "aluminum", 32, 5, 1.2, 1), s: { sizzle: 0.5 } },
  { g: "Oddities", name: "Copper Rain",
    c: presetBuild(12, false, "goat", "metal", "round", 14, 2, "copper", 42, 8, 1, 0) },
  { g: "Oddities", name: "Giant Bell Tree",
    c: presetBuild(14, false, "goat", "metal", "halfmoon", 16, 2, "nickel", 62, 9, 1, 0), s: { sizzle: 0.8 } }
];
