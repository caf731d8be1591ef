#!/usr/bin/env node
// Assembles the instrument page: ui/page/index.html with every include line replaced by the
// file it names, written as the one self-contained document that the deliverables embed and
// the browser tests load. Usage: build-page.js <page source folder> <output file>
//
// An include line holds nothing but <!--#include NAME--> (NAME a file beside index.html); it is
// replaced by that file's text. The result must be plain ASCII, no included text may close its
// element early, and neither the markup nor the stylesheet may refer to anything outside.
"use strict";

const fs = require("fs");
const path = require("path");

function fail(message) {
  process.stderr.write("build-page: " + message + "\n");
  process.exit(1);
}

const [srcDir, outFile] = process.argv.slice(2);
if (!srcDir || !outFile) fail("usage: build-page.js <page source folder> <output file>");

const INCLUDE = /^[ \t]*<!--#include ([A-Za-z0-9_.-]+)-->[ \t]*$/;

function expand(text, from) {
  return text.split("\n").map((line, i) => {
    const m = INCLUDE.exec(line);
    if (!m) return line;
    const file = path.join(srcDir, m[1]);
    if (!fs.existsSync(file)) fail(from + ":" + (i + 1) + ": no file " + m[1]);
    let body = fs.readFileSync(file, "latin1");
    if (/<\/(script|style)/i.test(body)) fail(m[1] + " holds a closing script or style tag");
    if (body.endsWith("\n")) body = body.slice(0, -1);
    return body;
  }).join("\n");
}

const template = path.join(srcDir, "index.html");
const page = expand(fs.readFileSync(template, "latin1"), "index.html");

for (let i = 0; i < page.length; i++) {
  const c = page.charCodeAt(i);
  if (c > 126 || (c < 32 && c !== 9 && c !== 10 && c !== 13))
    fail("the page is not plain ASCII (character " + c + " at offset " + i + ")");
}
if (page.indexOf("<head>") < 0) fail("the page has no <head>");

// The page loads nothing from anywhere: no address in its markup, none in its stylesheet.
// (Its scripts are held to the same by the browser tests, which refuse every request.)
const styles = [];
const markup = page.replace(/<script\b[^>]*>[\s\S]*?<\/script>/gi, "")
  .replace(/<style\b[^>]*>([\s\S]*?)<\/style>/gi, (element, css) => { styles.push(css); return ""; });
const address = /\s(src|href|srcset|poster|action)\s*=/i.exec(markup);
if (address) fail("the markup refers to a resource (" + address[1] + "=)");
const css = styles.join("\n").replace(/\/\*[\s\S]*?\*\//g, "");
if (/url\(|@import/i.test(css)) fail("the stylesheet loads a resource (url() or @import)");

fs.mkdirSync(path.dirname(outFile), { recursive: true });
// Written only when it changed, so an unchanged page does not rebuild the deliverables.
if (!fs.existsSync(outFile) || fs.readFileSync(outFile, "latin1") !== page)
  fs.writeFileSync(outFile, page, "latin1");
