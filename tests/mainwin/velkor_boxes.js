// Drives the account and voice scripts of the real main window in headless
// Chromium, with the page's own clock, and prints one JSON line:
// {cases: [{name, ok, detail}], errors: [page errors]}.
//   node velkor_boxes.js <index.html url> <artifacts dir>
'use strict';
const path = require('path');
const { withPage } = require(path.join(__dirname, '..', 'support', 'chromium.js'));

const [url, artifacts] = process.argv.slice(2);
const cases = [];
let pageErrors = [];
function check(name, ok, detail) { cases.push({ name, ok: !!ok, detail: ok ? '' : JSON.stringify(detail) }); }
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const call = (page, name, args) => page.evaluate(([n, a]) => quorin.invoke(n, a), [name, args || {}]);
const emit = (page, name, payload) => call(page, 'test_emit', { name, payload });
const script = (page, name, ...answers) => call(page, 'test_script', { name, answers });
const callsOf = (page, name) => call(page, 'test_calls', { name });
const text = (page, sel) => page.evaluate((s) => { const e = document.querySelector(s); return e ? e.textContent : null; }, sel);
const hidden = (page, sel) => page.evaluate((s) => { const e = document.querySelector(s); return !e || e.hidden; }, sel);
const click = (page, sel) => page.evaluate((s) => document.querySelector(s).click(), sel);
// Real time for the bridge's answers to come back; the page's clock only moves when told.
async function until(page, fn, arg, ms) {
  const end = Date.now() + (ms || 10000);
  let v;
  for (;;) {
    v = await page.evaluate(fn, arg);
    if (v || Date.now() > end) return v;
    await sleep(40);
  }
}
const textIs = (page, sel, want, ms) => until(page, ([s, w]) => { const e = document.querySelector(s); return !!e && e.textContent === w; }, [sel, want], ms);
const shot = (page, name) => page.screenshot({ path: path.join(artifacts, name) });
// Texts of the page that are not Persian (digits, Latin names and marks aside) would be English leaking through.
const englishIn = (page, sel) => page.evaluate((s) => {
  const out = [];
  const walk = (n) => {
    if (n.nodeType === 3) { const t = n.textContent.replace(/Sara_K|Den|PS5|PSN|GTA VI|Pair Device|PS Remote Play|VPN|Alt\+Tab|F11|Ctrl\+Q|\d+p|[0-9.]+/g, ''); if (/[A-Za-z]{3,}/.test(t)) out.push(t.trim()); return; }
    if (n.nodeType !== 1 || n.hidden || getComputedStyle(n).display === 'none') return;
    n.childNodes.forEach(walk);
  };
  document.querySelectorAll(s).forEach(walk);
  return out;
}, sel);

