// Faces and icons that the page draws itself: the CSS backgrounds of the jingle, head and frame
// faces (tiles and preset discs) and the line icons of bodies, skins, frames and rows.

var FACE = {
  brass: "radial-gradient(circle at 32% 28%, #fff1b8, #d9b45a 45%, #7d5f1e)",
  steel: "radial-gradient(circle at 32% 28%, #ffffff, #c3cad2 45%, #59626c)",
  nickel: "radial-gradient(circle at 32% 28%, #ffffff, #e3e6e1 40%, #8d928c)",
  bronze: "radial-gradient(circle at 32% 28%, #f4ca86, #c08a3e 50%, #6a4519)",
  copper: "radial-gradient(circle at 32% 28%, #ffc8a8, #c8734a 48%, #6e3518)",
  aluminum: "repeating-linear-gradient(90deg, rgba(255,255,255,0.08) 0 2px, transparent 2px 4px), " +
            "radial-gradient(circle at 32% 28%, #f0f2f5, #b9bec6 50%, #6d727a)",
  glass: "radial-gradient(circle at 30% 26%, rgba(255,255,255,0.95), rgba(190,232,240,0.6) 38%, " +
         "rgba(80,150,170,0.75) 80%, rgba(40,100,120,0.9))",
  porcelain: "radial-gradient(circle at 50% 50%, transparent 0 34%, rgba(60,90,160,0.55) 35% 39%, " +
             "transparent 40%), radial-gradient(circle at 30% 26%, #ffffff, #f4f1ea 45%, #b9b2a4)",
  coconut: "repeating-radial-gradient(circle at 40% 60%, rgba(0,0,0,0.12) 0 3px, transparent 3px 7px), " +
           "radial-gradient(circle at 32% 28%, #b07a4a, #7a4e2a 50%, #3e2614)",
  shell: "linear-gradient(120deg, rgba(255,200,230,0.45), rgba(180,230,255,0.45) 35%, " +
         "rgba(220,255,210,0.4) 60%, rgba(255,230,190,0.45)), " +
         "radial-gradient(circle at 30% 26%, #ffffff, #e9e4f0 50%, #a9a2b4)",
  titanium: "linear-gradient(135deg, rgba(150,120,220,0.35), rgba(80,170,200,0.3) 50%, " +
            "rgba(220,170,90,0.3)), radial-gradient(circle at 32% 28%, #e6e9ef, #a8adb8 50%, #5c616c)",
  bone: "repeating-linear-gradient(75deg, rgba(150,120,80,0.10) 0 2px, transparent 2px 6px), " +
        "radial-gradient(circle at 32% 28%, #fffaf0, #e8dcc0 50%, #a89a78)"
};

// A head tile's face, from the skin's colour.
var HEADFACE = {};
Object.keys(HEADS).forEach(function (key) {
  HEADFACE[key] = "radial-gradient(circle at 35% 30%, #fffaf0, " + HEADS[key].color + " 55%, #8a7656)";
});

var FRAMEFACE = {
  wood: "repeating-linear-gradient(100deg, #c8925a 0 6px, #a9733f 6px 9px, #d29d63 9px 15px)",
  plastic: "radial-gradient(circle at 30% 25%, #e07a6a, #9a2d2d 50%, #5a1616)",
  metal: "linear-gradient(135deg, #6f7882, #c3cad2 45%, #5e6670)"
};

// Line drawings in a 40 x 40 box, as SVG elements with their attributes. Stroke and fill come
// from the stylesheet; only the faint parts carry their own opacity.
function iconSlot(x, y, w, h) { return ["rect", { x: x, y: y, width: w, height: h, rx: 1 }]; }
function iconFaint(shape, opacity) { shape[1].opacity = opacity; return shape; }
var ICON_SKIN = ["circle", { cx: 20, cy: 20, r: 14 }];
var ICON_BODY = { x: 5, y: 12, width: 30, height: 16 };

