// The main window's account script (ui/velkor.js) in headless Chromium, over a
// scripted bridge and the page's own clock: the login screen and account line,
// the native sign-in screens, the browser login wait, the forced-update card and
// the support chat. Prints one JSON line: {cases: [{name, ok, detail}], errors}.
//   node account_page.js <ui folder> <screenshot folder>
'use strict';
const fs = require('fs');
const path = require('path');
const { withPage } = require(path.join(__dirname, '..', 'support', 'chromium.js'));

const [uiDir, shots] = process.argv.slice(2);
const cases = [];
function check(name, ok, detail) { cases.push({ name, ok: !!ok, detail: ok ? '' : JSON.stringify(detail) }); }

// The parts of the main window the script fills in.
const HARNESS = `<!doctype html><html lang="fa" dir="rtl"><head><meta charset="utf-8">
<link rel="stylesheet" href="style.css"></head>
<body data-mode="play">
<div id="velkor-reply-bar" class="vk-bar" hidden></div>
<div id="velkor-gate" class="vk-screen" hidden></div>
<div id="velkor-forced" class="vk-screen" hidden></div>
<header><div class="modes"><button data-mode="setup">Setup</button></div>
<button id="velkor-site">سایت ولکور</button></header>
<nav id="rail"><button data-tab="guide">راهنما<span id="velkor-guide-badge" class="count" hidden></span></button></nav>
<details id="vk-sec-account"><summary>حساب ولکور</summary><div id="velkor-account-box"></div></details>
<details id="vk-sec-support"><summary>پشتیبانی<span id="velkor-support-badge" class="count" hidden></span></summary>
<div id="velkor-support"></div></details>
<script src="helpers.js"></script><script src="velkor.js"></script></body></html>`;

// A bridge whose answers the test sets in window.__answers: a value, {fail: text},
// a function of the arguments, or {hold: true} (the answer waits for __release()).
function stubBridge(initial) {
  window.__calls = [];
  window.__answers = initial;
  window.__listeners = {};
  window.__held = [];
  window.__release = (value) => { const h = window.__held.shift(); if (h) h(value); };
  window.__emit = (n, p) => (window.__listeners[n] || []).forEach((f) => f(p));
  window.quorin = {
    invoke(name, args) {
      window.__calls.push({ name, args: JSON.parse(JSON.stringify(args || {})) });
      let a = window.__answers[name];
      if (typeof a === 'function') a = a(args);
      if (a === undefined) return Promise.reject('not scripted: ' + name);
      if (a && a.hold) return new Promise((resolve) => window.__held.push(resolve));
      if (a && a.fail !== undefined) return Promise.reject(a.fail);
      return Promise.resolve(a);
    },
    listen(n, f) { (window.__listeners[n] = window.__listeners[n] || []).push(f); return Promise.resolve(() => {}); },
  };
}

async function open(context, answers, storage) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.route('http://127.0.0.1:9/**', (route) => {
    const p = new URL(route.request().url()).pathname;
    if (p === '/velkor-test.html') return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: HARNESS });
    const file = path.join(uiDir, path.basename(p));
    if (!fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
    const type = p.endsWith('.css') ? 'text/css' : 'application/javascript';
    return route.fulfill({ status: 200, contentType: type + '; charset=utf-8', body: fs.readFileSync(file, 'utf8') });
  });
  await page.addInitScript(stubBridge, answers);
  if (storage) await page.addInitScript((s) => { localStorage.setItem('velkor-replies', s); }, storage);
  await page.clock.install({ time: new Date('2026-12-16T10:00:00Z') });
  await page.goto('http://127.0.0.1:9/velkor-test.html');
  await page.clock.runFor(50);
  page.__errors = errors;
  return page;
}
const calls = (page, name) => page.evaluate((n) => window.__calls.filter((c) => !n || c.name === n), name);
const text = (page, sel) => page.evaluate((s) => { const e = document.querySelector(s); return e ? e.textContent : null; }, sel);
const hidden = (page, sel) => page.evaluate((s) => { const e = document.querySelector(s); return !e || e.hidden; }, sel);
const answer = (page, name, value) => page.evaluate(([n, v]) => { window.__answers[n] = v; }, [name, value]);
const click = (page, sel) => page.evaluate((s) => document.querySelector(s).click(), sel);
const clickText = (page, t) => page.evaluate((t) => {
  const a = Array.from(document.querySelectorAll('.velkor-native a, .velkor-native button')).find((x) => x.textContent === t);
  if (!a) throw new Error('no control ' + t);
  a.click();
}, t);
const nativeTitle = (page) => text(page, '.velkor-native-title');
const gateMsg = (page) => text(page, '#velkor-gate-msg');
const settle = (page) => page.clock.runFor(20);

