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

  // Failure texts of the program as they come over the bridge and in events; the
  // page shows them through `tMsg` too. A language without a rendering shows
  // the English. Looser patterns last.
  var FAILURE_PATTERNS = [
    'Window "{name}" not found. Open it, or pick another window.',
    'Screen "{name}" not found (unplugged?). Pick another source.',
    'capture device "{name}" not found (unplugged?)',
    'window capture is not available',
    'screen capture is not available',
    'no window system',
    "OBS isn't answering on port {port} — in OBS, turn on Tools → WebSocket Server Settings → Enable WebSocket server",
    'OBS asks for a password: enter the one from OBS → Tools → WebSocket Server Settings',
    'OBS refused the password (check Tools → WebSocket Server Settings)',
    'OBS source "{name}" has no picture (is it showing in a scene?)',
    'OBS WebSocket handshake failed: {error}',
    'network error',
    'HTTP {status}: {error}',
    'Enter your {name} in Settings → Translator.',
    'Unknown translator "{name}"',
    'offline: not in the pack on this PC',
    'the translation came back in English, not shown: {text}',
    'the translation is far longer than the line, not shown: {text}',
    'There is no free offline model for {name}: choose another translation service in the Translator tab.',
    'no fixed version of {name}',
    'Command {name} not found',
    'no picture yet: pick a source first',
    'a snapshot is already being translated',
    "the preview isn't showing",
    'no file manager to open {folder}',
    'no update available',
    'no update',
    'the application state is not ready',
    'no window',
    "No compositing manager is running: the overlay shows as a black box over the game. Start one (picom or xcompmgr) or turn on your desktop's compositing."
  ];
  // The parts of a line's figures, joined by " · " on the wire.
  var STATS_PATTERNS = [
    'memory hit',
    'ready {ms} ms after the English',
    'saved to memory',
    '{n} lines, ${cost}',
    '{n} lines'
  ];

  var dicts = {};
  var failures = {};
  var current = 'en';
  var compiled = {};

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

  var own = function (d, k) { return !!d && Object.prototype.hasOwnProperty.call(d, k); };
  function t(en, values) {
    var d = dicts[current];
    var f = failures[current];
    var s = own(d, en) ? d[en] : own(f, en) ? f[en] : en;
    return fill(String(s), values);
  }

  function compile(name, patterns) {
    if (compiled[name]) return compiled[name];
    compiled[name] = patterns.map(function (p) {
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
    return compiled[name];
  }

  // The rendering of the first pattern that matches the whole text, its
  // captured parts (names, errors) kept as they came; null without a match.
  function render(list, text, wrap) {
    for (var i = 0; i < list.length; i++) {
      var m = list[i].re.exec(text);
      if (!m) continue;
      var values = {};
      list[i].names.forEach(function (n, k) { values[n] = m[k + 1]; });
      // Filled in one pass, so a captured text that looks like a placeholder stays as it is.
      var tr = t(list[i].pattern);
      if (tr === list[i].pattern) return text;
      return tr.replace(/\{([a-z_]+)\}/g, function (whole, n) {
        return own(values, n) ? (wrap ? wrap(values[n]) : values[n]) : whole;
      });
    }
    return null;
  }

  // A status text of the program in the interface language, its names and
  // errors kept as they came.
  function tMsg(text) {
    if (current === 'en' || typeof text !== 'string') return text;
    var r = render(compile('status', STATUS_PATTERNS), text);
    return r === null ? text : r;
  }

  // A failure text in the interface language. A text with causes ("what: why")
  // gets each known part rendered and the rest kept. Names and causes from
  // outside are isolated, so a Latin name cannot reorder the sentence around it.
  function tFail(text) {
    if (typeof text !== 'string') text = String(text);
    if (current === 'en' || !text) return text;
    var iso = function (v) { return '\u2068' + v + '\u2069'; };
    var list = compile('failure', FAILURE_PATTERNS);
    var whole = render(list, text, iso);
    if (whole !== null) return whole;
    var status = render(compile('status', STATUS_PATTERNS), text);
    if (status !== null) return status;
    var cut = text.indexOf(': ');
    if (cut > 0) {
      var head = render(list, text.slice(0, cut), iso);
      if (head !== null && head !== text.slice(0, cut)) return head + ': ' + tFail(text.slice(cut + 2));
    }
    return text;
  }

  // A line's figures ("12 lines · ready 840 ms after the English") part by part.
  function tStats(text) {
    if (current === 'en' || typeof text !== 'string' || !text) return text;
    var list = compile('stats', STATS_PATTERNS);
    return text.split(' · ').map(function (part) {
      var r = render(list, part);
      return r === null ? part : r;
    }).join(' · ');
  }

  // Whether a shown text reads right to left: by its first strong letter.
  function textIsRtl(text) {
    var m = /[A-Za-z\u00C0-\u024F\u0370-\u052F]|[\u200F\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/.exec(String(text || ''));
    return !!m && !/[A-Za-z\u00C0-\u024F\u0370-\u052F]/.test(m[0]);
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
    FAILURE_PATTERNS: FAILURE_PATTERNS,
    STATS_PATTERNS: STATS_PATTERNS,
    add: function (code, dict) { dicts[code] = dict; },
    // Renderings of failure texts and line figures, kept apart from the interface keys.
    addFailures: function (code, dict) { failures[code] = dict; },
    failures: function (code) { return failures[code] || null; },
    dict: function (code) { return dicts[code] || null; },
    t: t,
    tMsg: tMsg,
    tFail: tFail,
    tStats: tStats,
    textIsRtl: textIsRtl,
    setLang: setLang,
    apply: apply,
    isRtl: function (code) { var i = langInfo(code === undefined ? current : code); return !!(i && i.rtl); }
  };
  Object.defineProperty(I18N, 'lang', { get: function () { return current; }, enumerable: true });
  window.I18N = I18N;
  window.t = t;
})();