// ---- login screen, sign-in screens, browser login ---------------------------------------
async function login(page) {
  check('signed out: the login screen covers the window, right to left', !(await hidden(page, '#velkor-gate')) &&
    await page.evaluate(() => getComputedStyle(document.querySelector('#velkor-gate .vk-card')).direction === 'rtl'));
  await shot(page, 'velkor-gate-fa.png');

  // A site without the native route: the browser login wait, its countdown and its cancel.
  await click(page, '#velkor-login');
  await page.fill('.velkor-native-input', '09129999999');
  await page.press('.velkor-native-input', 'Enter');
  const waiting = await until(page, () => document.getElementById('velkor-gate-msg').textContent.endsWith('منتظر… 10:00'));
  const box = await hidden(page, '.velkor-native');
  await page.clock.runFor(61000);
  const later = await text(page, '#velkor-gate-msg');
  check('no native route: the browser login waits 10 minutes', waiting && box && later.endsWith('منتظر… 8:59') &&
    !(await hidden(page, '#velkor-login-cancel')) && (await callsOf(page, 'velkor_login')).length === 1, later);
  await click(page, '#velkor-login-cancel');
  await textIs(page, '#velkor-gate-msg', 'لغو شد. هر وقت خواستید دوباره «ورود با حساب ولکور» را بزنید.');
  await page.clock.runFor(5000);
  check('cancel ends the wait', (await text(page, '#velkor-gate-msg')) === 'لغو شد. هر وقت خواستید دوباره «ورود با حساب ولکور» را بزنید.' &&
    (await hidden(page, '#velkor-login-cancel')) && (await callsOf(page, 'velkor_login_cancel')).length === 1 &&
    !(await page.evaluate(() => document.getElementById('velkor-login').disabled)), await text(page, '#velkor-gate-msg'));

  // The native screens: phone, then the code screen with its resend wait.
  await click(page, '#velkor-login');
  check('the phone screen', (await text(page, '.velkor-native-title')) === 'ورود یا ثبت‌نام', await text(page, '.velkor-native-title'));
  await page.fill('.velkor-native-input', '09120000000');
  await click(page, '.velkor-native button.velkor-btn');
  const onCode = await textIs(page, '.velkor-native-title', 'کد پیامکی');
  const words = await text(page, '.velkor-native-words');
  const label0 = await text(page, '.velkor-resend');
  await shot(page, 'velkor-native-code-fa.png');
  await page.clock.runFor(30000);
  const label30 = await text(page, '.velkor-resend');
  await click(page, '.velkor-resend');  // too early: nothing is sent
  await sleep(200);
  const early = (await call(page, 'test_service')).native;
  await page.clock.runFor(30000);
  const label60 = await text(page, '.velkor-resend');
  check('a code screen without wait allows the resend after 60 s', onCode && words === 'کد پیامک‌شده به 0912 000 0000 را بنویسید.' &&
    label0 === 'ارسال دوبارهٔ کد تا 60 ثانیهٔ دیگر' && label30 === 'ارسال دوبارهٔ کد تا 30 ثانیهٔ دیگر' && early === 2 &&
    label60 === 'ارسال دوبارهٔ کد', { words, label0, label30, early, label60 });
  await click(page, '.velkor-resend');
  const refused = await textIs(page, '#velkor-gate-msg', 'کمی صبر کنید');
  await page.clock.runFor(1000);
  const label29 = await text(page, '.velkor-resend');
  check('an error answer with wait 30 delays the resend 30 s from then', refused && label29 === 'ارسال دوبارهٔ کد تا 29 ثانیهٔ دیگر', label29);

  // Enter in the code box sends "verify" with the typed code; "done" signs in.
  await page.fill('.velkor-native-input', '1234');
  await page.press('.velkor-native-input', 'Enter');
  const inside = await until(page, () => document.getElementById('velkor-gate').hidden, null, 15000);
  const verify = (await call(page, 'test_service')).verify;
  check('Enter on the code box sends verify', verify && verify.code === '1234' && verify.phone === '+989120000000' &&
    verify.ticket === 't1' && !('forgot' in verify), verify);
  await until(page, () => (document.getElementById('velkor-account') || {}).textContent === 'وارد شده‌اید با: ساراخروج از حساب ولکور');
  check('done: the login hides the screen and fills the account line', inside &&
    (await text(page, '#velkor-account')) === 'وارد شده‌اید با: ساراخروج از حساب ولکور', await text(page, '#velkor-account'));
}