const SIGNED_OUT = { velkor_account: { in: false, name: '' }, velkor_min: { version: '1.3.9', min: '0.0.0', msg: '' },
  velkor_support_replies: { replies: [] } };

async function loginScreens(context) {
  const page = await open(context, Object.assign({}, SIGNED_OUT));
  check('signed out shows the login screen', !(await hidden(page, '#velkor-gate')) &&
    (await text(page, '#velkor-login')) === 'ورود با حساب ولکور', await text(page, '#velkor-gate'));

  await click(page, '#velkor-login');
  await settle(page);
  const phone = await page.evaluate(() => ({
    title: document.querySelector('.velkor-native-title').textContent,
    input: document.querySelector('.velkor-native-input').placeholder,
    back: Array.from(document.querySelectorAll('.velkor-native-link')).pop().textContent,
    loginShown: !document.getElementById('velkor-login').hidden,
    focused: document.activeElement && document.activeElement.className,
  }));
  check('the login button opens the phone screen', phone.title === 'ورود یا ثبت‌نام' && phone.input === '09123456789' &&
    phone.back === 'انصراف' && !phone.loginShown && phone.focused === 'velkor-native-input', phone);

  // Phone → password by name stacks the phone screen; back returns to it; cancel closes.
  await clickText(page, 'ورود با نام کاربری یا ایمیل');
  await settle(page);
  const byName = { title: await nativeTitle(page), inputs: await page.evaluate(() => document.querySelectorAll('.velkor-native-input').length) };
  await clickText(page, 'بازگشت');
  await settle(page);
  const back = await nativeTitle(page);
  await clickText(page, 'انصراف');
  await settle(page);
  check('screens stack and go back', byName.title === 'ورود با رمز' && byName.inputs === 2 && back === 'ورود یا ثبت‌نام' &&
    (await hidden(page, '.velkor-native')) && !(await hidden(page, '#velkor-login')), { byName, back });

  // A step under way: the button, Enter, the links and back do nothing.
  await click(page, '#velkor-login');
  await settle(page);
  await answer(page, 'velkor_native', { hold: true });
  await page.fill('.velkor-native-input', '09120000000');
  await clickText(page, 'ادامه');
  await page.press('.velkor-native-input', 'Enter');
  await clickText(page, 'ادامه');
  await clickText(page, 'ورود با نام کاربری یا ایمیل');
  await clickText(page, 'انصراف');
  await settle(page);
  const busy = await calls(page, 'velkor_native');
  check('nothing more while a step is under way', busy.length === 1 && (await gateMsg(page)) === '…' &&
    (await nativeTitle(page)) === 'ورود یا ثبت‌نام' &&
    JSON.stringify(busy[0].args) === JSON.stringify({ step: 'phone', fields: { phone: '09120000000' } }), busy);
  await page.evaluate(() => window.__release({ status: 200, step: 'code', phone: '+989120000000', local: '0912 000 0000',
    ticket: 't1', purpose: 'otp' }));
  await settle(page);

  // A code answer without "wait": the resend link counts down 60 s.
  const code = { title: await nativeTitle(page), words: await text(page, '.velkor-native-words'),
    label: await text(page, '.velkor-resend') };
  await click(page, '.velkor-resend');
  await page.clock.runFor(30000);
  const mid = await text(page, '.velkor-resend');
  await page.clock.runFor(30000);
  const after = await text(page, '.velkor-resend');
  await answer(page, 'velkor_native', { status: 429, message: 'کمی صبر کنید', wait: 90 });
  await click(page, '.velkor-resend');
  await settle(page);
  const sent = (await calls(page, 'velkor_native')).slice(1);
  check('the code screen and its resend link', code.title === 'کد پیامکی' && code.words === 'کد پیامک‌شده به 0912 000 0000 را بنویسید.' &&
    code.label === 'ارسال دوبارهٔ کد تا 60 ثانیهٔ دیگر' && mid === 'ارسال دوبارهٔ کد تا 30 ثانیهٔ دیگر' &&
    after === 'ارسال دوبارهٔ کد' && sent.length === 1 &&
    JSON.stringify(sent[0].args.fields) === JSON.stringify({ phone: '+989120000000', ticket: 't1', otp: '1' }) &&
    (await gateMsg(page)) === 'کمی صبر کنید', { code, mid, after, sent, msg: await gateMsg(page) });

  // Errors of a step: per-input lines, the message or the numbered text.
  await answer(page, 'velkor_native', { status: 422, fields: { code: 'کد درست نیست' } });
  await page.fill('.velkor-native-input', '1234');
  await clickText(page, 'تأیید');
  await settle(page);
  const err = await page.evaluate(() => {
    const e = document.querySelector('.velkor-native-err');
    return { shown: !e.hidden, text: e.textContent };
  });
  check('an answer outside 200 shows its field errors and the numbered text',
    err.shown && err.text === 'کد درست نیست' && (await gateMsg(page)) === 'ورود ممکن نشد (خطای 422)؛ کمی بعد دوباره امتحان کنید.',
    { err, msg: await gateMsg(page) });

  // Register, then done: the box closes and the login arrives as an event.
  await answer(page, 'velkor_native', { status: 200, step: 'register', ticket: null });
  await clickText(page, 'تأیید');
  await settle(page);
  const verify = (await calls(page, 'velkor_native')).pop();
  check('verify sends the code with the ticket', JSON.stringify(verify.args.fields) ===
    JSON.stringify({ phone: '+989120000000', code: '1234', ticket: 't1' }), verify);
  await page.screenshot({ path: path.join(shots, 'account-register-screen.png') });
  await page.evaluate(() => {
    const i = document.querySelectorAll('.velkor-native-input');
    i[0].value = ' sara_k '; i[1].value = 'سارا'; i[2].value = 's@example.com'; i[3].value = ' pass word ';
  });
  await answer(page, 'velkor_native', { status: 200, step: 'done', name: 'سارا' });
  await clickText(page, 'ساخت حساب و ورود');
  await settle(page);
  const reg = (await calls(page, 'velkor_native')).pop();
  check('register sends the trimmed fields, the cleared ticket and the password as typed', JSON.stringify(reg.args) ===
    JSON.stringify({ step: 'register', fields: { ticket: '', username: 'sara_k', name: 'سارا', email: 's@example.com', password: ' pass word ' } }), reg);
  check('done closes the box', (await hidden(page, '.velkor-native')) && !(await hidden(page, '#velkor-login')) &&
    !(await hidden(page, '#velkor-gate')), await gateMsg(page));
  await page.evaluate(() => window.__emit('velkor-login', 'سارا'));
  await settle(page);
  check('the login event hides the screen and fills the account line', (await hidden(page, '#velkor-gate')) &&
    (await text(page, '#velkor-account')) === 'وارد شده‌اید با: ساراخروج از حساب ولکور', await text(page, '#velkor-account'));

  // Log-out from the account line; then the service's refusal.
  await answer(page, 'velkor_logout', null);
  await click(page, '#velkor-account button');
  await settle(page);
  check('log-out shows the login screen', (await calls(page, 'velkor_logout')).length === 1 &&
    !(await hidden(page, '#velkor-gate')) && (await text(page, '#velkor-account')) === '', await text(page, '#velkor-account'));
  await page.evaluate(() => window.__emit('velkor-logged-out', ''));
  await settle(page);
  check('a refused login says so', (await gateMsg(page)) === 'ورود شما دیگر معتبر نیست؛ دوباره وارد شوید.', await gateMsg(page));
  check('no page errors (login)', page.__errors.length === 0, page.__errors);
  await page.close();
}

