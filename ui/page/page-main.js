// The page's start: the controls and pads are built, the overlays wired, then factory preset 0
// loads and the picture starts.

buildControls();
buildPads();

// The help overlay closes on its button, on its dark backdrop (not on its card) and after
// "Revert to the preset".
byId("helpBtn").addEventListener("click", function () { byId("help").hidden = false; });
byId("helpClose").addEventListener("click", function () { byId("help").hidden = true; });
byId("help").addEventListener("click", function (ev) {
  if (ev.target === byId("help")) byId("help").hidden = true;
});
byId("revertBtn").addEventListener("click", function () {
  revert();
  byId("help").hidden = true;
});
byId("edited").addEventListener("click", revert);

loadPreset(false, 0);
startPicture();
