// Checks the interface dictionaries against each other and against the page:
// the same keys in the same order in every file, each translation with its
// key's placeholders and <b> markup, the two group comments, and every text the
// main window marks for lookup present. Prints one JSON line {cases: [...]}.
//   node dictionaries.js <ui folder>
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const ui = process.argv[2];
const cases = [];
const check = (name, ok, detail) => cases.push({ name, ok: !!ok, detail: ok ? '' : JSON.stringify(detail) });

const i18nSrc = fs.readFileSync(path.join(ui, 'i18n.js'), 'utf8');
const langs = [];
{
  const sandbox = { window: {}, document: { documentElement: { setAttribute() {} }, querySelectorAll: () => [] } };
  vm.runInNewContext(i18nSrc, sandbox);
  sandbox.window.I18N.UI_LANGS.forEach((l) => langs.push(l.code));
}
check('33 interface languages, English first', langs.length === 33 && langs[0] === 'en', langs);

const placeholders = (s) => (s.match(/\{[a-z_]+\}/g) || []).slice().sort().join(',');
const markup = (s) => (s.match(/<\/?[a-z]+>/g) || []).join('');
const comments = (src) => src.split('\n').map((l, i) => [l.trim(), i]).filter(([l]) => l.startsWith('//')).map(([l]) => l);

const dicts = {};
let reference = null;
for (const code of langs.slice(1)) {
  const file = path.join(ui, 'i18n', code + '.js');
  if (!fs.existsSync(file)) { check('dictionary file ' + code, false, 'missing'); continue; }
  const src = fs.readFileSync(file, 'utf8');
  let added = null;
  vm.runInNewContext(src, { I18N: { add: (c, d) => { added = { c, d }; } } });
  if (!added || added.c !== code) { check('dictionary ' + code + ' adds itself', false, added && added.c); continue; }
  dicts[code] = added.d;
  const keys = Object.keys(added.d);
  const cm = comments(src);
  check(code + ': the two group comments', JSON.stringify(cm) === JSON.stringify(['// Snapshot', '// live translations page']), cm);
  if (!reference) { reference = { code, keys, src }; continue; }
  const same = keys.length === reference.keys.length && keys.every((k, i) => k === reference.keys[i]);
  check(code + ': same keys in the same order as ' + reference.code, same,
    same ? '' : { missing: reference.keys.filter((k) => !(k in added.d)).slice(0, 5), extra: keys.filter((k) => !reference.keys.includes(k)).slice(0, 5) });
  // The comments stand before the same keys in every file.
  const after = (s, c) => { const i = s.indexOf(c); return s.slice(i + c.length).trim().split('\n')[0].split('":')[0]; };
  check(code + ': comments before the same keys', ['// Snapshot', '// live translations page'].every((c) => after(src, c) === after(reference.src, c)), '');
}
for (const [code, d] of Object.entries(dicts)) {
  const bad = Object.entries(d).filter(([k, v]) => typeof v !== 'string' || !v.trim() || placeholders(k) !== placeholders(v));
  check(code + ': placeholders kept', bad.length === 0, bad.slice(0, 3));
  const badB = Object.entries(d).filter(([k, v]) => markup(k) !== markup(v) || (markup(v) && markup(v).replace(/<\/?b>/g, '') !== ''));
  check(code + ': only <b> markup, as in the key', badB.length === 0, badB.slice(0, 3));
  const brand = Object.entries(d).filter(([k, v]) => k.includes('Quorin App') && !v.includes('Quorin App'));
  check(code + ': the app is named Quorin App', brand.length === 0, brand.slice(0, 2));
}
// Every static text the main window looks up is a key.
if (reference) {
  const html = fs.readFileSync(path.join(ui, 'index.html'), 'utf8');
  const want = [];
  const re = /<(\w+)([^>]*?)\bdata-i18n(-html|-title)?\b([^>]*)>/g;
  let m;
  while ((m = re.exec(html))) {
    const attrs = m[2] + m[4];
    if (m[3] === '-title') { want.push(/title="([^"]*)"/.exec(attrs)[1].replace(/&quot;/g, '"').replace(/&amp;/g, '&')); continue; }
    const end = html.indexOf('</' + m[1] + '>', re.lastIndex);
    const inner = html.slice(re.lastIndex, end);
    want.push(m[3] === '-html' ? inner : inner.replace(/&quot;/g, '"').replace(/&amp;/g, '&'));
  }
  const missing = want.filter((k) => !reference.keys.includes(k));
  check('every marked text of the page is a key', missing.length === 0, missing);
  // Status patterns are keys too.
  const sandbox = { window: {}, document: { documentElement: { setAttribute() {} }, querySelectorAll: () => [] } };
  vm.runInNewContext(i18nSrc, sandbox);
  const pm = sandbox.window.I18N.STATUS_PATTERNS.filter((p) => !reference.keys.includes(p));
  check('status patterns are keys', pm.length === 0, pm);
}
console.log(JSON.stringify({ cases }));
