// Lets the instrument page run unchanged inside the plug-in's web view.
(function () {
  "use strict";
})();
