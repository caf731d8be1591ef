// Shared support for the browser tests: Debian's chromium driven by playwright-core, the built
// page served from a local server, guards that fail a test on a console error or on a request
// that leaves the page, a recording stand-in for the engine's port, and screenshots.
//
// Usage in a test file (one browser per file, a fresh context for every page):
//   const { suite } = require("./support");
//   const env = suite();
//   test("...", async () => { const { page } = await env.open({ clock: true }); ... });
// After every test the pages it opened are closed and their guards checked.
"use strict";

const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { before, after, afterEach } = require("node:test");
const { chromium } = require("playwright-core");

const ROOT = path.resolve(__dirname, "../..");
const PAGE_FILE = process.env.BRINDOLIN_PAGE || path.join(ROOT, "build/page/index.html");
const ARTEFACTS = process.env.BRINDOLIN_ARTEFACTS || path.join(path.dirname(PAGE_FILE), "../artefacts");
const CHROMIUM = process.env.BRINDOLIN_CHROMIUM || "/usr/bin/chromium";

// Quiet, offline and alike on every machine. Playwright gives each launch a fresh temporary
// profile (its own --user-data-dir). The sandbox cannot start as root.
const CHROMIUM_ARGS = [
  "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync"
];
if (typeof process.getuid === "function" && process.getuid() === 0) CHROMIUM_ARGS.push("--no-sandbox");

function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

// Serves the built page at "/" and, for a test that needs the page as the page server hands it
// out (scripts put in after <head>), variants of it at "/v1", "/v2", ...
function startServer() {
  if (!fs.existsSync(PAGE_FILE)) {
    throw new Error(`no built page at ${PAGE_FILE}: build the brindolin_page target first`);
  }
  const pageText = fs.readFileSync(PAGE_FILE, "latin1");
  const variants = new Map([["/", pageText]]);
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://localhost");
    const body = variants.get(url.pathname);
    if (url.pathname === "/favicon.ico") {
      res.writeHead(204).end(); // asked for by the browser, not by the page
    } else if (body === undefined) {
      res.writeHead(404).end();
    } else {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
      res.end(body, "latin1");
    }
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      resolve({
        origin,
        pageText,
        url: origin + "/",
        // A URL serving the page with headInsert put in right after "<head>".
        variant(headInsert) {
          const name = `/v${variants.size}`;
          variants.set(name, pageText.replace("<head>", "<head>" + headInsert));
          return origin + name;
        },
        close: () => new Promise((done) => server.close(done))
      });
    });
  });
}

// Browser storage as the page finds it when its script starts: set once per tab, before any
// script of the first page load (a reload keeps what the page stored since).
function seedStorageScript(items) {
  return `(() => {
    if (sessionStorage.getItem("__brindolinSeeded")) return;
    sessionStorage.setItem("__brindolinSeeded", "1");
    const items = ${JSON.stringify(items)};
    for (const k of Object.keys(items)) localStorage.setItem(k, items[k]);
  })();`;
}

// Browser storage that refuses every access, as a locked-down web view may.
const STORAGE_THROWS = `Object.defineProperty(window, "localStorage", {
  configurable: true,
  get() { throw new DOMException("storage is disabled", "SecurityError"); }
});`;

// Storage that reads but refuses every write (full, or read-only).
const STORAGE_WRITE_FAILS = `Storage.prototype.setItem = function () {
  throw new DOMException("quota exceeded", "QuotaExceededError");
};`;

// Records a page's console errors and uncaught exceptions in problems.
function watch(page, problems) {
  page.on("console", (m) => { if (m.type() === "error") problems.push(`console error: ${m.text()}`); });
  page.on("pageerror", (e) => problems.push(`uncaught: ${e.message}`));
}

// Records what leaves the page: console errors, uncaught exceptions and every request but the
// page itself. Requests that would leave the machine are aborted.
async function guard(context, page, documentUrl, origin) {
  const problems = [];
  watch(page, problems);
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url === documentUrl || url === origin + "/favicon.ico") return route.continue();
    problems.push(`request: ${url}`);
    return route.abort();
  });
  return problems;
}