var ICON = {
  round: [
    ["circle", { cx: 20, cy: 20, r: 15 }],
    ["circle", { cx: 20, cy: 20, r: 11, opacity: 0.35 }],
    iconSlot(18, 3.5, 4, 3), iconSlot(33.5, 18, 3, 4), iconSlot(3.5, 18, 3, 4)
  ],
  headless: [
    ["circle", { cx: 20, cy: 20, r: 15 }],
    ["circle", { cx: 20, cy: 20, r: 11 }],
    iconSlot(18, 3.5, 4, 3), iconSlot(33.5, 18, 3, 4), iconSlot(3.5, 18, 3, 4)
  ],
  // The upper half of a ring about (20, 26) between radii 15 and 10, closed along y = 26.
  halfmoon: [
    ["path", { d: "M5 26 A15 15 0 0 1 35 26 L30 26 A10 10 0 0 0 10 26 Z" }],
    iconSlot(18, 9, 4, 3), iconSlot(9, 14, 3, 3), iconSlot(28, 14, 3, 3)
  ],
  goat: [ICON_SKIN,
    iconFaint(["path", { d: "M12 17 Q20 13 28 18" }], 0.5),
    iconFaint(["path", { d: "M11 24 Q20 21 29 25" }], 0.5)],
  calf: [ICON_SKIN,
    iconFaint(["path", { d: "M13 15 Q18 19 14 26" }], 0.5),
    iconFaint(["path", { d: "M26 14 Q22 20 27 26" }], 0.5)],
  fish: [ICON_SKIN,
    iconFaint(["path", { d: "M10 20 Q20 12 30 20 Q20 28 10 20 Z" }], 0.5)],
  synthetic: [ICON_SKIN,
    ["circle", { cx: 20, cy: 20, r: 9, opacity: 0.4 }]],
  wood: [["rect", Object.assign({ rx: 3 }, ICON_BODY)],
    iconFaint(["path", { d: "M8 17 Q20 14 32 17" }], 0.5),
    iconFaint(["path", { d: "M8 23 Q20 21 32 24" }], 0.5)],
  plastic: [["rect", Object.assign({ rx: 6 }, ICON_BODY)]],
  metal: [["rect", Object.assign({ rx: 1.5 }, ICON_BODY)],
    iconFaint(["path", { d: "M5 16 L35 16" }], 0.5),
    iconFaint(["path", { d: "M5 24 L35 24" }], 0.5)],
  single: [iconSlot(8, 17, 24, 6),
    ["ellipse", { cx: 20, cy: 20, rx: 9, ry: 2.6 }],
    ["path", { d: "M20 12 L20 28" }]],
  double: [iconSlot(8, 17, 24, 6),
    ["ellipse", { cx: 20, cy: 16, rx: 9, ry: 2.6 }],
    ["ellipse", { cx: 20, cy: 24, rx: 9, ry: 2.6 }],
    ["path", { d: "M20 10 L20 30" }]]
};

// A new <svg> element drawing ICON[name]; data-icon names it.
function makeIcon(name) {
  var ns = "http://www.w3.org/2000/svg";
  var svg = document.createElementNS(ns, "svg");
  svg.setAttribute("viewBox", "0 0 40 40");
  svg.setAttribute("data-icon", name);
  (ICON[name] || []).forEach(function (shape) {
    var el = document.createElementNS(ns, shape[0]);
    Object.keys(shape[1]).forEach(function (a) { el.setAttribute(a, String(shape[1][a])); });
    svg.appendChild(el);
  });
  return svg;
}

// The body of a build: "halfmoon", else "round" with a head, else "headless".
function bodyKey(cfg) {
  if (cfg.shape === "halfmoon") return "halfmoon";
  return cfg.headed ? "round" : "headless";
}

// True when key is one of the table's own keys (never an inherited name like "constructor").
function hasKey(table, key) {
  return typeof key === "string" && Object.prototype.hasOwnProperty.call(table, key);
}

// A table's row by key; a key the table lacks gives its first row, as the engine plays it.
function tableRow(table, key) {
  return hasKey(table, key) ? table[key] : table[Object.keys(table)[0]];
}

// The face of a jingle key (brass's for a key the table lacks).
function jingleFace(key) {
  return hasKey(FACE, key) ? FACE[key] : FACE.brass;
}
