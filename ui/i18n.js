// Interface language of the pages: the dictionaries (one file per language in
// i18n/, keyed by the English text), the lookup `t` and the static texts marked
// in the page. English needs no dictionary: the keys are the English texts.
(function () {
  'use strict';

  var UI_LANGS = [
    { code: 'en', name: 'English', rtl: false },
    { code: 'ar', name: 'العربية', rtl: true },
    { code: 'hi', name: 'हिन्दी', rtl: false },
    { code: 'bn', name: 'বাংলা', rtl: false },
    { code: 'ur', name: 'اردو', rtl: true },
    { code: 'id', name: 'Bahasa Indonesia', rtl: false },
    { code: 'tr', name: 'Türkçe', rtl: false },
    { code: 'vi', name: 'Tiếng Việt', rtl: false },
    { code: 'fa', name: 'فارسی', rtl: true },
    { code: 'th', name: 'ไทย', rtl: false },
    { code: 'ta', name: 'தமிழ்', rtl: false },
    { code: 'te', name: 'తెలుగు', rtl: false },
    { code: 'mr', name: 'मराठी', rtl: false },
    { code: 'uk', name: 'Українська', rtl: false },
    { code: 'nl', name: 'Nederlands', rtl: false },
    { code: 'fil', name: 'Filipino', rtl: false },
    { code: 'ms', name: 'Bahasa Melayu', rtl: false },
    { code: 'sw', name: 'Kiswahili', rtl: false },
    { code: 'ro', name: 'Română', rtl: false },
    { code: 'el', name: 'Ελληνικά', rtl: false },
    { code: 'cs', name: 'Čeština', rtl: false },
    { code: 'fr', name: 'Français', rtl: false },
    { code: 'it', name: 'Italiano', rtl: false },
    { code: 'de', name: 'Deutsch', rtl: false },
    { code: 'ru', name: 'Русский', rtl: false },
    { code: 'ja', name: '日本語', rtl: false },
    { code: 'pl', name: 'Polski', rtl: false },
    { code: 'ko', name: '한국어', rtl: false },
    { code: 'zh-Hans', name: '简体中文', rtl: false },
    { code: 'zh-Hant', name: '繁體中文', rtl: false },
    { code: 'es-MX', name: 'Español (México)', rtl: false },
    { code: 'es-ES', name: 'Español (España)', rtl: false },
    { code: 'pt-BR', name: 'Português (Brasil)', rtl: false }
  ];

  // Capture, model and recognition statuses as the program words them in English;
  // the more particular ones first, since a looser one would also match them.
  var STATUS_PATTERNS = [
    'Connecting to OBS for "{name}" ...',
    'Opening capture device "{name}" ...',
    'Capturing "{name}"',
    'Capturing device "{name}" ({size})',
    'Capturing OBS source "{name}" ({size}, {ms} ms per frame)',
    'Capture device "{name}" stopped sending frames ({error})',
    'Capture device "{name}" changed its picture: opening it again',
    'Capture device "{name}" stopped: {error}',
    'Capture device "{name}": {error}',
    'OBS source "{name}": {error}',
    'Downloading the free translation model: {file} ...',
    'Loading the translation model ...',
    'Free local translator ready.',
    'OCR unavailable: {error}'
  ];

  var dicts = {};
  var current = 'en';
  var compiled = null;

  function langInfo(code) {
    for (var i = 0; i < UI_LANGS.length; i++) if (UI_LANGS[i].code === code) return UI_LANGS[i];
    return null;
  }

  function fill(text, values) {
    if (!values) return text;
    Object.keys(values).forEach(function (name) {
      text = text.split('{' + name + '}').join(String(values[name]));
    });
    return text;
  }

  function t(en, values) {
    var d = dicts[current];
    var s = d && Object.prototype.hasOwnProperty.call(d, en) ? d[en] : en;
    return fill(String(s), values);
  }

  function compile() {
    if (compiled) return compiled;
    compiled = STATUS_PATTERNS.map(function (p) {
      var names = [];
      var src = '';
      var re = /\{([a-z_]+)\}/g;
      var last = 0;
      var m;
      while ((m = re.exec(p))) {
        src += p.slice(last, m.index).replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '([\\s\\S]*?)';
        names.push(m[1]);
        last = re.lastIndex;
      }
      src += p.slice(last).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      return { pattern: p, re: new RegExp('^' + src + '$'), names: names };
    });
    return compiled;
  }

  // A status text of the program in the interface language, its names and
  // errors kept as they came.
  function tMsg(text) {
    if (current === 'en' || typeof text !== 'string') return text;
    var list = compile();
    for (var i = 0; i < list.length; i++) {
      var m = list[i].re.exec(text);
      if (!m) continue;
      var values = {};
      list[i].names.forEach(function (n, k) { values[n] = m[k + 1]; });
      // Filled in one pass, so a captured text that looks like a placeholder stays as it is.
      var tr = t(list[i].pattern);
      return tr.replace(/\{([a-z_]+)\}/g, function (whole, n) {
        return Object.prototype.hasOwnProperty.call(values, n) ? values[n] : whole;
      });
    }
    return text;
  }

  function apply(root) {
    root = root || document;
    var each = function (sel, fn) { Array.prototype.forEach.call(root.querySelectorAll(sel), fn); };
    each('[data-i18n]', function (el) {
      if (el.dataset.en === undefined) el.dataset.en = el.textContent;
      el.textContent = t(el.dataset.en);
    });
    each('[data-i18n-html]', function (el) {
      // Only the page's own markup goes through here, never a text from outside.
      if (el.dataset.en === undefined) el.dataset.en = el.innerHTML;
      el.innerHTML = t(el.dataset.en);
    });
    each('[data-i18n-title]', function (el) {
      if (el.dataset.enTitle === undefined) el.dataset.enTitle = el.getAttribute('title') || '';
      el.setAttribute('title', t(el.dataset.enTitle));
    });
    each('[data-i18n-placeholder]', function (el) {
      if (el.dataset.enPlaceholder === undefined) el.dataset.enPlaceholder = el.getAttribute('placeholder') || '';
      el.setAttribute('placeholder', t(el.dataset.enPlaceholder));
    });
  }

  function setLang(code) {
    var info = langInfo(code) || langInfo('en');
    current = info.code;
    var html = document.documentElement;
    html.setAttribute('lang', info.code);
    html.setAttribute('dir', info.rtl ? 'rtl' : 'ltr');
    apply(document);
  }

  var I18N = {
    UI_LANGS: UI_LANGS,
    STATUS_PATTERNS: STATUS_PATTERNS,
    add: function (code, dict) { dicts[code] = dict; },
    dict: function (code) { return dicts[code] || null; },
    t: t,
    tMsg: tMsg,
    setLang: setLang,
    apply: apply,
    isRtl: function (code) { var i = langInfo(code === undefined ? current : code); return !!(i && i.rtl); }
  };
  Object.defineProperty(I18N, 'lang', { get: function () { return current; }, enumerable: true });
  window.I18N = I18N;
  window.t = t;
})();
