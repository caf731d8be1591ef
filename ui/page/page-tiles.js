// The kit column's tiles (jingle materials, bodies, heads, frames and jingle rows) and bringing
// tiles and build sliders in line with the build.

// The three bodies: a round drum with or without a head, and the headless half moon.
var BODIES = {
  round: { label: "Headed", shape: "round", headed: true },
  headless: { label: "Headless", shape: "round", headed: false },
  halfmoon: { label: "Half moon", shape: "halfmoon", headed: false }
};

// The tiles of each grid by key, for selecting and enabling them.
var tileEls = { jingle: {}, body: {}, head: {}, frame: {}, rows: {} };

function jingleTileName(key) {
  var name = JINGLES[key].name;
  return name === "Mother of pearl" ? "Pearl" : name.replace(" silver", "").replace(" shell", "");
}

function headTileName(key) {
  return HEADS[key].name.replace(" skin", "").replace("skin", "");
}

// A tile: a face (a CSS background, or the dark face when background is null) with an
// optional icon, then its name. A click changes the build as any build change does; clicking
// the tile already selected counts too.
function makeTile(grid, group, key, background, iconName, name, apply) {
  var tile = document.createElement("button");
  tile.className = "mt";
  tile.dataset.key = key;
  var face = document.createElement("span");
  face.className = background === null ? "face dark" : "face";
  if (background !== null) face.style.background = background;
  if (iconName) face.appendChild(makeIcon(iconName));
  var label = document.createElement("span");
  label.className = "label";
  label.textContent = name;
  tile.append(face, label);
  tile.addEventListener("click", function () {
    if (!state.cfg || tile.classList.contains("off")) return;
    apply(state.cfg);
    markEdited();
    syncTiles();
    describe();
    reconfigure();
  });
  byId(grid).appendChild(tile);
  tileEls[group][key] = tile;
}

function buildTiles() {
  Object.keys(JINGLES).forEach(function (key) {
    makeTile("metalList", "jingle", key, FACE[key], null, jingleTileName(key),
             function (cfg) { cfg.jingle = key; });
  });
  Object.keys(BODIES).forEach(function (key) {
    var body = BODIES[key];
    makeTile("bodyTiles", "body", key, null, key, body.label,
             function (cfg) { cfg.shape = body.shape; cfg.headed = body.headed; });
  });
  Object.keys(HEADS).forEach(function (key) {
    makeTile("headTiles", "head", key, HEADFACE[key], key, headTileName(key),
             function (cfg) { cfg.head = key; });
  });
  Object.keys(FRAMES).forEach(function (key) {
    makeTile("frameTiles", "frame", key, FRAMEFACE[key], key, FRAMES[key].name,
             function (cfg) { cfg.frame = key; });
  });
  [["single", "Single", 1], ["double", "Double", 2]].forEach(function (row) {
    makeTile("frameTiles", "rows", row[0], null, row[0], row[1],
             function (cfg) { cfg.rows = row[2]; });
  });
}

function selectTiles(group, selectedKey) {
  Object.keys(tileEls[group]).forEach(function (key) {
    tileEls[group][key].classList.toggle("sel", key === selectedKey);
  });
}

// Brings tiles and build sliders in line with the state. Only a round drum with a head has a
// head to choose; the head's two sliders stay usable on the others, only faded.
function syncTiles() {
  var cfg = state.cfg;
  if (!cfg) return;
  var body = bodyKey(cfg), headed = body === "round";
  selectTiles("jingle", cfg.jingle);
  selectTiles("body", body);
  selectTiles("head", cfg.head);
  selectTiles("frame", cfg.frame);
  selectTiles("rows", cfg.rows === 1 ? "single" : cfg.rows === 2 ? "double" : null);
  Object.keys(tileEls.head).forEach(function (key) {
    var tile = tileEls.head[key];
    tile.classList.toggle("off", !headed);
    tile.disabled = !headed;
  });
  BUILD_SLIDER_KEYS.forEach(function (key) { syncCtl("cfg_" + key, cfg[key]); });
  ["tension", "headDamp"].forEach(function (key) {
    syncCtl(key, state.params[key]);
    if (ctlEls[key]) ctlEls[key].row.classList.toggle("faded", !headed);
  });
}
