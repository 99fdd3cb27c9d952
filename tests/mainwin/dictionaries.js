// Checks the interface dictionaries against each other and against the page:
// the same keys in the same order in every file, each translation with its
// key's placeholders and <b> markup, the two group comments, and every text the
// main window marks for lookup present; the Persian renderings of the failure
// texts, which the program must still send; and Persian words keeping their
// zero-width non-joiner. Prints one JSON line {cases: [...]}.
//   node dictionaries.js <ui folder> [<source root>]
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const ui = process.argv[2];
const src = (dir, f) => fs.readFileSync(path.join(dir, f), 'utf8');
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
const failureDicts = {};
let reference = null;
for (const code of langs.slice(1)) {
  const file = path.join(ui, 'i18n', code + '.js');
  if (!fs.existsSync(file)) { check('dictionary file ' + code, false, 'missing'); continue; }
  const src = fs.readFileSync(file, 'utf8');
  let added = null;
  const failures = {};
  vm.runInNewContext(src, { I18N: { add: (c, d) => { added = { c, d }; }, addFailures: (c, d) => { failures[c] = d; } } });
  if (failures[code]) failureDicts[code] = failures[code];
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

// Failure texts and line figures: Persian renderings with the same placeholders,
// reading right to left; and every failure text is still one the program sends.
{
  const sandbox = { window: {}, document: { documentElement: { setAttribute() {} }, querySelectorAll: () => [] } };
  vm.runInNewContext(i18nSrc, sandbox);
  const I = sandbox.window.I18N;
  const fa = failureDicts.fa || {};
  const patterns = I.FAILURE_PATTERNS.concat(I.STATS_PATTERNS);
  const bad = patterns.filter((p) => typeof fa[p] !== 'string' || placeholders(fa[p]) !== placeholders(p));
  check('fa: every failure text and figure has a rendering', bad.length === 0, bad);
  const ltr = patterns.filter((p) => typeof fa[p] === 'string' && !I.textIsRtl(fa[p].replace(/\{[a-z_]+\}/g, '')));
  check('fa: every rendering reads right to left', ltr.length === 0, ltr);
  const extra = Object.keys(fa).filter((k) => !patterns.includes(k));
  check('fa: no rendering of an unknown text', extra.length === 0, extra);
  // Placeholder-filled texts: the rendering isolates what came from outside.
  vm.runInNewContext(src(ui, 'i18n/fa.js'), { I18N: I });
  I.setLang('fa');
  const cases2 = [
    ['Window "Game · 2" not found. Open it, or pick another window.', '\u2068Game · 2\u2069'],
    ['network error: connection refused', 'connection refused'],
    ['HTTP 503: Service Unavailable', '\u2068503\u2069'],
    ['an unknown failure.', null]
  ];
  for (const [text, part] of cases2) {
    const got = I.tFail(text);
    const ok = part === null ? got === text && !I.textIsRtl(got) : got !== text && got.includes(part) && I.textIsRtl(got);
    check('fa: failure rendered: ' + text, ok, got);
  }
  const stats = I.tStats('12 lines · ready 840 ms after the English · saved to memory');
  check('fa: a line\'s figures rendered part by part', !/[a-z]/.test(stats) && stats.includes('840'), stats);
  I.setLang('en');
  check('en: failures unchanged', I.tFail('network error') === 'network error', I.tFail('network error'));

  const root = process.argv[3];
  if (root) {
    const sources = [];
    const walk = (d) => fs.readdirSync(d, { withFileTypes: true }).forEach((e) => {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (/\.(cpp|h)$/.test(e.name) && !/_test\.cpp$/.test(e.name)) sources.push(fs.readFileSync(p, 'utf8'));
    });
    ['app', 'core'].forEach((d) => walk(path.join(root, d)));
    const all = sources.join('\n').replace(/\\"/g, '"');
    const longest = (p) => p.split(/\{[a-z_]+\}/).map((x) => x.replace(/^[" ]+|[" ]+$/g, '')).sort((a, b) => b.length - a.length)[0];
    const gone = I.FAILURE_PATTERNS.filter((p) => !all.includes(longest(p)));
    check('the program still sends every failure text the page renders', gone.length === 0, gone);
  }
}

// Persian words of the pages that need a zero-width non-joiner, written without
// it: a copy that lost the U+200C joins the two parts into another word.
{
  const ZW = '\u200c';
  const words = ['ناحیه‌های', 'پس‌زمینه', 'تمام‌صفحه', 'پیش‌نمایش', 'می‌شود', 'می‌شوند', 'نمی‌شوند', 'می‌ماند', 'می‌خواند',
    'می‌روند', 'متن‌های', 'نسخه‌ها', 'به‌روزرسانی', 'شده‌اید', 'نگرفته‌اید', 'کرده‌ام', 'تازه‌ای', 'جواب‌های', 'می‌آید',
    'نمی‌آید', 'می‌کنید', 'نمی‌کند', 'می‌سازید', 'می‌گذارید', 'می‌بینند', 'ترجمه‌ها', 'ترجمه‌های', 'صفحه‌های', 'پنجره‌ای', 'بازیکن‌ها', 'جواب‌ها', 'دیالوگ‌ها',
    'ثبت‌نام', 'پیامک‌شده', 'دست‌کم', 'به‌روز', 'می‌خواند', 'بی‌صدا', 'پخش‌شده', 'جمله‌های', 'جمله‌ای', 'هات‌اسپات', 'می‌آیند', 'می‌آورد'];
  const files = ['index.html', 'i18n/fa.js'].concat(fs.readdirSync(ui).filter((f) => f.endsWith('.js')));
  const joined = [];
  for (const f of files) {
    const text = src(ui, f);
    for (const w of words) {
      const plain = w.split(ZW).join('');
      // Letters only: a comma or full stop after it (Arabic-script ones too) ends the word.
      const re = new RegExp('(^|[^\u0620-\u064A\u066E-\u06D3\u06FA-\u06FF\u200c])' + plain + '($|[^\u0620-\u064A\u066E-\u06D3\u06FA-\u06FF])');
      if (re.test(text)) joined.push(f + ': ' + plain);
    }
  }
  check('Persian words keep their zero-width non-joiner', joined.length === 0, joined);
  check('the word table itself holds the joiner', words.every((w) => w.includes(ZW)), words.filter((w) => !w.includes(ZW)));
}
console.log(JSON.stringify({ cases }));
