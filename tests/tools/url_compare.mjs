// Compares the program's URL parser with a browser's on generated http and https links: with
// WebKitGTK's URL (the engine of the program's window, through webkit_url.py under xvfb-run) when
// "webkit" is given, and always with Node's.
// Usage: node tests/tools/url_compare.mjs <marqen_url_probe> [count] [seed] [webkit]
// Prints every link on which they disagree, as JSON lines with every answer.
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
process.noDeprecation = true;
const punycode = require('punycode');

const [probe, countArg = '60000', seedArg = '1', withWebkit] = process.argv.slice(2);
if (!probe) {
  console.error('usage: url_compare.mjs <marqen_url_probe> [count] [seed]');
  process.exit(2);
}

let state = Number(seedArg) >>> 0 || 1;
function random() {  // xorshift32, so that a run can be repeated
  state ^= state << 13; state >>>= 0;
  state ^= state >>> 17;
  state ^= state << 5; state >>>= 0;
  return state / 4294967296;
}
const int = (n) => Math.floor(random() * n);
const pick = (items) => items[int(items.length)];
const chance = (p) => random() < p;
const range = (from, to) => () => from + int(to - from + 1);

const ascii = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_';
const asciiSymbols = '!$&\'()*+,;=~"`{}%^|<> ';
const codePoints = {
  latin: range(0xc0, 0x24f), greek: range(0x370, 0x3ff), cyrillic: range(0x400, 0x4ff),
  hebrew: range(0x591, 0x5f4), arabic: range(0x600, 0x6ff), syriac: range(0x710, 0x74f),
  thaana: range(0x780, 0x7b1), nko: range(0x7c0, 0x7ff), devanagari: range(0x900, 0x97f),
  thai: range(0xe01, 0xe5b), combining: range(0x300, 0x36f), symbols: range(0x2000, 0x2bff),
  cjk: range(0x4e00, 0x4f00), hangul: range(0xac00, 0xac80), fullwidth: range(0xff01, 0xffef),
  emoji: range(0x1f300, 0x1faff), math: range(0x1d400, 0x1d7ff), arabicForms: range(0xfb50, 0xfeff),
  recent: () => pick([range(0x1c89, 0x1c8a), range(0x10d40, 0x10d8f), range(0x105c0, 0x105f3),
    range(0x16d40, 0x16d79), range(0x11380, 0x113e2), range(0x1e5d0, 0x1e5ff), range(0x1fa80, 0x1faff),
    range(0x2ebf0, 0x2ee5d), range(0x31350, 0x323af), range(0x1cc00, 0x1ceb3)])(),
  special: () => pick([0xdf, 0x3c2, 0x200c, 0x200d, 0xad, 0x3002, 0xff0e, 0xff61, 0x94d, 0x6f0, 0x660,
    0x30fb, 0x375, 0x5f3, 0x387, 0x2488, 0x2024, 0xfe52, 0x2100, 0x3a3, 0x130, 0x1e9e, 0x34f, 0x180b]),
  any: () => { for (;;) { const c = 0x80 + int(0x10ff80); if (c < 0xd800 || c > 0xdfff) return c; } },
};
const scripts = Object.keys(codePoints);

function unicodeChar(script) { return String.fromCodePoint(codePoints[script]()); }

function unicodeLabel() {
  const script = pick(scripts), other = pick(scripts);
  let label = '';
  const length = chance(0.05) ? 30 + int(40) : 1 + int(8);
  for (let i = 0; i < length; ++i) {
    const r = random();
    if (r < 0.55) label += unicodeChar(script);
    else if (r < 0.7) label += ascii[int(ascii.length)];
    else if (r < 0.8) label += unicodeChar(other);
    else if (r < 0.85) label += asciiSymbols[int(asciiSymbols.length)];
    else if (r < 0.9) label += String(int(10));
    else label += unicodeChar('special');
  }
  return label;
}

function asciiLabel() {
  let label = '';
  const length = chance(0.05) ? 60 + int(20) : 1 + int(10);
  for (let i = 0; i < length; ++i) label += chance(0.05) ? asciiSymbols[int(asciiSymbols.length)] : ascii[int(ascii.length)];
  return label;
}

function aLabel() {
  const r = random();
  if (r < 0.4) {  // the encoding of a Unicode label that may or may not be valid
    try { return 'xn--' + punycode.encode(unicodeLabel()); } catch { return 'xn--a'; }
  }
  if (r < 0.6) {  // a valid label, then perhaps damaged
    let label = new URL('http://a').hostname;
    try { label = new URL(`http://${unicodeLabel()}`).hostname.split('.')[0]; } catch {}
    if (!label.startsWith('xn--')) label = 'xn--' + punycode.encode(unicodeLabel());
    const damage = int(5);
    if (damage === 0) return label.toUpperCase();
    if (damage === 1) return label.slice(0, -1);
    if (damage === 2) return label + ascii[int(36)];
    return label;
  }
  if (r < 0.75) return 'xn--' + punycode.encode(pick(['ab', 'a-b', 'ABC', '-', 'xn--a', 'a.b', 'A', '']));
  return 'xn--' + asciiLabel();
}