// A suite of browser tests in one file: one browser and one server for the file, a fresh
// context (clean storage, own clock) for every page a test opens.
function suite() {
  let browser = null, server = null, open = [];
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.close();
  });
  afterEach(async () => {
    const pages = open;
    open = [];
    const problems = [];
    for (const p of pages) {
      problems.push(...p.problems);
      await p.context.close();
    }
    if (problems.length) throw new Error("the page was not clean:\n  " + problems.join("\n  "));
  });

  return {
    get server() { return server; },
    // Opens the built page. Options: viewport ({width, height}, 1400 x 900), deviceScaleFactor
    // (device pixels per CSS pixel, 1), storage (items
    // seeded before the page script runs), initScripts (texts run before it), headInsert (put in
    // after <head>), clock (Playwright's controlled clock, installed before the load and paused:
    // page time moves only by page.clock.runFor and the like), fromFile (open the built file
    // itself, as a user does, in place of the server), started
    // (hide the start overlay, which covers the page until the audio starts).
    async open(options = {}) {
      const context = await browser.newContext({
        viewport: options.viewport || { width: 1400, height: 900 },
        deviceScaleFactor: options.deviceScaleFactor || 1,
        acceptDownloads: true
      });
      const page = await context.newPage();
      const url = options.fromFile ? require("node:url").pathToFileURL(PAGE_FILE).href
        : options.headInsert ? server.variant(options.headInsert) : server.url;
      const entry = { context, page, problems: await guard(context, page, url, server.origin) };
      open.push(entry);
      if (options.storage) await context.addInitScript(seedStorageScript(options.storage));
      for (const script of options.initScripts || []) await context.addInitScript(script);
      if (options.clock) {
        // Time stands still from the load on: only runFor and the like move it.
        await page.clock.install({ time: 0 });
        // On a busy machine more than a second may pass before the pause: then later.
        await page.clock.pauseAt(1000).catch(() => page.clock.pauseAt(600000));
      }
      await page.goto(url);
      if (options.started) await hideStart(page);
      return entry;
    },
    // Another tab of an opened page: the same browser context (so the same storage) and the
    // same address, guarded alike and closed with it. Options: started, as for open. The
    // context's init scripts run in it too (storage given to open is seeded again).
    async tab(opened, options = {}) {
      const page = await opened.context.newPage();
      watch(page, opened.problems);
      await page.goto(opened.page.url());
      if (options.started) await hideStart(page);
      return page;
    }
  };
}

// The start overlay out of the way, as after the audio has started.
function hideStart(page) {
  return page.evaluate(() => { document.getElementById("start").hidden = true; });
}

// A stand-in for the engine's audio worklet node and the wet gain: every message the page
// posts on the port is kept (as JSON), and the wet gain's value can be read.
async function recordPort(page) {
  await page.evaluate(() => {
    window.__portLog = [];
    node = {
      port: {
        onmessage: null,
        postMessage(m) { window.__portLog.push(JSON.parse(JSON.stringify(m))); },
        start() {}
      },
      connect() {},
      disconnect() {}
    };
    wetGain = { gain: { value: 1 }, connect() {}, disconnect() {} };
  });
  return {
    messages: () => page.evaluate(() => window.__portLog.slice()),
    clear: () => page.evaluate(() => { window.__portLog.length = 0; }),
    wet: () => page.evaluate(() => wetGain.gain.value)
  };
}

// The page past its start (its first build has gone out, on the paused clock) with a
// recording port attached: env.open with { started: true, clock: true } and the options.
async function openRecording(env, options = {}) {
  const opened = await env.open(Object.assign({ started: true, clock: true }, options));
  await opened.page.clock.runFor(1000);
  return Object.assign(opened, { port: await recordPort(opened.page) });
}

// Ways for an opened page to lose the user meanwhile, each a function: "another window" (another
// page of the browser brought to the front takes the focus) and "a hidden page" (no event hides
// a headless page: its visibility is put about as the browser would).
async function elsewhere(page) {
  const other = await page.context().newPage();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setFocusEmulationEnabled", { enabled: false });
  return {
    "another window": () => other.bringToFront(),
    "a hidden page": () => page.evaluate(() => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
      document.dispatchEvent(new Event("visibilitychange"));
      delete document.hidden;
    })
  };
}

// Clicks the row of the preset named name (the whole name, not a part of it).
function clickPreset(page, name) {
  return page.locator(".pre", { has: page.locator(".nm", { hasText: new RegExp(`^${name}$`) }) }).click();
}

// Writes a PNG of the page to the build tree's artefacts folder; returns its path.
async function screenshot(page, name, options = {}) {
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  const file = path.join(ARTEFACTS, name + ".png");
  await page.screenshot(Object.assign({ path: file }, options));
  return file;
}

module.exports = {
  PAGE_FILE, ARTEFACTS, STORAGE_THROWS, STORAGE_WRITE_FAILS,
  suite, launchBrowser, startServer, hideStart, recordPort, openRecording, elsewhere, clickPreset, screenshot
};
