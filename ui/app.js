// The main window: its copy of the settings and how it is saved, the live
// preview with the read-area editor, the translation log, the game profiles and
// the settings panels. Texts from the program, a service or another device are
// always put in as text (textContent), never as markup.
/* global quorin, I18N, AS, Snap, t */
var cfg = {};
var save;

(function () {
  'use strict';

  var invoke = function (name, args) { return quorin.invoke(name, args || {}); };
  var listen = function (name, fn) { return quorin.listen(name, fn); };

  // ---- small helpers ----------------------------------------------------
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

  // ---- window state ------------------------------------------------------
  var loaded = false;
  var langs = [];
  var fonts = [];
  var perArea = {};            // id -> {segs, line_h, text_box, game_box}
  var screenLayout = null;
  var reasonSegs = [];
  var pic = { w: 0, h: 0 };     // captured picture, its own pixels
  var shown = { w: 0, h: 0 };   // as shown, CSS px
  var selectedId = null;
  var pageCache = {};           // game id -> promise of page_options
  var saver = { on: false, count: 0, folder: null };
  var lastSnap = null;
  var snapBusy = false;
  var snapFromHotkey = false;
  var snapViewer = null;
  var monitors = [];
  var lastSources = null;
  var tvSearch = 0;
  var saveTimer = null;
  var appTitle = 'Velkor';

  var ENGINES = {
    local: 'Local (offline)', deepl: 'DeepL', azure: 'Microsoft Azure Translator', google: 'Google Cloud Translation',
    libre: 'LibreTranslate', claude: 'Claude (Anthropic)', openai: 'ChatGPT (OpenAI)'
  };
  var PROPER_NAMES = { deepl: 1, libre: 1 };  // shown as they are in every language
  function engineName(id) {
    if (!ENGINES[id]) return String(id || '');
    return PROPER_NAMES[id] ? ENGINES[id] : t(ENGINES[id]);
  }
  function snapServiceName(id) {
    if (id === 'azure-image') return t('Azure image translation');
    if (id === 'gemini-image') return 'Gemini (Nano Banana)';
    return ENGINES[id] ? engineName(id) : String(id || '');
  }
  var BUNDLED = [
    ['Lalezar', 'heavy display, great for game titles'], ['Changa', 'bold geometric'], ['Cairo', 'clean, many weights'],
    ['Tajawal', 'clean text'], ['Noto Sans Arabic Medium', "like GTA VI's subtitles"]
  ];
  var EXTRA_AREAS = { phone: 1, mission_card: 1, car_card: 1, notices: 1 };

  // ---- profiles ------------------------------------------------------------
  function builtins() { return Array.isArray(cfg.builtins) ? cfg.builtins : []; }
  function ownProfiles() { if (!Array.isArray(cfg.profiles)) cfg.profiles = []; return cfg.profiles; }
  function isBuiltinId(id) { return builtins().some(function (p) { return p.id === id; }); }
  function currentProfile() {
    var id = cfg.profile;
    var p = builtins().find(function (x) { return x.id === id; }) || ownProfiles().find(function (x) { return x.id === id; });
    return p || builtins()[0] || null;
  }
  function isLocked() { var p = currentProfile(); return !!p && isBuiltinId(p.id); }
  function gameName(game) {
    var b = builtins().find(function (x) { return x.id === game; });
    return b ? b.name : game;
  }
  function areas() { if (!Array.isArray(cfg.areas)) cfg.areas = []; return cfg.areas; }
  function areaById(id) { return areas().find(function (a) { return a.id === id; }) || null; }
  function writeBack() {
    var p = currentProfile();
    if (!p || isBuiltinId(p.id)) return;
    p.areas = copy(cfg.areas);
    p.style = copy(cfg.style);
    p.pages = copy(cfg.profile_opts);
  }
  function forgetAreaData() { perArea = {}; }
  function selectFirstArea() { selectedId = areas().length ? areas()[0].id : null; }

  function setShown(kind, id, on) {
    if (!cfg.shown || typeof cfg.shown !== 'object') cfg.shown = {};
    var p = cfg.profile;
    if (!cfg.shown[p]) cfg.shown[p] = { areas: {}, pages: {} };
    if (!cfg.shown[p][kind]) cfg.shown[p][kind] = {};
    cfg.shown[p][kind][id] = !!on;
  }

  // ---- saving ----------------------------------------------------------------
  save = function (redraw) {
    writeBack();
    if (redraw !== false) drawLayer();
    refreshPlayCards();
    if (saveTimer) clearTimeout(saveTimer);
    $('saved').textContent = '…';
    saveTimer = setTimeout(function () { saveTimer = null; sendSave(); }, 350);
  };
  function sendSave() {
    return invoke('save_config', { config: cfg }).then(function () {
      $('saved').textContent = t('Saved ✓');
    }, function (e) {
      $('saved').textContent = t('Save failed');
      logError(errText(e));
    });
  }
  function saveNow() {
    if (saveTimer) { clearTimeout(saveTimer); saveTimer = null; }
    writeBack();
    return sendSave();
  }

  // ---- the translation log ---------------------------------------------------
  var logEntries = [];
  function clock(ms) {
    var d = ms ? new Date(ms) : new Date();
    try {
      return d.toLocaleTimeString(I18N.lang, { hour: '2-digit', minute: '2-digit', second: '2-digit', hour12: false });
    } catch (e) {
      return d.toTimeString().slice(0, 8);
    }
  }
  function areaLabel(id) {
    if (id === '__screen_reason') return t('Game page text');
    var a = areaById(id);
    return a ? a.name : String(id);
  }
  function addLog(entry) {
    if (entry.key) {
      var i = logEntries.findIndex(function (x) { return x.key === entry.key; });
      if (i >= 0) { logEntries[i] = entry; drawLog(); return; }
    }
    logEntries.unshift(entry);
    if (logEntries.length > 100) logEntries.length = 100;
    drawLog();
  }
  function logError(text, area) { addLog({ kind: 'error', text: text, area: area, at: Date.now() }); }
  function logInfo(text) { addLog({ kind: 'info', text: text, at: Date.now() }); }
  function segsNode(segs, keep) {
    var span = el('span');
    span.innerHTML = AS.segHtml(segs || [], keep);  // segHtml escapes every text
    return span;
  }
  function drawLog() {
    var box = $('log');
    clear(box);
    if (!logEntries.length) {
      box.appendChild(el('div', { class: 'log-empty' }, t('Translations appear here as the game shows text.')));
      return;
    }
    logEntries.forEach(function (e) {
      var row;
      if (e.kind === 'error') {
        row = el('div', { class: 'log-error' });
        row.appendChild(el('div', null, '⚠ ' + e.text));
        row.appendChild(el('div', { class: 'log-meta' }, clock(e.at) + (e.area ? ' · ' + areaLabel(e.area) : '')));
      } else if (e.kind === 'info') {
        row = el('div', { class: 'log-info' }, clock(e.at) + ' · ' + e.text);
      } else {
        var p = e.payload;
        row = el('div', { class: 'log-line' });
        var head = el('div', { class: 'log-head-line' });
        var tm = el('span', null, clock(p.at));
        tm.title = new Date(p.at || e.at).toLocaleString(I18N.lang);
        head.appendChild(tm);
        var en = el('span', { class: 'log-en', dir: 'ltr' });
        if (Array.isArray(p.en_segments) && p.en_segments.length) en.appendChild(segsNode(p.en_segments, true));
        else en.textContent = p.en || '';
        head.appendChild(en);
        row.appendChild(head);
        var tr = el('div', { class: 'log-tr', dir: 'auto' });
        tr.appendChild(segsNode(p.segments, true));
        row.appendChild(tr);
        row.appendChild(el('div', { class: 'log-meta' }, areaLabel(p.area) + (p.stats ? ' · ' + p.stats : '')));
      }
      box.appendChild(row);
    });
  }

  // ---- header ---------------------------------------------------------------
  function applyTheme() {
    var dark = cfg.theme === 'dark';
    document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
    $('theme').textContent = dark ? '☀' : '🌙';
    $('theme').title = t('Switch between light and dark') + ' — ' + (dark ? t('☀ Light') : t('🌙 Dark'));
  }
  function headerSwitches() {
    $('overlays_enabled').checked = cfg.overlays_enabled !== false;
    $('live_translations').checked = cfg.live_translations !== false;
    $('log-paused').hidden = cfg.live_translations !== false;
  }
  function previewOn() { return stored('preview') !== 'off'; }

  // ---- modes and tabs ----------------------------------------------------------
  var currentTab = 'source';
  function editing() { return document.body.dataset.mode === 'setup' && currentTab === 'areas'; }
  function setMode(mode) {
    mode = mode === 'play' ? 'play' : 'setup';
    document.body.dataset.mode = mode;
    Array.prototype.forEach.call(document.querySelectorAll('.modes button'), function (b) {
      b.setAttribute('aria-selected', String(b.dataset.mode === mode));
    });
    store('mode', mode);
    if (mode === 'play') refreshPlayCards();
    editingChanged();
  }
  function openTab(tab) {
    currentTab = tab;
    Array.prototype.forEach.call(document.querySelectorAll('#rail button'), function (b) {
      b.classList.toggle('on', b.dataset.tab === tab);
    });
    Array.prototype.forEach.call(document.querySelectorAll('.panel'), function (p) {
      p.classList.toggle('on', p.id === 'tab-' + tab);
    });
    document.body.dataset.tab = tab;
    editingChanged();
    if (tab === 'show' && loaded) { updateLan(); updateTvs(); }
  }
  function editingChanged() {
    document.body.classList.toggle('editing-areas', editing());
    drawLayer();
    requestAnimationFrame(fit);
  }

  // ---- lock of a built-in profile ----------------------------------------------
  function applyLock() {
    var locked = isLocked();
    document.body.classList.toggle('locked', locked);
    var p = currentProfile();
    Array.prototype.forEach.call(document.querySelectorAll('.lock-note'), function (n) {
      clear(n);
      if (!locked) return;
      n.appendChild(el('span', null, '🔒'));
      n.appendChild(el('span', { class: 'grow' }, t('“{name}” is built in and can\'t be changed.', { name: iso(p.name) })));
      var b = el('button', { class: 'copy-btn' }, t('Make a copy'));
      b.onclick = makeCopy;
      n.appendChild(b);
    });
    ['tab-areas', 'tab-pages'].forEach(function (id) {
      Array.prototype.forEach.call($(id).querySelectorAll('input, select, textarea, button'), function (c) {
        var exempt = c.classList.contains('area-on') || c.classList.contains('page-switch') || c.classList.contains('copy-btn');
        c.disabled = locked && !exempt;
      });
    });
    $('add-area-top').disabled = locked;
  }

  // ---- Play cards ---------------------------------------------------------------
  function langRow(code) { return langs.find(function (l) { return l.code === code; }) || null; }
  function refreshPlayCards() {
    if (!loaded) return;
    var sel = $('window_title');
    var opt = sel.selectedOptions && sel.selectedOptions[0];
    $('ps-source').textContent = (opt && opt.value === cfg.window_title && opt.textContent) || cfg.window_title || '—';
    var row = langRow(cfg.target_lang);
    $('ps-lang').textContent = row ? row.name + ' — ' + row.native : String(cfg.target_lang || '—');
    $('ps-engine').textContent = engineName(cfg.engine);
    var on = areas().filter(function (a) { return a.enabled; }).map(function (a) { return a.name; });
    $('ps-areas').textContent = on.length ? on.join(', ') : '—';
    var p = currentProfile();
    $('ps-profile').textContent = p ? p.name : '';
  }

  // ---- the live preview ----------------------------------------------------------
  var pullUrl = '';
  var pullRun = 0;
  var frameTimes = [];
  var gl = null;
  var frame2d = null;
  // The step of a pull that waits for the page to be shown again.
  var pullWaiting = null;

  function onFrame(p) {
    p = p || {};
    // It comes every half second, mostly saying what it said before.
    var status = I18N.tMsg(p.status || '');
    var pill = $('status');
    put($('status-text'), 'textContent', status || '…');
    put(pill, 'title', status);
    put(pill, 'className', 'pill ' + (p.live ? 'ok' : 'warn'));
    put($('source-status'), 'textContent', status);
    var ps = $('ps-status');
    put(ps, 'textContent', status);
    put(ps, 'className', 'small ' + (p.live ? 'ok' : 'warn'));
    if (p.live) {
      if (p.w !== pic.w || p.h !== pic.h) { pic.w = p.w || 0; pic.h = p.h || 0; fit(); }
      if (previewOn() && p.preview_url && p.preview_url !== pullUrl) {
        pullUrl = p.preview_url;
        pull(pullUrl, ++pullRun);
      }
      put($('empty'), 'hidden', true);
    } else {
      pullUrl = '';
      pullRun++;
      pic.w = pic.h = 0;
      shown.w = shown.h = 0;
      showFrame(null);
      // A zero-size canvas gives its pixels back.
      var c = $('frame');
      c.width = c.height = 0;
      [c, $('frame-gl')].forEach(function (n) { n.style.width = n.style.height = '0px'; });
      clear($('layer'));
      $('empty').hidden = false;
      var msg = $('empty-msg');
      if (p.status) msg.textContent = status;
      else msg.textContent = t('Pick the window to capture in Source.');
    }
  }

  // Which canvas shows the picture: 'jpeg' (#frame), 'yuy2' (#frame-gl) or none.
  function showFrame(kind) {
    $('frame').hidden = kind !== 'jpeg';
    $('frame-gl').hidden = kind !== 'yuy2';
  }
  // Frames are asked for only while someone can see them.
  function previewSeen() { return document.visibilityState !== 'hidden' && $('viewport').clientWidth > 0; }
  function resumePull() {
    if (!pullWaiting || !previewSeen()) return;
    var step = pullWaiting;
    pullWaiting = null;
    step();
  }

  // Decodes off screen, at the size it is shown at, then draws into the one
  // canvas: no image element or object address per frame, and nothing to scale
  // on every paint. A picture that cannot be decoded keeps the last one.
  function drawJpeg(blob, wanted) {
    var dpr = window.devicePixelRatio || 1;
    var w = Math.min(Math.round(shown.w * dpr), pic.w), h = Math.min(Math.round(shown.h * dpr), pic.h);
    var decoded = w > 0 && h > 0 ? createImageBitmap(blob, { resizeWidth: w, resizeHeight: h, resizeQuality: 'medium' })
      : createImageBitmap(blob);
    return decoded.then(function (bmp) {
      if (!wanted()) { bmp.close(); return false; }
      var c = $('frame');
      if (c.width !== bmp.width || c.height !== bmp.height) {
        c.width = bmp.width;
        c.height = bmp.height;
      }
      if (!frame2d) frame2d = c.getContext('2d', { alpha: false, desynchronized: true });
      frame2d.drawImage(bmp, 0, 0);
      bmp.close();
      return true;
    }, function () { return false; });
  }

  function countFrame() { frameTimes.push(performance.now()); }
  function pull(url, run) {
    var seq = 0;
    var first = true;
    var drawn = function (kind) {
      countFrame();
      showFrame(kind);
      if (first) { first = false; fit(); }
    };
    var step = function () {
      if (run !== pullRun) return;
      if (!previewSeen()) { pullWaiting = step; return; }
      var sep = url.indexOf('?') >= 0 ? '&' : '?';
      fetch(url + sep + 'after=' + seq, { cache: 'no-store' }).then(function (res) {
        if (run !== pullRun) return null;
        if (res.status === 204) return step();
        if (res.status !== 200) return later(1000).then(step);
        seq = Number(res.headers.get('X-Seq')) || 0;
        var type = res.headers.get('Content-Type') || '';
        if (type.indexOf('application/x-yuy2') === 0) {
          var w = Number(res.headers.get('X-Width')) || 0, h = Number(res.headers.get('X-Height')) || 0;
          var matrix = res.headers.get('X-Matrix'), range = res.headers.get('X-Range');
          return res.arrayBuffer().then(function (buf) {
            if (run !== pullRun) return null;
            if (drawYuy2(new Uint8Array(buf), w, h, matrix === '601', range === 'full')) drawn('yuy2');
            return step();
          });
        }
        var current = function () { return run === pullRun; };
        return res.blob().then(function (blob) { return drawJpeg(blob, current); }).then(function (ok) {
          if (run !== pullRun) return null;
          if (ok) drawn('jpeg');
          return step();
        });
      }).catch(function () {
        if (run !== pullRun) return;
        later(500).then(step);
      });
    };
    step();
  }

  var VS = '#version 300 es\nvoid main(){vec2 p=vec2(float((gl_VertexID<<1)&2),float(gl_VertexID&2));gl_Position=vec4(p*2.0-1.0,0.0,1.0);}';
  var FS = '#version 300 es\nprecision highp float;uniform sampler2D tex;uniform vec4 k;uniform bool full;uniform float height;out vec4 o;' +
    'void main(){ivec2 q=ivec2(gl_FragCoord.xy);vec4 t=texelFetch(tex,ivec2(q.x/2,int(height)-1-q.y),0)*255.0;' +
    'float y=(q.x%2==0)?t.r:t.b;float u=t.g-128.0;float v=t.a-128.0;' +
    'if(!full){y=(y-16.0)*255.0/219.0;u=u*255.0/224.0;v=v*255.0/224.0;}' +
    'o=vec4(clamp(vec3(y+k.x*v,y-k.y*u-k.z*v,y+k.w*u)/255.0,0.0,1.0),1.0);}';
  function drawYuy2(data, w, h, bt601, full) {
    var canvas = $('frame-gl');
    if (!gl) {
      var c = canvas.getContext('webgl2', { alpha: false, antialias: false, depth: false, desynchronized: true, preserveDrawingBuffer: false });
      if (!c) return false;
      var prog = c.createProgram();
      [[c.VERTEX_SHADER, VS], [c.FRAGMENT_SHADER, FS]].forEach(function (s) {
        var sh = c.createShader(s[0]);
        c.shaderSource(sh, s[1]);
        c.compileShader(sh);
        if (!c.getShaderParameter(sh, c.COMPILE_STATUS)) throw new Error(c.getShaderInfoLog(sh));
        c.attachShader(prog, sh);
      });
      c.linkProgram(prog);
      if (!c.getProgramParameter(prog, c.LINK_STATUS)) throw new Error(c.getProgramInfoLog(prog));
      var tex = c.createTexture();
      c.bindTexture(c.TEXTURE_2D, tex);
      [c.TEXTURE_MIN_FILTER, c.TEXTURE_MAG_FILTER].forEach(function (p) { c.texParameteri(c.TEXTURE_2D, p, c.NEAREST); });
      [c.TEXTURE_WRAP_S, c.TEXTURE_WRAP_T].forEach(function (p) { c.texParameteri(c.TEXTURE_2D, p, c.CLAMP_TO_EDGE); });
      c.pixelStorei(c.UNPACK_ALIGNMENT, 4);
      gl = { c: c, prog: prog, tex: tex, w: 0, h: 0 };
    }
    var g = gl.c;
    if (w < 2 || h < 1 || data.length < w * h * 2) return false;
    g.useProgram(gl.prog);
    if (w !== gl.w || h !== gl.h) {
      canvas.width = w;
      canvas.height = h;
      g.texImage2D(g.TEXTURE_2D, 0, g.RGBA8, w / 2, h, 0, g.RGBA, g.UNSIGNED_BYTE, data);
      gl.w = w;
      gl.h = h;
    } else {
      g.texSubImage2D(g.TEXTURE_2D, 0, 0, 0, w / 2, h, g.RGBA, g.UNSIGNED_BYTE, data);
    }
    var k = bt601 ? [1.402, 0.3441, 0.7141, 1.772] : [1.5748, 0.1873, 0.4681, 1.8556];
    g.uniform4f(g.getUniformLocation(gl.prog, 'k'), k[0], k[1], k[2], k[3]);
    g.uniform1i(g.getUniformLocation(gl.prog, 'full'), full ? 1 : 0);
    g.uniform1f(g.getUniformLocation(gl.prog, 'height'), h);
    g.viewport(0, 0, w, h);
    g.drawArrays(g.TRIANGLES, 0, 3);
    return true;
  }

  function isFullscreen() { return document.documentElement.classList.contains('fullscreen'); }
  function fit() {
    var vp = $('viewport');
    var img = $('frame'), gc = $('frame-gl');
    resumePull();
    if (!pic.w || !pic.h) { drawLayer(); return; }
    var m = isFullscreen() ? 0 : 16;
    var sx = (vp.clientWidth - m) / pic.w, sy = (vp.clientHeight - m) / pic.h;
    var s = Math.min(sx, sy);
    if (isFullscreen() && s >= 0.88 * Math.max(sx, sy)) s = Math.max(sx, sy);
    if (!(s > 0)) s = 0;
    shown.w = Math.floor(pic.w * s);
    shown.h = Math.floor(pic.h * s);
    [img, gc].forEach(function (n) { n.style.width = shown.w + 'px'; n.style.height = shown.h + 'px'; });
    drawLayer();
  }

  function placeLayers() {
    var vp = $('viewport');
    var x = (vp.clientWidth - shown.w) / 2, y = (vp.clientHeight - shown.h) / 2;
    [$('layer'), $('screen-layer')].forEach(function (n) {
      Object.assign(n.style, { left: x + 'px', top: y + 'px', width: shown.w + 'px', height: shown.h + 'px' });
    });
    var fps = $('fps');
    var corner = ['top-left', 'top-right', 'bottom-left', 'bottom-right'].indexOf(cfg.fps_corner) >= 0 ? cfg.fps_corner : 'top-right';
    fps.className = corner;
    var cx = corner.indexOf('left') >= 0 ? x + 8 : null, cy = corner.indexOf('top') === 0 ? y + 8 : null;
    fps.style.left = cx !== null ? cx + 'px' : '';
    fps.style.right = cx === null ? (vp.clientWidth - x - shown.w + 8) + 'px' : '';
    fps.style.top = cy !== null ? cy + 'px' : '';
    fps.style.bottom = cy === null ? (vp.clientHeight - y - shown.h + 8) + 'px' : '';
  }

  function sampleSegs() {
    var text = $('sample-text').value || '';
    return text.split(/(\*[^*]+\*)/).filter(function (s) { return s; }).map(function (s) {
      return /^\*[^*]+\*$/.test(s) ? [s.slice(1, -1), '#5db6e5'] : [s, null];
    });
  }

  var HANDLES = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];
  function addHandles(node, kind, area) {
    HANDLES.forEach(function (h) {
      var d = el('div', { class: 'handle' });
      d.dataset.h = h;
      d.style.left = (h.indexOf('w') >= 0 ? 0 : h.indexOf('e') >= 0 ? 100 : 50) + '%';
      d.style.top = (h.indexOf('n') === 0 ? 0 : h.indexOf('s') === 0 ? 100 : 50) + '%';
      d.addEventListener('pointerdown', function (ev) { startDrag(ev, kind, area.id, h); });
      node.appendChild(d);
    });
  }

  function drawLayer() {
    var layer = $('layer'), screen = $('screen-layer');
    clear(layer);
    if (!loaded || !shown.w || !shown.h) { clear(screen); return; }
    placeLayers();
    var W = shown.w, H = shown.h, k = H / 1080;
    var overlays = cfg.overlays_enabled !== false;
    AS.renderScreen(screen, overlays ? screenLayout : null, reasonSegs, cfg.profile_opts || {});
    var pageUp = overlays && !!screenLayout;
    var edit = editing();
    if (!pageUp) {
      areas().forEach(function (a) {
        if (!a.enabled) return;
        var data = perArea[a.id];
        var real = !!(data && data.segs && data.segs.length);
        var segs = !overlays ? [] : real ? data.segs : ($('sample-on').checked && edit ? sampleSegs() : []);
        var r = AS.rectFor(a.placement, { x: a.x * W, y: a.y * H, w: a.w * W, h: a.h * H }, W, H, a);
        var band = el('div', { class: 'band' + (a.id === selectedId ? ' selected' : '') });
        band.title = t('Drag to move the translation, drag the corners to resize its region');
        Object.assign(band.style, { left: r.x + 'px', top: r.y + 'px', width: r.w + 'px', height: r.h + 'px' });
        AS.anchor(band, a.placement, a);
        var box = el('div');
        band.appendChild(box);
        var exact = real ? AS.matchedPx(a, data.line_h, H) : 0;
        AS.renderBox(box, segs, AS.styleOf(a, cfg.style), k, a.font_scale || 1, a.placement, a, exact);
        if (AS.atText(a.placement)) {
          var tb = real && data.text_box ? data.text_box : null;
          AS.placeAtText(box, a.placement, tb, real ? data.line_h : 0, W, H, r.x, r.y, a.w * W, a.h * H, tb ? data.game_box : null);
        }
        band.appendChild(el('div', { class: 'tag' }, t('Translation · {name}', { name: a.name })));
        addHandles(band, 'out', a);
        band.addEventListener('pointerdown', function (ev) { startDrag(ev, 'out', a.id, null); });
        layer.appendChild(band);
      });
    }
    areas().forEach(function (a) {
      var box = el('div', { class: 'area' + (a.id === selectedId ? ' selected' : '') + (a.enabled ? '' : ' disabled') });
      Object.assign(box.style, { left: a.x * W + 'px', top: a.y * H + 'px', width: a.w * W + 'px', height: a.h * H + 'px' });
      box.appendChild(el('div', { class: 'tag' }, a.enabled ? a.name : t('{name} (off)', { name: a.name })));
      addHandles(box, 'area', a);
      box.addEventListener('pointerdown', function (ev) { startDrag(ev, 'area', a.id, null); });
      layer.appendChild(box);
    });
  }

  // ---- dragging and resizing ---------------------------------------------------
  function toCustom(a) {
    if (a.placement === 'custom') return;
    var W = 1920, H = 1080;
    var r = AS.rectFor(a.placement, { x: a.x * W, y: a.y * H, w: a.w * W, h: a.h * H }, W, H, a);
    var al = AS.alignOf(a.placement, a);
    a.out_x = round4(r.x / W);
    a.out_y = round4(r.y / H);
    a.out_w = round4(r.w / W);
    a.out_h = round4(r.h / H);
    a.out_valign = al.v;
    a.out_halign = al.h;
    a.placement = 'custom';
  }

  // The rectangle after moving (handle null) or resizing by a handle; dx, dy in fractions.
  function dragRect(start, handle, dx, dy) {
    var MIN = 0.02;
    var r = { x: start.x, y: start.y, w: start.w, h: start.h };
    if (!handle) {
      r.x = clamp(start.x + dx, 0, 1 - start.w);
      r.y = clamp(start.y + dy, 0, 1 - start.h);
      return r;
    }
    if (handle.indexOf('w') >= 0) { r.x = clamp(start.x + dx, 0, start.x + start.w - MIN); r.w = start.x + start.w - r.x; }
    if (handle.indexOf('e') >= 0) r.w = clamp(start.w + dx, MIN, 1 - start.x);
    if (handle.indexOf('n') === 0) { r.y = clamp(start.y + dy, 0, start.y + start.h - MIN); r.h = start.y + start.h - r.y; }
    if (handle.indexOf('s') === 0) r.h = clamp(start.h + dy, MIN, 1 - start.y);
    return r;
  }

  function startDrag(ev, kind, id, handle) {
    if (ev.button !== 0) return;
    ev.preventDefault();
    ev.stopPropagation();
    if (isLocked()) return;
    var a = areaById(id);
    if (!a) return;
    if (selectedId !== id) { selectedId = id; drawCards(); }
    var keys = kind === 'area' ? ['x', 'y', 'w', 'h'] : ['out_x', 'out_y', 'out_w', 'out_h'];
    var x0 = ev.clientX, y0 = ev.clientY;
    var start = null;
    var moved = false;
    var frame = 0;
    var onMove = function (e) {
      if (!moved && Math.abs(e.clientX - x0) + Math.abs(e.clientY - y0) < 4) return;
      if (!moved) {
        moved = true;
        if (kind === 'out') toCustom(a);
        start = { x: Number(a[keys[0]]) || 0, y: Number(a[keys[1]]) || 0, w: Number(a[keys[2]]) || 0, h: Number(a[keys[3]]) || 0 };
      }
      var r = dragRect(start, handle, (e.clientX - x0) / (shown.w || 1), (e.clientY - y0) / (shown.h || 1));
      a[keys[0]] = round4(r.x);
      a[keys[1]] = round4(r.y);
      a[keys[2]] = round4(r.w);
      a[keys[3]] = round4(r.h);
      if (!frame) frame = requestAnimationFrame(function () { frame = 0; drawLayer(); updateCardNumbers(a); });
    };
    var onUp = function () {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      if (frame) { cancelAnimationFrame(frame); frame = 0; }
      if (moved) { drawLayer(); drawCards(); save(); } else drawLayer();
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
  }

  // ---- questions -----------------------------------------------------------------
  function ask(question, label) {
    return new Promise(function (resolve) {
      var back = el('div', { class: 'modal-back' });
      var box = el('div', { class: 'modal', role: 'dialog' });
      box.appendChild(el('div', null, question));
      var actions = el('div', { class: 'actions' });
      var cancel = el('button', null, t('Cancel'));
      var yes = el('button', { class: 'danger' }, label);
      actions.appendChild(cancel);
      actions.appendChild(yes);
      box.appendChild(actions);
      back.appendChild(box);
      document.body.appendChild(back);
      var done = function (v) { document.removeEventListener('keydown', onKey, true); back.remove(); resolve(v); };
      var onKey = function (e) { if (e.key === 'Escape') { e.preventDefault(); done(false); } };
      document.addEventListener('keydown', onKey, true);
      cancel.onclick = function () { done(false); };
      yes.onclick = function () { done(true); };
      cancel.focus();
    });
  }

  // ---- font choices ----------------------------------------------------------------
  function quoteFont(name) { return '"' + String(name).replace(/"/g, '') + '"'; }
  function unquote(name) { return String(name || '').replace(/^["']|["']$/g, ''); }
  function fontSelect(current, mainLabel, onPick) {
    var sel = el('select');
    var cur = unquote(current);
    var bundledNames = BUNDLED.map(function (b) { return b[0]; });
    var installed = fonts.map(function (f) { return f.name; });
    var add = function (parent, value, label) {
      var o = el('option', { value: value }, label);
      o.style.fontFamily = value ? quoteFont(value) : '';
      parent.appendChild(o);
      return o;
    };
    if (mainLabel) add(sel, '', mainLabel);
    if (cur && bundledNames.indexOf(cur) < 0 && installed.indexOf(cur) < 0) add(sel, cur, t('{font} (not installed)', { font: cur }));
    var g1 = el('optgroup', { label: t('Included with the app') });
    BUNDLED.forEach(function (b) { add(g1, b[0], b[0] + ' — ' + t(b[1])); });
    sel.appendChild(g1);
    var target = cfg.target_lang || 'ar';
    var row = langRow(target);
    var language = row ? row.native : 'العربية';
    var cover = [], other = [];
    fonts.forEach(function (f) {
      if (bundledNames.indexOf(f.name) >= 0) return;
      ((f.covers || []).indexOf(target) >= 0 ? cover : other).push(f.name);
    });
    if (cover.length) {
      var g2 = el('optgroup', { label: t('Fonts for {language}', { language: language }) });
      cover.forEach(function (n) { add(g2, n, n); });
      sel.appendChild(g2);
    }
    if (other.length) {
      var g3 = el('optgroup', { label: t('Other fonts ({language} falls back to a default font)', { language: language }) });
      other.forEach(function (n) { add(g3, n, n); });
      sel.appendChild(g3);
    }
    sel.value = cur;
    sel.style.fontFamily = cur ? quoteFont(cur) : '';
    sel.onchange = function () { sel.style.fontFamily = sel.value ? quoteFont(sel.value) : ''; onPick(sel.value); };
    return sel;
  }

  // ---- read-area cards ----------------------------------------------------------------
  var openStyles = {};
  var PLACEMENTS = [
    ['under_text', "Below the game's text box (same left edge, at most its width)"], ['above_text', "Just above the game's text (centred on it)"],
    ['above', 'Above the area'], ['below', 'Below the area'], ['right', 'To the right'], ['left', 'To the left'],
    ['over', 'On top of the area'], ['custom', 'Custom position (drag it in the preview)']
  ];
  var TEXT_POS = [
    ['', 'Automatic for this placement'], ['top-left', 'Top left'], ['top-center', 'Top centre'], ['top-right', 'Top right'],
    ['middle-left', 'Middle left'], ['middle-center', 'Middle centre'], ['middle-right', 'Middle right'],
    ['bottom-left', 'Bottom left'], ['bottom-center', 'Bottom centre'], ['bottom-right', 'Bottom right']
  ];
  // plain: the labels are the maker's own Persian texts, not looked up.
  function options(sel, list, value, plain) {
    list.forEach(function (o) { sel.appendChild(el('option', { value: o[0] }, plain ? o[1] : t(o[1]))); });
    sel.value = value;
    return sel;
  }
  function field(label, control) {
    var f = el('label', { class: 'field' });
    f.appendChild(el('span', null, label));
    f.appendChild(control);
    return f;
  }
  function check(label, on, fn, cls) {
    var l = el('label', { class: 'check' });
    var c = el('input', { type: 'checkbox' });
    if (cls) c.className = cls;
    c.checked = on;
    c.onchange = function () { fn(c.checked, c); };
    l.appendChild(c);
    l.appendChild(el('span', null, label));
    return l;
  }
  function slider(min, max, step, value, shownAs, fn) {
    var row = el('div', { class: 'slider-row' });
    var r = el('input', { type: 'range', min: min, max: max, step: step });
    r.value = value;
    var v = el('span', { class: 'val' }, shownAs(Number(value)));
    r.oninput = function () { v.textContent = shownAs(Number(r.value)); fn(Number(r.value)); };
    row.appendChild(r);
    row.appendChild(v);
    return row;
  }
  function percentFields(a, keys, after) {
    var grid = el('div', { class: 'num4' });
    var labels = ['Left %', 'Top %', 'Width %', 'Height %'];
    keys.forEach(function (key, i) {
      var inp = el('input', { type: 'number', min: 0, max: 100, step: 0.1 });
      inp.dataset.key = key;
      inp.value = ((Number(a[key]) || 0) * 100).toFixed(1);
      inp.onchange = function () {
        setPercent(a, keys, i, Number(inp.value));
        updateCardNumbers(a);
        after();
      };
      grid.appendChild(field(t(labels[i]), inp));
    });
    return grid;
  }
  // A number field's value (percent) into the area, kept inside the picture.
  function setPercent(a, keys, i, percent) {
    if (!isFinite(percent)) return;
    var size = i >= 2;
    var v = round4(clamp(percent / 100, size ? 0.02 : 0, 1));
    a[keys[i]] = v;
    if (Number(a[keys[0]]) + Number(a[keys[2]]) > 1) a[keys[2]] = round4(1 - Number(a[keys[0]]));
    if (Number(a[keys[1]]) + Number(a[keys[3]]) > 1) a[keys[3]] = round4(1 - Number(a[keys[1]]));
  }
  function updateCardNumbers(a) {
    var card = document.querySelector('.area-card[data-id="' + CSS.escape(a.id) + '"]');
    if (!card) return;
    Array.prototype.forEach.call(card.querySelectorAll('input[data-key]'), function (inp) {
      if (document.activeElement !== inp) inp.value = ((Number(a[inp.dataset.key]) || 0) * 100).toFixed(1);
    });
  }

  function styleForm(a) {
    var wrap = el('div');
    var st = a.style || cfg.style || {};
    var own = function () { if (!a.style) a.style = copy(cfg.style || {}); return a.style; };
    var changed = function () { drawLayer(); save(); };
    var set = function (key) { return function (v) { own()[key] = v; changed(); }; };
    var two = function (v) { return v.toFixed(2); };
    var whole = function (v) { return String(Math.round(v)); };
    var sizeRow = el('div', { class: 'slider-row' });
    var sr = el('input', { type: 'range', min: 10, max: 96, step: 1 });
    var sn = el('input', { type: 'number', min: 10, max: 96, step: 1, style: 'width:70px' });
    sr.value = sn.value = st.font_size;
    sr.oninput = function () { sn.value = sr.value; own().font_size = Number(sr.value); changed(); };
    sn.onchange = function () {
      var n = Number(sn.value);
      if (sn.value === '' || !isFinite(n)) { sn.value = own().font_size; return; }
      n = clamp(Math.round(n), 10, 96);
      sn.value = sr.value = n;
      own().font_size = n;
      changed();
    };
    sizeRow.appendChild(sr);
    sizeRow.appendChild(sn);
    sizeRow.appendChild(el('span', null, 'px'));
    wrap.appendChild(field(t('Text size (px at 1080p; scales with the game window)'), sizeRow));
    wrap.appendChild(check(t('Bold'), !!st.bold, set('bold')));
    wrap.appendChild(field(t('Line spacing'), slider(1, 2.2, 0.05, st.line_height, two, set('line_height'))));
    var colour = function (key) {
      var row = el('div', { class: 'row' });
      var c = el('input', { type: 'color' });
      c.value = /^#[0-9a-f]{6}$/i.test(st[key] || '') ? st[key] : '#ffffff';
      var hex = el('span', { class: 'small muted' }, c.value);
      c.oninput = function () { hex.textContent = c.value; set(key)(c.value); };
      row.appendChild(c);
      row.appendChild(hex);
      return row;
    };
    wrap.appendChild(field(t('Text colour'), colour('text_color')));
    wrap.appendChild(check(t('Colour highlighted words like the game does'), !!st.keep_colors, set('keep_colors')));
    wrap.appendChild(field(t('Box colour'), colour('bg_color')));
    wrap.appendChild(field(t('Box opacity'), slider(0, 1, 0.05, st.bg_opacity, two, set('bg_opacity'))));
    wrap.appendChild(field(t('Box padding'), slider(0, 30, 1, st.padding, whole, set('padding'))));
    wrap.appendChild(field(t('Box corner roundness'), slider(0, 30, 1, st.radius, whole, set('radius'))));
    wrap.appendChild(field(t('Text outline colour'), colour('outline_color')));
    wrap.appendChild(field(t('Text outline width'), slider(0, 6, 0.5, st.outline_width, two, set('outline_width'))));
    wrap.appendChild(check(t('Text shadow'), !!st.shadow, set('shadow')));
    if (a.style) {
      var reset = el('button', null, t('Reset to defaults'));
      reset.onclick = function () { a.style = null; drawCards(); drawLayer(); save(); };
      wrap.appendChild(reset);
    }
    return wrap;
  }

  function areaCard(a) {
    var card = el('div', { class: 'card area-card' + (a.id === selectedId ? ' selected' : '') });
    card.dataset.id = a.id;
    card.addEventListener('pointerdown', function () {
      if (selectedId === a.id) return;
      selectedId = a.id;
      Array.prototype.forEach.call(document.querySelectorAll('.area-card'), function (c) { c.classList.toggle('selected', c.dataset.id === a.id); });
      drawLayer();
    });
    var head = el('div', { class: 'row' });
    var on = el('input', { type: 'checkbox', class: 'area-on', title: t('Read this area') });
    on.checked = !!a.enabled;
    on.onchange = function () { toggleArea(a, on); };
    var name = el('input', { type: 'text', value: a.name });
    name.oninput = function () { a.name = name.value; save(); };
    var del = el('button', { class: 'square', title: t('Delete') }, '🗑');
    del.onclick = function () {
      ask(t('Delete the read area "{name}"?', { name: a.name }), t('Delete')).then(function (yes) {
        if (!yes) return;
        cfg.areas = areas().filter(function (x) { return x !== a; });
        delete perArea[a.id];
        if (selectedId === a.id) selectFirstArea();
        drawCards();
        save();
      });
    };
    head.appendChild(on);
    head.appendChild(name);
    head.appendChild(del);
    card.appendChild(head);

    var place = el('select');
    PLACEMENTS.forEach(function (p) { place.appendChild(el('option', { value: p[0] }, t('Translation: {where}', { where: t(p[1]) }))); });
    place.value = a.placement;
    place.onchange = function () {
      if (place.value === 'custom') toCustom(a);
      else a.placement = place.value;
      drawCards();
      save();
    };
    card.appendChild(place);
    var mainFont = unquote((cfg.style || {}).font_family);
    card.appendChild(field(t('Font'), fontSelect(a.font_family, t('Main font ({font})', { font: mainFont }), function (v) {
      a.font_family = v ? quoteFont(v) : '';
      save();
    })));
    card.appendChild(field(t('Background'), options(el('select'), [
      ['', "Its text style's box"], ['none', 'None — outlined text, like game subtitles'], ['game', 'Game-style dark box']
    ], a.background || '')));
    card.lastChild.querySelector('select').onchange = function (e) { a.background = e.target.value; save(); };
    card.appendChild(check(t("Match the game's text size"), a.match_size !== false, function (v) { a.match_size = v; drawCards(); save(); }));
    card.appendChild(check(t('Only text centred in the picture (subtitles)'), !!a.centered_only, function (v) { a.centered_only = v; save(); }));
    var pct = function (v) { return Math.round(v * 100) + '%'; };
    card.appendChild(field(a.match_size !== false ? t('Fine-tune') : t('Text size'),
      slider(0.5, 2, 0.05, a.font_scale || 1, pct, function (v) { a.font_scale = v; save(); })));
    var det = el('details', { class: 'style-form' });
    det.open = !!openStyles[a.id];
    det.ontoggle = function () { openStyles[a.id] = det.open; };
    det.appendChild(el('summary', null, t('Text style')));
    det.appendChild(styleForm(a));
    card.appendChild(det);
    card.appendChild(el('div', { class: 'small muted' }, t('Read area')));
    card.appendChild(percentFields(a, ['x', 'y', 'w', 'h'], function () { drawLayer(); save(); }));
    if (a.placement !== 'custom') {
      var pos = options(el('select'), TEXT_POS, a.text_pos || '');
      pos.onchange = function () { a.text_pos = pos.value; save(); };
      card.appendChild(field(t('Text sits'), pos));
    } else {
      card.appendChild(el('div', { class: 'small muted' }, t('Translation region')));
      card.appendChild(percentFields(a, ['out_x', 'out_y', 'out_w', 'out_h'], function () { drawLayer(); save(); }));
      var row = el('div', { class: 'row' });
      var va = options(el('select'), [['top', 'Text at the top'], ['middle', 'Text in the middle'], ['bottom', 'Text at the bottom']], a.out_valign || 'bottom');
      va.onchange = function () { a.out_valign = va.value; save(); };
      var ha = options(el('select'), [['right', 'Right'], ['center', 'Centre'], ['left', 'Left']], a.out_halign || 'center');
      ha.onchange = function () { a.out_halign = ha.value; save(); };
      row.appendChild(va);
      row.appendChild(ha);
      card.appendChild(row);
    }
    return card;
  }

  function toggleArea(a, box) {
    var on = box.checked;
    var go = function () {
      a.enabled = on;
      setShown('areas', a.id, on);
      drawLayer();
      save();
    };
    if (on && EXTRA_AREAS[a.id] && !a.enabled) {
      box.checked = false;
      ask('با روشن کردن «' + a.name + '» برنامه هر بار این بخش را هم میخواند و ممکن است سرعت ترجمهٔ زیرنویس کم شود. روشن شود؟', 'روشن کن')
        .then(function (yes) { if (yes) { box.checked = true; go(); } });
      return;
    }
    go();
  }

  function drawCards() {
    var box = $('area-cards');
    clear(box);
    areas().forEach(function (a) { box.appendChild(areaCard(a)); });
    applyLock();
  }

  function addArea() {
    if (isLocked()) return;
    var a = {
      id: 'area_' + Date.now().toString(36), name: t('Area {n}', { n: areas().length + 1 }), enabled: true,
      x: 0.35, y: 0.4, w: 0.3, h: 0.12, placement: 'above', text_pos: '', font_scale: 1, font_family: '',
      out_x: 0.35, out_y: 0.25, out_w: 0.3, out_h: 0.15, out_valign: 'bottom', out_halign: 'center',
      background: '', match_size: true, centered_only: false, style: null
    };
    areas().push(a);
    selectedId = a.id;
    drawCards();
    save();
  }

  // ---- game profile panel ----------------------------------------------------------
  function drawProfile() {
    var box = $('profile-form');
    clear(box);
    var p = currentProfile();
    var sel = el('select');
    var g1 = el('optgroup', { label: t('Built-in') });
    builtins().forEach(function (b) { g1.appendChild(el('option', { value: b.id }, b.name)); });
    sel.appendChild(g1);
    if (ownProfiles().length) {
      var g2 = el('optgroup', { label: t('Your profiles') });
      ownProfiles().forEach(function (b) { g2.appendChild(el('option', { value: b.id }, b.name)); });
      sel.appendChild(g2);
    }
    sel.value = p ? p.id : '';
    sel.onchange = function () { chooseProfile(sel.value); };
    box.appendChild(field(t('Profile in use'), sel));
    if (!p) return;
    var card = el('div', { class: 'card profile-card' });
    var line = el('div', { class: 'name-line' });
    if (isBuiltinId(p.id)) {
      line.appendChild(el('b', null, p.name));
      line.appendChild(el('span', { class: 'badge' }, t('Built-in')));
    } else {
      var name = el('input', { type: 'text', value: p.name, title: t('Rename'), id: 'profile-name' });
      name.oninput = function () { p.name = name.value; save(false); };
      // Leaving the field draws the panel again, but not from inside the blur that a redraw
      // itself causes by removing the focused field.
      name.onchange = function () { setTimeout(drawProfile, 0); };
      line.appendChild(name);
      line.appendChild(el('span', { class: 'badge' }, t('Yours')));
    }
    card.appendChild(line);
    var n = (p.areas || []).length;
    card.appendChild(el('div', { class: 'small muted' }, t('For {game} · {n} read area(s)', { game: gameName(p.game || 'gta6'), n: n })));
    var row = el('div', { class: 'row' });
    var cp = el('button', { class: 'copy-btn' }, t('Make a copy'));
    cp.onclick = makeCopy;
    row.appendChild(cp);
    if (!isBuiltinId(p.id)) {
      var del = el('button', { class: 'danger' }, t('Delete'));
      del.onclick = function () { deleteProfile(p); };
      row.appendChild(del);
    }
    card.appendChild(row);
    box.appendChild(card);
    box.appendChild(el('p', { class: 'note' }, isBuiltinId(p.id)
      ? t('Built-in profiles get updates for the game automatically. A copy keeps your changes and stays yours.')
      : t('Your changes to read areas, text style and game pages are saved in this profile.')));
  }

  function profileChanged() {
    selectFirstArea();
    forgetAreaData();
    applyLock();
    drawProfile();
    drawPages();
    drawCards();
    drawTiming();
    drawLayer();
    refreshPlayCards();
  }
  function chooseProfile(id) {
    writeBack();
    var p = builtins().find(function (x) { return x.id === id; }) || ownProfiles().find(function (x) { return x.id === id; });
    if (!p) return;
    cfg.profile = p.id;
    cfg.areas = copy(p.areas || []);
    cfg.style = copy(p.style || cfg.style);
    cfg.profile_opts = copy(p.pages || { more: {}, title_font: '', text_font: '' });
    profileChanged();
    save();
  }
  function makeCopy() {
    writeBack();
    var src = currentProfile();
    if (!src) return;
    var p = {
      id: 'custom-' + Date.now().toString(36), name: t('{name} (copy)', { name: src.name }), game: src.game || 'gta6',
      areas: copy(cfg.areas), style: copy(cfg.style), pages: copy(cfg.profile_opts), timing: copy(src.timing || {})
    };
    ownProfiles().push(p);
    chooseProfile(p.id);
    var name = $('profile-name');
    if (name) { openTab('profile'); name.focus(); name.select(); }
  }
  function deleteProfile(p) {
    ask(t('Delete the profile “{name}”? This can\'t be undone.', { name: p.name }), t('Delete')).then(function (yes) {
      if (!yes) return;
      cfg.profiles = ownProfiles().filter(function (x) { return x !== p; });
      var game = p.game || 'gta6';
      // The deleted profile is no longer the one in use: nothing goes back into it.
      cfg.profile = null;
      chooseProfile(isBuiltinId(game) ? game : 'gta6');
    });
  }

  // ---- game pages tab -----------------------------------------------------------------
  function langText(v) {
    if (v && typeof v === 'object') return v[I18N.lang] || v.en || v[Object.keys(v)[0]] || '';
    return v == null ? '' : String(v);
  }
  function pageOptions(game) {
    if (!pageCache[game]) {
      pageCache[game] = invoke('page_options', { game: game }).then(function (r) { return r || { pages: [], options: [] }; },
        function () { return { pages: [], options: [] }; });
    }
    return pageCache[game];
  }
  function drawPages() {
    var p = currentProfile();
    var game = (p && p.game) || 'gta6';
    pageOptions(game).then(function (decl) {
      var now = currentProfile();
      if (((now && now.game) || 'gta6') !== game) return;
      var box = $('pages-form');
      clear(box);
      var pages = Array.isArray(decl.pages) ? decl.pages : [];
      if (!pages.length) {
        box.appendChild(el('div', { class: 'callout' },
          t("{game}'s own pages aren't known yet, so none are translated for now. Subtitles and the read areas work as usual.", { game: gameName(game) })));
        applyLock();
        return;
      }
      if (!cfg.profile_opts) cfg.profile_opts = { more: {}, title_font: '', text_font: '' };
      var opts = cfg.profile_opts;
      if (!opts.more) opts.more = {};
      (Array.isArray(decl.options) ? decl.options : []).forEach(function (o) {
        var card = el('div', { class: 'card' });
        var on = Object.prototype.hasOwnProperty.call(opts.more, o.id) ? !!opts.more[o.id] : !!o.on;
        card.appendChild(check(langText(o.name) || o.id, on, function (v) {
          opts.more[o.id] = v;
          setShown('pages', o.id, v);
          save();
        }, 'page-switch'));
        if (o.about) card.appendChild(el('div', { class: 'small muted' }, langText(o.about)));
        box.appendChild(card);
      });
      var fontsCard = el('div', { class: 'card' });
      [['title_font', 'Title font'], ['text_font', 'Reason and button font']].forEach(function (f) {
        fontsCard.appendChild(field(t(f[1]), fontSelect(opts[f[0]], null, function (v) { opts[f[0]] = v ? quoteFont(v) : ''; save(); })));
      });
      box.appendChild(fontsCard);
      applyLock();
    });
  }

  // ---- timing form ----------------------------------------------------------------------
  var TIMING = [
    ['capture_fps', 'Frames captured for reading text (per second)', 1, 30, 1,
      'Full-size frames used for reading text, game pages and saved frames. Also how often the pause menu checks whether its text changed. 12 is plenty; more costs CPU, especially at 4K. From OBS, about 12 is the most it can deliver.'],
    ['preview_fps', 'Live preview frame rate (per second)', 5, 60, 5,
      "Only the picture in this app (small frames, made only while it's visible). Doesn't change how text is read."],
    ['interval_ms', 'How often areas are read (ms)', 100, 1000, 50, 'Lower = faster reaction, more CPU.'],
    ['stable_ms', 'Wait for text to settle before translating (ms)', 0, 1500, 50, 'Avoids translating half-faded lines.'],
    ['clear_after_ms', 'Treat the English as gone after (ms)', 200, 3000, 100,
      'Ignores short OCR blinks. The translation then stays as long as the English was on screen, and switches to the next line as soon as it is ready.']
  ];
  var GAME_TIMED = { interval_ms: 1, stable_ms: 1, clear_after_ms: 1 };
  function profileTiming() { var p = currentProfile(); return (p && p.timing) || {}; }
  function hasOwnTiming() { var tm = profileTiming(); return Object.keys(GAME_TIMED).some(function (k) { return Number(tm[k]) > 0; }); }
  function timingInUse(key) {
    var tm = profileTiming();
    if (cfg.timing_custom === true || !(Number(tm[key]) > 0)) return cfg[key];
    return tm[key];
  }
  function drawTiming() {
    var box = $('timing-form');
    clear(box);
    box.appendChild(check(t('4K picture'), cfg.picture_4k === true, function (v) { cfg.picture_4k = v; save(false); }));
    box.appendChild(el('p', { class: 'note' }, t('A 4K capture card runs at 4K, and the picture in this app is shown in 4K (also a 4K game window). For playing on this app\'s picture on a 4K screen. Needs a strong PC; text is read either way.')));
    TIMING.forEach(function (row) {
      var key = row[0];
      var value = GAME_TIMED[key] ? timingInUse(key) : cfg[key];
      box.appendChild(field(t(row[1]), slider(row[2], row[3], row[4], value, String, function (v) {
        if (GAME_TIMED[key] && cfg.timing_custom !== true) {
          Object.keys(GAME_TIMED).forEach(function (k) { cfg[k] = timingInUse(k); });
          cfg.timing_custom = true;
          cfg[key] = v;
          save(false);
          if (hasOwnTiming()) drawTiming();
          return;
        }
        cfg[key] = v;
        save(false);
      })));
      box.lastChild.querySelector('input').dataset.key = key;
      box.appendChild(el('p', { class: 'note' }, t(row[5])));
    });
    if (cfg.timing_custom === true && hasOwnTiming()) {
      var b = el('button', { id: 'game-timing' }, t("Use the game's timing"));
      b.onclick = function () { cfg.timing_custom = false; save(false); drawTiming(); };
      box.appendChild(b);
    }
  }

  // ---- source and overlay lists ---------------------------------------------------------
  function screenLabel(m) {
    if (!m) return t('Screen');
    return t('Screen {n}', { n: m.number }) + (m.name ? ' — ' + m.name : '') + ' (' + m.w + ' × ' + m.h + ')';
  }
  function monitorOf(value) {
    var id = String(value).slice(7);
    return monitors.find(function (m) { return String(m.id) === id; }) || null;
  }
  function windowOption(w) {
    var label = iso(shorten(w.title)) + (w.process ? '  —  ' + shorten(w.process, 24) : '');
    var o = el('option', { value: w.title }, label);
    o.title = w.title + (w.process ? ' — ' + w.process : '');
    return o;
  }
  function missingOption(value) {
    var label = String(value).indexOf('screen:') === 0 ? screenLabel(monitorOf(value)) : shorten(value);
    var o = el('option', { value: value }, t('{title}  (not available now)', { title: label }));
    o.title = value;
    return o;
  }
  function isWindowSource(v) { return !!v && v.indexOf('device:') !== 0 && v.indexOf('obs:') !== 0; }

  function refreshSources(fromConnect) {
    var sel = $('window_title');
    clear(sel);
    sel.appendChild(el('option', { value: cfg.window_title || '' }, t('Looking for sources ...')));
    if (fromConnect) $('obs-status').textContent = t('Connecting ...');
    return saveNow().then(function () { return invoke('list_sources'); }).then(function (r) {
      lastSources = r || {};
      monitors = Array.isArray(lastSources.screens) ? lastSources.screens : [];
      drawSources();
    }, function (e) {
      lastSources = { windows: [], devices: [], obs: { ok: false, sources: [], error: errText(e) }, screens: [] };
      drawSources();
    });
  }
  function drawSources() {
    var r = lastSources || {};
    var sel = $('window_title');
    clear(sel);
    var values = [];
    var group = function (label, list) {
      var g = el('optgroup', { label: label });
      list.forEach(function (o) { values.push(o.value); g.appendChild(o); });
      sel.appendChild(g);
      return g;
    };
    var devices = Array.isArray(r.devices) ? r.devices : [];
    if (devices.length) group(t('Capture cards and cameras'), devices.map(function (d) {
      var o = el('option', { value: 'device:' + d }, '🎥 ' + iso(shorten(d)));
      o.title = d;
      return o;
    }));
    var obs = r.obs || {};
    if (obs.ok) {
      group(t('OBS sources'), (obs.sources || []).map(function (s) {
        var o = el('option', { value: 'obs:' + s.name }, '📺 ' + iso(shorten(s.name, 36)) + '  —  ' + (s.kind || ''));
        o.title = s.name;
        return o;
      }));
    } else {
      var g = el('optgroup', { label: t('OBS sources (not connected)') });
      g.appendChild(el('option', { disabled: true, value: '' }, shorten(obs.error || '', 56)));
      sel.appendChild(g);
    }
    if (monitors.length) group(t('Screens'), monitors.map(function (m) { return el('option', { value: 'screen:' + m.id }, '🖥 ' + iso(screenLabel(m))); }));
    group(t('Windows'), (Array.isArray(r.windows) ? r.windows : []).map(windowOption));
    var cur = cfg.window_title || '';
    if (values.indexOf(cur) < 0) sel.insertBefore(cur ? missingOption(cur) : el('option', { value: '' }, '—'), sel.firstChild);
    sel.value = cur;
    var st = $('obs-status');
    if (obs.ok) {
      st.textContent = t('Connected to OBS — {n} source(s). Pick one marked 📺 above.', { n: (obs.sources || []).length });
      st.className = 'small ok';
    } else {
      st.textContent = t('Not connected: {error}', { error: obs.error || '' });
      st.className = 'small warn';
    }
    var canvas = $('obs-canvas');
    clear(canvas);
    if (obs.ok && obs.canvas && obs.canvas.w) {
      canvas.appendChild(el('span', null, t('Your OBS canvas (width × height):') + ' '));
      canvas.appendChild(el('b', null, obs.canvas.w + ' × ' + obs.canvas.h));
      canvas.appendChild(el('div', null, t('Set in OBS: Settings → Video → Base (Canvas) Resolution')));
    } else {
      canvas.textContent = t('Connect to OBS in the Source tab to see your canvas size here.');
    }
    refreshPlayCards();
  }

  function refreshOverlays() {
    return Promise.all([
      invoke('list_windows').catch(function () { return []; }),
      invoke('list_screens').catch(function () { return []; })
    ]).then(function (r) {
      var windows = Array.isArray(r[0]) ? r[0] : [];
      if (Array.isArray(r[1])) monitors = r[1];
      var sel = $('overlay_window');
      clear(sel);
      sel.appendChild(el('option', { value: '' }, t('The source window')));
      var values = [''];
      if (monitors.length) {
        var g = el('optgroup', { label: t('Screens') });
        monitors.forEach(function (m) { values.push('screen:' + m.id); g.appendChild(el('option', { value: 'screen:' + m.id }, '🖥 ' + iso(screenLabel(m)))); });
        sel.appendChild(g);
      }
      windows.forEach(function (w) { values.push(w.title); sel.appendChild(windowOption(w)); });
      var cur = cfg.overlay_window || '';
      if (values.indexOf(cur) < 0) sel.insertBefore(missingOption(cur), sel.children[1] || null);
      sel.value = cur;
    });
  }

  function drawPartRows() {
    var rows = [['source-part', 'source_crop', isWindowSource(cfg.window_title)], ['overlay-part', 'overlay_crop', !!cfg.overlay_window]];
    rows.forEach(function (r) {
      var row = $(r[0]);
      row.hidden = !r[2];
      var crop = cfg[r[1]];
      row.querySelector('.part-state').textContent = '· ' + (Array.isArray(crop)
        ? t('{w}% × {h}% of the window', { w: Math.round(crop[2] * 100), h: Math.round(crop[3] * 100) })
        : t('the whole window'));
      row.querySelector('.whole-window').hidden = !Array.isArray(crop);
    });
    var st = $('overlay-status');
    st.textContent = !cfg.overlay_window && !isWindowSource(cfg.window_title)
      ? t("The source isn't a window, so there's nothing on this PC to draw over. Pick the window you watch the game in.") : '';
  }

  // The part chooser: answers [x, y, w, h], null (whole window) or undefined (cancelled).
  function choosePart(title, current) {
    return new Promise(function (resolve) {
      var shownTitle = String(title).indexOf('screen:') === 0 ? screenLabel(monitorOf(title)) : title;
      var back = el('div', { class: 'modal-back' });
      var box = el('div', { class: 'modal wide', role: 'dialog' });
      box.appendChild(el('h3', null, t('The game\'s part of "{title}"', { title: shownTitle })));
      var msg = el('div', { class: 'small muted' }, t('Getting a picture of the window ...'));
      box.appendChild(msg);
      var chooser = el('div', { class: 'chooser' });
      var img = el('img', { draggable: false });
      var rect = el('div', { class: 'box' });
      chooser.appendChild(img);
      box.appendChild(chooser);
      var actions = el('div', { class: 'actions' });
      var find = el('button', null, t('Find the game picture'));
      var whole = el('button', null, t('Whole window'));
      var cancel = el('button', null, t('Cancel'));
      var use = el('button', { class: 'primary' }, t('Use this part'));
      [find, whole, cancel, use].forEach(function (b) { actions.appendChild(b); });
      box.appendChild(actions);
      back.appendChild(box);
      document.body.appendChild(back);
      var sel = Array.isArray(current) ? current.slice() : null;
      var draw = function () {
        chooser.querySelectorAll('.corner').forEach(function (c) { c.remove(); });
        if (!sel) { rect.remove(); return; }
        chooser.appendChild(rect);
        Object.assign(rect.style, { left: sel[0] * 100 + '%', top: sel[1] * 100 + '%', width: sel[2] * 100 + '%', height: sel[3] * 100 + '%' });
        [[0, 0], [1, 0], [0, 1], [1, 1]].forEach(function (c) {
          var d = el('div', { class: 'corner' });
          d.style.left = (sel[0] + c[0] * sel[2]) * 100 + '%';
          d.style.top = (sel[1] + c[1] * sel[3]) * 100 + '%';
          chooser.appendChild(d);
        });
      };
      var done = function (v) { document.removeEventListener('keydown', onKey, true); back.remove(); resolve(v); };
      var onKey = function (e) { if (e.key === 'Escape') { e.preventDefault(); done(undefined); } };
      document.addEventListener('keydown', onKey, true);
      invoke('window_still', { title: title }).then(function (r) {
        img.src = r && r.img ? r.img : '';
        msg.textContent = t('Drag a box around the game picture, or press Find to let the app look for what moves.');
        draw();
      }, function (e) { msg.textContent = errText(e); });
      var at = function (e) {
        var b = img.getBoundingClientRect();
        return [clamp((e.clientX - b.left) / (b.width || 1), 0, 1), clamp((e.clientY - b.top) / (b.height || 1), 0, 1)];
      };
      chooser.addEventListener('pointerdown', function (e) {
        e.preventDefault();
        var p0 = at(e);
        var start = sel ? sel.slice() : null;
        var mode = 'new', fixed = p0;
        if (start) {
          var corners = [[start[0], start[1]], [start[0] + start[2], start[1]], [start[0], start[1] + start[3]], [start[0] + start[2], start[1] + start[3]]];
          var b = img.getBoundingClientRect();
          for (var i = 0; i < 4; i++) {
            if (Math.abs(corners[i][0] - p0[0]) * b.width < 10 && Math.abs(corners[i][1] - p0[1]) * b.height < 10) {
              mode = 'corner';
              fixed = corners[3 - i];
            }
          }
          if (mode === 'new' && p0[0] > start[0] && p0[0] < start[0] + start[2] && p0[1] > start[1] && p0[1] < start[1] + start[3]) mode = 'move';
        }
        var move = function (ev) {
          var p = at(ev);
          if (mode === 'move') {
            sel = [clamp(start[0] + p[0] - p0[0], 0, 1 - start[2]), clamp(start[1] + p[1] - p0[1], 0, 1 - start[3]), start[2], start[3]];
          } else {
            sel = [Math.min(fixed[0], p[0]), Math.min(fixed[1], p[1]), Math.abs(p[0] - fixed[0]), Math.abs(p[1] - fixed[1])];
          }
          draw();
        };
        var up = function () {
          window.removeEventListener('pointermove', move);
          window.removeEventListener('pointerup', up);
          if (sel && (sel[2] < 0.05 || sel[3] < 0.05)) sel = Array.isArray(current) ? current.slice() : null;
          draw();
        };
        window.addEventListener('pointermove', move);
        window.addEventListener('pointerup', up);
      });
      find.onclick = function () {
        find.disabled = true;
        msg.textContent = t('Looking for the moving picture ... (keep the game playing)');
        invoke('find_picture', { title: title }).then(function (r) {
          if (r) {
            sel = [r.x, r.y, r.w, r.h];
            msg.textContent = t('Found. Adjust the box if needed, then press Use this part.');
            draw();
          } else {
            msg.textContent = t('Nothing moved enough to tell. Play the game for a moment (not paused) and try again, or drag a box yourself.');
          }
        }, function (e) { msg.textContent = errText(e); }).then(function () { find.disabled = false; });
      };
      use.onclick = function () { done(sel ? sel.map(round4) : null); };
      whole.onclick = function () { done(null); };
      cancel.onclick = function () { done(undefined); };
    });
  }
  function partButtons(rowId, key, titleOf) {
    var row = $(rowId);
    row.querySelector('.choose-part').onclick = function () {
      choosePart(titleOf(), cfg[key]).then(function (v) {
        if (v === undefined) return;
        cfg[key] = v;
        save();
        drawPartRows();
      });
    };
    row.querySelector('.whole-window').onclick = function (e) { e.preventDefault(); cfg[key] = null; save(); drawPartRows(); };
  }

  // ---- capture-card sound -------------------------------------------------------------
  var soundInputs = [];
  function updateSound(askInputs) {
    var box = $('card-sound');
    var isCard = String(cfg.window_title || '').indexOf('device:') === 0;
    box.hidden = !isCard;
    if (!isCard) return Promise.resolve();
    var on = cfg.card_sound !== false;
    $('card_sound').checked = on;
    box.querySelector('.sound-controls').hidden = !on;
    $('card_sound_volume').value = cfg.card_sound_volume == null ? 100 : cfg.card_sound_volume;
    var inputs = (askInputs || !soundInputs.length)
      ? invoke('sound_inputs').then(function (r) { soundInputs = (r && r.inputs) || []; }, function () { soundInputs = []; })
      : Promise.resolve();
    return inputs.then(function () {
      var sel = $('card_sound_input');
      clear(sel);
      sel.appendChild(el('option', { value: '' }, t('Automatic (the card\'s own)')));
      soundInputs.forEach(function (n) { sel.appendChild(el('option', { value: n }, n)); });
      var cur = cfg.card_sound_input || '';
      if (cur && soundInputs.indexOf(cur) < 0) sel.appendChild(el('option', { value: cur }, t('{title}  (not available now)', { title: cur })));
      sel.value = cur;
      return invoke('sound_status').catch(function () { return ''; });
    }).then(function (s) {
      var line = $('sound-status');
      if (!on) { line.textContent = ''; return; }
      s = String(s || '');
      var bar = s.indexOf('|');
      var state = bar >= 0 ? s.slice(0, bar) : s, detail = bar >= 0 ? s.slice(bar + 1) : '';
      var texts = {
        playing: t('Playing the sound of "{name}".', { name: detail }),
        none: t('No sound input found for this capture card: pick it in the list.'),
        missing: t('The sound input "{name}" isn\'t connected.', { name: detail }),
        error: t('The card\'s sound couldn\'t play: {e}', { e: detail })
      };
      line.textContent = texts[state] || t('Starting ...');
    });
  }

  // ---- virtual camera ---------------------------------------------------------------------
  function updateVcam() {
    var line = $('vcam-status');
    if (!cfg.virtual_camera) { line.textContent = ''; return Promise.resolve(); }
    return invoke('vcam_status').then(function (s) { line.textContent = s ? t(String(s)) : t('Starting ...'); }, function (e) { line.textContent = errText(e); });
  }

  // ---- home network -------------------------------------------------------------------------
  function updateLan() {
    $('lan_page').checked = !!cfg.lan_page;
    $('lan_control').checked = cfg.lan_control !== false;
    var box = $('lan-info');
    if (!cfg.lan_page) {
      box.textContent = t('Off. Turn it on to read the live translations on another device on your home network.');
      return Promise.resolve(null);
    }
    return invoke('lan_info').then(function (r) {
      r = r || {};
      clear(box);
      if (!r.url) {
        box.textContent = r.error ? t('The page couldn\'t start ({error}). Another program may be using this port.', { error: r.error })
          : t('Starting… If Windows asks, allow the app on private networks.');
        return r;
      }
      box.appendChild(el('div', null, t('Open this address on a phone, tablet or computer on the same Wi-Fi:')));
      box.appendChild(el('a', { href: '#', class: 'lan-url', dir: 'ltr', title: t('Open in your browser') }, r.url));
      if (r.qr) box.appendChild(el('img', { class: 'qr', alt: '', src: 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(r.qr) }));
      return r;
    }, function (e) { box.textContent = errText(e); return null; });
  }
  function ensureLan() {
    var go = Promise.resolve();
    if (!cfg.lan_page) { cfg.lan_page = true; go = saveNow(); }
    var tries = 0;
    var attempt = function () {
      return invoke('lan_info').catch(function () { return null; }).then(function (r) {
        if (r && r.url) { updateLan(); return true; }
        if (++tries >= 25) return false;
        return later(300).then(attempt);
      });
    };
    return go.then(attempt);
  }

  // ---- TVs ----------------------------------------------------------------------------------
  var tvText = '';
  function updateTvs() {
    return invoke('list_tvs').then(function (list) {
      list = Array.isArray(list) ? list : [];
      var pill = $('tv-pill');
      var online = list.filter(function (x) { return x.online; }).length;
      put(pill, 'hidden', !list.length);
      put(pill, 'textContent', '📺 ' + online + '/' + list.length);
      put(pill, 'className', 'pill' + (online ? ' ok' : ''));
      put(pill, 'title', t('TVs showing the translation now: {n} of {m}', { n: online, m: list.length }));
      var text = JSON.stringify(list);
      if (text === tvText) return;
      tvText = text;
      var box = $('tv-list');
      clear(box);
      if (!list.length) return;
      box.appendChild(el('h4', null, t('Connected TVs')));
      list.forEach(function (tv) {
        var row = el('div', { class: 'tv-row' });
        row.appendChild(el('span', null, '📺 ' + tv.name));
        var state = el('span', null);
        state.appendChild(el('span', { class: 'tv-dot' + (tv.online ? ' on' : '') }));
        state.appendChild(document.createTextNode(' ' + (tv.online ? t('Online') : t('Offline'))));
        if (!tv.online) state.title = t('The TV app isn\'t open, or the TV can\'t reach this PC');
        row.appendChild(state);
        var rm = el('button', null, t('Remove'));
        rm.onclick = function () {
          rm.disabled = true;
          invoke('remove_tv', { id: tv.id }).catch(function (e) { logError(errText(e)); }).then(function () { tvText = ''; updateTvs(); });
        };
        row.appendChild(rm);
        box.appendChild(row);
      });
    }, function (e) { tvText = ''; $('tv-list').textContent = errText(e); });
  }
  var TV_FAILS = {
    wrong_code: 'Wrong code. Check the code on the TV.', too_many: 'Too many tries: the TV shows a new code.',
    no_answer: 'The TV didn\'t answer. Is Quorin App still open on it?', not_sharing: 'Sharing on the home network couldn\'t start.'
  };
  function connectTv(tv, input, btn, msg) {
    btn.disabled = true;
    msg.className = 'small muted';
    msg.textContent = t('Connecting…');
    ensureLan().then(function (ready) {
      if (!ready) throw 'not_sharing';
      return invoke('connect_tv', { address: tv.address, code: input.value });
    }).then(function (name) {
      input.closest('.tv-row').remove();
      tvText = '';
      updateTvs();
      logInfo(t('Connected to {name}', { name: name }));
    }, function (e) {
      var s = errText(e);
      msg.className = 'small err';
      msg.textContent = TV_FAILS[s] ? t(TV_FAILS[s]) : s;
      btn.disabled = false;
    });
  }
  function findTvs() {
    var run = ++tvSearch;
    var btn = $('find-tvs');
    var box = $('tv-found');
    btn.disabled = true;
    clear(box);
    var waiting = el('div', { class: 'small muted' }, t('Looking for TVs…'));
    box.appendChild(waiting);
    var listed = {};
    var rows = 0;
    var started = 0;
    var end = function (text) {
      if (run !== tvSearch) return;
      if (text !== undefined) { waiting.textContent = text; if (!waiting.parentNode) box.appendChild(waiting); }
      btn.disabled = false;
    };
    var round = function () {
      if (run !== tvSearch) return null;
      return invoke('find_tvs').then(function (found) {
        if (run !== tvSearch) return null;
        (Array.isArray(found) ? found : []).forEach(function (tv) {
          if (tv.connected || listed[tv.id]) return;
          listed[tv.id] = true;
          if (!rows) { waiting.remove(); }
          var row = el('div', { class: 'tv-row' });
          row.appendChild(el('span', null, '📺 ' + tv.name));
          var input = el('input', { type: 'text', inputMode: 'numeric', maxLength: 7, dir: 'ltr', placeholder: '000 000', title: t('The code shown on the TV') });
          var go = el('button', null, t('Connect'));
          var msg = el('div', { class: 'small muted' });
          go.onclick = function () { connectTv(tv, input, go, msg); };
          input.onkeydown = function (e) { if (e.key === 'Enter') connectTv(tv, input, go, msg); };
          row.appendChild(input);
          row.appendChild(go);
          row.appendChild(msg);
          box.appendChild(row);
          if (!rows && !box.contains(document.activeElement)) input.focus();
          rows++;
        });
        if (Date.now() - started >= 40000) return end(rows ? undefined : t('No TV is waiting. Open Quorin App on the TV, on the same network as this PC.'));
        btn.disabled = false;
        return later(3000).then(round);
      });
    };
    ensureLan().then(function () {
      started = Date.now();
      return round();
    }).catch(function (e) { end(errText(e)); });
  }

  // ---- snapshot ----------------------------------------------------------------------------
  function snapStatus(text, error) {
    var s = $('snap-status');
    s.textContent = text;
    s.hidden = !text;
    s.classList.toggle('err', !!error);
  }
  function snapLabels() {
    return { translated: t('Translated'), original: t('Original'), save: t('Save'), close: t('Close'), folder: t('Open snapshots folder') };
  }
  function takeSnapshot() {
    if (snapBusy) return Promise.resolve(false);
    snapBusy = true;
    $('snap-btn').classList.add('busy');
    $('snap-take').disabled = true;
    snapStatus(t('Translating the whole picture…'));
    return invoke('take_snapshot').then(function (snap) {
      return newSnapshot(snap, true).then(function () { return true; });
    }, function (e) {
      var text = t('Could not translate the picture: {e}', { e: errText(e) });
      snapStatus(text, true);
      logError(text);
      return false;
    }).then(function (opened) {
      snapBusy = false;
      $('snap-btn').classList.remove('busy');
      $('snap-take').disabled = false;
      return opened;
    });
  }
  function newSnapshot(snap, open) {
    lastSnap = snap || {};
    var blocks = Array.isArray(lastSnap.blocks) ? lastSnap.blocks : [];
    var secs = ((Number(lastSnap.ms) || 0) / 1000).toFixed(1);
    var service = snapServiceName(lastSnap.service);
    if (lastSnap.translated_image) snapStatus(t('Translated by {service} in {s} s', { service: service, s: secs }));
    else if (blocks.length) snapStatus(t('{n} text block(s) translated by {service} in {s} s', { n: blocks.length, service: service, s: secs }));
    else snapStatus(t('No text found on the picture.'));
    var box = $('snap-last');
    clear(box);
    var img = el('img', { alt: '', src: lastSnap.translated_image || lastSnap.image || '' });
    img.onclick = function () { openSnapshot(lastSnap); };
    box.appendChild(img);
    box.appendChild(el('div', { class: 'small muted' }, t('Last snapshot — click to open')));
    if (cfg.snap_save !== false && !lastSnap.translated_image && blocks.length) {
      Snap.png(lastSnap, cfg.snap_style).then(function (data) {
        return invoke('save_snapshot_render', { id: lastSnap.id, lang: lastSnap.lang, data: data });
      }).catch(function (e) { logError(errText(e)); });
    }
    return open ? openSnapshot(lastSnap) : Promise.resolve();
  }
  function openSnapshot(snap) {
    return Snap.show(snap, {
      labels: snapLabels(), style: cfg.snap_style, info: $('snap-status').textContent,
      actions: {
        save: function (canvas, s, translated) {
          invoke('save_snapshot_render', { id: s.id, lang: translated ? s.lang : 'original', data: canvas.toDataURL('image/png') })
            .then(function (file) { logInfo(t('Saved {file}', { file: file })); }, function (e) { logError(errText(e)); });
        },
        folder: function () {
          invoke('open_snapshots_folder').then(function (dir) { logInfo(t('Opened {dir}', { dir: dir })); }, function (e) { logError(errText(e)); });
        }
      },
      onClose: function () {
        snapViewer = null;
        if (snapFromHotkey) { snapFromHotkey = false; invoke('back_to_game').catch(function () {}); }
      }
    }).then(function (v) { snapViewer = v; return v; });
  }
  function readableKeys(keys) {
    if (!keys) return t('None');
    return keys.split('+').map(function (k) {
      if (k === 'Control') return 'Ctrl';
      if (k === 'Super') return 'Win';
      return k.replace(/^(Key|Digit)/, '');
    }).join(' + ');
  }
  function drawSnapForm() {
    var box = $('snap-form');
    clear(box);
    var service = cfg.snap_service === 'local' ? 'local' : 'velkor';
    var sel = options(el('select'), [['velkor', 'آنلاین ولکور (پیشنهادی)'], ['local', 'محلی: فقط بستهٔ ترجمهٔ روی همین کامپیوتر']], service, true);
    sel.onchange = function () { cfg.snap_service = sel.value; save(false); drawSnapForm(); };
    box.appendChild(field(t('Service'), sel));
    box.appendChild(el('p', { class: 'note' }, service === 'local'
      ? 'بدون اینترنت و رایگان: هر متن عکس از بستهٔ ترجمهٔ روی همین کامپیوتر آورده میشود؛ متنی که در بسته نیست انگلیسی میماند.'
      : 'متنهای عکس روی همین کامپیوتر خوانده میشوند و با خود عکس (برای فهم بهتر صفحه) به سرور ولکور میروند؛ چند ثانیه بعد ترجمه برمیگردد. عکس و متن روی سرور نگه داشته نمیشوند. هر عضو روزی تا ۱۰۰ عکس.'));
    var style = options(el('select'), [['blur', 'The picture, blurred'], ['solid', 'A solid colour']], cfg.snap_style === 'solid' ? 'solid' : 'blur');
    style.onchange = function () { cfg.snap_style = style.value; save(false); };
    box.appendChild(field(t('Behind the translation'), style));
    box.appendChild(check(t('Keep every snapshot in Pictures\\Velkor\\snapshots'), cfg.snap_save !== false, function (v) { cfg.snap_save = v; save(false); }));
    box.appendChild(check(t('Allow snapshots from the home-network page'), cfg.snap_lan !== false, function (v) { cfg.snap_lan = v; save(false); }));
    box.appendChild(el('p', { class: 'note' }, t('Phones and tablets showing the live translations get a snapshot button too.')));
    var row = el('div', { class: 'row' });
    var keys = el('input', { type: 'text', readOnly: true, dir: 'ltr', id: 'snap-hotkey' });
    keys.value = readableKeys(cfg.snap_hotkey);
    var remove = el('a', { href: '#' }, t('Remove'));
    remove.hidden = !cfg.snap_hotkey;
    var note = el('p', { class: 'note', id: 'hotkey-note' });
    var setKeys = function (k) {
      invoke('set_snap_hotkey', { keys: k }).then(function () {
        cfg.snap_hotkey = k;
        note.textContent = k ? t('Press {keys} in the game to translate the picture; press it again (or Esc) to go back.', { keys: readableKeys(k) }) : '';
      }, function (e) {
        note.textContent = t('These keys can\'t be used: {e}', { e: errText(e) });
      }).then(function () { keys.value = readableKeys(cfg.snap_hotkey); remove.hidden = !cfg.snap_hotkey; });
    };
    keys.onfocus = function () { keys.value = t('Press the keys ...'); };
    keys.onblur = function () { keys.value = readableKeys(cfg.snap_hotkey); };
    keys.onkeydown = function (e) {
      e.preventDefault();
      if (e.key === 'Escape') { keys.blur(); return; }
      if ((e.key === 'Backspace' || e.key === 'Delete') && !e.ctrlKey && !e.altKey && !e.shiftKey) { keys.blur(); setKeys(''); return; }
      if (['Control', 'Shift', 'Alt', 'Meta', 'OS'].indexOf(e.key) >= 0) return;
      var mods = [];
      if (e.ctrlKey) mods.push('Control');
      if (e.altKey) mods.push('Alt');
      if (e.shiftKey) mods.push('Shift');
      if (e.metaKey) mods.push('Super');
      mods.push(e.code);
      keys.blur();
      setKeys(mods.join('+'));
    };
    remove.onclick = function (e) { e.preventDefault(); setKeys(''); };
    row.appendChild(keys);
    row.appendChild(remove);
    box.appendChild(field(t('Keyboard shortcut'), row));
    box.appendChild(note);
    box.appendChild(el('p', { class: 'note' }, t('Click the box, then press the keys. Works in the game too: the translated picture comes up at once.')));
    var open = el('button', null, t('Open snapshots folder'));
    open.onclick = function () {
      invoke('open_snapshots_folder').then(function (dir) { logInfo(t('Opened {dir}', { dir: dir })); }, function (e) { logError(errText(e)); });
    };
    box.appendChild(open);
    box.appendChild(el('p', { class: 'note' }, t('Text a game page marks as private (other players\' names) is never read or sent: it\'s covered in the picture.')));
  }

  // ---- translator tab ----------------------------------------------------------------------
  function ms(v, n) { return n > 0 ? Math.round(v) + ' ms' : '—'; }
  function updateMemory() {
    var box = $('memory-stats');
    return invoke('memory_status').then(function (m) {
      m = m || {};
      var hits = Number(m.hits) || 0, misses = Number(m.misses) || 0;
      var lines = [t('{n} remembered line(s)', { n: Number(m.entries) || 0 })];
      if (hits + misses > 0) {
        lines.push(t('This session: {hits} from memory, {misses} translated ({rate}% hits)', { hits: hits, misses: misses, rate: Math.round(100 * hits / (hits + misses)) }));
        lines.push(t('Translation ready after the English appeared: memory {a} · translator {b}', { a: ms(m.avg_hit_ms, hits), b: ms(m.avg_miss_ms, misses) }));
        if (m.avg_hit_ms > 0 && m.avg_miss_ms > 0) lines.push(t('Saved about {ms} ms per remembered line', { ms: Math.round(m.avg_miss_ms - m.avg_hit_ms) }));
      } else {
        lines.push(t('No lines seen yet this session.'));
      }
      return invoke('perf_status').then(function (p) {
        if (p && p.read) {
          var one = function (x) { return x && x.avg != null ? Math.round(x.avg) + ' ms' : '—'; };
          lines.push(t('Last minute: reading {read} per pass · translating {tr} · translation ready {ready} after the English (slowest {max})', {
            read: one(p.read), tr: one(p.translate), ready: one(p.ready),
            max: p.ready && p.ready.max != null ? Math.round(p.ready.max) + ' ms' : '—'
          }));
          lines.push(t('Running for {m} min', { m: p.minutes }));
        }
      }, function () {}).then(function () { box.textContent = lines.join('\n'); });
    }, function (e) { box.textContent = errText(e); });
  }
  function drawTranslator() {
    var sel = $('target_lang');
    clear(sel);
    langs.forEach(function (l) { sel.appendChild(el('option', { value: l.code }, l.name + ' — ' + l.native)); });
    sel.value = cfg.target_lang || '';
    var cards = $('engine-cards');
    clear(cards);
    Object.keys(ENGINES).forEach(function (id) {
      cards.appendChild(el('div', { class: 'engine-card' + (cfg.engine === id ? ' selected' : '') }, engineName(id)));
    });
  }

  // ---- debugging ------------------------------------------------------------------------------
  function drawSaver() {
    var rec = $('rec');
    rec.hidden = !saver.on;
    rec.textContent = t('● Saving frames ({n})', { n: saver.count || 0 });
    var st = $('saver-status');
    if (saver.on) st.textContent = t('Saving… {n} frame(s) in {folder}', { n: saver.count || 0, folder: saver.folder || '…' });
    else if (saver.folder) st.textContent = t('Last recording: {n} frame(s) in {folder}', { n: saver.count || 0, folder: saver.folder });
    else st.textContent = t('Not saving.');
  }
  function setFrameSaving(on) {
    cfg.debug_save_frames = on;
    $('debug_save_frames').checked = on;
    save(false);
    if (!on) later(400).then(function () {
      return invoke('open_frames_folder').then(function (dir) { logInfo(t('Opened {dir}', { dir: dir })); },
        function (e) { logError(t('Could not open the frames folder: {e}', { e: errText(e) })); });
    });
  }
  function drawDebug() {
    $('debug_save_frames').checked = !!cfg.debug_save_frames;
    var r = $('debug_frame_interval_ms');
    r.value = cfg.debug_frame_interval_ms || 1000;
    $('debug-interval-value').textContent = t('{s} s', { s: (Number(r.value) / 1000).toFixed(1) });
    $('install-id').textContent = cfg.install_id || '—';
    drawSaver();
  }

  // ---- event handlers ---------------------------------------------------------------------------
  function onTranslation(p) {
    if (!loaded || !p) return;
    if (p.error) { logError(String(p.error), p.area); return; }
    if (p.area === '__screen_reason') {
      reasonSegs = p.segments || [];
    } else {
      var d = perArea[p.area] || (perArea[p.area] = {});
      d.segs = p.segments || [];
      if (p.line_h) d.line_h = p.line_h;
      if (p.text_box) d.text_box = p.text_box;
      d.game_box = p.game_box || null;
    }
    var hasText = (p.segments || []).some(function (s) { return s && String(s[0]).trim(); });
    if (hasText && cfg.live_translations !== false) {
      addLog({ kind: 'line', payload: p, key: p.at ? p.area + '|' + p.at : null, at: p.at || Date.now() });
    }
    drawLayer();
  }

  function onConfig(c) {
    if (!loaded || !c) return;
    // Key order is the sender's choice: the same settings written by another writer
    // must not count as new (new built-ins reset a locked profile's areas).
    var stable = function (v) {
      if (Array.isArray(v)) return '[' + v.map(stable).join(',') + ']';
      if (v && typeof v === 'object') {
        return '{' + Object.keys(v).sort().map(function (k) { return JSON.stringify(k) + ':' + stable(v[k]); }).join(',') + '}';
      }
      return String(JSON.stringify(v));
    };
    var sameText = function (a, b) { return stable(a) === stable(b); };
    var layoutsChanged = !sameText(c.layout_versions, cfg.layout_versions);
    if (layoutsChanged) pageCache = {};
    var builtinsChanged = !sameText(c.builtins, cfg.builtins);
    var switched = c.profile_rev !== cfg.profile_rev;
    ['builtins', 'server_games', 'games_version', 'layout_versions', 'game_profiles', 'profile_rev'].forEach(function (k) {
      if (k in c) cfg[k] = c[k];
    });
    if (switched && c.profile !== cfg.profile) {
      writeBack();
      cfg.profile = c.profile;
      cfg.areas = copy(c.areas);
      cfg.style = copy(c.style);
      cfg.profile_opts = copy(c.profile_opts);
      profileChanged();
      return;
    }
    if (!builtinsChanged) { if (layoutsChanged) drawPages(); return; }
    drawTiming();
    if (isLocked()) {
      var p = currentProfile();
      cfg.areas = copy(p.areas || []);
      cfg.style = copy(p.style || cfg.style);
      cfg.profile_opts = copy(p.pages || cfg.profile_opts);
      profileChanged();
    } else {
      drawProfile();
    }
  }

  function onLanControl(c) {
    if (!loaded || !c) return;
    if ('overlays_enabled' in c) cfg.overlays_enabled = c.overlays_enabled;
    if ('live_translations' in c) cfg.live_translations = c.live_translations;
    if (c.target_lang && c.target_lang !== cfg.target_lang) {
      cfg.target_lang = c.target_lang;
      AS.setLang(cfg.target_lang);
      forgetAreaData();
      drawTranslator();
      drawProfile();
    }
    if (c.shown && typeof c.shown === 'object') cfg.shown = c.shown;
    if (c.profile === cfg.profile) {
      var en = c.areas && typeof c.areas === 'object' ? c.areas : {};
      areas().forEach(function (a) { if (Object.prototype.hasOwnProperty.call(en, a.id)) a.enabled = !!en[a.id]; });
      if (c.more && typeof c.more === 'object') {
        if (!cfg.profile_opts) cfg.profile_opts = { more: {}, title_font: '', text_font: '' };
        cfg.profile_opts.more = c.more;
      }
      writeBack();
    }
    headerSwitches();
    drawCards();
    drawPages();
    drawLayer();
    refreshPlayCards();
  }

  function onScreen(layout) {
    var was = !!screenLayout;
    screenLayout = layout || null;
    if (!layout) reasonSegs = [];
    if (was !== !!screenLayout) logInfo(screenLayout ? t('Game page detected') : t('Game page closed'));
    drawLayer();
  }

  function onSnapHotkey(inFront) {
    if (inFront === true && snapViewer) { snapViewer.close(); return; }
    if (snapBusy) return;
    snapFromHotkey = true;
    takeSnapshot().then(function (opened) { if (!opened) snapFromHotkey = false; });
  }

  // ---- full screen ----------------------------------------------------------------------------
  var tipTimer = null;
  function setFullscreen(on) {
    var root = document.documentElement;
    root.classList.toggle('fullscreen', on);
    $('fullscreen').title = on ? t('Exit full screen (Esc)') : t('Full screen');
    invoke('velkor_fill_screen', { on: on }).catch(function () {
      var p = on ? (document.documentElement.requestFullscreen ? document.documentElement.requestFullscreen() : Promise.reject('no full screen'))
        : (document.fullscreenElement ? document.exitFullscreen() : Promise.resolve());
      return Promise.resolve(p).catch(function (e) { logError(errText(e)); });
    });
    var tip = $('velkor-fs-tip');
    if (tipTimer) { clearTimeout(tipTimer); tipTimer = null; }
    tip.hidden = !on;
    if (on) tipTimer = setTimeout(function () { tip.hidden = true; }, 15000);
    requestAnimationFrame(fit);
    setTimeout(fit, 300);
  }

  // ---- wiring the static controls ------------------------------------------------------------
  function wire() {
    Array.prototype.forEach.call(document.querySelectorAll('.modes button'), function (b) { b.onclick = function () { setMode(b.dataset.mode); }; });
    Array.prototype.forEach.call(document.querySelectorAll('#rail button'), function (b) { b.onclick = function () { openTab(b.dataset.tab); }; });
    Array.prototype.forEach.call(document.querySelectorAll('[data-open]'), function (a) {
      a.onclick = function (e) { e.preventDefault(); setMode('setup'); openTab(a.dataset.open); };
    });
    $('tv-pill').onclick = function () { setMode('setup'); openTab('show'); };
    $('theme').onclick = function () { cfg.theme = cfg.theme === 'dark' ? 'light' : 'dark'; applyTheme(); save(false); };
    $('overlays_enabled').onchange = function (e) { cfg.overlays_enabled = e.target.checked; save(); };
    $('live_translations').onchange = function (e) { cfg.live_translations = e.target.checked; $('log-paused').hidden = e.target.checked; save(false); };
    var setPreview = function (on) {
      store('preview', on ? 'on' : 'off');
      document.body.classList.toggle('no-preview', !on);
      $('preview-on').checked = on;
      pullRun++;
      pullUrl = '';
    };
    $('preview-on').checked = previewOn();
    document.body.classList.toggle('no-preview', !previewOn());
    $('preview-on').onchange = function (e) { setPreview(e.target.checked); };
    $('preview-turn-on').onclick = function () { setPreview(true); };
    $('update-later').onclick = function () { $('update-bar').hidden = true; };
    $('update-now').onclick = function () {
      var b = $('update-now');
      b.disabled = true;
      $('update-text').textContent = t('Downloading the update…');
      invoke('install_update').catch(function (e) {
        $('update-text').textContent = t('Update failed: {e}', { e: errText(e) });
        b.disabled = false;
      });
    };
    $('clear-log').onclick = function (e) { e.preventDefault(); logEntries = []; drawLog(); };
    $('sample-on').onchange = drawLayer;
    $('sample-text').oninput = drawLayer;
    $('add-area').onclick = addArea;
    $('add-area-top').onclick = addArea;
    $('fullscreen').onclick = function (e) { e.stopPropagation(); setFullscreen(!isFullscreen()); };
    $('fullscreen').ondblclick = function (e) { e.stopPropagation(); };
    $('snap-btn').onclick = function (e) { e.stopPropagation(); if (!snapBusy) takeSnapshot(); };
    $('snap-btn').ondblclick = function (e) { e.stopPropagation(); };
    $('snap-take').onclick = function () { takeSnapshot(); };
    $('viewport').ondblclick = function () { if (document.body.dataset.mode === 'play' && !isFullscreen()) setFullscreen(true); };
    document.addEventListener('keydown', function (e) { if (e.key === 'Escape' && isFullscreen() && !document.getElementById('snap-view')) setFullscreen(false); });
    window.addEventListener('resize', fit);
    document.addEventListener('visibilitychange', resumePull);

    // Split bar of the live translations.
    var split = $('split');
    split.addEventListener('pointerdown', function (e) {
      e.preventDefault();
      var wrap = $('log-wrap');
      var h0 = wrap.getBoundingClientRect().height, y0 = e.clientY;
      var move = function (ev) {
        var max = Math.max(80, $('stage').clientHeight - 160);
        wrap.style.height = clamp(Math.round(h0 + (y0 - ev.clientY)), 80, max) + 'px';
        fit();
      };
      var up = function () {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', up);
        store('logHeight', String(parseInt(wrap.style.height, 10) || Math.round(h0)));
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', up);
    });
    split.ondblclick = function () { $('log-wrap').style.height = '150px'; store('logHeight', null); fit(); };
    var h = Number(stored('logHeight'));
    if (h && isFinite(h)) $('log-wrap').style.height = h + 'px';

    // Source tab.
    $('window_title').onchange = function (e) {
      cfg.window_title = e.target.value;
      cfg.source_crop = null;
      forgetAreaData();
      save();
      refreshPlayCards();
      drawPartRows();
      updateSound(true);
    };
    $('refresh-sources').onclick = function () { refreshSources(false); };
    $('obs-connect').onclick = function () { refreshSources(true); };
    $('obs_port').oninput = function (e) {
      var n = Number(e.target.value);
      cfg.obs_port = Number.isInteger(n) && n >= 1 && n <= 65535 ? n : 4455;
      save(false);
    };
    $('obs_password').oninput = function (e) { cfg.obs_password = e.target.value; save(false); };
    $('obs_password').onkeydown = function (e) { if (e.key === 'Enter') refreshSources(true); };
    partButtons('source-part', 'source_crop', function () { return cfg.window_title; });
    partButtons('overlay-part', 'overlay_crop', function () { return cfg.overlay_window; });
    $('card_sound').onchange = function (e) { cfg.card_sound = e.target.checked; save(false); updateSound(false); };
    $('card_sound_input').onchange = function (e) { cfg.card_sound_input = e.target.value; save(false); later(800).then(function () { updateSound(false); }); };
    $('card_sound_volume').oninput = function (e) { cfg.card_sound_volume = Number(e.target.value); save(false); };

    // Show on tab.
    $('overlay_window').onchange = function (e) { cfg.overlay_window = e.target.value; cfg.overlay_crop = null; save(); drawPartRows(); };
    $('refresh-overlays').onclick = refreshOverlays;
    $('virtual_camera').onchange = function (e) { cfg.virtual_camera = e.target.checked; save(false); later(600).then(updateVcam); };
    $('find-tvs').onclick = findTvs;
    $('lan_page').onchange = function (e) { cfg.lan_page = e.target.checked; save(false); later(900).then(updateLan); };
    $('lan_control').onchange = function (e) { cfg.lan_control = e.target.checked; save(); };
    $('lan-info').onclick = function (e) {
      if (!e.target.classList.contains('lan-url')) return;
      e.preventDefault();
      invoke('open_lan_page').catch(function (err) { logError(errText(err)); });
    };
    $('obs-copy').onclick = function () {
      var f = $('obs-url');
      var done = function () { $('obs-copy').textContent = t('Copied ✓'); later(1500).then(function () { $('obs-copy').textContent = t('Copy'); }); };
      var fallback = function () { f.select(); try { document.execCommand('copy'); } catch (e) { /* nothing more to try */ } done(); };
      if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(f.value).then(done, fallback);
      else fallback();
    };
    $('fps_badge').onchange = function (e) {
      cfg.fps_badge = e.target.checked;
      $('fps_corner').disabled = !e.target.checked;
      document.body.classList.toggle('no-fps', cfg.fps_badge !== true);
      save(false);
    };
    $('fps_corner').onchange = function (e) { cfg.fps_corner = e.target.value; placeLayers(); save(false); };
    $('debug_save_frames').onchange = function (e) { setFrameSaving(e.target.checked); };
    $('rec').onclick = function () { setFrameSaving(false); };
    $('debug_frame_interval_ms').oninput = function (e) {
      cfg.debug_frame_interval_ms = Number(e.target.value);
      $('debug-interval-value').textContent = t('{s} s', { s: (cfg.debug_frame_interval_ms / 1000).toFixed(1) });
      save(false);
    };
    $('open-frames').onclick = function () {
      invoke('open_frames_folder').then(function (dir) { logInfo(t('Opened {dir}', { dir: dir })); },
        function (e) { logError(t('Could not open the frames folder: {e}', { e: errText(e) })); });
    };
    $('open-previews').onclick = function (e) {
      e.preventDefault();
      invoke('open_previews_folder').then(function (dir) { logInfo(t('Opened {dir}', { dir: dir })); }, function (err) { logError(errText(err)); });
    };
    $('save-preview').onclick = function () {
      var img = ($('frame-gl').hidden ? $('frame') : $('frame-gl')).getBoundingClientRect();
      var vp = $('viewport').getBoundingClientRect();
      var x = Math.max(img.left, vp.left), y = Math.max(img.top, vp.top);
      var area = { x: x, y: y, w: Math.min(img.right, vp.right) - x, h: Math.min(img.bottom, vp.bottom) - y, page_w: window.innerWidth };
      invoke('save_preview', { area: area }).then(function (file) { logInfo(t('Saved {file}', { file: file })); },
        function (e) { logError(t('Could not save the preview: {e}', { e: errText(e) })); });
    };
    $('memory-clear').onclick = function () {
      ask(t('Forget all remembered translations?'), t('Clear memory')).then(function (yes) {
        if (yes) invoke('memory_clear').catch(function (e) { logError(errText(e)); }).then(updateMemory);
      });
    };
  }

  function drawShowOn() {
    $('virtual_camera').checked = !!cfg.virtual_camera;
    $('obs-url').value = 'http://127.0.0.1:' + cfg.obs_page_port + '/obs';
    $('fps_badge').checked = cfg.fps_badge === true;
    $('fps_corner').disabled = cfg.fps_badge !== true;
    $('fps_corner').value = ['top-left', 'top-right', 'bottom-left', 'bottom-right'].indexOf(cfg.fps_corner) >= 0 ? cfg.fps_corner : 'top-right';
    document.body.classList.toggle('no-fps', cfg.fps_badge !== true);
    $('obs_port').value = cfg.obs_port;
    $('obs_password').value = cfg.obs_password || '';
  }

  // ---- timers ------------------------------------------------------------------------------------
  function timers() {
    setInterval(function () { if (currentTab === 'show' && cfg.lan_page) updateLan(); }, 3000);
    setInterval(function () { if (loaded) updateTvs(); }, 3000);
    setInterval(function () { if (currentTab === 'source' && String(cfg.window_title || '').indexOf('device:') === 0) updateSound(false); }, 1500);
    setInterval(function () { if (currentTab === 'show') updateVcam(); }, 1500);
    setInterval(function () { if (currentTab === 'translator') updateMemory(); }, 2000);
    setInterval(function () {
      var now = performance.now();
      frameTimes = frameTimes.filter(function (x) { return now - x <= 1000; });
      var fps = $('fps');
      put(fps, 'textContent', frameTimes.length + ' fps');
      put(fps, 'hidden', !pullUrl || !frameTimes.length);
    }, 500);
  }

  // ---- start-up ------------------------------------------------------------------------------------
  function init() {
    wire();
    listen('frame', onFrame);
    listen('translation', onTranslation);
    listen('status-msg', function (text) { logInfo(I18N.tMsg(String(text))); });
    listen('screen', onScreen);
    listen('pages', function () { pageCache = {}; if (loaded) drawPages(); });
    listen('config', onConfig);
    listen('lan-control', onLanControl);
    listen('snapshot', function (s) { if (loaded) newSnapshot(s, false); });
    listen('snap-hotkey', onSnapHotkey);
    listen('frame-saver', function (s) { if (s) { saver = s; drawSaver(); } });
    drawLog();

    invoke('get_config').then(function (c) {
      cfg = c || {};
      I18N.setLang(cfg.ui_lang || 'en');
      AS.setLang(cfg.target_lang);
      return invoke('list_langs').then(function (l) { langs = Array.isArray(l) ? l : []; }, function (e) {
        langs = [];
        logError(t('Languages: {e}', { e: errText(e) }));
      });
    }).then(function () {
      loaded = true;
      selectFirstArea();
      applyTheme();
      headerSwitches();
      return invoke('list_fonts').then(function (f) { fonts = Array.isArray(f) ? f : []; }, function (e) {
        logError(t('Could not list fonts: {e}', { e: errText(e) }));
      });
    }).then(function () {
      drawTranslator();
      applyLock();
      drawProfile();
      drawPages();
      drawCards();
      drawTiming();
      drawShowOn();
      updateMemory();
      drawDebug();
      drawSnapForm();
      return invoke('frame_saver_status').then(function (s) { if (s) { saver = s; drawSaver(); } }, function () {});
    }).then(function () {
      return invoke('get_screen').then(function (s) {
        if (s) { screenLayout = s.layout || null; reasonSegs = s.reason || []; }
      }, function () {});
    }).then(function () {
      if (document.fonts && document.fonts.ready) document.fonts.ready.then(drawLayer);
      drawPartRows();
      updateLan();
      updateTvs();
      invoke('app_version').then(function (v) {
        $('app-version').textContent = 'v' + v;
        appTitle = 'Velkor ' + v;
        document.title = appTitle;
      }, function () {});
      invoke('dev_build').then(function (d) { $('debug-section').hidden = d !== true; }, function () {});
      invoke('update_status').then(function (u) {
        if (!u || !u.version) return;
        $('update-text').textContent = t('Version {version} is available.', { version: u.version });
        $('update-bar').hidden = false;
      }, function () {});
      drawLog();
      setMode(stored('mode') === 'play' ? 'play' : 'setup');
      openTab('source');
      $('main').classList.remove('hidden-until-ready');
      timers();
      return refreshSources(false);
    }).then(function () {
      return refreshOverlays();
    }).then(function () {
      updateVcam();
      updateSound(true);
      refreshPlayCards();
      document.body.dataset.ready = '1';
    }).catch(function (e) {
      // get_config failed: the window stays as it is, its main area invisible.
      console.error('start-up stopped:', errText(e));
    });
  }

  // Pure helpers the tests reach without a window of their own.
  window.__quorinMain = { redraw: function () { drawCards(); drawLayer(); }, dragRect: dragRect, setPercent: setPercent, toCustom: toCustom, shorten: shorten, readableKeys: readableKeys, state: function () {
    return { loaded: loaded, selectedId: selectedId, perArea: perArea, logEntries: logEntries, shown: shown, pic: pic };
  }, onFrame: onFrame };

  init();
})();
