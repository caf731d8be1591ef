// Starting the page's audio: the sequence against recording stand-ins (module, node, gains,
// room, trim, first messages, calibration, overlay, MIDI), the blob fallback, a module that
// cannot load; then the real thing in chromium: the engine in an audio worklet, frames, a pad
// that is heard, and the calibration worker's answer.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { suite, screenshot } = require("./support");
const { FAKE_AUDIO, fakeMidi, startWithStandIns } = require("./stand-ins");

const env = suite();

const TRIM = Math.pow(10, -0.3 / 20);

test("Start builds the graph in order and sends the parameters, then the build, then asks for a calibration", async () => {
  const { page } = await env.open({ clock: true, initScripts: [FAKE_AUDIO, fakeMidi("grant", [])],
    storage: { "brindolin.roomSize": "2.5" } });
  assert.equal(await page.evaluate(() => window.__audio.calls.length), 0, "nothing before Start");
  await startWithStandIns(page);
  const audio = await page.evaluate(() => ({ calls: window.__audio.calls, port: window.__audio.port,
    params: state.params, cfg: state.cfg, trim: OUTPUT_TRIM }));
  const wet = 0.18 * 0.9;
  assert.deepEqual(audio.calls, [
    ["context", { latencyHint: "interactive" }],
    ["addModule", "data:"],
    ["node", "brindolin", { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] }],
    ["createGain", "gain1"], ["value", "gain1", 1],
    ["createGain", "gain2"], ["value", "gain2", wet],
    ["createConvolver"], ["buffer", 2, 120000, 48000],
    ["connect", "node", "gain1"], ["connect", "node", "conv"], ["connect", "conv", "gain2"],
    ["createGain", "gain3"], ["value", "gain3", audio.trim],
    ["connect", "gain1", "gain3"], ["connect", "gain2", "gain3"], ["connect", "gain3", "destination"],
    ["post", "params"], ["post", "config"],
    ["worker"], ["calibrate", 1]
  ]);
  assert.ok(Math.abs(audio.trim - TRIM) < 1e-15, "a fixed -0.3 dB trim");
  const values = Object.assign({}, audio.params);
  delete values.room;
  assert.deepEqual(audio.port, [{ type: "params", values }, { type: "config", cfg: audio.cfg }]);
  assert.deepEqual(Object.keys(audio.port[0].values), ["strokeForce", "strokeMs", "shakeAmt", "shakeRate", "shakeAxial",
    "snap", "hold", "tension", "headDamp", "rollRate", "couple", "sizzle", "choke", "bend", "headLevel", "jingleLevel",
    "frameLevel", "air", "master", "calib", "pan"], "every parameter but the room");
  assert.equal(await page.isVisible("#start"), false, "the overlay is gone");
  assert.equal((await page.evaluate(() => window.__midi.requests)).length, 1, "then Web MIDI");

  // The module is the engine script itself, its UTF-8 bytes in Base64.
  const module = await page.evaluate(() => ({ url: window.__audio.modules[0],
    text: document.getElementById("engine-src").textContent }));
  assert.equal(Buffer.from(module.url.slice("data:text/javascript;base64,".length), "base64").toString("utf8"), module.text);
  assert.ok(module.url.startsWith("data:text/javascript;base64,"));

  // A second press starts nothing more.
  await page.evaluate(() => { document.getElementById("start").hidden = false; });
  await page.click("#startBtn");
  assert.equal((await page.evaluate(() => window.__audio.calls)).length, audio.calls.length);
});

test("the room impulse: two channels of noise under the decay, faded in over 200 frames", async () => {
  const { page } = await env.open({ initScripts: [FAKE_AUDIO] });
  const seen = await page.evaluate(() => {
    const context = new AudioContext();
    const b = makeImpulse(context, 0.5, 3.5);
    const [l, r] = [b.getChannelData(0), b.getChannelData(1)];
    let outside = 0, differ = 0, early = 0, late = 0;
    for (let i = 0; i < b.length; i++) {
      const bound = Math.pow(1 - i / b.length, 3.5) * (i < 200 ? i / 200 : 1) * (1 + 1e-6);
      for (const v of [l[i], r[i]]) if (!(Math.abs(v) <= bound)) outside++;
      if (l[i] !== r[i]) differ++;
      if (i >= 200 && i < 1200) early = Math.max(early, Math.abs(l[i]));
      if (i >= b.length - 1000) late = Math.max(late, Math.abs(l[i]));
    }
    return { channels: b.numberOfChannels, length: b.length, rate: b.sampleRate, first: [l[0], r[0]], outside, differ, early, late };
  });
  assert.deepEqual([seen.channels, seen.length, seen.rate], [2, 24000, 48000]);
  assert.deepEqual(seen.first.map(Math.abs), [0, 0], "the fade-in starts at silence");
  assert.equal(seen.outside, 0, "no frame above its envelope");
  assert.ok(seen.differ > 23000, "each channel draws its own noise");
  assert.ok(seen.early > 0.8 && seen.late < 0.01, `loud early (${seen.early}), dying away (${seen.late})`);
});

