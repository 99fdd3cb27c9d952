// Drives the real live.html from the home-network page server in headless
// Chromium and prints what it saw as one JSON line.
//   node live_page.js page <page url>       the lines, switches, sizes and snapshot of the real server
//   node live_page.js lang <page url> <locale>   the interface language a device language gives
// "page" also rewrites some "/live.json" answers of the real server, to show the
// page a repeated line, a restart of the app, a pause and changes switched off.
'use strict';
const path = require('path');
const { launchChromium } = require(path.join(__dirname, '..', 'support', 'chromium.js'));

const [mode, url, locale] = process.argv.slice(2);

async function pageMode(page, errors) {
  const seen = {};
  let rewrite = null;  // (answer) => answer, for the next "/live.json" answers
  await page.route('**/live.json*', async (route) => {
    const response = await route.fetch();
    let answer = await response.json();
    if (rewrite) answer = rewrite(answer);
    await route.fulfill({ response, body: JSON.stringify(answer) });
  });
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  await page.goto(url);
  await page.waitForFunction(() => document.querySelectorAll('.entry').length >= 3);
  await page.waitForFunction(() => document.title !== 'Velkor · Live');
  seen.page = await page.evaluate(() => {
    const entries = Array.from(document.querySelectorAll('.entry'));
    const tr = entries.map((e) => e.querySelector('.tr'));
    return {
      title: document.title,
      dir: document.documentElement.dir,
      lang: document.documentElement.lang,
      entries: entries.length,
      texts: tr.map((t) => t.textContent),
      english: entries.map((e) => e.querySelector('.en').textContent),
      markup: document.querySelectorAll('#list b, #list script').length,
      images: Array.from(document.querySelectorAll('#list img')).map((i) => i.src.slice(0, 22)),
      dim: Array.from(document.querySelectorAll('#list .dim')).map((d) => d.textContent),
      named: Array.from(document.querySelectorAll('#list .tr span[style]')).map((s) => [s.textContent, s.style.color]),
      trDir: tr.map((t) => t.dir),
      dot: document.getElementById('dot').className,
      waiting: !!document.getElementById('waiting'),
      paused: document.getElementById('paused').hidden,
      pausedText: document.getElementById('paused').textContent,
      snapShown: !document.getElementById('snap').hidden,
      switchesShown: !document.getElementById('switches').hidden,
    };
  });

  // For a look: the Persian lines right to left, shaped, with the speaker's colour.
  const shots = process.env.QUORIN_TEST_ARTIFACTS || require('os').tmpdir();
  require('fs').mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, 'live_page.png') });

  // Text size: bounded, stored, kept across a reload.
  for (let i = 0; i < 20; i++) await page.click('#bigger');
  seen.biggest = await page.evaluate(() => document.querySelector('.tr').style.fontSize);
  for (let i = 0; i < 30; i++) await page.click('#smaller');
  seen.smallest = await page.evaluate(() => document.querySelector('.tr').style.fontSize);
  await page.click('#bigger');
  await page.click('#en-btn');
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll('.entry').length >= 3);
  seen.afterReload = await page.evaluate(() => ({
    size: document.querySelector('.tr').style.fontSize,
    englishHidden: document.body.classList.contains('no-en'),
  }));

  // The switches: the panel in the page's language; a change goes to the app.
  await page.waitForFunction(() => !document.getElementById('switches').hidden);
  await page.click('#switches');
  seen.panel = await page.evaluate(() => ({
    headings: Array.from(document.querySelectorAll('#panel h3')).map((h) => h.textContent),
    langs: document.querySelectorAll('#target-lang option').length,
    selected: document.getElementById('target-lang').value,
  }));
  await page.click('input[data-what="overlays"]');
  await page.waitForFunction(() => { const b = document.querySelector('input[data-what="overlays"]'); return b && !b.checked; });
  await page.selectOption('#target-lang', 'tr');
  await page.waitForFunction(() => document.getElementById('target-lang').value === 'tr');

  // The whole picture: the app has none, so the failure is told in a message box.
  await page.click('#snap');
  await page.waitForFunction(() => document.getElementById('snap').textContent === '📷' && !document.getElementById('snap').disabled);
  await page.waitForTimeout(100);
  seen.dialogs = dialogs;

  // A line sent again with the same area and time replaces the first; time 0 always appends.
  const count = () => page.evaluate(() => document.querySelectorAll('.entry').length);
  const before = await count();
  let step = 0;
  rewrite = (a) => {
    step++;
    const mk = (id, at, text) => ({ id, at, area: 'subtitles', en: 'x', text, en_segs: [], segs: [] });
    if (step === 1) a.lines = [mk(9001, 777, 'first'), mk(9002, 0, 'zero')];
    else if (step === 2) a.lines = [mk(9003, 777, 'second'), mk(9004, 0, 'zero')];
    else a.lines = [];
    return a;
  };
  await page.waitForFunction(() => Array.from(document.querySelectorAll('.tr')).some((t) => t.textContent === 'second'));
  seen.repeat = { added: (await count()) - before,
    texts: await page.evaluate(() => Array.from(document.querySelectorAll('.tr')).slice(-3).map((t) => t.textContent)) };

  // A restart of the app: new run, ids from 1 again, shown again.
  let askedAfter = [];
  const restarted = await page.evaluate(() => document.querySelectorAll('.entry').length);
  rewrite = (a) => {
    a.run = a.run + 1;
    a.lines = [{ id: 1, at: 0, area: 'subtitles', en: 'again', text: 'again', en_segs: [], segs: [] }];
    return a;
  };
  page.on('request', (r) => { if (r.url().includes('live.json')) askedAfter.push(new URL(r.url()).searchParams.get('after')); });
  await page.waitForFunction((n) => document.querySelectorAll('.entry').length > n, restarted);
  rewrite = (a) => { a.lines = []; a.live = false; a.control = null; a.snap = false; return a; };
  await page.waitForFunction(() => !document.getElementById('paused').hidden);
  await page.waitForTimeout(800);
  seen.restart = { after: askedAfter.slice(-1)[0] };
  seen.off = await page.evaluate(() => ({
    switchesShown: !document.getElementById('switches').hidden,
    panelShown: !document.getElementById('panel').hidden,
    snapShown: !document.getElementById('snap').hidden,
  }));

  // The app unreachable: the dot turns red, the list stays.
  const kept = await count();
  await page.unroute('**/live.json*');
  await page.route('**/live.json*', (r) => r.abort());
  await page.waitForFunction(() => document.getElementById('dot').className === '');
  seen.unreachable = { kept: (await count()) === kept };
  seen.errors = errors;
  return seen;
}

async function langMode(page, errors) {
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('dot').className === 'ok');
  await page.waitForFunction(() => window.I18N.lang !== 'en');
  return { ui: await page.evaluate(() => window.I18N.lang), errors };
}

(async () => {
  const options = { viewport: { width: 400, height: 700 } };
  if (locale) options.locale = locale;
  const { context, done } = await launchChromium(options);
  try {
    const page = context.pages()[0] || await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('requestfailed', (r) => { if (!r.url().startsWith(new URL(url).origin)) errors.push('outside: ' + r.url()); });
    const seen = mode === 'lang' ? await langMode(page, errors) : await pageMode(page, errors);
    console.log(JSON.stringify(seen));
  } catch (e) {
    console.error(e);
    process.exitCode = 1;
  } finally {
    await done();
  }
})();
