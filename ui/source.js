// The Source tab: the timing form, the source and overlay lists and the
// capture card's sound.
'use strict';

// ---- timing form ----------------------------------------------------------------------
// Key, label and note; the ranges are the keys' controls (facts.js).
var TIMING = [
  ['capture_fps', 'Frames captured for reading text (per second)',
    'Full-size frames used for reading text, game pages and saved frames. Also how often the pause menu checks whether its text changed. 12 is plenty; more costs CPU, especially at 4K. From OBS, about 12 is the most it can deliver.'],
  ['preview_fps', 'Live preview frame rate (per second)',
    "Only the picture in this app (small frames, made only while it's visible). Doesn't change how text is read."],
  ['interval_ms', 'How often areas are read (ms)', 'Lower = faster reaction, more CPU.'],
  ['stable_ms', 'Wait for text to settle before translating (ms)', 'Avoids translating half-faded lines.'],
  ['clear_after_ms', 'Treat the English as gone after (ms)',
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
    box.appendChild(field(t(row[1]), slider('Config', key, value, String, function (v) {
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
    box.appendChild(el('p', { class: 'note' }, t(row[2])));
  });
  if (cfg.timing_custom === true && hasOwnTiming()) {
    var b = el('button', { id: 'game-timing' }, t("Use the game's timing"));
    b.onclick = function () {
      // As the program stores them once it is not the player's timing: the keys the game leaves
      // open run with their defaults, so the form must not go on showing the player's old values.
      cfg.timing_custom = false;
      Object.keys(GAME_TIMED).forEach(function (k) { cfg[k] = fact('Config', k).default; });
      save(false);
      drawTiming();
    };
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
  $('card_sound_volume').value = cfg.card_sound_volume == null ? fact('Config', 'card_sound_volume').default : cfg.card_sound_volume;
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

// ---- wiring -------------------------------------------------------------------------------------
// The tab's fixed controls, wired once at start-up.
function wireSource() {
  offer($('obs_port'), 'Config', 'obs_port');
  offer($('card_sound_volume'), 'Config', 'card_sound_volume');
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
    var port = fact('Config', 'obs_port');
    cfg.obs_port = Number.isInteger(n) && n >= port.min && n <= port.max ? n : port.default;
    save(false);
  };
  $('obs_password').oninput = function (e) { cfg.obs_password = e.target.value; save(false); };
  $('obs_password').onkeydown = function (e) { if (e.key === 'Enter') refreshSources(true); };
  partButtons('source-part', 'source_crop', function () { return cfg.window_title; });
  partButtons('overlay-part', 'overlay_crop', function () { return cfg.overlay_window; });
  $('card_sound').onchange = function (e) { cfg.card_sound = e.target.checked; save(false); updateSound(false); };
  $('card_sound_input').onchange = function (e) { cfg.card_sound_input = e.target.value; save(false); later(800).then(function () { updateSound(false); }); };
  $('card_sound_volume').oninput = function (e) { cfg.card_sound_volume = Number(e.target.value); save(false); };
}