async function browserWait(context) {
  const page = await open(context, Object.assign({}, SIGNED_OUT));
  // The site without a native route: the browser login wait.
  await click(page, '#velkor-login');
  await settle(page);
  await answer(page, 'velkor_native', { status: 404, code: 'rest_no_route', message: 'No route' });
  await answer(page, 'velkor_login', null);
  await clickText(page, 'ادامه');
  await settle(page);
  const waiting = { msg: await gateMsg(page), cancel: !(await hidden(page, '#velkor-login-cancel')),
    disabled: await page.evaluate(() => document.getElementById('velkor-login').disabled), box: await hidden(page, '.velkor-native') };
  await page.clock.runFor(61000);
  const later = await gateMsg(page);
  check('no native route turns to the browser login wait', (await calls(page, 'velkor_login')).length === 1 &&
    waiting.box && waiting.cancel && waiting.disabled && waiting.msg.endsWith('منتظر… 10:00') && later.endsWith('منتظر… 8:59'),
    { waiting, later });
  await page.evaluate(() => window.__emit('velkor-login-failed', 'ورود در ۱۰ دقیقه کامل نشد.'));
  await settle(page);
  check('the failed event ends the wait with its text', (await gateMsg(page)) === 'ورود در ۱۰ دقیقه کامل نشد.' &&
    (await hidden(page, '#velkor-login-cancel')), await gateMsg(page));

  // A step the page does not draw; then the cancel.
  await click(page, '#velkor-login');
  await settle(page);
  await answer(page, 'velkor_native', { status: 200, step: 'addphone' });
  await clickText(page, 'ادامه');
  await settle(page);
  await answer(page, 'velkor_login_cancel', null);
  await click(page, '#velkor-login-cancel');
  await page.clock.runFor(5000);
  check('an unknown step waits for the browser; cancel ends the wait', (await calls(page, 'velkor_login')).length === 2 &&
    (await calls(page, 'velkor_login_cancel')).length === 1 &&
    (await gateMsg(page)) === 'لغو شد. هر وقت خواستید دوباره «ورود با حساب ولکور» را بزنید.', await gateMsg(page));

  // The login window that cannot be opened.
  await click(page, '#velkor-login');
  await settle(page);
  await answer(page, 'velkor_login', { fail: 'could not open https://velkor.app/?vkapp_login=1' });
  await clickText(page, 'ادامه');
  await settle(page);
  check('a login that cannot start says why', (await gateMsg(page)) ===
    'صفحهٔ ورود باز نشد: could not open https://velkor.app/?vkapp_login=1 دوباره امتحان کنید.' &&
    !(await page.evaluate(() => document.getElementById('velkor-login').disabled)), await gateMsg(page));
  await page.screenshot({ path: path.join(shots, 'account-login-screen.png') });
  check('no page errors (wait)', page.__errors.length === 0, page.__errors);
  await page.close();
}

