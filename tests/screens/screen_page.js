// The whole-game overlay page (overlay.html as the "__screen" window) in
// headless Chromium over the loopback bridge, drawing the layouts the program
// hands it: the one in the live state through "get_screen", then the ones of
// "screen" events. Prints one JSON line {cases, errors}.
//   node screen_page.js <overlay page url> <screenshot>
'use strict';
const path = require('path');
const { withPage } = require(path.join(__dirname, '..', 'support', 'chromium.js'));

const [url, shot] = process.argv.slice(2);
const cases = [];
function check(name, ok, detail) {
  cases.push({ name, ok: !!ok, detail: ok ? '' : String(JSON.stringify(detail)) });
}
const near = (a, b, tol) => typeof a === 'number' && Math.abs(a - b) <= (tol === undefined ? 1 : tol);

const W = 1280, H = 720;

withPage(async (page, errors) => {
  // Failed loads are told by address; the browser's own favicon request is no page's.
  const failed = [];
  page.on('response', (r) => {
    if (r.status() >= 400 && !/\/favicon\.ico$/.test(r.url())) failed.push('failed load ' + r.status() + ' ' + r.url());
  });
  try {
    await draws(page);
  } finally {
    const told = errors.filter((e) => !/^Failed to load resource/.test(e));
    console.log(JSON.stringify({ cases, errors: told.concat(failed) }));
  }
});

async function draws(page) {
  await page.setViewportSize({ width: W, height: H });
  await page.addInitScript(() => { window.__AREA__ = '__screen'; });
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('wrap').textContent.indexOf('خانهٔ امن') >= 0, null,
    { timeout: 20000 });
  await page.evaluate(() => document.fonts.ready);

  // Every drawn piece whose own text (or a child's) holds `text`, innermost first.
  const pieces = (text) => page.evaluate((t) => {
    return [].slice.call(document.querySelectorAll('#wrap > div')).filter((e) => e.textContent.indexOf(t) >= 0)
      .map((e) => {
        const r = e.getBoundingClientRect();
        const cs = getComputedStyle(e);
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height,
          text: e.textContent, bg: cs.backgroundColor, color: cs.color, size: parseFloat(cs.fontSize),
          font: cs.fontFamily, imgs: e.querySelectorAll('img').length, html: e.innerHTML };
      });
  }, text);
  const allText = () => page.evaluate(() => document.getElementById('wrap').textContent);

  const text = await allText();
  check('English, private, card and untranslated texts are not drawn',
    ['Safehouse', 'PlayerName_77', 'Vice Beach', 'پاداش', 'MAP', 'Back'].every((t) => text.indexOf(t) < 0), text);

  // Labels: a replica in the game's colours over each tab.
  const tabs = (await pieces('نقشه')).filter((p) => p.bg === 'rgb(224, 224, 224)');
  check('selected tab replica', tabs.length === 1 && near(tabs[0].left, 0.1 * W) && near(tabs[0].top, 0.02 * H) &&
    near(tabs[0].width, 0.08 * W) && tabs[0].color === 'rgb(0, 0, 0)', tabs);
  const brief = await pieces('خلاصه');
  check('second tab', brief.length === 1 && near(brief[0].left, 0.19 * W) && brief[0].color === 'rgb(255, 255, 255)', brief);

  // Title: centred on the English one, just above it.
  const titles = (await pieces('نقشه')).filter((p) => p.bg !== 'rgb(224, 224, 224)');
  check('title above the English title', titles.length === 1 && near((titles[0].left + titles[0].right) / 2, 0.5 * W, 2) &&
    titles[0].bottom <= 0.08 * H + 1 && titles[0].font.indexOf('Lalezar') >= 0, titles);

  // Menu texts: a plain list row at its box, letters 1.2 times the line height.
  const row = await pieces('خانهٔ امن');
  check('list row', row.length === 1 && near(row[0].top, 0.3 * H) && near(row[0].left, 0.12 * W) &&
    near(row[0].size, 1.2 * 0.03 * H, 0.1) && row[0].bg === 'rgba(0, 0, 0, 0.6)', row);
  const free = await pieces('بزرگ‌نمایی');
  check('free-form text with its marker picture', free.length === 1 && free[0].imgs === 1 &&
    near(free[0].size, 1.1 * 0.028 * H, 0.1) && free[0].font.indexOf('Lalezar') >= 0 && free[0].html.indexOf('⟦') < 0, free);

  // Player panel, reason line, buttons along their row.
  const player = await pieces('جیسون');
  check('player panel', player.length === 1 && player[0].text.indexOf('روز ۳') >= 0 && player[0].html.indexOf('<br>') >= 0,
    player);
  const reason = await pieces('یک مکان را انتخاب کنید');
  check('reason line under the English one', reason.length === 1 && reason[0].top >= 0.19 * H - 1 &&
    near((reason[0].left + reason[0].right) / 2, 0.5 * W, 2), reason);
  const strip = await pieces('بازگشت');
  // Along the row a button shows pictures only where its icon's place is known.
  check('buttons along their row', strip.length === 1 && strip[0].text.indexOf('نشانه‌گذاری') >= 0 &&
    strip[0].imgs === 1 && near(strip[0].right, 0.95 * W, 2), strip);
  // The overlay is transparent: a dark backdrop for the person who looks at the picture.
  await page.evaluate(() => { document.body.style.background = '#26323e'; });
  await page.screenshot({ path: shot });
  await page.evaluate(() => { document.body.style.background = ''; });

  // A "screen" event replaces the drawing with its layout; null clears it.
  await page.evaluate(() => quorin.invoke('test_emit_layout', { which: 'settings' }));
  await page.waitForFunction(() => document.getElementById('wrap').textContent.indexOf('تنظیمات') >= 0, null,
    { timeout: 10000 });
  const after = await allText();
  check('the event layout replaces the first', after.indexOf('خانهٔ امن') < 0 && after.indexOf('جیسون') < 0, after);
  const settings = await pieces('تنظیمات');
  check('event layout title in place', settings.length === 1 &&
    near((settings[0].left + settings[0].right) / 2, 0.5 * W, 2), settings);
  await page.evaluate(() => quorin.invoke('test_emit_layout', { which: 'none' }));
  await page.waitForFunction(() => document.getElementById('wrap').childNodes.length === 0, null, { timeout: 10000 });
  check('"screen" null clears the drawing', true);
}