function rtlLabel() {
  const parts = [() => unicodeChar('hebrew'), () => unicodeChar('arabic'), () => String(int(10)),
    () => String.fromCodePoint(0x660 + int(10)), () => String.fromCodePoint(0x6f0 + int(10)),
    () => unicodeChar('combining'), () => 'a', () => '-', () => unicodeChar('thaana'), () => unicodeChar('nko')];
  let label = '';
  for (let i = 0, n = 1 + int(5); i < n; ++i) label += pick(parts)();
  return label;
}

function percentEncoded(label) { return chance(0.5) ? encodeURIComponent(label) : label; }

function host() {
  const r = random();
  if (r < 0.05) return `${int(300)}.${int(300)}.${int(300)}.${int(300)}`;
  if (r < 0.07) return pick(['[::1]', '[1:2::3]', '[::ffff:1.2.3.4]', '0x7f.1', '1.2.3', '[::1']);
  const labels = [];
  for (let i = 0, n = 1 + int(4); i < n; ++i) {
    const k = random();
    let label;
    if (k < 0.3) label = unicodeLabel();
    else if (k < 0.5) label = asciiLabel();
    else if (k < 0.7) label = aLabel();
    else if (k < 0.85) label = rtlLabel();
    else label = pick(['com', 'net', 'de', 'jp', '', '1', 'org', 'xn--tda']);
    labels.push(chance(0.1) ? percentEncoded(label) : label);
  }
  let out = labels[0];
  for (let i = 1; i < labels.length; ++i) out += (chance(0.9) ? '.' : pick(['\u3002', '\uff0e', '\uff61'])) + labels[i];
  return out;
}

function tail() {
  const pieces = ['/', '/a', '/b/../c', '?q=1', '#f', '/ü', '?é', '/%41', '', '/%2e%2E/', '\\x', '/./'];
  let out = '';
  for (let i = 0, n = int(3); i < n; ++i) out += pick(pieces);
  for (let i = 0, n = chance(0.3) ? int(6) : 0; i < n; ++i) {  // any printable ASCII, a few others
    out += chance(0.9) ? String.fromCharCode(0x20 + int(0x5f)) : pick(['\t', '\u00a0', '\u{1f600}', '\u0000', '\u007f']);
  }
  return out;
}

function link() {
  const scheme = pick(['http', 'https', 'HTTP', 'Https']);
  const separator = pick(['://', '://', '://', ':/', ':\\\\', ':///']);
  const userinfo = chance(0.05) ? pick(['u@', 'u:p@', '@']) : '';
  const port = chance(0.1) ? `:${pick([80, 443, 8080, 0, 65536])}` : '';
  return `${scheme}${separator}${userinfo}${host()}${port}${tail()}`;
}

function node(input) {
  try {
    const url = new URL(input);
    return [url.href, url.host];
  } catch {
    return null;
  }
}

function runLines(command, args, inputs) {
  const run = spawnSync(command, args, { input: inputs.map((s) => JSON.stringify(s)).join('\n') + '\n', maxBuffer: 1 << 30 });
  if (run.status !== 0) {
    console.error(`${command} failed: ${run.stderr}`);
    process.exit(2);
  }
  return run.stdout.toString().split('\n').slice(0, inputs.length).map((line) => JSON.parse(line));
}

const count = Number(countArg);
const inputs = Array.from({ length: count }, link);
const ours = runLines(probe, [], inputs);
const webkit = withWebkit === 'webkit'
  ? runLines('xvfb-run', ['-a', fileURLToPath(new URL('webkit_url.py', import.meta.url))], inputs)
  : null;
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
let accepted = 0, fromNode = 0, fromWebkit = 0, nodeWebkit = 0;
inputs.forEach((input, i) => {
  const theirs = node(input);
  if (theirs) ++accepted;
  const offNode = !same(ours[i], theirs);
  const offWebkit = webkit && !same(ours[i], webkit[i]);
  if (offNode) ++fromNode;
  if (offWebkit) ++fromWebkit;
  if (webkit && !same(theirs, webkit[i])) ++nodeWebkit;
  if (offNode || offWebkit) console.log(JSON.stringify({ input, ours: ours[i], node: theirs, ...(webkit ? { webkit: webkit[i] } : {}) }));
});
console.error(`${count} links, ${accepted} accepted by Node; ours differs from Node on ${fromNode}` +
  (webkit ? `, from WebKit on ${fromWebkit}; Node differs from WebKit on ${nodeWebkit}` : ''));
process.exit(fromNode || fromWebkit ? 1 : 0);
