// Skin textures of the drum's head, 512 by 512, drawn once per head key and kept for the life
// of the page: a hide for goat, calf and any key the table lacks, scales for fish, a sheen for
// synthetic. Of the keys the table lacks (made up in a saved sound) only the last one drawn is
// kept, so that loading such sounds never piles up textures of a megabyte each.

var HEAD_TEXTURE_SIZE = 512;
var headTextures = new Map();

// The texture's random numbers for a key: a seed made from the key's characters, then a linear
// congruential generator in the script's double arithmetic (the product and sum are rounded as
// doubles, & takes them modulo 2^32 and keeps the low 31 bits). Each call gives seed / (2^31 - 1).
function textureRandom(key) {
  var seed = 7, text = String(key);
  for (var i = 0; i < text.length; i++) seed = seed * 31 + text.charCodeAt(i);
  return function () {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 2147483647;
  };
}

function paintSkinBase(g, base) {
  var n = HEAD_TEXTURE_SIZE, grad = g.createRadialGradient(0.42 * n, 0.38 * n, 10, n / 2, n / 2, n / 2);
  grad.addColorStop(0, shade(base, 1.08));
  grad.addColorStop(0.75, base);
  grad.addColorStop(0.93, shade(base, 0.86));
  grad.addColorStop(1, shade(base, 0.62));
  g.fillStyle = grad;
  g.fillRect(0, 0, n, n);
}

// Fine scales: rows of small arcs, every other row set off by half an arc.
function paintFishScales(g) {
  var n = HEAD_TEXTURE_SIZE;
  g.strokeStyle = "rgba(120,100,70,0.10)";
  g.lineWidth = 1;
  g.beginPath();
  for (var y = 8; y < n; y += 9) {
    for (var x = ((y / 9) % 2) * 6; x < n + 6; x += 12) {
      g.moveTo(x + 6 * Math.cos(0.2), y + 6 * Math.sin(0.2));
      g.arc(x, y, 6, 0.2, Math.PI - 0.2);
    }
  }
  g.stroke();
}

function paintSheen(g) {
  var n = HEAD_TEXTURE_SIZE, grad = g.createLinearGradient(0, 0, n, n);
  grad.addColorStop(0.3, "rgba(255,255,255,0)");
  grad.addColorStop(0.45, "rgba(255,255,255,0.16)");
  grad.addColorStop(0.6, "rgba(255,255,255,0)");
  g.fillStyle = grad;
  g.fillRect(0, 0, n, n);
}

// Blotches, then fibres; the draws of each are taken in the order written.
function paintHide(g, random) {
  var n = HEAD_TEXTURE_SIZE, i;
  for (i = 0; i < 260; i++) {
    var radius = 6 + 40 * random();
    var colour = random() < 0.5 ? "90,60,30" : "255,245,220";
    var alpha = 0.025 + 0.04 * random();
    var x = n * random(), y = n * random();
    g.fillStyle = "rgba(" + colour + "," + alpha + ")";
    g.beginPath();
    g.arc(x, y, radius, 0, 2 * Math.PI);
    g.fill();
  }
  g.strokeStyle = "rgba(110,80,45,0.07)";
  g.lineWidth = 1;
  for (i = 0; i < 140; i++) {
    var angle = 6.28 * random();
    var sx = n * random(), sy = n * random(), l = 20 + 60 * random();
    g.beginPath();
    g.moveTo(sx, sy);
    g.quadraticCurveTo(sx + l / 2 * Math.cos(angle + 0.4), sy + l / 2 * Math.sin(angle + 0.4),
                       sx + l * Math.cos(angle), sy + l * Math.sin(angle));
    g.stroke();
  }
}

// Darker where the skin wraps over the rim.
function paintRimWrap(g) {
  var n = HEAD_TEXTURE_SIZE, grad = g.createRadialGradient(n / 2, n / 2, 0.44 * n, n / 2, n / 2, n / 2);
  grad.addColorStop(0, "rgba(60,40,20,0)");
  grad.addColorStop(1, "rgba(60,40,20,0.35)");
  g.fillStyle = grad;
  g.fillRect(0, 0, n, n);
}

function forgetStrayTextures() {
  headTextures.forEach(function (texture, name) {
    if (!hasKey(HEADS, name)) headTextures.delete(name);
  });
}

// The texture canvas of a head key (goat's colour and a hide for a key that HEADS lacks).
function headTexture(key) {
  var name = String(key);
  var texture = headTextures.get(name);
  if (texture) return texture;
  if (!hasKey(HEADS, name)) forgetStrayTextures();
  texture = document.createElement("canvas");
  texture.width = texture.height = HEAD_TEXTURE_SIZE;
  var g = texture.getContext("2d");
  paintSkinBase(g, hasKey(HEADS, name) ? HEADS[name].color : HEADS.goat.color);
  if (name === "fish") paintFishScales(g);
  else if (name === "synthetic") paintSheen(g);
  else paintHide(g, textureRandom(name));
  paintRimWrap(g);
  headTextures.set(name, texture);
  return texture;
}
