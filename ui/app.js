// The main window: the header, modes and tabs, the events, full screen, the
// wiring of the static controls and the start-up. Texts from the program, a
// service or another device are always put in as text (textContent), never as
// markup. The tabs live in their own scripts, loaded before this one.
/* global quorin, I18N, AS, Snap, t */
'use strict';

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
  if (tab === 'source' && loaded) quietRefreshSources();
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

// ---- event handlers ---------------------------------------------------------------------------
function onTranslation(p) {
  if (!loaded || !p) return;
  if (p.error) { logError(String(p.error), p.area); showTranslatorTrouble(String(p.error)); return; }
  // Only an answer of the service itself says it is back; the memory answers without it.
  if (!p.cached) showTranslatorTrouble(null);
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
  wireSource();
  wireShow();
  wirePreview();
  wireTranslator();
  wireDebug();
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
  // Where the page itself went full screen, the browser takes the first Esc to leave it: follow it,
  // so that a second Esc is not needed to leave the page's full-screen look.
  document.addEventListener('fullscreenchange', function () { if (!document.fullscreenElement && isFullscreen()) setFullscreen(false); });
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
}

// ---- timers ------------------------------------------------------------------------------------
function timers() {
  watchSources();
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
  listen('status-msg', onStatusMsg);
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
      logError(t('Languages: {e}', { e: iso(failText(e)) }));
    });
  }).then(function () {
    loaded = true;
    selectFirstArea();
    applyTheme();
    headerSwitches();
    return invoke('list_fonts').then(function (f) { fonts = Array.isArray(f) ? f : []; }, function (e) {
      logError(t('Could not list fonts: {e}', { e: iso(failText(e)) }));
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
