// tools/run, the command that builds and starts the standalone, run as it is from a copy of the
// tools folder whose set-up and build steps are stand-ins: it starts the standalone the build
// made, and a build that made none is a failure that says so.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const RUN = path.resolve(__dirname, "../../tools/run");
const STANDALONE = "Brindolin_artefacts/Release/Standalone/Brindolin Standalone";

function script(file, body) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, "#!/bin/sh\n" + body + "\n", { mode: 0o755 });
}

// A tree holding tools/run, a set-up that does nothing and a cmake that builds nothing; the
// build folder is the tree's own.
function tree() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "brindolin-run-"));
  script(path.join(root, "tools/setup"), "exit 0");
  fs.copyFileSync(RUN, path.join(root, "tools/run"));
  fs.chmodSync(path.join(root, "tools/run"), 0o755);
  script(path.join(root, "bin/cmake"), "exit 0");
  return root;
}

function run(root) {
  const env = Object.assign({}, process.env, {
    PATH: path.join(root, "bin") + ":" + process.env.PATH,
    BRINDOLIN_BUILD_DIR: path.join(root, "build"),
    DISPLAY: ":99"
  });
  return spawnSync(path.join(root, "tools/run"), [], { env, encoding: "utf8" });
}

test("a build that made no standalone fails and says so", () => {
  const root = tree();
  const result = run(root);
  assert.notEqual(result.status, 0, "exit status " + result.status);
  assert.match(result.stderr, /made no Brindolin Standalone/);
  assert.doesNotMatch(result.stdout + result.stderr, /not written yet/);
  fs.rmSync(root, { recursive: true, force: true });
});

test("the standalone the build made is started on the display", () => {
  const root = tree();
  script(path.join(root, "build", STANDALONE), 'echo "started on $DISPLAY"');
  const result = run(root);
  assert.equal(result.status, 0, result.stderr);
  assert.match(result.stdout, /started on :99/);
  fs.rmSync(root, { recursive: true, force: true });
});
