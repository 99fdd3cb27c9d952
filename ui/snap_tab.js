// The Snapshot tab.
'use strict';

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
    var text = t('Could not translate the picture: {e}', { e: iso(failText(e)) });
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
    ? 'بدون اینترنت و رایگان: هر متن عکس از بستهٔ ترجمهٔ روی همین کامپیوتر آورده می‌شود؛ متنی که در بسته نیست انگلیسی می‌ماند.'
    : 'متن‌های عکس روی همین کامپیوتر خوانده می‌شوند و با خود عکس (برای فهم بهتر صفحه) به سرور ولکور می‌روند؛ چند ثانیه بعد ترجمه برمیگردد. عکس و متن روی سرور نگه داشته نمی‌شوند. هر عضو روزی تا ۱۰۰ عکس.'));
  var style = options(el('select'), [['blur', 'The picture, blurred'], ['solid', 'A solid colour']], listed('Config', 'snap_style', cfg.snap_style));
  style.onchange = function () { cfg.snap_style = style.value; save(false); };
  box.appendChild(field(t('Behind the translation'), style));
  box.appendChild(check(t('Keep every snapshot in ~/Pictures/Velkor/snapshots'), cfg.snap_save !== false, function (v) { cfg.snap_save = v; save(false); }));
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
      note.textContent = t('These keys can\'t be used: {e}', { e: iso(failText(e)) });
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
