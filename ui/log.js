// The translation log.
'use strict';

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
// The last failure of the translation service, shown in the header until the
// service answers again; null when it answers.
var translatorTrouble = null;
function showTranslatorTrouble(error) {
  translatorTrouble = error;
  var pill = $('tr-status');
  if (!pill) return;
  pill.hidden = error === null;
  if (error === null) return;
  var text = t('Translator') + ': ' + I18N.tFail(error);
  showText($('tr-status-text'), text);
  pill.title = text;
}
// A status line of the program goes to the log; the missing compositor, said
// again every few seconds while it lasts, stands in the header instead.
var NO_COMPOSITOR = I18N.FAILURE_PATTERNS.filter(function (p) { return p.indexOf('No compositing manager') === 0; })[0];
var compositorTold = false;
function onStatusMsg(text) {
  text = String(text);
  if (text !== NO_COMPOSITOR) { logInfo(I18N.tMsg(text)); return; }
  var shown = I18N.tFail(text);
  showText($('cm-status-text'), shown);
  $('cm-status').title = shown;
  $('cm-status').hidden = false;
  if (!compositorTold) logInfo(text);
  compositorTold = true;
}
function logError(text, area) { addLog({ kind: 'error', text: text, area: area, at: Date.now() }); }
function logInfo(text) { addLog({ kind: 'info', text: text, at: Date.now() }); }
function segsNode(segs, keep) {
  var span = el('span');
  span.innerHTML = AS.segHtml(segs || [], keep);  // segHtml escapes every text
  return span;
}
function drawLog() {
  if (translatorTrouble !== null) showTranslatorTrouble(translatorTrouble);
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
      row.appendChild(showText(el('div'), '⚠ ' + I18N.tFail(e.text)));
      row.appendChild(el('div', { class: 'log-meta' }, clock(e.at) + (e.area ? ' · ' + areaLabel(e.area) : '')));
    } else if (e.kind === 'info') {
      row = el('div', { class: 'log-info' }, clock(e.at) + ' · ' + I18N.tFail(e.text));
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
      row.appendChild(el('div', { class: 'log-meta' }, areaLabel(p.area) + (p.stats ? ' · ' + I18N.tStats(p.stats) : '')));
    }
    box.appendChild(row);
  });
}
