// The Translator tab.
'use strict';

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

// ---- wiring -------------------------------------------------------------------------------------
function wireTranslator() {
  $('memory-clear').onclick = function () {
    ask(t('Forget all remembered translations?'), t('Clear memory')).then(function (yes) {
      if (yes) invoke('memory_clear').catch(function (e) { logError(errText(e)); }).then(updateMemory);
    });
  };
}
