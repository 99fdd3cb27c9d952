// The Show on tab: virtual camera, home network, TVs, OBS and the fps badge.
'use strict';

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

function drawShowOn() {
  $('virtual_camera').checked = !!cfg.virtual_camera;
  $('obs-url').value = 'http://127.0.0.1:' + cfg.obs_page_port + '/obs';
  $('fps_badge').checked = cfg.fps_badge === true;
  $('fps_corner').disabled = cfg.fps_badge !== true;
  $('fps_corner').value = listed('Config', 'fps_corner', cfg.fps_corner);
  document.body.classList.toggle('no-fps', cfg.fps_badge !== true);
  $('obs_port').value = cfg.obs_port;
  $('obs_password').value = cfg.obs_password || '';
}

// ---- wiring -------------------------------------------------------------------------------------
function wireShow() {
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
}