test("a room length saved as its impulse's duration gives the same impulse back at every slider step and rate", async () => {
  const { page } = await env.open();
  const drifting = await page.evaluate(() => {
    const found = [];
    for (const rate of [44100, 48000, 88200, 96000, 192000]) {
      const context = { sampleRate: rate, createBuffer: (channels, length, r) =>
        ({ length, duration: length / r, getChannelData: () => new Float32Array(length) }) };
      for (let step = 4; step <= 50; step++) {
        const first = makeImpulse(context, step / 10, 3.5);
        const again = makeImpulse(context, first.duration, 3.5);
        if (again.length !== first.length || first.length !== Math.round(rate * step / 10)) found.push(rate + " Hz " + step / 10 + " s");
      }
    }
    return found;
  });
  assert.deepEqual(drifting, []);
});

test("a refused data address loads the module from a blob; a module that loads neither way leaves the overlay", async () => {
  const open = async (refuse) => {
    const opened = await env.open({ clock: true, initScripts: [FAKE_AUDIO, fakeMidi("grant", []),
      `window.__audio.refuse = (url) => ${refuse};`] });
    await opened.page.click("#startBtn");
    await opened.page.clock.runFor(10);
    return opened;
  };
  const blob = await open(`url.startsWith("data:")`);
  const modules = await blob.page.evaluate(async () => ({ kinds: window.__audio.calls.filter((c) => c[0] === "addModule").map((c) => c[1]),
    hidden: document.getElementById("start").hidden, node: !!node }));
  assert.deepEqual(modules, { kinds: ["data:", "blob:"], hidden: true, node: true });

  const { page } = await open("true");
  const after = async () => page.evaluate(() => ({ calls: window.__audio.calls.map((c) => c[0]),
    overlay: !document.getElementById("start").hidden, node, ctx, midi: window.__midi.requests.length }));
  assert.deepEqual(await after(), { calls: ["context", "addModule", "addModule", "close"], overlay: true, node: null, ctx: null,
    midi: 0 });
  await page.keyboard.press("a");
  await page.evaluate(() => { setParam("sizzle", 0.3); reconfigure(); });
  await page.clock.runFor(200);
  assert.deepEqual(await page.evaluate(() => [window.__audio.port.length, window.__audio.workers.length]), [0, 0],
    "nothing is sent, no calibration");
  // Start may be pressed again.
  await page.click("#startBtn");
  await page.clock.runFor(10);
  assert.equal((await after()).calls.filter((c) => c === "context").length, 2);
});

// --- The real audio path. Nothing is stood in for; what the page posts on its worklet port is
// recorded on the way out, and the page's output is metered after its trim on the audio thread
// itself, so a sound is caught however late the test looks (an analyser shows only its last
// window, which a loaded machine's late poll can miss, and a render that runs ahead of real time
// passes a stroke in moments).

const RECORD_PORT = `(() => {
  const post = MessagePort.prototype.postMessage;
  window.__sent = [];
  MessagePort.prototype.postMessage = function (m) {
    try { window.__sent.push(JSON.parse(JSON.stringify(m))); } catch (e) {}
    return post.apply(this, arguments);
  };
})();`;

// A meter after the page's trim: every 512 frames its worklet posts their peak, which the page
// keeps as the last one heard and the largest since the test last cleared it. Its own output is
// silence, connected only so that the graph pulls it.
const METER = `(async () => {
  const source = 'registerProcessor("test-meter", class extends AudioWorkletProcessor {' +
    'constructor() { super(); this.peak = 0; this.frames = 0; }' +
    'process(inputs) { const ch = inputs[0] || []; let n = 0;' +
    '  for (const c of ch) { n = c.length; for (let i = 0; i < c.length; i++) { const a = Math.abs(c[i]); if (a > this.peak) this.peak = a; } }' +
    '  this.frames += n || 128; if (this.frames >= 512) { this.port.postMessage(this.peak); this.peak = 0; this.frames = 0; }' +
    '  return true; } });';
  await ctx.audioWorklet.addModule("data:text/javascript;base64," + btoa(source));
  const node = new AudioWorkletNode(ctx, "test-meter", { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2] });
  window.__meter = { last: Infinity, since: 0 };
  node.port.onmessage = (e) => { window.__meter.last = e.data; window.__meter.since = Math.max(window.__meter.since, e.data); };
  trimGain.connect(node);
  node.connect(ctx.destination);
})()`;

