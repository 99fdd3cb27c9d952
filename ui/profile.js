// The Game profile tab.
'use strict';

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
