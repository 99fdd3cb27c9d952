// The account script of the main window: the forced-update card, the login
// screen with the account line, the browser login wait, the native sign-in
// screens and the support chat. Texts from the program or the site go in as
// text (textContent), never as markup.
/* global invoke, listen, $, el, clear, errText */
(function () {
  'use strict';

  function str(v) { return typeof v === 'string' ? v : ''; }
  function ignore() {}

  // ---- forced update --------------------------------------------------------------
  var FORCED_TEXT = 'این نسخهٔ برنامه دیگر کار نمی‌کند. برای ادامه، همینجا «به‌روزرسانی» را بزنید.';

  // Three dotted parts, each read as a base-10 number (5a reads 5, a missing part 0).
  function versionParts(v) {
    var parts = String(v == null ? '' : v).split('.');
    var out = [];
    for (var i = 0; i < 3; i++) {
      var n = parseInt(parts[i], 10);
      out.push(isFinite(n) ? n : 0);
    }
    return out;
  }
  function versionBelow(v, min) {
    var a = versionParts(v), b = versionParts(min);
    for (var i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] < b[i];
    return false;
  }

  var forced = $('velkor-forced');
  var forcedMsg, forcedGo, forcedState;
  function buildForced() {
    if (!forced) return;
    clear(forced);
    var card = el('div', { class: 'vk-card', dir: 'rtl', lang: 'fa' });
    card.appendChild(el('h2', null, 'به‌روزرسانی لازم است'));
    forcedMsg = el('p', { id: 'velkor-forced-msg' }, FORCED_TEXT);
    forcedGo = el('button', { id: 'velkor-forced-go', class: 'primary velkor-btn' }, 'به‌روزرسانی');
    forcedState = el('p', { id: 'velkor-forced-state', class: 'muted small' });
    card.appendChild(forcedMsg);
    card.appendChild(forcedGo);
    card.appendChild(forcedState);
    forced.appendChild(card);
    forcedGo.addEventListener('click', runForcedUpdate);
  }
  function checkMin() {
    return invoke('velkor_min').then(function (a) {
      if (!forced || !a) return;
      var below = versionBelow(a.version, a.min);
      forced.hidden = !below;
      if (below) forcedMsg.textContent = str(a.msg) !== '' ? a.msg : FORCED_TEXT;
    }, ignore);
  }
  function fa(n, digits) {
    try { return n.toLocaleString('fa-IR', { maximumFractionDigits: digits }); } catch (e) { return String(n); }
  }
  function progressText(p) {
    var got = Number(p && p.got) || 0, total = Number(p && p.total) || 0;
    var pct = total > 0 ? Math.min(100, Math.floor(got * 100 / total)) : 0;
    var text = 'در حال دانلود نسخهٔ تازه… ' + fa(pct, 0) + '٪ (' + fa(got / 1048576, 1);
    if (total > 0) text += ' از ' + fa(total / 1048576, 1);
    return text + ' مگابایت)';
  }
  function runForcedUpdate() {
    if (forcedGo.disabled) return;
    forcedGo.disabled = true;
    forcedState.textContent = 'در حال بررسی نسخهٔ تازه…';
    var poll = setInterval(function () {
      invoke('velkor_update_progress').then(function (p) {
        if (poll !== null && p && p.busy) forcedState.textContent = progressText(p);
      }, ignore);
    }, 600);
    var stop = function () { clearInterval(poll); poll = null; };
    invoke('velkor_update_check').then(function (a) {
      stop();
      if (a && a.ready) {
        forcedState.textContent = 'در حال نصب… برنامه چند لحظهٔ دیگر دوباره باز می‌شود.';
        return invoke('velkor_update_install');
      }
      forcedState.textContent = 'نسخهٔ تازه‌ای پیدا نشد؛ چند دقیقهٔ دیگر دوباره بزنید.';
    }).catch(function (e) {
      stop();
      forcedState.textContent = 'نشد: ' + errText(e) + ' — اینترنت را بررسی کنید و دوباره بزنید.';
    }).then(function () { forcedGo.disabled = false; });
  }

  // ---- login screen and account line ------------------------------------------------
  var gate = $('velkor-gate');
  var gateMsg, loginBtn, cancelBtn, nativeBox;
  function buildGate() {
    clear(gate);
    var card = el('div', { class: 'vk-card', dir: 'rtl', lang: 'fa' });
    card.appendChild(el('h1', null, 'ولکور'));
    card.appendChild(el('p', null, 'زیرنویس فارسی GTA VI روی کامپیوتر. برای استفاده با حساب سایت ولکور وارد شوید.'));
    loginBtn = el('button', { id: 'velkor-login', class: 'primary velkor-btn' }, 'ورود با حساب ولکور');
    nativeBox = el('div', { class: 'velkor-native', hidden: true });
    gateMsg = el('p', { id: 'velkor-gate-msg' });
    cancelBtn = el('button', { id: 'velkor-login-cancel', class: 'ghost', hidden: true }, 'لغو و ورود دوباره');
    var quit = el('button', { id: 'velkor-quit-gate', class: 'ghost' }, 'خروج از برنامه');
    [loginBtn, nativeBox, gateMsg, cancelBtn, quit].forEach(function (n) { card.appendChild(n); });
    gate.appendChild(card);
    loginBtn.addEventListener('click', function () { phoneScreen(); });
    cancelBtn.addEventListener('click', function () {
      invoke('velkor_login_cancel').catch(ignore);
      endWait('لغو شد. هر وقت خواستید دوباره «ورود با حساب ولکور» را بزنید.');
    });
  }
  function message(text, informative) {
    gateMsg.textContent = text || '';
    if (informative) gateMsg.style.setProperty('color', '#a7afbd', 'important');
    else gateMsg.style.removeProperty('color');
  }

  function accountLine() {
    var box = $('velkor-account');
    if (box) return box;
    var home = $('velkor-account-box');
    if (!home) return null;
    box = el('div', { id: 'velkor-account' });
    home.appendChild(box);
    return box;
  }
  function showAccount(a) {
    var inside = !!(a && a.in);
    gate.hidden = inside;
    var line = accountLine();
    if (!line) return;
    clear(line);
    if (!inside) return;
    line.appendChild(el('span', null, 'وارد شده‌اید با: ' + (str(a.name) !== '' ? a.name : 'حساب ولکور')));
    var out = el('button', { class: 'ghost', style: 'margin-inline-start: 12px' }, 'خروج از حساب ولکور');
    out.addEventListener('click', function () {
      invoke('velkor_logout').catch(ignore).then(function () {
        message('');
        loginBtn.disabled = false;
        showAccount({ in: false });
      });
    });
    line.appendChild(out);
  }

  // ---- browser login wait -----------------------------------------------------------
  var ticker = null;
  function stopTicker() { if (ticker !== null) { clearInterval(ticker); ticker = null; } }
  function endWait(text) {
    stopTicker();
    cancelBtn.hidden = true;
    loginBtn.disabled = false;
    if (text !== undefined) message(text);
  }
  function startBrowserLogin() {
    loginBtn.disabled = true;
    cancelBtn.hidden = false;
    message('در حال باز کردن صفحهٔ ورود…');
    return invoke('velkor_login').then(function () {
      var deadline = Date.now() + 600000;
      var tick = function () {
        var left = Math.max(0, Math.round((deadline - Date.now()) / 1000));
        var s = left % 60;
        message('در پنجرهٔ «ورود به ولکور» با شمارهٔ موبایل وارد شوید یا ثبتنام کنید؛ بعدش برنامه خودش وارد می‌شود. منتظر… ' +
          Math.floor(left / 60) + ':' + (s < 10 ? '0' : '') + s);
      };
      stopTicker();
      tick();
      ticker = setInterval(tick, 1000);
    }, function (e) {
      endWait('صفحهٔ ورود باز نشد: ' + errText(e) + ' دوباره امتحان کنید.');
    });
  }

  // ---- native sign-in screens -------------------------------------------------------
  var nat = { phone: '', local: '', ticket: '', purpose: '', wait: 0, busy: false, stack: [], cur: null, err: {} };
  var codeTicker = null;
  function stopCodeTicker() { if (codeTicker !== null) { clearInterval(codeTicker); codeTicker = null; } }

  function closeNative() {
    stopCodeTicker();
    nat.cur = null;
    nat.stack = [];
    nativeBox.hidden = true;
    clear(nativeBox);
    loginBtn.hidden = false;
  }
  // body() builds the screen's nodes once the old error lines are forgotten.
  function showScreen(key, redraw, title, words, body) {
    if (nat.cur && nat.cur.key !== key) nat.stack.push(nat.cur);
    nat.cur = { key: key, redraw: redraw };
    stopCodeTicker();
    loginBtn.hidden = true;
    nativeBox.hidden = false;
    clear(nativeBox);
    message('');
    nativeBox.appendChild(el('div', { class: 'velkor-native-title' }, title));
    if (words) nativeBox.appendChild(el('div', { class: 'velkor-native-words' }, words));
    nat.err = {};
    body().forEach(function (n) { nativeBox.appendChild(n); });
    nativeBox.appendChild(link(nat.stack.length ? 'بازگشت' : 'انصراف', goBack));
    var first = nativeBox.querySelector('input');
    if (first) first.focus();
  }
  function goBack() {
    stopCodeTicker();
    if (!nat.stack.length) { closeNative(); message(''); return; }
    var prev = nat.stack.pop();
    nat.cur = null;
    prev.redraw();
  }
  // Builds an input (with its error line when it has a key) and returns [nodes, input].
  function input(placeholder, type, key, rtl) {
    var i = el('input', { class: 'velkor-native-input', placeholder: placeholder, type: type, autocomplete: 'off',
      dir: rtl ? 'rtl' : 'ltr' });
    var nodes = [i];
    if (key) {
      var e = el('div', { class: 'velkor-native-err', hidden: true });
      nat.err[key] = e;
      nodes.push(e);
    }
    i.addEventListener('keydown', function (ev) {
      if (ev.key === 'Enter') { ev.preventDefault(); if (nat.main && !nat.busy) nat.main(); }
    });
    return { nodes: nodes, el: i };
  }
  function mainButton(label, action) {
    var b = el('button', { class: 'primary velkor-btn' }, label);
    nat.main = action;
    b.addEventListener('click', function () { if (!nat.busy) action(); });
    return b;
  }
  function link(label, action) {
    var a = el('a', { class: 'link velkor-native-link', href: '#' }, label);
    a.addEventListener('click', function (ev) { ev.preventDefault(); if (!nat.busy) action(); });
    return a;
  }
  function flat(list) {
    var out = [];
    list.forEach(function (x) { if (x && x.nodes) out.push.apply(out, x.nodes); else if (x) out.push(x); });
    return out;
  }

  function phoneScreen() {
    nat.ticket = '';
    nat.purpose = '';
    showScreen('phone', phoneScreen, 'ورود یا ثبتنام',
      'شمارهٔ موبایلتان را بنویسید. اگر عضو ولکور نیستید، بعد از کد پیامکی همینجا ثبتنام می‌کنید.', function () {
        var num = input('09123456789', 'tel', 'phone');
        if (nat.phone) num.el.value = nat.local || nat.phone;
        var go = function () { sendStep('phone', { phone: num.el.value.trim() }); };
        return flat([num, mainButton('ادامه', go), link('ورود با نام کاربری یا ایمیل', passwordByName)]);
      });
  }
  function passwordByPhone() {
    showScreen('password-phone', passwordByPhone, 'ورود با رمز', 'رمز حساب ولکوری ' + nat.local + ' را بنویسید.', function () {
      var pass = input('رمز', 'password', 'password');
      var go = function () { sendStep('password', { login: nat.phone, password: pass.el.value }); };
      return flat([pass, mainButton('ورود', go),
        link('ورود با کد پیامکی', function () { sendStep('code', { phone: nat.phone, otp: '1' }); }),
        link('رمز را فراموش کرده‌ام', function () { sendStep('code', { phone: nat.phone, forgot: '1' }); })]);
    });
  }
  function passwordByName() {
    showScreen('password-name', passwordByName, 'ورود با رمز', '', function () {
      var login = input('نام کاربری، ایمیل یا شمارهٔ موبایل', 'text', 'login');
      var pass = input('رمز', 'password', 'password');
      var go = function () { sendStep('password', { login: login.el.value.trim(), password: pass.el.value }); };
      return flat([login, pass, mainButton('ورود', go), link('رمز را فراموش کرده‌ام', function () {
        phoneScreen();
        message('شمارهٔ موبایل حسابتان را بنویسید، بعد «ادامه» و «رمز را فراموش کرده‌ام» را بزنید.', true);
      })]);
    });
  }
  function codeScreen() {
    var words = nat.purpose === 'register'
      ? 'کد پیامکشده به ' + nat.local + ' را بنویسید؛ بعد حساب ولکوریتان را می‌سازید.'
      : nat.purpose === 'forgot'
        ? 'کد پیامکشده به ' + nat.local + ' را بنویسید؛ بعد رمز تازه می‌گذارید.'
        : 'کد پیامکشده به ' + nat.local + ' را بنویسید.';
    var resend;
    showScreen('code', codeScreen, 'کد پیامکی', words, function () {
      var code = input('کد', 'text', 'code');
      code.el.inputMode = 'numeric';
      var go = function () {
        var f = { phone: nat.phone, code: code.el.value.trim() };
        if (nat.ticket) f.ticket = nat.ticket;
        if (nat.purpose === 'forgot') f.forgot = '1';
        sendStep('verify', f);
      };
      resend = link('', function () {
        if (Date.now() < nat.wait) return;
        var f = { phone: nat.phone };
        if (nat.ticket) f.ticket = nat.ticket;
        if (nat.purpose === 'forgot') f.forgot = '1';
        if (nat.purpose === 'otp') f.otp = '1';
        sendStep('code', f);
      });
      resend.classList.add('velkor-resend');
      return flat([code, mainButton('تأیید', go), resend,
        link('شمارهٔ دیگر', function () { nat.stack = []; nat.cur = null; phoneScreen(); })]);
    });
    var label = function () {
      var left = Math.ceil((nat.wait - Date.now()) / 1000);
      if (left > 0) {
        resend.textContent = 'ارسال دوبارهٔ کد تا ' + left + ' ثانیهٔ دیگر';
        resend.style.opacity = '0.5';
      } else {
        resend.textContent = 'ارسال دوبارهٔ کد';
        resend.style.opacity = '1';
        stopCodeTicker();
      }
    };
    label();
    if (Math.ceil((nat.wait - Date.now()) / 1000) > 0) codeTicker = setInterval(label, 1000);
  }
  function registerScreen() {
    showScreen('register', registerScreen, 'ساخت حساب ولکور',
      'مثل ثبتنام در سایت: نام کاربری (حرف و عدد انگلیسی و «_»)، نامی که بقیه می‌بینند، ایمیل و رمز.', function () {
        var user = input('نام کاربری (انگلیسی)', 'text', 'username');
        var name = input('نام نمایشی', 'text', 'name', true);
        var mail = input('ایمیل', 'email', 'email');
        var pass = input('رمز (دستکم ۸ نویسه)', 'password', 'password');
        var go = function () {
          sendStep('register', { ticket: nat.ticket, username: user.el.value.trim(), name: name.el.value.trim(),
            email: mail.el.value.trim(), password: pass.el.value });
        };
        return flat([user, name, mail, pass, mainButton('ساخت حساب و ورود', go)]);
      });
  }
  function newPasswordScreen() {
    showScreen('setpass', newPasswordScreen, 'رمز تازه', 'یک رمز تازه برای حسابتان بگذارید (دستکم ۸ نویسه).', function () {
      var pass = input('رمز تازه', 'password', 'password');
      var go = function () { sendStep('setpass', { ticket: nat.ticket, password: pass.el.value }); };
      return flat([pass, mainButton('ذخیره و ورود', go)]);
    });
  }

  function sendStep(step, fields) {
    if (nat.busy) return Promise.resolve();
    nat.busy = true;
    Object.keys(nat.err).forEach(function (k) { nat.err[k].hidden = true; });
    message('…', true);
    return invoke('velkor_native', { step: step, fields: fields }).then(function (a) {
      nat.busy = false;
      a = a && typeof a === 'object' ? a : {};
      var code = typeof a.status === 'number' ? a.status : 0;
      if (code === 404 && a.code === 'rest_no_route') {
        closeNative();
        startBrowserLogin();
        return;
      }
      if (code !== 200) {
        var f = a.fields && typeof a.fields === 'object' ? a.fields : {};
        Object.keys(f).forEach(function (k) {
          if (nat.err[k]) { nat.err[k].textContent = str(f[k]); nat.err[k].hidden = false; }
        });
        if (Number(a.wait) > 0) nat.wait = Date.now() + Number(a.wait) * 1000;
        message(str(a.message) !== '' ? a.message : 'ورود ممکن نشد (خطای ' + code + ')؛ کمی بعد دوباره امتحان کنید.');
        return;
      }
      if (str(a.phone) !== '') nat.phone = a.phone;
      if (str(a.local) !== '') nat.local = a.local;
      if ('ticket' in a) nat.ticket = a.ticket == null ? '' : String(a.ticket);
      switch (a.step) {
        case 'password': passwordByPhone(); break;
        case 'code':
          nat.purpose = str(a.purpose);
          nat.wait = Date.now() + (Number(a.wait) > 0 ? Number(a.wait) : 60) * 1000;
          codeScreen();
          break;
        case 'register': registerScreen(); break;
        case 'setpass': newPasswordScreen(); break;
        case 'emailsent':
          nat.stack = [];
          nat.cur = null;
          phoneScreen();
          message('ایمیل تأیید به ' + str(a.email) + ' فرستاده شد. روی لینک آن بزنید، بعد همینجا وارد شوید.', true);
          break;
        case 'done':
          closeNative();
          message('');
          break;
        default:  // steps only the site's own pages do
          closeNative();
          startBrowserLogin();
      }
    }, function (e) {
      nat.busy = false;
      message(errText(e));
    });
  }

  // ---- support chat -----------------------------------------------------------------
  var KEPT_KEY = 'velkor-replies';
  var sup = { fresh: [], barClosed: false, seenTimer: null };
  var supText, supSend, supMsg, supList, histBtn, histMsg, histList, bar;

  function keptReplies() {
    try {
      var v = JSON.parse(localStorage.getItem(KEPT_KEY));
      return Array.isArray(v) ? v : [];
    } catch (e) { return []; }
  }
  function idsOf(list) { return list.map(function (r) { return r && r.id; }); }
  function replyBlock(asked, answered, fresh) {
    var b = el('div', { class: 'vk-reply' + (fresh ? ' new' : '') });
    b.appendChild(el('div', { class: 'muted small' }, asked));
    b.appendChild(el('div', { class: 'vk-a' }, answered));
    return b;
  }
  function drawReplies() {
    if (!supList) return;
    clear(supList);
    var freshIds = idsOf(sup.fresh);
    var all = sup.fresh.map(function (r) { return { r: r, fresh: true }; }).concat(
      keptReplies().filter(function (r) { return freshIds.indexOf(r && r.id) < 0; })
        .map(function (r) { return { r: r, fresh: false }; })).slice(0, 20);
    all.forEach(function (x) {
      var r = x.r || {};
      supList.appendChild(replyBlock('پیام شما: ' + str(r.question), 'پشتیبانی: ' + str(r.text), x.fresh));
    });
    var n = sup.fresh.length;
    ['velkor-guide-badge', 'velkor-support-badge'].forEach(function (id) {
      var badge = $(id);
      if (!badge) return;
      badge.textContent = String(n);
      badge.hidden = n === 0;
    });
    if (bar) bar.hidden = !(n > 0 && !sup.barClosed);
  }
  function fetchReplies() {
    return invoke('velkor_support_replies').then(function (a) {
      var list = a && Array.isArray(a.replies) ? a.replies : [];
      var known = idsOf(sup.fresh);
      if (list.some(function (r) { return known.indexOf(r && r.id) < 0; })) sup.barClosed = false;
      sup.fresh = list;
      drawReplies();
    }, ignore);
  }
  function markSeenSoon() {
    if (sup.seenTimer !== null) clearTimeout(sup.seenTimer);
    sup.seenTimer = setTimeout(function () {
      sup.seenTimer = null;
      if (!sup.fresh.length) return;
      var freshIds = idsOf(sup.fresh);
      var kept = sup.fresh.concat(keptReplies().filter(function (r) { return freshIds.indexOf(r && r.id) < 0; }))
        .slice(0, 50);
      try { localStorage.setItem(KEPT_KEY, JSON.stringify(kept)); } catch (e) { /* storage off */ }
      sup.fresh.forEach(function (r) { invoke('velkor_reply_seen', { id: r.id }).catch(ignore); });
      sup.fresh = [];
      setTimeout(drawReplies, 4000);
    }, 5000);
  }
  function guideButton() { return document.querySelector('button[data-tab="guide"]'); }
  function openSupportSection() {
    var sec = $('vk-sec-support');
    if (sec) sec.open = true;
  }
  function historyDate(unix) {
    try {
      return new Intl.DateTimeFormat('fa-IR', { timeZone: 'Asia/Tehran', dateStyle: 'medium', timeStyle: 'short' })
        .format(new Date(unix * 1000));
    } catch (e) { return ''; }
  }
  function toggleHistory() {
    if (!histList.hidden) { histList.hidden = true; return; }
    histMsg.textContent = 'در حال گرفتن…';
    invoke('velkor_support_history').then(function (a) {
      var list = a && Array.isArray(a.replies) ? a.replies : [];
      clear(histList);
      list.forEach(function (r) {
        r = r || {};
        var asked = 'پیام شما' + (r.asked != null ? ' (' + historyDate(r.asked) + ')' : '') + ': ' + str(r.question);
        var said = 'پشتیبانی' + (r.at != null ? ' (' + historyDate(r.at) + ')' : '') + ': ' + str(r.text);
        histList.appendChild(replyBlock(asked, said, false));
      });
      histMsg.textContent = list.length ? list.length + ' جواب' : 'هنوز جوابی از پشتیبانی نگرفته‌اید.';
      histList.hidden = list.length === 0;
    }, function (e) { histMsg.textContent = errText(e); });
  }
  function buildSupport() {
    var home = $('velkor-support');
    if (!home) return;
    clear(home);
    home.appendChild(el('p', { class: 'muted small' }, 'پیام به پشتیبانی و جواب‌ها'));
    supText = el('textarea', { id: 'velkor-support-text', dir: 'rtl',
      placeholder: 'مثلاً: بعد از «شروع بازی» زیرنویس فارسی نمی‌آید…' });
    supSend = el('button', { id: 'velkor-support-send', class: 'primary' }, 'ارسال به پشتیبانی');
    supMsg = el('div', { id: 'velkor-support-msg', class: 'muted small' });
    supList = el('div', { id: 'velkor-support-replies' });
    histBtn = el('button', { id: 'velkor-support-history-btn', class: 'ghost' }, 'تاریخچهٔ جواب‌های پشتیبانی');
    histMsg = el('div', { id: 'velkor-support-history-msg', class: 'muted small' });
    histList = el('div', { id: 'velkor-support-history', hidden: true });
    [supText, supSend, supMsg, supList, histBtn, histMsg, histList].forEach(function (n) { home.appendChild(n); });
    supSend.addEventListener('click', function () {
      supSend.disabled = true;
      supMsg.textContent = 'در حال ارسال…';
      invoke('velkor_support_send', { message: supText.value.trim() }).then(function () {
        supText.value = '';
        supMsg.textContent = 'پیام شما رسید ✓ جواب همینجا می‌آید.';
      }, function (e) { supMsg.textContent = errText(e); }).then(function () { supSend.disabled = false; });
    });
    histBtn.addEventListener('click', toggleHistory);

    bar = $('velkor-reply-bar');
    if (bar) {
      clear(bar);
      bar.setAttribute('dir', 'rtl');
      bar.appendChild(el('span', null, 'پشتیبانی به پیام شما جواب داد.'));
      var open = el('button', { id: 'velkor-reply-open', class: 'primary' }, 'دیدن جواب');
      var close = el('button', { id: 'velkor-reply-close', class: 'ghost' }, '✕');
      bar.appendChild(open);
      bar.appendChild(close);
      open.addEventListener('click', function () {
        var setup = document.querySelector('.modes button[data-mode="setup"]');
        if (setup) setup.click();
        var guide = guideButton();
        if (guide) guide.click();
        openSupportSection();
        setTimeout(function () {
          var box = $('vk-sec-support');
          if (box && box.scrollIntoView) box.scrollIntoView({ behavior: 'smooth', block: 'start' });
        }, 100);
      });
      close.addEventListener('click', function () { sup.barClosed = true; bar.hidden = true; });
    }
    var guide = guideButton();
    if (guide) guide.addEventListener('click', function () {
      if (sup.fresh.length) openSupportSection();
      markSeenSoon();
    });
  }

  // ---- start ------------------------------------------------------------------------
  function start() {
    if (!gate) return;
    buildForced();
    buildGate();
    buildSupport();
    drawReplies();

    var site = $('velkor-site');
    if (site) site.addEventListener('click', function () { invoke('velkor_open_site').catch(ignore); });
    ['velkor-quit-top', 'velkor-quit-gate'].forEach(function (id) {
      var b = $(id);
      if (b) b.addEventListener('click', function () { invoke('velkor_quit').catch(ignore); });
    });

    listen('velkor-login', function (name) {
      endWait('');
      showAccount({ in: true, name: name });
    });
    listen('velkor-login-failed', function (text) {
      endWait(str(text) !== '' ? text : 'ورود کامل نشد؛ دوباره امتحان کنید.');
    });
    listen('velkor-logged-out', function (text) {
      endWait();
      showAccount({ in: false });
      message(str(text) !== '' ? text : 'ورود شما دیگر معتبر نیست؛ دوباره وارد شوید.');
    });

    invoke('velkor_account').then(showAccount, function () { showAccount({ in: false }); });
    checkMin();
    setInterval(checkMin, 30 * 60 * 1000);
    setTimeout(fetchReplies, 8000);
    setInterval(fetchReplies, 10 * 60 * 1000);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