test("in a real audio context the engine plays in the worklet: layout, frames, a pad heard, a calibration, a new room and build", { timeout: 120000 }, async () => {
  const { page } = await env.open({ initScripts: [RECORD_PORT] });
  await page.click("#startBtn");
  // The worklet's first layout is its own default build; preset 0's build (8 double slots of
  // 4 discs each) follows the "config".
  await page.waitForFunction(() => state.layout && state.layout.N === 32 && state.frame &&
    state.frame.version === state.layout.version, null, { timeout: 60000 });
  const started = await page.evaluate(() => ({ ctx: ctx.constructor.name, state: ctx.state, overlay: !document.getElementById("start").hidden,
    layout: state.layout, version: state.frame.version, stN: document.getElementById("stN").textContent,
    sent: window.__sent.map((m) => m.type) }));
  assert.deepEqual([started.ctx, started.state, started.overlay], ["AudioContext", "running", false]);
  assert.equal(started.stN, "32", "the help shows the disc count");
  assert.deepEqual(started.sent.slice(0, 2), ["params", "config"]);

  // Quiet at rest; a flick is heard after the trim and moves the jingles.
  await page.evaluate(METER);
  await page.waitForFunction(() => window.__meter.last < 1e-4, null, { timeout: 60000, polling: 20 });
  const hits = await page.evaluate(() => state.frame.hits);
  await page.evaluate(() => { window.__meter.since = 0; });
  await page.click("#pads > button:first-child", { position: { x: 20, y: 5 } });
  await page.waitForFunction(() => window.__meter.since > 1e-3, null, { timeout: 60000, polling: 20 });
  await page.waitForFunction((h) => state.frame.hits > h, hits, { timeout: 60000 });
  const flick = (await page.evaluate(() => window.__sent)).find((m) => m.type === "trigger");
  assert.equal(flick.kind, "flick");
  assert.ok(flick.vel > 0.9, "struck near the pad's top");
  await screenshot(page, "page-playing");

  // The calibration worker's answer reaches the state and the engine.
  await page.waitForFunction(() => window.__sent.some((m) => m.type === "param" && m.name === "calib"), null, { timeout: 60000 });
  const calib = await page.evaluate(() => ({ value: state.params.calib,
    sent: window.__sent.filter((m) => m.type === "param" && m.name === "calib") }));
  assert.ok(calib.value > 0.02 && calib.value < 60 && calib.value !== 1, `a measured gain: ${calib.value}`);
  assert.deepEqual(calib.sent.at(-1), { type: "param", name: "calib", value: calib.value });
  assert.equal(await page.evaluate(() => state.edited), false, "a calibration is no edit");

  // A new room size replaces the live convolver's impulse.
  await page.focus("#ctl-roomSize");
  await page.keyboard.press("ArrowRight");
  await page.waitForFunction(() => conv.buffer.length === Math.floor(ctx.sampleRate * 1.5), null, { timeout: 60000 });

  // A new build reaches the worklet: the next layout has its disc count.
  await page.click("#frameTiles .mt:has-text('Single')");
  await page.waitForFunction(() => state.layout.N === 16 && state.frame.version === state.layout.version, null, { timeout: 60000 });
});

test("in a real audio context a module that cannot load leaves the overlay and sends nothing", { timeout: 60000 }, async () => {
  const REFUSE = `AudioWorklet.prototype.addModule = function (url) {
    (window.__tries = window.__tries || []).push(String(url).slice(0, 30));
    return Promise.reject(new DOMException("the module is blocked", "AbortError"));
  };`;
  const { page } = await env.open({ clock: true, initScripts: [RECORD_PORT, REFUSE] });
  await page.click("#startBtn");
  await page.waitForFunction(() => window.__tries && window.__tries.length === 2 && !startingAudio, null, { polling: 10 });
  const seen = await page.evaluate(() => ({ tries: window.__tries.map((t) => t.replace(/^(blob:|data:text\/javascript;base64,).*$/, "$1")),
    overlay: !document.getElementById("start").hidden, node, ctx }));
  assert.deepEqual(seen, { tries: ["data:text/javascript;base64,", "blob:"], overlay: true, node: null, ctx: null });
  await page.evaluate(() => { fire("palm", 1, 1); setParam("air", 0.4); reconfigure(); });
  await page.clock.runFor(300);
  assert.deepEqual(await page.evaluate(() => window.__sent), [], "nothing is sent");
});
