// The Read areas tab: the question box, font choices and one card per read area.
'use strict';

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
// The slider of a settings key, as its control offers it.
function slider(record, key, value, shownAs, fn) {
  var row = el('div', { class: 'slider-row' });
  var r = offer(el('input', { type: 'range' }), record, key);
  r.dataset.key = record + '.' + key;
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
  var sr = offer(el('input', { type: 'range' }), 'Style', 'font_size');
  var sn = offer(el('input', { type: 'number', style: 'width:70px' }), 'Style', 'font_size');
  sr.dataset.key = sn.dataset.key = 'Style.font_size';
  sr.value = sn.value = st.font_size;
  sr.oninput = function () { sn.value = sr.value; own().font_size = Number(sr.value); changed(); };
  sn.onchange = function () {
    var n = Number(sn.value);
    if (sn.value === '' || !isFinite(n)) { sn.value = own().font_size; return; }
    n = clamp(Math.round(n), Number(sn.min), Number(sn.max));
    sn.value = sr.value = n;
    own().font_size = n;
    changed();
  };
  sizeRow.appendChild(sr);
  sizeRow.appendChild(sn);
  sizeRow.appendChild(el('span', null, 'px'));
  wrap.appendChild(field(t('Text size (px at 1080p; scales with the game window)'), sizeRow));
  wrap.appendChild(check(t('Bold'), !!st.bold, set('bold')));
  wrap.appendChild(field(t('Line spacing'), slider('Style', 'line_height', st.line_height, two, set('line_height'))));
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
  wrap.appendChild(field(t('Box opacity'), slider('Style', 'bg_opacity', st.bg_opacity, two, set('bg_opacity'))));
  wrap.appendChild(field(t('Box padding'), slider('Style', 'padding', st.padding, whole, set('padding'))));
  wrap.appendChild(field(t('Box corner roundness'), slider('Style', 'radius', st.radius, whole, set('radius'))));
  wrap.appendChild(field(t('Text outline colour'), colour('outline_color')));
  wrap.appendChild(field(t('Text outline width'), slider('Style', 'outline_width', st.outline_width, two, set('outline_width'))));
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
    slider('Area', 'font_scale', a.font_scale || 1, pct, function (v) { a.font_scale = v; save(); })));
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
    ask('با روشن کردن «' + a.name + '» برنامه هر بار این بخش را هم می‌خواند و ممکن است سرعت ترجمهٔ زیرنویس کم شود. روشن شود؟', 'روشن کن')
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