async function forcedCard(context) {
  const answers = Object.assign({}, SIGNED_OUT, { velkor_account: { in: true, name: '' } });
  const page = await open(context, answers);
  check('an account without a name', (await text(page, '#velkor-account span')) === 'وارد شده‌اید با: حساب ولکور',
    await text(page, '#velkor-account'));
  const rows = [
    ['0.1.58', '0.1.6', false],
    ['0.1.58', '0.1.58.1', false],
    ['0.1.58', '0.1.58', false],
    ['0.1', '0.1.1', true],
    ['5a.0.0', '5.0.1', true],
    ['1.3.9', '0.0.0', false],
    ['1.3.9', '1.10.0', true],
  ];
  for (const [version, min, below] of rows) {
    await answer(page, 'velkor_min', { version, min, msg: below && min === '1.10.0' ? 'نسخهٔ تازه را بگیرید.' : '' });
    await page.clock.runFor(30 * 60 * 1000);
    const shown = !(await hidden(page, '#velkor-forced'));
    check(`version ${version} against ${min}`, shown === below, { shown });
  }
  check('the card shows the service message', (await text(page, '#velkor-forced-msg')) === 'نسخهٔ تازه را بگیرید.',
    await text(page, '#velkor-forced-msg'));
  await page.evaluate(() => {
    window.__answers.velkor_update_progress = { busy: true, version: '1.4.0', got: 3 * 1048576, total: 12 * 1048576 };
    window.__answers.velkor_update_check = { hold: true };
  });
  await click(page, '#velkor-forced-go');
  await page.clock.runFor(700);
  const progress = await text(page, '#velkor-forced-state');
  await page.evaluate(() => window.__release({ version: '1.3.9', latest: true }));
  await settle(page);
  check('the card\'s button shows the download and its end', progress === 'در حال دانلود نسخهٔ تازه… ۲۵٪ (۳ از ۱۲ مگابایت)' &&
    (await text(page, '#velkor-forced-state')) === 'نسخهٔ تازه‌ای پیدا نشد؛ چند دقیقهٔ دیگر دوباره بزنید.' &&
    !(await page.evaluate(() => document.getElementById('velkor-forced-go').disabled)), { progress });
  check('no page errors (forced)', page.__errors.length === 0, page.__errors);
  await page.close();
}