// ---- update bar ---------------------------------------------------------------------------
async function updateBar(page) {
  const bar = () => page.evaluate(() => ({
    shown: !document.getElementById('velkor-update').hidden, text: document.getElementById('velkor-update-text').textContent,
    install: document.getElementById('velkor-update-install').hidden ? null : document.getElementById('velkor-update-install').textContent,
    again: !document.getElementById('velkor-update-again').hidden, msg: document.getElementById('velkor-check-msg').textContent,
  }));
  await emit(page, 'velkor-update', { version: '1.4.0', ready: false });
  await until(page, () => !document.getElementById('velkor-update').hidden);
  const notReady = await bar();
  check('an update not downloaded yet', notReady.text === 'نسخهٔ تازهٔ ولکور (1.4.0) آمد.' && notReady.install === 'دانلود و نصب' && !notReady.again, notReady);
  await emit(page, 'velkor-update', { version: '1.4.0', ready: true });
  await until(page, () => document.getElementById('velkor-update-install').textContent === 'نصب');
  const ready = await bar();
  check('a ready update', ready.shown && ready.text === 'نسخهٔ تازهٔ ولکور (1.4.0) دانلود شده و آمادهٔ نصب است.' && ready.again, ready);
  await shot(page, 'velkor-update-bar-fa.png');

  await click(page, '#velkor-update-close');
  await emit(page, 'velkor-update', { version: '1.4.1', ready: true });
  await script(page, 'velkor_update_progress', { value: { busy: true, version: '1.4.1', got: 3 * 1048576, total: 12 * 1048576 } });
  await page.clock.runFor(2100);
  await until(page, () => document.getElementById('velkor-check-msg').textContent.includes('٪'));
  const closed = await bar();
  check('a closed bar stays hidden through events and progress; the box shows the download',
    !closed.shown && closed.msg === 'در حال دانلود نسخهٔ تازهٔ ولکور (1.4.1)… ۲۵٪ (۳ از ۱۲ مگابایت)؛ بعد از دانلود «نصب» می‌آید.', closed);
  await script(page, 'velkor_update_progress', { value: { busy: true, version: '', got: 1.5 * 1048576, total: 0 } });
  await page.clock.runFor(700);
  const noTotal = await until(page, () => document.getElementById('velkor-check-msg').textContent.includes('۱٫۵'));
  check('a download without a total shows its megabytes', noTotal &&
    (await text(page, '#velkor-check-msg')) === 'در حال دانلود نسخهٔ تازهٔ ولکور… ۱٫۵ مگابایت؛ بعد از دانلود «نصب» می‌آید.', await text(page, '#velkor-check-msg'));
  await script(page, 'velkor_update_progress');  // the real meter again: nothing downloads
  await page.clock.runFor(700);
  await sleep(300);

  // A check by hand opens the bar again: the service has nothing newer.
  await click(page, '#velkor-check');
  const latest = await until(page, () => document.getElementById('velkor-update-text').textContent.startsWith('ولکور به‌روز است'), null, 15000);
  const after = await bar();
  await page.clock.runFor(6100);
  const back = await bar();
  check('a check by hand: up to date, then the pending update again after 6 s', latest && after.shown &&
    /^ولکور به‌روز است \(نسخهٔ [0-9.]+\) ✓$/.test(after.text) && after.install === null &&
    back.shown && back.text === 'نسخهٔ تازهٔ ولکور (1.4.1) دانلود شده و آمادهٔ نصب است.', { after, back });
}

// ---- support ------------------------------------------------------------------------------
async function support(page) {
  const kept = [];
  for (let i = 1; i <= 49; i++) kept.push({ id: i, question: 'q' + i, text: 'a' + i });
  await page.evaluate((k) => localStorage.setItem('velkor-replies', JSON.stringify(k)), kept);
  await page.clock.runFor(10 * 60 * 1000);
  await until(page, () => document.querySelectorAll('#velkor-support-replies .vk-reply.new').length > 0, null, 15000);
  const drawn = await page.evaluate(() => Array.from(document.querySelectorAll('#velkor-support-replies .vk-reply')).map((b) => b.className + '|' + b.textContent));
  check('unread replies first, each once, 20 drawn', drawn.length === 20 && drawn.filter((d) => d.includes('q5پ')).length === 1 &&
    drawn.slice(0, 4).every((d) => d.startsWith('vk-reply new|')) && drawn[4] === 'vk-reply|پیام شما: q1پشتیبانی: a1' &&
    (await text(page, '#velkor-guide-badge')) === '4' && !(await hidden(page, '#velkor-reply-bar')), drawn.slice(0, 6));
  await click(page, '#velkor-reply-open');
  await page.clock.runFor(150);
  const open = await page.evaluate(() => ({ tab: document.body.dataset.tab, mode: document.body.dataset.mode, open: document.getElementById('vk-sec-support').open,
    others: Array.from(document.querySelectorAll('#tab-guide details.vk-sec')).filter((d) => d.open).length }));
  check('"see the answer" opens the guide at the support section, the only one open', open.tab === 'guide' && open.mode === 'setup' && open.open && open.others === 1, open);
  await page.clock.runFor(100);
  await sleep(800);  // the smooth scroll runs on real time
  await shot(page, 'velkor-support-fa.png');
  await page.clock.runFor(5000);
  const stored = await until(page, () => { const v = JSON.parse(localStorage.getItem('velkor-replies')); return v.length === 50 && v[0].id === 1000 ? v : null; });
  let seen = [];
  for (let i = 0; i < 50 && seen.length < 4; i++) { seen = (await call(page, 'test_service')).seen; await sleep(50); }
  await page.clock.runFor(4000);
  const nowNew = await page.evaluate(() => document.querySelectorAll('.vk-reply.new').length);
  check('marking read keeps 50, tells the service, draws them as read', stored && stored[stored.length - 1].id === 47 &&
    seen.slice().sort((a, b) => a - b).join() === '5,1000,1001,1002' && nowNew === 0 && (await hidden(page, '#velkor-guide-badge')),
    { kept: stored && stored.length, seen, nowNew });
}

