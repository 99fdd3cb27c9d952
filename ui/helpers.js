// Small page helpers the main window's scripts share (velkor.js too): the page
// bridge, element lookup and building, text of an error, clamping, copies, the page's own storage.
/* global quorin, FACTS */
'use strict';

// The facts of one settings key (ui/facts.js): default, min and max, choices
// and `otherwise`, and the page's control {min, max, step}.
function fact(record, key) { return FACTS.settings[record][key]; }
// A value of a key with a value list, or what any other value counts as.
function listed(record, key, value) {
  var f = fact(record, key);
  return f.choices.indexOf(value) >= 0 ? value : f.otherwise;
}
// An input's min, max and step from its key's control.
function offer(input, record, key) {
  var c = fact(record, key).control;
  input.min = c.min;
  input.max = c.max;
  input.step = c.step;
  return input;
}

var invoke = function (name, args) { return quorin.invoke(name, args || {}); };
var listen = function (name, fn) { return quorin.listen(name, fn); };

function $(id) { return document.getElementById(id); }
function el(tag, props, text) {
  var e = document.createElement(tag);
  if (props) Object.keys(props).forEach(function (k) {
    if (k === 'class') e.className = props[k];
    else if (k === 'style') e.style.cssText = props[k];
    else if (k in e && k !== 'list') e[k] = props[k];
    else e.setAttribute(k, props[k]);
  });
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}
function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }

// Writes only what changed: an unchanged value would still make the page restyle and repaint.
function put(node, key, value) { if (node[key] !== value) node[key] = value; }
function errText(e) { return typeof e === 'string' ? e : e && e.message ? e.message : String(e); }
// A failure as the user reads it: in the interface language where the text is known.
function failText(e) { return I18N.tFail(errText(e)); }
// A shown message set to run in its own direction, so an English fallback in a
// right-to-left page keeps its full stop at the end.
function showText(node, text) {
  node.textContent = text;
  node.dir = I18N.textIsRtl(text) ? 'rtl' : 'ltr';
  return node;
}
function showFail(node, e) { return showText(node, failText(e)); }
function clamp(v, lo, hi) { return Math.min(Math.max(v, lo), hi); }
function round4(v) { return Math.round(v * 10000) / 10000; }
function copy(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }
function store(key, value) {
  try { if (value === null) localStorage.removeItem(key); else localStorage.setItem(key, value); } catch (e) { /* storage off */ }
}
function stored(key) { try { return localStorage.getItem(key); } catch (e) { return null; } }
function later(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
var FSI = '\u2068', PDI = '\u2069';
function iso(s) { return FSI + s + PDI; }
function shorten(s, n) {
  s = String(s == null ? '' : s);
  n = n || 46;
  if (s.length <= n) return s;
  return s.slice(0, n - 16).replace(/\s+$/, '') + '…' + s.slice(-15).replace(/^\s+/, '');
}
// A placeholder of the maker's Persian surfaces made ready to fill: emptied,
// right to left; null when the page has none.
function persianPart(id) {
  var node = $(id);
  if (!node) return null;
  clear(node);
  node.setAttribute('dir', 'rtl');
  node.setAttribute('lang', 'fa');
  return node;
}
// One of the service boxes of the Source tab, with its title.
function serviceBox(id, title) {
  var node = persianPart(id);
  if (!node) return null;
  node.className = 'card velkor-box';
  node.appendChild(el('h3', null, title));
  return node;
}
// A number in Persian digits, with at most `digits` fraction digits (none by default).
function faNumber(n, digits) {
  try { return Number(n).toLocaleString('fa-IR', { maximumFractionDigits: digits || 0 }); } catch (e) { return String(n); }
}
