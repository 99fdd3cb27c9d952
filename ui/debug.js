// Debugging: the frame saver.
'use strict';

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
  r.value = cfg.debug_frame_interval_ms || fact('Config', 'debug_frame_interval_ms').default;
  $('debug-interval-value').textContent = t('{s} s', { s: (Number(r.value) / 1000).toFixed(1) });
  $('install-id').textContent = cfg.install_id || '—';
  drawSaver();
}

// ---- wiring -------------------------------------------------------------------------------------
function wireDebug() {
  offer($('debug_frame_interval_ms'), 'Config', 'debug_frame_interval_ms');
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
}