// ---- remote play, source, notice ---------------------------------------------------------
async function remotePlay(page) {
  await click(page, '#rail button[data-tab="source"]');
  const steps = () => page.evaluate(() => ['velkor-step-account', 'velkor-step-ps5', 'velkor-step-pin'].map((id) => {
    const c = document.getElementById(id).classList;
    return c.contains('vk-done') ? 'done' : c.contains('vk-now') ? 'now' : '-';
  }).join(' '));
  const first = await until(page, () => !document.getElementById('velkor-ps5-steps').hidden);
  check('no console yet: the steps, the account first', first && (await steps()) === 'now - -' && (await hidden(page, '#velkor-ps5-paired')), await steps());

  await page.fill('#velkor-psn-id', 'ab');
  await click(page, '#velkor-psn-find');
  await sleep(200);
  check('a PSN id of fewer than 3 characters sends nothing', (await text(page, '#velkor-psn-msg')) === 'آیدی PSN را بنویسید.' &&
    (await call(page, 'test_service')).psn === 0);
  await page.fill('#velkor-psn-id', ' Sara_K ');
  await click(page, '#velkor-psn-find');
  const found = await textIs(page, '#velkor-psn-msg', 'حساب Sara_K پیدا شد ✓', 15000);
  check('the account is found: the console step is next', found && (await steps()) === 'done now -', await text(page, '#velkor-psn-msg'));

  await script(page, 'velkor_ps5_find', { value: [{ host: '127.0.0.1', name: 'Den', status: 'standby', id: 'x' }] });
  await click(page, '#velkor-ps5-search');
  await until(page, () => document.querySelectorAll('#velkor-ps5-list button').length === 1);
  const list = await page.evaluate(() => Array.from(document.querySelectorAll('#velkor-ps5-list button')).map((b) => b.className + '|' + b.textContent));
  check('one console found is chosen at once', list[0] === 'btn active|Den (استراحت) · 127.0.0.1' &&
    (await text(page, '#velkor-ps5-msg')) === 'Den انتخاب شد؛ حالا عدد Pair Device را بنویسید.' && (await steps()) === 'done done now', list);

  await script(page, 'velkor_ps5_pair', { value: 'Den' });
  await page.fill('#velkor-ps5-pin', '1234 5678');
  await click(page, '#velkor-ps5-pair');
  const paired = await until(page, () => !document.getElementById('velkor-ps5-paired').hidden);
  const pair = (await callsOf(page, 'velkor_ps5_pair'))[0];
  check('pairing sends the chosen console and the PIN as typed, then shows the console', paired &&
    JSON.stringify(pair) === JSON.stringify({ host: '127.0.0.1', pin: '1234 5678' }) && (await text(page, '#velkor-ps5-msg')) === 'Den وصل شد ✓' &&
    (await text(page, '#velkor-ps5-name')) === 'Den' && (await text(page, '#velkor-ps5-who')) === 'با حساب Sara_K · 127.0.0.1' &&
    (await hidden(page, '#velkor-ps5-steps')), pair);

  await page.selectOption('#velkor-ps5-fps', '60');
  const warn = await text(page, '#velkor-fps-warn');
  let fps = 0;
  for (let i = 0; i < 50 && fps !== 60; i++) { fps = (await call(page, 'test_service')).prefs_fps; await sleep(40); }
  check('60 frames: the warning, and the choice is stored', warn.startsWith('⚠️ این بازی (GTA VI) فقط ۳۰ فریم است') && fps === 60, { warn, fps });

  // The stream start changes the source in the program; the window's copy takes it.
  await script(page, 'velkor_ps5_start', { value: null });
  await click(page, '#velkor-ps5-start');
  await textIs(page, '#velkor-ps5-start-msg', 'بازی تمام‌صفحه باز شد و زیرنویس فارسی روی همان می‌آید. برگشتن به ولکور: Alt+Tab. تمام‌صفحه یا پنجره: F11. بستن بازی: Ctrl+Q.', 15000);
  await until(page, () => cfg.window_title === 'chiaki-ng:velkor');
  await page.evaluate(() => { cfg.card_sound_volume = 33; save(false); });
  await page.clock.runFor(400);
  let shared = null;
  for (let i = 0; i < 50 && !(shared && shared.card_sound_volume === 33); i++) { shared = await call(page, 'get_config'); await sleep(40); }
  check('after the stream start the next save keeps the new source', shared.card_sound_volume === 33 && shared.window_title === 'chiaki-ng:velkor' &&
    shared.overlays_enabled === true && (await page.evaluate(() => document.getElementById('window_title').value)) === 'chiaki-ng:velkor', shared.window_title);
  await shot(page, 'velkor-source-boxes-fa.png');
  const leak = await englishIn(page, '#velkor-ps5, #velkor-source-box, #velkor-dub-box');
  check('the boxes speak Persian', leak.length === 0, leak);
  const overlap = await page.evaluate(() => {
    const ids = ['velkor-ps5', 'velkor-source-box', 'velkor-dub-box'];
    const r = ids.map((id) => document.getElementById(id).getBoundingClientRect());
    return r.some((a, i) => i > 0 && a.top < r[i - 1].bottom - 0.5);
  });
  check('the three boxes do not overlap', !overlap);

  // Sony's app: its own part only; reading from its window is taken into the copy too.
  await click(page, '#velkor-ps5-apps button[data-app="sony"]');
  await until(page, () => !document.getElementById('velkor-sony').hidden);
  const sony = await page.evaluate(() => ({ on: document.querySelector('#velkor-ps5-apps button.on').dataset.app,
    quality: document.querySelector('#velkor-ps5 .velkor-quality').hidden, paired: document.getElementById('velkor-ps5-paired').hidden }));
  check('Sony\'s app hides the client, the console and the quality', sony.on === 'sony' && sony.quality && sony.paired, sony);
  await click(page, '#velkor-sony-use');
  await textIs(page, '#velkor-sony-msg', 'ولکور حالا از پنجرهٔ PS Remote Play می‌خواند ✓ اگر آن پنجره باز نیست، بازش کنید و به PS5 وصل شوید.');
  await until(page, () => cfg.window_title === 'PS Remote Play');
  await page.evaluate(() => { cfg.card_sound_volume = 34; save(false); });
  await page.clock.runFor(400);
  for (let i = 0; i < 50 && !(shared && shared.card_sound_volume === 34); i++) { shared = await call(page, 'get_config'); await sleep(40); }
  check('after Sony\'s window is chosen the next save keeps it', shared.window_title === 'PS Remote Play', shared.window_title);
}

