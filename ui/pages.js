// The Game pages tab.
'use strict';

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
