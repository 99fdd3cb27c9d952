// The account script of the main window: the forced-update card, the login
// screen with the account line, the browser login wait, the native sign-in
// screens, the update bar and box, the guide's sections, the support chat,
// the remote-play box and the translation-source box with the offline pack;
// and, in a scope of its own, the subtitle-look form. Texts from the program,
// the site or the support service go in as text (textContent), never as markup.
/* global invoke, listen, $, el, clear, errText, stored, store, persianPart, serviceBox, takeProgramSettings, faNumber */
(function () {
  'use strict';

  function str(v) { return typeof v === 'string' ? v : ''; }
  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }
  function ignore() {}
  var fa = faNumber;
  function mb(bytes) { return num(bytes) / 1048576; }
  function percent(got, total) { return total > 0 ? Math.min(100, Math.floor(got * 100 / total)) : 0; }
  function show(node, on) { if (node) node.hidden = !on; }
  function say(node, text) { if (node) node.textContent = text; }
  function onClick(node, fn) { if (node) node.addEventListener('click', fn); }
  function setupAndTab(tab) {
    var setup = document.querySelector('.modes button[data-mode="setup"]');
    if (setup) setup.click();
    var b = document.querySelector('#rail button[data-tab="' + tab + '"]');
    if (b) b.click();
  }
  // The web-app host named in the install failure: where the installer can be fetched by hand.
  var WEBAPP_HOST = 'app.velkor.app';
  var RED = '#ec204b', GREEN = '#1f9d55';

  // ---- forced update --------------------------------------------------------------
  var FORCED_TEXT = 'این نسخهٔ برنامه دیگر کار نمی‌کند. برای ادامه، همینجا «به‌روزرسانی» را بزنید.';

  // Three dotted parts, each read as a base-10 number (5a reads 5, a missing part 0).
  function versionParts(v) {
    var parts = String(v == null ? '0' : v).split('.');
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
      if (below && str(a.msg) !== '') forcedMsg.textContent = a.msg;
    }, ignore);
  }
  function forcedProgressText(p) {
    var got = num(p.got), total = num(p.total);
    var text = 'در حال دانلود نسخهٔ تازه… ' + fa(percent(got, total)) + '٪ (' + fa(mb(got), 1);
    if (total > 0) text += ' از ' + fa(mb(total), 1);
    return text + ' مگابایت)';
  }
  function runForcedUpdate() {
    if (forcedGo.disabled) return;
    forcedGo.disabled = true;
    forcedState.textContent = 'در حال بررسی نسخهٔ تازه…';
    var poll = setInterval(function () {
      invoke('velkor_update_progress').then(function (p) {
        if (poll !== null && p && p.busy) forcedState.textContent = forcedProgressText(p);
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
    cancelBtn = el('a', { id: 'velkor-login-cancel', class: 'link', href: '#', hidden: true }, 'لغو و ورود دوباره');
    var quit = el('a', { id: 'velkor-quit-gate', class: 'link', href: '#' }, 'خروج از برنامه');
    [loginBtn, nativeBox, gateMsg, cancelBtn, quit].forEach(function (n) { card.appendChild(n); });
    gate.appendChild(card);
    loginBtn.addEventListener('click', function () { phoneScreen(); });
    cancelBtn.addEventListener('click', function (ev) {
      ev.preventDefault();
      invoke('velkor_login_cancel').catch(ignore);
      endWait('لغو شد. هر وقت خواستید دوباره «ورود با حساب ولکور» را بزنید.');
    });
  }
  // An error keeps the line's own colour; any other message is drawn grey.
  function message(text, error) {
    gateMsg.textContent = text || '';
    if (error === false) gateMsg.style.setProperty('color', '#a7afbd', 'important');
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
    var out = el('button', { class: 'velkor-btn velkor-btn-mid', style: 'margin-inline-start: 12px' }, 'خروج از حساب ولکور');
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
    gateMsg.textContent = 'در حال باز کردن صفحهٔ ورود…';
    return invoke('velkor_login').then(function () {
      var deadline = Date.now() + 600000;
      var tick = function () {
        var left = Math.max(0, Math.round((deadline - Date.now()) / 1000));
        var s = left % 60;
        message('در پنجرهٔ «ورود به ولکور» با شمارهٔ موبایل وارد شوید یا ثبت‌نام کنید؛ بعدش برنامه خودش وارد می‌شود. منتظر… ' +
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
  var nat = { phone: '', local: '', ticket: '', purpose: '', wait: 0, busy: false, stack: [], cur: null, err: {}, main: null, relabel: null };
  var codeTicker = null;
  function stopCodeTicker() { if (codeTicker !== null) { clearInterval(codeTicker); codeTicker = null; } }

  function closeNative() {
    stopCodeTicker();
    nat.cur = null;
    nat.stack = [];
    nat.main = null;
    nat.relabel = null;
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
    nativeBox.appendChild(el('h2', { class: 'velkor-native-title' }, title));
    if (words && words.length) {
      // A phone number inside the sentence keeps its own order (a <bdi>), the text stays the same.
      var p = el('p', { class: 'velkor-native-words' });
      (Array.isArray(words) ? words : [words]).forEach(function (w, i) {
        p.appendChild(i % 2 ? el('bdi', null, w) : document.createTextNode(w));
      });
      nativeBox.appendChild(p);
    }
    nat.err = {};
    nat.main = null;
    nat.relabel = null;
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
  // Builds an input (with its error line when it has a key) and returns {nodes, el}.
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
    showScreen('phone', phoneScreen, 'ورود یا ثبت‌نام',
      'شمارهٔ موبایلتان را بنویسید. اگر عضو ولکور نیستید، بعد از کد پیامکی همینجا ثبت‌نام می‌کنید.', function () {
        var box = input('09123456789', 'tel', 'phone');
        if (nat.phone) box.el.value = nat.local || nat.phone;
        var go = function () { sendStep('phone', { phone: box.el.value.trim() }); };
        return flat([box, mainButton('ادامه', go), link('ورود با نام کاربری یا ایمیل', passwordByName)]);
      });
  }
  function passwordByPhone() {
    showScreen('passfalse', passwordByPhone, 'ورود با رمز', ['رمز حساب ولکوری ', nat.local, ' را بنویسید.'], function () {
      var pass = input('رمز', 'password', 'password');
      var go = function () { sendStep('password', { login: nat.phone, password: pass.el.value }); };
      return flat([pass, mainButton('ورود', go),
        link('ورود با کد پیامکی', function () { sendStep('code', { phone: nat.phone, otp: '1' }); }),
        link('رمز را فراموش کرده‌ام', function () { sendStep('code', { phone: nat.phone, forgot: '1' }); })]);
    });
  }
  function passwordByName() {
    showScreen('passtrue', passwordByName, 'ورود با رمز', '', function () {
      var login = input('نام کاربری، ایمیل یا شمارهٔ موبایل', 'text', 'login');
      var pass = input('رمز', 'password', 'password');
      var go = function () { sendStep('password', { login: login.el.value.trim(), password: pass.el.value }); };
      return flat([login, pass, mainButton('ورود', go), link('رمز را فراموش کرده‌ام', function () {
        phoneScreen();
        message('شمارهٔ موبایل حسابتان را بنویسید، بعد «ادامه» و «رمز را فراموش کرده‌ام» را بزنید.', false);
      })]);
    });
  }
  function codeScreen() {
    var words = ['کد پیامک‌شده به ', nat.local, nat.purpose === 'register'
      ? ' را بنویسید؛ بعد حساب ولکوریتان را می‌سازید.'
      : nat.purpose === 'forgot' ? ' را بنویسید؛ بعد رمز تازه می‌گذارید.' : ' را بنویسید.'];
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
    nat.relabel = function () {
      stopCodeTicker();
      label();
      if (Math.ceil((nat.wait - Date.now()) / 1000) > 0) codeTicker = setInterval(label, 1000);
    };
    nat.relabel();
  }
  function registerScreen() {
    showScreen('register', registerScreen, 'ساخت حساب ولکور',
      'مثل ثبت‌نام در سایت: نام کاربری (حرف و عدد انگلیسی و «_»)، نامی که بقیه می‌بینند، ایمیل و رمز.', function () {
        var user = input('نام کاربری (انگلیسی)', 'text', 'username');
        var name = input('نام نمایشی', 'text', 'name', true);
        var mail = input('ایمیل', 'email', 'email');
        var pass = input('رمز (دست‌کم ۸ نویسه)', 'password', 'password');
        var go = function () {
          sendStep('register', { ticket: nat.ticket, username: user.el.value.trim(), name: name.el.value.trim(),
            email: mail.el.value.trim(), password: pass.el.value });
        };
        return flat([user, name, mail, pass, mainButton('ساخت حساب و ورود', go)]);
      });
  }
  function newPasswordScreen() {
    showScreen('setpass', newPasswordScreen, 'رمز تازه', 'یک رمز تازه برای حسابتان بگذارید (دست‌کم ۸ نویسه).', function () {
      var pass = input('رمز تازه', 'password', 'password');
      var go = function () { sendStep('setpass', { ticket: nat.ticket, password: pass.el.value }); };
      return flat([pass, mainButton('ذخیره و ورود', go)]);
    });
  }

  function sendStep(step, fields) {
    if (nat.busy) return Promise.resolve();
    nat.busy = true;
    Object.keys(nat.err).forEach(function (k) { nat.err[k].hidden = true; });
    message('…', false);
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
        if (num(a.wait) > 0) {
          nat.wait = Date.now() + num(a.wait) * 1000;
          if (nat.relabel) nat.relabel();  // the resend link counts the new wait down
        }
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
          nat.wait = Date.now() + (num(a.wait) > 0 ? num(a.wait) : 60) * 1000;
          codeScreen();
          break;
        case 'register': registerScreen(); break;
        case 'setpass': newPasswordScreen(); break;
        case 'emailsent':
          nat.stack = [];
          nat.cur = null;
          phoneScreen();
          message('ایمیل تأیید به ' + str(a.email) + ' فرستاده شد. روی لینک آن بزنید، بعد همینجا وارد شوید.', false);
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

  // ---- update bar and update box -------------------------------------------------
  var up = { pending: null, closed: false, timer: null, dlWas: false };
  var upBar = $('velkor-update'), upText, upInstall, upAgain, upClose;
  var checkBtn, checkMsg, autoBox;
  function buildUpdate() {
    if (persianPart('velkor-update')) {
      upText = el('span', { id: 'velkor-update-text' });
      upInstall = el('button', { id: 'velkor-update-install', class: 'velkor-btn' }, 'نصب');
      upAgain = el('button', { id: 'velkor-update-again', class: 'velkor-btn velkor-btn-mid', hidden: true }, 'دانلود دوباره');
      upClose = el('button', { id: 'velkor-update-close', class: 'ghost' }, '✕');
      [upText, upInstall, upAgain, upClose].forEach(function (n) { upBar.appendChild(n); });
      upClose.addEventListener('click', function () {
        up.closed = true;
        cancelBarTimer();
        upBar.hidden = true;
      });
      upInstall.addEventListener('click', install);
      upAgain.addEventListener('click', function () {
        upAgain.disabled = true;
        invoke('velkor_update_forget').catch(ignore).then(function () {
          upAgain.disabled = false;
          checkNow();
        });
      });
    }
    var home = $('velkor-update-box');
    if (home) {
      clear(home);
      checkBtn = el('button', { id: 'velkor-check', class: 'velkor-btn' }, 'بررسی به‌روزرسانی');
      checkMsg = el('p', { id: 'velkor-check-msg', class: 'muted small' });
      var label = el('label', { class: 'check' });
      autoBox = el('input', { id: 'velkor-auto', type: 'checkbox', checked: true });
      label.appendChild(autoBox);
      label.appendChild(el('span', null, 'به‌روزرسانی خودکار'));
      [checkBtn, checkMsg, label].forEach(function (n) { home.appendChild(n); });
      autoBox.addEventListener('change', function () { invoke('velkor_set_auto', { on: autoBox.checked }).catch(ignore); });
    }
    checkButtons().forEach(function (b) { b.addEventListener('click', checkNow); });
  }
  function checkButtons() { return [$('velkor-check'), $('velkor-check-top')].filter(Boolean); }
  function cancelBarTimer() { if (up.timer !== null) { clearTimeout(up.timer); up.timer = null; } }
  function showUpdate(u, asked) {
    if (!u || typeof u !== 'object' || str(u.version) === '') return;
    up.pending = u;
    if (asked) up.closed = false;
    if (up.closed || !upBar) return;
    upText.textContent = u.ready
      ? 'نسخهٔ تازهٔ ولکور (' + u.version + ') دانلود شده و آمادهٔ نصب است.'
      : 'نسخهٔ تازهٔ ولکور (' + u.version + ') آمد.';
    upInstall.textContent = u.ready ? 'نصب' : 'دانلود و نصب';
    upInstall.disabled = false;
    upInstall.hidden = false;
    upAgain.hidden = !u.ready;
    upBar.hidden = false;
  }
  function sayUpdate(text, keep) {
    cancelBarTimer();
    if (upBar) {
      upText.textContent = text;
      upInstall.hidden = true;
      upAgain.hidden = true;
      upBar.hidden = false;
    }
    say(checkMsg, text);
    if (keep) return;
    up.timer = setTimeout(function () {
      up.timer = null;
      if (up.pending && !up.closed) showUpdate(up.pending, false);
      else if (upBar) upBar.hidden = true;
    }, 6000);
  }
  function checkNow() {
    up.closed = false;
    var buttons = checkButtons();
    buttons.forEach(function (b) { b.disabled = true; });
    sayUpdate('در حال بررسی نسخهٔ تازه…', true);
    return invoke('velkor_update_check').then(function (a) {
      a = a || {};
      if (a.latest) {
        sayUpdate('ولکور به‌روز است (نسخهٔ ' + str(a.version) + ') ✓');
        return;
      }
      cancelBarTimer();
      showUpdate(a, true);
      say(checkMsg, 'نسخهٔ ' + str(a.version) + ' آماده است؛ «نصب» را در نوار قرمز بالا بزنید.');
    }, function (e) {
      sayUpdate(errText(e));
    }).then(function () { buttons.forEach(function (b) { b.disabled = false; }); });
  }
  function install() {
    upInstall.disabled = true;
    upText.textContent = 'در حال نصب… برنامه چند لحظهٔ دیگر دوباره باز می‌شود.';
    invoke('velkor_update_install').catch(function (e) {
      upText.textContent = 'نصب نشد: ' + errText(e) + ' — «دانلود دوباره» را بزنید، یا فایل نصب را از ' + WEBAPP_HOST + ' بگیرید.';
      upInstall.disabled = false;
      upAgain.hidden = false;
    });
  }
  function downloadText(p) {
    var got = num(p.got), total = num(p.total);
    var text = 'در حال دانلود نسخهٔ تازهٔ ولکور' + (str(p.version) !== '' ? ' (' + p.version + ')' : '') + '… ';
    text += total > 0 ? fa(percent(got, total)) + '٪ (' + fa(mb(got), 1) + ' از ' + fa(mb(total), 1) + ' مگابایت)'
      : fa(mb(got), 1) + ' مگابایت';
    return text + '؛ بعد از دانلود «نصب» می‌آید.';
  }
  function watchDownload() {
    invoke('velkor_update_progress').catch(function () { return null; }).then(function (p) {
      if (p && p.busy) {
        var text = downloadText(p);
        cancelBarTimer();
        if (!up.closed && upBar) {
          upText.textContent = text;
          upInstall.hidden = true;
          upAgain.hidden = true;
          upBar.hidden = false;
        }
        say(checkMsg, text);
        up.dlWas = true;
      } else if (up.dlWas) {
        up.dlWas = false;
        invoke('velkor_update_status').then(function (u) {
          if (!u || str(u.version) === '') return;
          showUpdate(u, false);
          if (u.ready) say(checkMsg, 'نسخهٔ ' + u.version + ' دانلود شد؛ «نصب» را در نوار قرمز بالا بزنید.');
        }, ignore);
      }
      setTimeout(watchDownload, up.dlWas ? 600 : 2000);
    });
  }
  function askUpdateStatus() {
    invoke('velkor_update_status').then(function (u) {
      if (autoBox) autoBox.checked = !(u && u.auto === false);
      showUpdate(u, false);
    }, ignore);
  }

  // ---- guide sections -----------------------------------------------------------
  function wireGuide() {
    var guide = $('tab-guide');
    if (!guide) return;
    var sections = Array.prototype.slice.call(guide.querySelectorAll('details.vk-sec'));
    sections.forEach(function (sec) {
      sec.addEventListener('toggle', function () {
        if (!sec.open) return;
        sections.forEach(function (other) { if (other !== sec && other.open) other.open = false; });
        requestAnimationFrame(function () {
          requestAnimationFrame(function () { if (sec.scrollIntoView) sec.scrollIntoView({ behavior: 'smooth', block: 'start' }); });
        });
      });
    });
  }

  // ---- support chat -----------------------------------------------------------------
  var KEPT_KEY = 'velkor-replies';
  var sup = { fresh: [], barClosed: false, seenTimer: null };
  var supText, supSend, supMsg, supList, histBtn, histMsg, histList, bar;

  function keptReplies() {
    try {
      var v = JSON.parse(localStorage.getItem(KEPT_KEY));
      return Array.isArray(v) ? v.filter(function (r) { return r && typeof r === 'object'; }) : [];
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
      keptReplies().filter(function (r) { return freshIds.indexOf(r.id) < 0; })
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
      var list = a && Array.isArray(a.replies) ? a.replies.filter(function (r) { return r && typeof r === 'object'; }) : [];
      var known = idsOf(sup.fresh);
      if (list.some(function (r) { return known.indexOf(r.id) < 0; })) sup.barClosed = false;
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
      var kept = sup.fresh.concat(keptReplies().filter(function (r) { return freshIds.indexOf(r.id) < 0; }))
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
        r = r && typeof r === 'object' ? r : {};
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

    bar = persianPart('velkor-reply-bar');
    if (bar) {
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

  // ---- remote-play box ------------------------------------------------------------------
  var ps5 = { chosenHost: '', accountOk: false };
  var FPS_WARN = '⚠️ این بازی (GTA VI) فقط ۳۰ فریم است و ۳۰ فریم کافی است؛ ۶۰ فریم تصویر را بهتر نمی‌کند و فقط فشار بیشتری به شبکه و کامپیوتر می‌آورد.';
  function buildPs5() {
    var home = serviceBox('velkor-ps5', 'PS5 بدون کارت کپچر');
    if (!home) return false;
    var apps = el('div', { id: 'velkor-ps5-apps', class: 'velkor-choice' });
    apps.appendChild(el('button', { 'data-app': 'velkor' }, 'ریموت ولکور (پیشنهادی)'));
    apps.appendChild(el('button', { 'data-app': 'sony' }, 'PS Remote Play سونی'));
    home.appendChild(apps);

    var sony = el('div', { id: 'velkor-sony', hidden: true });
    sony.appendChild(el('p', { class: 'note' }, 'پنجرهٔ PS Remote Play را باز کنید و به PS5 وصل شوید، بعد این را بزنید.'));
    sony.appendChild(el('button', { id: 'velkor-sony-use', class: 'velkor-btn' }, 'خواندن از PS Remote Play'));
    sony.appendChild(el('p', { id: 'velkor-sony-msg', class: 'small' }));
    home.appendChild(sony);

    var need = el('div', { id: 'velkor-chiaki-need', hidden: true });
    need.appendChild(el('p', { class: 'note' }, 'برنامهٔ ریموت ولکور هنوز روی این کامپیوتر نیست.'));
    need.appendChild(el('button', { id: 'velkor-chiaki-get', class: 'velkor-btn' }, 'دریافت برنامهٔ ریموت'));
    need.appendChild(el('p', { id: 'velkor-chiaki-msg', class: 'small' }));
    home.appendChild(need);

    var paired = el('div', { id: 'velkor-ps5-paired', hidden: true });
    var head = el('div', { class: 'velkor-ps5-head' });
    head.appendChild(el('b', { id: 'velkor-ps5-name' }));
    head.appendChild(el('span', { id: 'velkor-ps5-who', class: 'muted small' }));
    paired.appendChild(head);
    var row = el('div', { class: 'row' });
    row.appendChild(el('button', { id: 'velkor-ps5-start', class: 'primary velkor-btn' }, 'شروع بازی'));
    row.appendChild(el('a', { id: 'velkor-ps5-forget', class: 'link', href: '#' }, 'قطع اتصال و وصل کردن دوباره'));
    paired.appendChild(row);
    paired.appendChild(el('p', { id: 'velkor-ps5-start-msg', class: 'small', style: 'white-space: pre-line' }));
    home.appendChild(paired);

    var steps = el('ol', { id: 'velkor-ps5-steps', class: 'velkor-steps', hidden: true });
    var s1 = el('li', { id: 'velkor-step-account' });
    s1.appendChild(el('b', null, 'حساب PSN'));
    var r1 = el('div', { class: 'row' });
    r1.appendChild(el('input', { id: 'velkor-psn-id', type: 'text', placeholder: 'آیدی PSN', dir: 'ltr', autocomplete: 'off' }));
    r1.appendChild(el('button', { id: 'velkor-psn-find', class: 'velkor-btn' }, 'پیدا کردن حساب'));
    s1.appendChild(r1);
    s1.appendChild(el('p', { id: 'velkor-psn-msg', class: 'small' }));
    var s2 = el('li', { id: 'velkor-step-ps5' });
    s2.appendChild(el('b', null, 'پیدا کردن کنسول'));
    s2.appendChild(el('button', { id: 'velkor-ps5-search', class: 'velkor-btn' }, 'پیدا کردن PS5'));
    s2.appendChild(el('div', { id: 'velkor-ps5-list', class: 'velkor-ps5-list small' }));
    var s3 = el('li', { id: 'velkor-step-pin' });
    s3.appendChild(el('b', null, 'وصل کردن با عدد Pair Device'));
    var r3 = el('div', { class: 'row' });
    r3.appendChild(el('input', { id: 'velkor-ps5-pin', type: 'text', placeholder: '۸ رقم', dir: 'ltr', inputmode: 'numeric', autocomplete: 'off' }));
    r3.appendChild(el('button', { id: 'velkor-ps5-pair', class: 'velkor-btn' }, 'وصل کردن'));
    s3.appendChild(r3);
    s3.appendChild(el('p', { id: 'velkor-ps5-msg', class: 'small' }));
    [s1, s2, s3].forEach(function (s) { steps.appendChild(s); });
    home.appendChild(steps);

    var quality = el('div', { class: 'row velkor-quality' });
    var res = el('select', { id: 'velkor-ps5-res' });
    res.appendChild(el('option', { value: '720' }, '۷۲۰p'));
    res.appendChild(el('option', { value: '1080' }, '۱۰۸۰p'));
    var fps = el('select', { id: 'velkor-ps5-fps' });
    fps.appendChild(el('option', { value: '30' }, '۳۰ فریم'));
    fps.appendChild(el('option', { value: '60' }, '۶۰ فریم'));
    var l1 = el('label', { class: 'field' }); l1.appendChild(el('span', null, 'کیفیت تصویر')); l1.appendChild(res);
    var l2 = el('label', { class: 'field' }); l2.appendChild(el('span', null, 'فریم')); l2.appendChild(fps);
    quality.appendChild(l1);
    quality.appendChild(l2);
    home.appendChild(quality);
    home.appendChild(el('p', { id: 'velkor-fps-warn', class: 'muted small', style: 'color: ' + RED }));

    Array.prototype.forEach.call(apps.querySelectorAll('button[data-app]'), function (b) {
      b.addEventListener('click', function () {
        invoke('velkor_ps5_app', { app: b.dataset.app }).catch(ignore).then(ps5Draw);
      });
    });
    onClick($('velkor-sony-use'), function () {
      invoke('velkor_use_sony').then(function () {
        say($('velkor-sony-msg'), 'ولکور حالا از پنجرهٔ PS Remote Play می‌خواند ✓ اگر آن پنجره باز نیست، بازش کنید و به PS5 وصل شوید.');
        return takeProgramSettings(SOURCE_KEYS);
      }, function (e) { say($('velkor-sony-msg'), errText(e)); });
    });
    onClick($('velkor-psn-find'), findAccount);
    onClick($('velkor-ps5-search'), searchConsoles);
    onClick($('velkor-ps5-pair'), pairConsole);
    onClick($('velkor-ps5-start'), startGame);
    onClick($('velkor-ps5-forget'), function (ev) {
      ev.preventDefault();
      invoke('velkor_ps5_forget').catch(ignore).then(function () {
        ps5.chosenHost = '';
        clear($('velkor-ps5-list'));
        say($('velkor-ps5-msg'), '');
        say($('velkor-ps5-start-msg'), '');
        return ps5Draw();
      });
    });
    onClick($('velkor-chiaki-get'), function () {
      var b = $('velkor-chiaki-get');
      b.disabled = true;
      say($('velkor-chiaki-msg'), 'در حال دریافت…');
      invoke('velkor_chiaki_get').then(function () { say($('velkor-chiaki-msg'), 'آماده شد ✓'); },
        function (e) { say($('velkor-chiaki-msg'), errText(e)); })
        .then(function () { b.disabled = false; return ps5Draw(); });
    });
    var quality2 = function () {
      invoke('velkor_ps5_quality', { resolution: Number(res.value), fps: Number(fps.value) }).catch(ignore);
    };
    res.addEventListener('change', quality2);
    fps.addEventListener('change', function () { fpsWarn(); quality2(); });
    return true;
  }
  // The settings a started stream or Sony's window changes in the program's record.
  var SOURCE_KEYS = ['window_title', 'source_crop', 'overlay_crop', 'overlay_window', 'overlays_enabled'];
  function fpsWarn() {
    say($('velkor-fps-warn'), $('velkor-ps5-fps').value === '60' ? FPS_WARN : '');
  }
  function ps5Steps() {
    var done = [ps5.accountOk, ps5.chosenHost !== '', false];
    var now = done.indexOf(false);
    ['velkor-step-account', 'velkor-step-ps5', 'velkor-step-pin'].forEach(function (id, i) {
      var s = $(id);
      s.classList.toggle('vk-done', done[i]);
      s.classList.toggle('vk-now', i === now);
    });
  }
  function ps5Draw() {
    if (!$('velkor-ps5-apps')) return Promise.resolve();
    return invoke('velkor_ps5_status').then(function (st) {
      st = st && typeof st === 'object' ? st : {};
      var paired = st.paired === true;
      show($('velkor-ps5-paired'), paired);
      show($('velkor-ps5-steps'), !paired);
      say($('velkor-ps5-name'), str(st.nickname) || 'PS5');
      var who = '';
      if (str(st.online_id) !== '') who = 'با حساب ' + st.online_id;
      if (str(st.host) !== '') who += ' · ' + st.host;
      say($('velkor-ps5-who'), who);
      var psn = $('velkor-psn-id');
      if (psn.value === '' && str(st.online_id) !== '') psn.value = st.online_id;
      ps5.accountOk = st.account === true;
      if (ps5.accountOk && !paired) say($('velkor-psn-msg'), 'حساب ' + str(st.online_id) + ' پیدا شد ✓');
      ps5Steps();
      $('velkor-ps5-res').value = String(st.resolution || 1080);
      $('velkor-ps5-fps').value = String(st.fps || 30);
      fpsWarn();
      var missing = st.chiaki !== true;
      show($('velkor-chiaki-need'), missing);
      if (missing) { show($('velkor-ps5-paired'), false); show($('velkor-ps5-steps'), false); }
      var sonyApp = st.app === 'sony';
      Array.prototype.forEach.call(document.querySelectorAll('#velkor-ps5-apps button[data-app]'), function (b) {
        b.classList.toggle('on', (b.dataset.app === 'sony') === sonyApp);
      });
      show($('velkor-sony'), sonyApp);
      if (sonyApp) ['velkor-chiaki-need', 'velkor-ps5-paired', 'velkor-ps5-steps'].forEach(function (id) { show($(id), false); });
      show(document.querySelector('#velkor-ps5 .velkor-quality'), !sonyApp);
      show($('velkor-fps-warn'), !sonyApp);
    }, ignore);
  }
  function findAccount() {
    var b = $('velkor-psn-find'), msg = $('velkor-psn-msg');
    var id = $('velkor-psn-id').value.trim();
    if (id.length < 3) { say(msg, 'آیدی PSN را بنویسید.'); return Promise.resolve(); }
    b.disabled = true;
    say(msg, 'در حال جستجو…');
    return invoke('velkor_ps5_account', { onlineId: id }).then(function (a) {
      say(msg, 'حساب ' + (a && typeof a === 'object' ? str(a.online_id) : str(a)) + ' پیدا شد ✓');
      ps5.accountOk = true;
    }, function (e) {
      say(msg, errText(e));
      ps5.accountOk = false;
    }).then(function () { ps5Steps(); b.disabled = false; });
  }
  function chooseConsole(button, c) {
    ps5.chosenHost = str(c.host);
    Array.prototype.forEach.call(document.querySelectorAll('#velkor-ps5-list button'), function (x) {
      x.classList.toggle('active', x === button);
    });
    say($('velkor-ps5-msg'), str(c.name) + ' انتخاب شد؛ حالا عدد Pair Device را بنویسید.');
    ps5Steps();
  }
  function searchConsoles() {
    var list = $('velkor-ps5-list');
    say(list, 'در حال جستجو در شبکه…');
    return invoke('velkor_ps5_find').catch(function () { return []; }).then(function (found) {
      found = Array.isArray(found) ? found.filter(function (c) { return c && typeof c === 'object'; }) : [];
      clear(list);
      if (!found.length) {
        say(list, 'PS5 پیدا نشد: روشن یا در حالت استراحت باشد، کامپیوتر و PS5 روی یک مودم باشند، و VPN خاموش باشد.');
        return;
      }
      var buttons = found.map(function (c) {
        var b = el('button', { class: 'btn' }, str(c.name) + ' (' + (c.status === 'on' ? 'روشن' : 'استراحت') + ') · ' + str(c.host));
        b.addEventListener('click', function () { chooseConsole(b, c); });
        list.appendChild(b);
        return b;
      });
      if (found.length === 1) chooseConsole(buttons[0], found[0]);
    });
  }
  function pairConsole() {
    var b = $('velkor-ps5-pair'), msg = $('velkor-ps5-msg');
    if (!ps5.chosenHost) { say(msg, 'اول «پیدا کردن PS5» را بزنید و PS5 را انتخاب کنید.'); return Promise.resolve(); }
    b.disabled = true;
    say(msg, 'در حال وصل کردن… (تا یک دقیقه)');
    return invoke('velkor_ps5_pair', { host: ps5.chosenHost, pin: $('velkor-ps5-pin').value }).then(function (name) {
      say(msg, str(name) + ' وصل شد ✓');
      return ps5Draw();
    }, function (e) { say(msg, errText(e)); }).then(function () { b.disabled = false; });
  }
  function startGame() {
    var b = $('velkor-ps5-start'), msg = $('velkor-ps5-start-msg');
    b.disabled = true;
    say(msg, 'در حال وصل شدن به PS5… (اگر در حالت استراحت باشد، اول بیدار می‌شود؛ تا حدود یک دقیقه صبر کنید)');
    return invoke('velkor_ps5_start').then(function () {
      say(msg, 'بازی تمام‌صفحه باز شد و زیرنویس فارسی روی همان می‌آید. برگشتن به ولکور: Alt+Tab. تمام‌صفحه یا پنجره: F11. بستن بازی: Ctrl+Q.');
      return takeProgramSettings(SOURCE_KEYS);
    }, function (e) { say(msg, errText(e)); }).then(function () { b.disabled = false; });
  }

  // ---- translation source, offline pack and service notice -------------------------------
  var pack = { was: false, hideTimer: null, lastErr: null };
  var NOTICE_KEY = 'velkor-cap-notice';
  function buildSource() {
    var home = serviceBox('velkor-source-box', 'منبع ترجمه');
    if (!home) return false;
    var choice = el('div', { id: 'velkor-source', class: 'velkor-choice' });
    choice.appendChild(el('button', { 'data-off': '0' }, 'آنلاین'));
    choice.appendChild(el('button', { 'data-off': '1' }, 'آفلاین'));
    home.appendChild(choice);
    home.appendChild(el('p', { id: 'velkor-source-msg', class: 'note' }));
    var part = el('div', { id: 'velkor-pack-part', hidden: true });
    part.appendChild(el('p', { id: 'velkor-pack-state', class: 'small' }));
    part.appendChild(el('button', { id: 'velkor-pack-now', class: 'velkor-btn velkor-btn-mid' }, 'بررسی به‌روزرسانی'));
    part.appendChild(el('p', { id: 'velkor-pack-err', class: 'small', style: 'color: ' + RED, hidden: true }));
    home.appendChild(part);

    Array.prototype.forEach.call(choice.querySelectorAll('button[data-off]'), function (b) {
      b.addEventListener('click', function () {
        invoke('velkor_set_offline', { on: b.dataset.off === '1' }).then(function () {
          return takeProgramSettings(['velkor_offline']);
        }, ignore).then(sourceDraw);
      });
    });
    onClick($('velkor-pack-now'), function () {
      var b = $('velkor-pack-now');
      b.disabled = true;
      say($('velkor-pack-state'), 'در حال بررسی… (چند ثانیه)');
      invoke('velkor_pack_now').catch(ignore);
      setTimeout(function () { b.disabled = false; }, 8000);
    });

    var barEl = persianPart('velkor-pack-bar');
    if (barEl) {
      barEl.appendChild(el('span', { id: 'velkor-pack-text' }));
      var track = el('div', { class: 'velkor-track' });
      track.appendChild(el('div', { id: 'velkor-pack-fill' }));
      barEl.appendChild(track);
    }
    var cap = persianPart('velkor-cap-bar');
    if (cap) {
      cap.appendChild(el('span', { id: 'velkor-cap-text' }));
      cap.appendChild(el('button', { id: 'velkor-cap-go', class: 'primary' }, 'رفتن به «منبع ترجمه»'));
      cap.appendChild(el('button', { id: 'velkor-cap-close', class: 'ghost' }, '✕'));
      onClick($('velkor-cap-close'), function () { cap.hidden = true; });
      onClick($('velkor-cap-go'), function () {
        cap.hidden = true;
        setupAndTab('source');
        setTimeout(function () {
          var box = $('velkor-source-box');
          if (box && box.scrollIntoView) box.scrollIntoView({ behavior: 'smooth', block: 'center' });
        }, 150);
      });
    }
    return true;
  }
  function wholeMb(bytes) { return mb(bytes).toFixed(0); }
  function clock(unix) {
    try { return new Date(unix * 1000).toLocaleTimeString('fa-IR', { hour: '2-digit', minute: '2-digit' }); } catch (e) { return ''; }
  }
  function packState(st) {
    var errLine = $('velkor-pack-err'), line = $('velkor-pack-state');
    if (!line) return;
    var err = str(st.err), bytes = num(st.bytes), version = num(st.version);
    show(errLine, err !== '');
    say(errLine, err !== '' ? '⚠ ' + err : '');
    if (st.busy) line.style.color = '';
    else if (bytes > 0) line.style.color = version >= 2 && err === '' ? GREEN : '';
    else line.style.color = RED;
    var text;
    if (st.busy) {
      text = 'در حال دانلود ترجمهٔ آفلاین…';
    } else if (bytes > 0) {
      text = (version >= 2 ? '✓ ترجمهٔ آفلاین روی کامپیوتر است: نسخهٔ کامل (نسخهٔ ' + version + ')، '
        : '✓ بستهٔ آفلاین روی کامپیوتر است (نسخهٔ قدیمی؛ «بررسی به‌روزرسانی» را بزنید)، ') + wholeMb(bytes) + ' مگابایت';
      if (num(st.checked) > 0) text += (err === '' ? '؛ به‌روز است' : '') + ' (آخرین بررسی ' + clock(num(st.checked)) + ')';
    } else {
      text = '✗ ترجمهٔ آفلاین هنوز روی این کامپیوتر نیست؛ «بررسی به‌روزرسانی» را بزنید.';
    }
    line.textContent = text;
  }
  function capNotice(st) {
    var cap = $('velkor-cap-bar');
    if (!cap || str(st.notice) === '' || st.on === true) return;
    var key = new Date().toISOString().slice(0, 10) + '|' + st.notice;
    if (stored(NOTICE_KEY) === key) return;
    store(NOTICE_KEY, key);
    say($('velkor-cap-text'), st.notice);
    cap.hidden = false;
  }
  function packBarText(st) {
    var got = num(st.got), total = num(st.total), lines = num(st.lines);
    var pc = percent(got, total);
    return {
      pc: pc,
      text: 'در حال دانلود بستهٔ ترجمهٔ آفلاین' + (lines > 50000 ? ' (نسخهٔ کامل، ' + fa(lines) + ' جمله)' : '') + '… ' +
        fa(pc) + '٪ (' + mb(got).toFixed(1) + ' از ' + mb(total).toFixed(1) + ' مگابایت)'
    };
  }
  function watchPack() {
    invoke('velkor_offline_status').catch(function () { return null; }).then(function (st) {
      var barEl = $('velkor-pack-bar');
      if (st && typeof st === 'object') {
        packState(st);
        capNotice(st);
        if (str(st.err) !== pack.lastErr) { pack.lastErr = str(st.err); sourceDraw(); }
        if (st.busy) {
          if (pack.hideTimer !== null) { clearTimeout(pack.hideTimer); pack.hideTimer = null; }
          var b = packBarText(st);
          say($('velkor-pack-text'), b.text);
          if ($('velkor-pack-fill')) $('velkor-pack-fill').style.width = b.pc + '%';
          show(barEl, true);
          pack.was = true;
        } else if (pack.was) {
          pack.was = false;
          var v = num(st.version);
          say($('velkor-pack-text'), v >= 2 ? '✓ نسخهٔ کامل آفلاین دانلود شد (نسخهٔ ' + v + ')' : '✓ بستهٔ آفلاین دانلود شد');
          if ($('velkor-pack-fill')) $('velkor-pack-fill').style.width = '100%';
          if (pack.hideTimer !== null) clearTimeout(pack.hideTimer);
          pack.hideTimer = setTimeout(function () { pack.hideTimer = null; show(barEl, false); }, 8000);
          sourceDraw();
        }
      }
      setTimeout(watchPack, pack.was ? 700 : 3000);
    });
  }
  function sourceDraw() {
    if (!$('velkor-source')) return Promise.resolve();
    return invoke('velkor_offline_status').then(function (st) {
      st = st && typeof st === 'object' ? st : {};
      var on = st.on === true, bytes = num(st.bytes), version = num(st.version);
      Array.prototype.forEach.call(document.querySelectorAll('#velkor-source button[data-off]'), function (b) {
        b.classList.toggle('on', (b.dataset.off === '1') === on);
      });
      show($('velkor-pack-part'), on);
      var text = on
        ? 'آفلاین: جمله‌های بستهٔ روی همین کامپیوتر فوری و بدون اینترنت می‌آیند؛ جمله‌ای که در بسته نیست اگر اینترنت وصل باشد از سرور ولکور ترجمه می‌شود و فقط بدون اینترنت انگلیسی می‌ماند. دوبله از سرور است (اینترنت لازم دارد).'
        : 'آنلاین: جمله‌های بسته فوری از همین کامپیوتر می‌آیند و فقط جملهٔ تازه از سرور ولکور پرسیده می‌شود.';
      if (st.busy) text += ' در حال دانلود بسته… (نوار پایین برنامه)';
      else if (bytes > 0) text += ' بستهٔ روی کامپیوتر: ' + wholeMb(bytes) + ' مگابایت (هر ساعت به‌روز می‌شود).';
      else text += ' بسته هنوز دانلود نشده؛ چند ثانیه بعد از ورود خودش می‌آید.';
      if (version >= 2) text += ' ✓ نسخهٔ کامل آفلاین (نسخهٔ ' + version + ').';
      else if (version !== 0) text += ' (نسخهٔ ' + version + '؛ نسخهٔ کامل تا یک ساعت دیگر خودش می‌آید.)';
      say($('velkor-source-msg'), text);
    }, ignore);
  }

  // ---- start ------------------------------------------------------------------------
  function start() {
    if (!gate) return;
    buildForced();
    buildGate();
    buildUpdate();
    buildSupport();
    var hasPs5 = buildPs5();
    buildSource();
    wireGuide();

    onClick($('velkor-site'), function () { invoke('velkor_open_site').catch(ignore); });
    ['velkor-quit-top', 'velkor-quit-gate'].forEach(function (id) {
      onClick($(id), function (ev) { ev.preventDefault(); invoke('velkor_quit').catch(ignore); });
    });

    listen('velkor-login', function (name) {
      endWait('');
      showAccount({ in: true, name: name });
    });
    listen('velkor-login-failed', function (text) {
      endWait(str(text) !== '' ? text : 'ورود کامل نشد؛ دوباره امتحان کنید.');
    });
    listen('velkor-logged-out', function (text) {
      endWait('');
      showAccount({ in: false });
      message(str(text) !== '' ? text : 'ورود شما دیگر معتبر نیست؛ دوباره وارد شوید.');
    });
    listen('velkor-update', function (u) { showUpdate(u, false); });
    listen('velkor-chiaki', function (p) { say($('velkor-chiaki-msg'), 'در حال دریافت… ' + p + '٪'); });

    invoke('velkor_account').then(showAccount, function () { showAccount({ in: false }); });
    watchDownload();
    checkMin();
    setInterval(checkMin, 30 * 60 * 1000);
    askUpdateStatus();
    watchPack();
    sourceDraw();
    drawReplies();
    setTimeout(function () {
      fetchReplies();
      setInterval(fetchReplies, 10 * 60 * 1000);
    }, 8000);
    if (hasPs5) ps5Draw();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();

// The subtitle look of the Show-on tab: the settings key velkor_look, in the
// window's own copy of the settings, saved whole with the rest of it.
/* global cfg, save */
(function () {
  'use strict';
  var KEYS = ['size', 'font', 'color', 'place', 'bg'];
  var DEFAULTS = { size: 'm', font: 'noto', color: '#ffffff', place: 'game', bg: '' };
  function select(k) { return document.getElementById('vk-look-' + k); }
  function ready() { return typeof cfg === 'object' && cfg !== null && Object.keys(cfg).length > 0; }
  function fill() {
    if (!ready()) return false;
    var look = cfg.velkor_look && typeof cfg.velkor_look === 'object' ? cfg.velkor_look : {};
    KEYS.forEach(function (k) {
      var s = select(k);
      if (!s) return;
      var v = typeof look[k] === 'string' && look[k] !== '' ? look[k] : DEFAULTS[k];
      s.value = v;
      if (s.value !== v) s.value = DEFAULTS[k];
    });
    return true;
  }
  function start() {
    if (!select('size')) return;
    KEYS.forEach(function (k) {
      var s = select(k);
      if (!s) return;
      s.addEventListener('change', function () {
        if (!ready()) return;
        var look = {};
        KEYS.forEach(function (key) { var x = select(key); look[key] = x ? x.value : DEFAULTS[key]; });
        cfg.velkor_look = look;
        save();
      });
    });
    var reset = document.getElementById('vk-look-reset');
    if (reset) reset.addEventListener('click', function (ev) {
      ev.preventDefault();
      if (!ready()) return;
      cfg.velkor_look = null;
      fill();
      save();
    });
    var tab = document.querySelector('#rail button[data-tab="show"]');
    if (tab) tab.addEventListener('click', fill);
    var timer = setInterval(function () { if (fill()) clearInterval(timer); }, 500);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