async function source(page) {
  const st = await until(page, () => document.getElementById('velkor-source-msg').textContent);
  check('online at first, no pack yet', st === 'آنلاین: جمله‌های بسته فوری از همین کامپیوتر می‌آیند و فقط جملهٔ تازه از سرور ولکور پرسیده می‌شود. بسته هنوز دانلود نشده؛ چند ثانیه بعد از ورود خودش می‌آید.' &&
    (await page.evaluate(() => document.querySelector('#velkor-source button.on').dataset.off)) === '0' && (await hidden(page, '#velkor-pack-part')), st);
  await click(page, '#velkor-source button[data-off="1"]');
  await until(page, () => !document.getElementById('velkor-pack-part').hidden && cfg.velkor_offline === true);
  const state = await page.evaluate(() => { const e = document.getElementById('velkor-pack-state'); return { text: e.textContent, color: e.style.color }; });
  check('offline: the pack part, nothing on this computer in red', state.color === 'rgb(236, 32, 75)' &&
    state.text === '✗ ترجمهٔ آفلاین هنوز روی این کامپیوتر نیست؛ «بررسی به‌روزرسانی» را بزنید.', state);
  await page.evaluate(() => { cfg.card_sound_volume = 35; save(false); });
  await page.clock.runFor(400);
  let shared = null;
  for (let i = 0; i < 50 && !(shared && shared.card_sound_volume === 35); i++) { shared = await call(page, 'get_config'); await sleep(40); }
  check('after the offline switch the next save keeps it', shared.velkor_offline === true, shared.velkor_offline);

  // The pack download: total 0, then a total, then done.
  const barState = () => page.evaluate(() => ({ shown: !document.getElementById('velkor-pack-bar').hidden,
    text: document.getElementById('velkor-pack-text').textContent, fill: document.getElementById('velkor-pack-fill').style.width }));
  await call(page, 'test_pack', { busy: true, got: 5 * 1048576, total: 0, lines: 60000 });
  await page.clock.runFor(3100);
  await until(page, () => !document.getElementById('velkor-pack-bar').hidden);
  const zero = await barState();
  check('a pack download with a total of 0 shows 0 %', zero.fill === '0%' &&
    zero.text === 'در حال دانلود بستهٔ ترجمهٔ آفلاین (نسخهٔ کامل، ۶۰٬۰۰۰ جمله)… ۰٪ (5.0 از 0.0 مگابایت)', zero);
  await call(page, 'test_pack', { busy: true, got: 5 * 1048576, total: 20 * 1048576, lines: 100 });
  await page.clock.runFor(800);
  await until(page, () => document.getElementById('velkor-pack-fill').style.width === '25%');
  const part = await barState();
  check('a pack download with its total', part.text === 'در حال دانلود بستهٔ ترجمهٔ آفلاین… ۲۵٪ (5.0 از 20.0 مگابایت)', part);
  await shot(page, 'velkor-pack-bar-fa.png');
  await call(page, 'test_pack', { busy: false, version: 2 });
  await page.clock.runFor(800);
  await until(page, () => document.getElementById('velkor-pack-fill').style.width === '100%');
  const end = await barState();
  await page.clock.runFor(8100);
  check('the download ends: full version, hidden 8 s later', end.shown && end.text === '✓ نسخهٔ کامل آفلاین دانلود شد (نسخهٔ 2)' &&
    (await hidden(page, '#velkor-pack-bar')), end);

  // The service notice: not while offline; then once per UTC day and text.
  const capShown = () => page.evaluate(() => !document.getElementById('velkor-cap-bar').hidden);
  await call(page, 'test_pack', { busy: false, version: 2, notice: 'سرور ترجمه امروز شلوغ است.' });
  await page.clock.runFor(3100);
  await sleep(300);
  const offlineNotice = await capShown();
  await click(page, '#velkor-source button[data-off="0"]');
  await until(page, () => cfg.velkor_offline === false);
  await page.clock.runFor(3100);
  const shown1 = await until(page, () => !document.getElementById('velkor-cap-bar').hidden);
  const capText = await text(page, '#velkor-cap-text');
  await shot(page, 'velkor-notice-bar-fa.png');
  await click(page, '#velkor-cap-close');
  await page.clock.runFor(3100);
  await sleep(300);
  await page.clock.runFor(3100);
  await sleep(300);
  const again = await capShown();
  await call(page, 'test_pack', { busy: false, version: 2, notice: 'سرور ترجمه دوباره آماده است.' });
  await page.clock.runFor(3100);
  const newText = await until(page, () => !document.getElementById('velkor-cap-bar').hidden);
  check('the service notice: not while offline, once a day, a new text again', !offlineNotice && shown1 && capText === 'سرور ترجمه امروز شلوغ است.' &&
    !again && newText && (await text(page, '#velkor-cap-text')) === 'سرور ترجمه دوباره آماده است.', { offlineNotice, shown1, again, newText });
  await click(page, '#velkor-cap-go');
  await page.clock.runFor(200);
  check('"go to the source" opens the Source tab', (await hidden(page, '#velkor-cap-bar')) &&
    (await page.evaluate(() => document.body.dataset.tab)) === 'source');
  // The next UTC day the same text shows once more.
  const key = await page.evaluate(() => localStorage.getItem('velkor-cap-notice'));
  await page.clock.fastForward(24 * 3600 * 1000);
  await page.clock.runFor(3100);
  const nextDay = await until(page, () => !document.getElementById('velkor-cap-bar').hidden);
  check('the same notice the next day', /^\d{4}-\d\d-\d\d\|سرور ترجمه دوباره آماده است\.$/.test(key) && nextDay, key);
  await click(page, '#velkor-cap-close');
  await call(page, 'test_pack', { busy: false, version: 2, notice: '' });
}