function replies(from, n) {
  const out = [];
  for (let i = 0; i < n; i++) out.push({ id: from + i, question: 'q' + (from + i), text: 'a' + (from + i) });
  return out;
}

async function support(context) {
  for (const [keptCount, freshCount, storedAfter] of [[30, 2, 32], [49, 3, 50]]) {
    const answers = Object.assign({}, SIGNED_OUT, { velkor_account: { in: true, name: 'Sara' },
      velkor_support_replies: { replies: replies(1000, freshCount) }, velkor_reply_seen: null });
    const page = await open(context, answers, JSON.stringify(replies(1, keptCount)));
    const atLoad = await page.evaluate(() => document.querySelectorAll('#velkor-support-replies .vk-reply').length);
    await page.clock.runFor(8000);
    const drawn = await page.evaluate(() => Array.from(document.querySelectorAll('#velkor-support-replies .vk-reply'))
      .map((b) => b.className + '|' + b.textContent));
    const badge = await text(page, '#velkor-guide-badge');
    check(`${keptCount} kept and ${freshCount} fresh are drawn`, atLoad === Math.min(20, keptCount) && drawn.length === 20 &&
      drawn[0] === 'vk-reply new|پیام شما: q1000پشتیبانی: a1000' && drawn[freshCount] === 'vk-reply|پیام شما: q1پشتیبانی: a1' &&
      badge === String(freshCount) && !(await hidden(page, '#velkor-reply-bar')), { atLoad, drawn: drawn.slice(0, 4), badge });

    // Closing the bar holds until a fetch brings a reply id that was not fresh.
    await click(page, '#velkor-reply-close');
    await page.clock.runFor(10 * 60 * 1000);
    const sameFetch = await hidden(page, '#velkor-reply-bar');
    await answer(page, 'velkor_support_replies', { replies: replies(1000, freshCount + 1) });
    await page.clock.runFor(10 * 60 * 1000);
    const newFetch = await hidden(page, '#velkor-reply-bar');
    check('a closed bar comes back only for a new reply', sameFetch && !newFetch, { sameFetch, newFetch });

    // The guide tab marks them seen 5 s later; drawn again 4 s after that.
    await click(page, 'button[data-tab="guide"]');
    const opened = await page.evaluate(() => document.getElementById('vk-sec-support').open);
    await page.clock.runFor(5000);
    const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('velkor-replies')));
    const seen = (await calls(page, 'velkor_reply_seen')).map((c) => c.args.id);
    const stillNew = await page.evaluate(() => document.querySelectorAll('.vk-reply.new').length);
    await page.clock.runFor(4000);
    const nowNew = await page.evaluate(() => document.querySelectorAll('.vk-reply.new').length);
    check(`marking ${freshCount + 1} seen keeps ${Math.min(50, storedAfter + 1)}`, opened &&
      kept.length === Math.min(50, storedAfter + 1) && kept[0].id === 1000 && kept[kept.length - 1].id === kept.length - freshCount - 1 &&
      seen.length === freshCount + 1 && stillNew === freshCount + 1 && nowNew === 0 &&
      (await hidden(page, '#velkor-guide-badge')), { opened, kept: kept.length, seen, stillNew, nowNew });
    check('no page errors (support)', page.__errors.length === 0, page.__errors);
    await page.close();
  }

  const page = await open(context, Object.assign({}, SIGNED_OUT, { velkor_account: { in: true, name: 'Sara' } }), 'not json');
  check('unreadable kept replies count as none', (await page.evaluate(() => document.querySelectorAll('.vk-reply').length)) === 0);
  await page.evaluate(() => { document.getElementById('vk-sec-support').open = true; });
  await answer(page, 'velkor_support_send', { fail: 'پیامتان را بنویسید.' });
  await page.fill('#velkor-support-text', '  ab ');
  await click(page, '#velkor-support-send');
  await settle(page);
  const refused = { msg: await text(page, '#velkor-support-msg'), kept: await page.inputValue('#velkor-support-text') };
  await answer(page, 'velkor_support_send', null);
  await page.fill('#velkor-support-text', '  زیرنویس نمی‌آید  ');
  await click(page, '#velkor-support-send');
  await settle(page);
  const sends = await calls(page, 'velkor_support_send');
  check('sending: a refusal keeps the text, a success empties it', refused.msg === 'پیامتان را بنویسید.' && refused.kept === '  ab ' &&
    sends[1].args.message === 'زیرنویس نمی‌آید' && (await page.inputValue('#velkor-support-text')) === '' &&
    (await text(page, '#velkor-support-msg')) === 'پیام شما رسید ✓ جواب همینجا می‌آید.', { refused, sends });

  await answer(page, 'velkor_support_history', { replies: [{ question: 'q', text: 'a', asked: 1765000000, at: 1765003600 },
    { question: 'q2', text: 'a2' }] });
  await click(page, '#velkor-support-history-btn');
  await settle(page);
  const hist = await page.evaluate(() => ({
    msg: document.getElementById('velkor-support-history-msg').textContent,
    shown: !document.getElementById('velkor-support-history').hidden,
    items: Array.from(document.querySelectorAll('#velkor-support-history .vk-reply')).map((b) => b.textContent),
  }));
  await click(page, '#velkor-support-history-btn');
  const toggled = await hidden(page, '#velkor-support-history');
  await answer(page, 'velkor_support_history', { replies: [] });
  await click(page, '#velkor-support-history-btn');
  await settle(page);
  check('history: the count, the Tehran dates and the empty one', hist.msg === '2 جواب' && hist.shown && toggled &&
    /^پیام شما \(.*۱۴۰۴.*\): qپشتیبانی \(.*\): a$/.test(hist.items[0]) && hist.items[1] === 'پیام شما: q2پشتیبانی: a2' &&
    (await text(page, '#velkor-support-history-msg')) === 'هنوز جوابی از پشتیبانی نگرفته‌اید.' &&
    (await hidden(page, '#velkor-support-history')), hist);
  await page.screenshot({ path: path.join(shots, 'account-support.png'), fullPage: true });
  check('no page errors (sending)', page.__errors.length === 0, page.__errors);
  await page.close();
}

withPage(async (first) => {
  const context = first.context();
  for (const part of [loginScreens, browserWait, forcedCard, support]) {
    try {
      await part(context);
    } catch (e) {
      check(part.name + ' ran to its end', false, String(e && e.stack || e));
    }
  }
  console.log(JSON.stringify({ cases }));
});
