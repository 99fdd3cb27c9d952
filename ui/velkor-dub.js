// The Persian voice of the main window: the voice box of the Source tab and
// the player that speaks the recorded voice of each named subtitle line as it
// appears, one at a time and in order, catching up by speeding up a little.
/* global invoke, listen, el, stored, store, serviceBox, faNumber */
(function () {
  'use strict';

  var ON_KEY = 'velkor-dub-on', VOL_KEY = 'velkor-dub-vol';
  var SAID_MS = 30000, ASK_LIMIT_MS = 75000;
  var SKIP_AREAS = { help: 1, instructions: 1, __screen_reason: 1 };
  var REASONS = {
    net: 'به سرور ولکور وصل نشد (اینترنت؟)',
    day: 'سقف ساخت صدای امروز شما پر شده',
    key: 'ورود شما معتبر نیست؛ از حساب ولکور خارج شوید و دوباره وارد شوید',
    login: 'اول با حساب ولکور وارد شوید',
    'no-speaker': 'نام گوینده شناخته نشد',
    'no-persian': 'ترجمهٔ فارسی جمله نبود',
    fetch: 'صدا ساخته شد ولی دانلود نشد',
    disk: 'روی دیسک نوشته نشد'
  };
  var TEST_LINE = '00000 Cal: Oh yeah, yeah.';

  var queue = [];
  var said = [];
  var playing = null;
  var curAt = 0, curRate = 1, newestAt = 0, newestText = '';
  var played = 0, skipped = 0, fast = 0, lastErr = '';
  var onBox, volBox, volLabel, testBtn, stateLine;

  function str(v) { return typeof v === 'string' ? v : ''; }
  function fa(n) { return faNumber(n, 3); }  // the locale's own default of three
  function isOn() { return stored(ON_KEY) === '1'; }
  // A stored volume that is no number counts as full.
  function volume() {
    var raw = stored(VOL_KEY);
    var v = raw === null || String(raw).trim() === '' ? NaN : Number(raw);
    if (!isFinite(v)) return 100;
    return Math.min(100, Math.max(0, v));
  }
  function reasonOf(why) {
    if (typeof why === 'string' && Object.prototype.hasOwnProperty.call(REASONS, why)) return REASONS[why];
    return str(why);
  }

  // ---- similar lines ------------------------------------------------------------------
  function norm(s) {
    return String(s).replace(/[\u2018\u2019]/g, "'").replace(/[\u201c\u201d]/g, '"').replace(/[\u2013\u2014]/g, '-')
      .replace(/\u00a0/g, ' ').replace(/[\s\u001c-\u001f]+/g, ' ').trim().replace(/\.+$/, '').toLowerCase();
  }
  function distance(a, b) {
    var prev = [], cur = [], i, j;
    for (j = 0; j <= b.length; j++) prev.push(j);
    for (i = 1; i <= a.length; i++) {
      cur = [i];
      for (j = 1; j <= b.length; j++) {
        cur.push(Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a.charAt(i - 1) === b.charAt(j - 1) ? 0 : 1)));
      }
      prev = cur;
    }
    return prev[b.length];
  }
  function similar(x, y) {
    var a = norm(x), b = norm(y);
    if (a === b) return true;
    var n = Math.max(a.length, b.length);
    if (n === 0 || Math.abs(a.length - b.length) > n / 6) return false;
    return distance(a, b) <= n / 6;
  }
  // A speaker's name and a colon near the start: "Cal: Oh yeah".
  var NAMED = /^[\s\S]{1,46}?[A-Za-z]:\s/;

  // ---- lines of the "translation" event ------------------------------------------------
  function onLine(p) {
    if (!isOn() || !p || typeof p !== 'object' || p.error) return;
    if (typeof p.en !== 'string' || p.en === '' || !Array.isArray(p.segments) || !p.segments.length) return;
    if (SKIP_AREAS[p.area]) return;
    var en = p.en;
    var tr = p.segments.map(function (s) {
      if (!Array.isArray(s)) return '';
      if (typeof s[1] === 'string' && s[1].indexOf('icon:') === 0) return '';
      return s[0] == null ? '' : String(s[0]);
    }).join('').trim();
    if (!/[\u0600-\u06ff]/.test(tr)) return;
    var now = Date.now();
    if (!similar(en, newestText)) { newestText = en; newestAt = now; }
    if (!NAMED.test(en)) return;
    said = said.filter(function (x) { return now - x[1] <= SAID_MS; });
    if (said.some(function (x) { return similar(x[0], en); })) return;
    said.push([en, now]);
    var line = { en: en, fa: tr, at: now, state: 'asking', url: '', asked: now };
    queue.push(line);
    ask(line);
    drawState();
  }

  function ask(line) {
    line.asked = Date.now();
    invoke('velkor_dub_voice', { en: line.en, tr: line.fa }).catch(function () { return null; }).then(function (a) {
      if (a && typeof a === 'object' && str(a.url) !== '') {
        line.url = a.url;
        line.state = 'ready';
        invoke('velkor_dub_ahead', { k: str(a.k) }).catch(function () {});
      } else {
        line.state = 'failed';
        lastErr = a && typeof a === 'object' ? (reasonOf(a.why) || 'خطا') : 'خطا';
      }
      pump();
    });
  }

  // ---- playing in order --------------------------------------------------------------
  function pump() {
    while (!playing && queue.length) {
      var first = queue[0];
      if (first.state === 'failed' || (first.state === 'asking' && Date.now() - first.asked >= ASK_LIMIT_MS)) {
        queue.shift();
        skipped++;
        continue;
      }
      if (first.state === 'asking') break;
      queue.shift();
      play(first);
    }
    drawState();
  }
  function wantedRate() {
    var n = queue.length + (newestAt > curAt + 300 ? 1 : 0);
    var rate = n >= 4 ? 1.35 : n >= 2 ? 1.25 : n === 1 ? 1.15 : 1;
    var behind = curAt ? Date.now() - curAt : 0;
    if (behind > 5000) rate = Math.max(rate, 1.3);
    if (behind > 8000) rate = Math.max(rate, 1.4);
    if (behind > 12000 && n >= 2) rate = Math.max(rate, 1.45);
    return Math.min(rate, 1.45);
  }
  function play(line) {
    var audio = new Audio(line.url);
    playing = audio;
    curAt = line.at;
    audio.volume = volume() / 100;
    audio.preservesPitch = true;
    curRate = wantedRate();
    audio.playbackRate = curRate;
    if (curRate > 1) fast++;
    var done = function () {
      if (playing !== audio) return;
      playing = null;
      pump();
    };
    audio.addEventListener('ended', done);
    audio.addEventListener('error', function () {
      if (playing !== audio) return;
      lastErr = 'پخش نشد';
      done();
    });
    var started = audio.play();
    if (started && typeof started.then === 'function') {
      started.then(function () { if (playing === audio) { played++; drawState(); } }, done);
    } else {
      played++;
    }
  }
  // Speeds the voice up when lines pile up; never slows it down mid-line.
  function catchUp() {
    if (!playing) { if (queue.length) pump(); return; }
    var want = wantedRate();
    if (want > curRate + 0.01) {
      curRate = want;
      playing.playbackRate = want;
    }
  }
  function stopAll() {
    queue = [];
    if (playing) {
      var a = playing;
      playing = null;
      try { a.pause(); } catch (e) { /* already gone */ }
    }
  }

  // ---- voice box ---------------------------------------------------------------------
  function drawState() {
    if (!stateLine) return;
    stateLine.style.color = '';
    if (!isOn()) { stateLine.textContent = 'دوبله خاموش است.'; return; }
    var text = 'پخش‌شده: ' + fa(played);
    if (queue.length) text += ' · در صف: ' + fa(queue.length);
    if (skipped) text += ' · بی‌صدا مانده: ' + fa(skipped);
    if (lastErr) text += ' · آخرین خطا: ' + lastErr;
    stateLine.textContent = text;
  }
  function drawVolume() {
    var v = volume();
    volBox.value = String(v);
    volLabel.textContent = fa(v) + '٪';
  }
  function testVoice() {
    testBtn.disabled = true;
    stateLine.style.color = '';
    stateLine.textContent = 'در حال گرفتن صدای آزمایشی…';
    invoke('velkor_dub_voice', { en: TEST_LINE, tr: '' }).catch(function () { return null; }).then(function (a) {
      if (a && typeof a === 'object' && str(a.url) !== '') {
        var audio = new Audio(a.url);
        audio.volume = volume() / 100;
        audio.addEventListener('ended', drawState);
        var p = audio.play();
        if (p && typeof p.catch === 'function') p.catch(function () {});
        stateLine.style.color = '#1f9d55';
        stateLine.textContent = '✓ صدای آزمایشی پخش شد. اگر نشنیدید، بلندی صدای کامپیوتر و «بلندی صدا» را بررسی کنید.';
      } else {
        var why = a && typeof a === 'object' ? reasonOf(a.why) : '';
        stateLine.style.color = '#ec204b';
        stateLine.textContent = '✗ صدای آزمایشی نیامد: ' + (why || 'به سرور ولکور وصل نشد') + '.';
      }
      setTimeout(function () { testBtn.disabled = false; }, 3000);
    });
  }
  function build() {
    var home = serviceBox('velkor-dub-box', 'دوبلهٔ فارسی');
    if (!home) return false;
    var on = el('label', { class: 'check' });
    onBox = el('input', { id: 'velkor-dub-on', type: 'checkbox' });
    on.appendChild(onBox);
    on.appendChild(el('span', null, 'دوبلهٔ فارسی پخش شود'));
    home.appendChild(on);
    var row = el('div', { class: 'row' });
    row.appendChild(el('span', { class: 'small' }, 'بلندی صدا'));
    volBox = el('input', { id: 'velkor-dub-vol', type: 'range', min: '0', max: '100', step: '5' });
    volLabel = el('span', { id: 'velkor-dub-vol-n', class: 'small' });
    testBtn = el('button', { id: 'velkor-dub-test', class: 'velkor-btn velkor-btn-mid' }, 'آزمایش صدا');
    [volBox, volLabel, testBtn].forEach(function (n) { row.appendChild(n); });
    home.appendChild(row);
    stateLine = el('p', { id: 'velkor-dub-state', class: 'small' });
    home.appendChild(stateLine);

    onBox.checked = isOn();
    onBox.addEventListener('change', function () {
      store(ON_KEY, onBox.checked ? '1' : '0');
      if (!onBox.checked) stopAll();
      drawState();
    });
    drawVolume();
    volBox.addEventListener('input', function () {
      store(VOL_KEY, volBox.value);
      volLabel.textContent = fa(volume()) + '٪';
      if (playing) playing.volume = volume() / 100;
    });
    testBtn.addEventListener('click', testVoice);
    return true;
  }

  function start() {
    build();
    drawState();
    listen('translation', onLine);
    setInterval(catchUp, 250);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