// ---- the voice ----------------------------------------------------------------------------
async function voice(page) {
  const line = (en, fa, area) => emit(page, 'translation', { area: area || 'subtitles', en, segments: fa === null ? [] : [[fa, null]], at: Date.now() });
  const asked = async () => (await callsOf(page, 'velkor_dub_voice')).map((a) => a.en);
  const plays = () => page.evaluate(() => window.__plays.map((p) => ({ url: p.src, rate: p.playbackRate, volume: p.volume, paused: p.paused })));
  check('the voice is off until turned on', (await text(page, '#velkor-dub-state')) === 'دوبله خاموش است.' &&
    !(await page.evaluate(() => document.getElementById('velkor-dub-on').checked)));
  check('a stored volume that is no number counts as 100', (await page.evaluate(() => document.getElementById('velkor-dub-vol').value)) === '100' &&
    (await text(page, '#velkor-dub-vol-n')) === '۱۰۰٪');
  await click(page, '#velkor-dub-on');
  const voiceOf = (i) => ({ value: { url: 'data:audio/mp4;base64,AAA' + i, k: String(i).repeat(40).slice(0, 40) } });
  await script(page, 'velkor_dub_voice', voiceOf(1));

  await line('Where are you going tonight?', 'امشب کجا می‌روی؟');
  await line('Cal: Hello there.', 'Hello there.');
  await line('Cal: Not here.', null);
  await line('Lamar: Get in the car.', 'سوار ماشین شو.', 'help');
  await sleep(400);
  check('unnamed lines, lines without Persian and help areas ask for nothing', (await asked()).length === 0, await asked());

  await line('Cal: Get in the car now.', 'همین الان سوار ماشین شو.');
  await until(page, () => window.__plays.length === 1);
  await page.clock.runFor(2000);  // within 30 s of it
  await line('Cal: Get in the car now', 'همین الان سوار ماشین شو.');
  await line('Cal: Get in the bar now.', 'همین الان سوار ماشین شو.');
  await sleep(400);
  const first = await plays();
  check('a named line plays at once at full volume, read again within 30 s with a letter changed it is not', (await asked()).length === 1 &&
    first.length === 1 && first[0].url === 'data:audio/mp4;base64,AAA1' && first[0].rate === 1 && first[0].volume === 1,
    { asked: await asked(), first });
  const ahead = (await callsOf(page, 'velkor_dub_ahead'))[0];
  check('the next voices are fetched ahead', ahead && ahead.k === '1'.repeat(40), ahead);

  // Two more lines while it plays: the second one starts faster, and speeds up when it falls behind.
  // Events reach the page a little after the call that sends them: the clock moves only once one has arrived.
  const askedFor = async (n) => { for (let i = 0; i < 200 && (await asked()).length < n; i++) await sleep(25); };
  await script(page, 'velkor_dub_voice', voiceOf(2));
  await line('Lamar: You coming or what?', 'می‌آیی یا نه؟');
  await askedFor(2);
  await page.clock.runFor(1000);
  await script(page, 'velkor_dub_voice', voiceOf(3));
  await line('Cal: Yeah, yeah, hold on.', 'آره، آره، صبر کن.');
  await askedFor(3);
  await sleep(200);
  await page.evaluate(() => window.__end(0));
  await until(page, () => window.__plays.length === 2);
  const second = (await plays())[1];
  await page.clock.runFor(4500);
  const faster = (await plays())[1];
  check('lines waiting speed the voice up, never above 1.45', second.rate === 1.25 && faster.rate === 1.3, { second, faster });
  await page.evaluate(() => window.__end(1));
  await until(page, () => window.__plays.length === 3);
  await page.evaluate(() => window.__end(2));

  // A voice still asked for holds the later lines for at most 75 s.
  await script(page, 'velkor_dub_voice', { hold: true }, voiceOf(5));
  await line('Cal: Where is the money?', 'پول کجاست؟');
  await sleep(300);
  await line('Lamar: In the trunk, man.', 'توی صندوق عقب.');
  await sleep(500);
  await page.clock.runFor(70000);
  await sleep(300);
  const held = (await plays()).length;
  await page.clock.runFor(6000);
  const freed = await until(page, () => window.__plays.length === 4);
  const state = await text(page, '#velkor-dub-state');
  await page.evaluate(() => document.getElementById('velkor-dub-box').scrollIntoView({ block: 'center' }));
  await page.screenshot({ path: path.join(artifacts, 'velkor-voice-box-fa.png'), clip: await page.evaluate(() => {
    const r = document.getElementById('velkor-dub-box').getBoundingClientRect();
    return { x: r.left - 8, y: r.top - 8, width: r.width + 16, height: r.height + 16 };
  }) });
  check('a voice still asked for holds the next line, for 75 s at most', held === 3 && freed && state.startsWith('پخش‌شده: ۴ · بی‌صدا مانده: ۱'), { held, state });
  await call(page, 'test_release', { name: 'velkor_dub_voice', value: voiceOf(4).value });

  // The same line after 30 s is spoken again.
  const before = (await asked()).length;
  await line('Cal: Get in the car now.', 'همین الان سوار ماشین شو.');
  await sleep(400);
  check('the same line after 30 s asks again', (await asked()).length === before + 1, await asked());

  // Volume and switching off.
  await page.evaluate(() => { const v = document.getElementById('velkor-dub-vol'); v.value = '50'; v.dispatchEvent(new Event('input')); });
  const vol = await page.evaluate(() => ({ stored: localStorage.getItem('velkor-dub-vol'), label: document.getElementById('velkor-dub-vol-n').textContent,
    playing: window.__plays[3].volume }));
  check('the slider stores the volume and sets the playing voice', vol.stored === '50' && vol.label === '۵۰٪' && vol.playing === 0.5, vol);
  await script(page, 'velkor_dub_voice', { value: { why: 'day' } });
  await click(page, '#velkor-dub-test');
  const test = await until(page, () => document.getElementById('velkor-dub-state').textContent.startsWith('✗'));
  check('the voice test tells the reason', test && (await text(page, '#velkor-dub-state')) === '✗ صدای آزمایشی نیامد: سقف ساخت صدای امروز شما پر شده.' &&
    (await callsOf(page, 'velkor_dub_voice')).pop().en === '00000 Cal: Oh yeah, yeah.', await text(page, '#velkor-dub-state'));
  await page.clock.runFor(3100);
  await click(page, '#velkor-dub-on');
  const off = await page.evaluate(() => ({ stored: localStorage.getItem('velkor-dub-on'), paused: window.__plays[3].paused, state: document.getElementById('velkor-dub-state').textContent }));
  check('switching off stops the voice', off.stored === '0' && off.paused && off.state === 'دوبله خاموش است.', off);
}

// An audio element the test ends itself: what was played, at which rate and volume.
function fakeAudio() {
  window.__plays = [];
  window.__end = (i) => window.__plays[i].dispatchEvent(new Event('ended'));
  window.Audio = class extends EventTarget {
    constructor(src) { super(); this.src = src; this.volume = 1; this.playbackRate = 1; this.preservesPitch = false; this.paused = true; }
    play() { this.paused = false; window.__plays.push(this); return Promise.resolve(); }
    pause() { this.paused = true; }
  };
}

withPage(async (page) => {
  await page.setViewportSize({ width: 1440, height: 900 });
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  await page.addInitScript(fakeAudio);
  await page.addInitScript(() => { if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1'); localStorage.setItem('velkor-dub-vol', 'loud'); } });
  await page.clock.install({ time: new Date('2026-12-16T10:00:00Z') });
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready === '1', null, { timeout: 30000 });
  // From here on the page's time moves only when a step moves it.
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  for (const part of [login, updateBar, support, remotePlay, source, voice]) {
    try { await part(page); } catch (e) { check(part.name + ' ran to its end', false, String(e && e.stack || e)); }
  }
  console.log(JSON.stringify({ cases, errors: pageErrors }));
});
