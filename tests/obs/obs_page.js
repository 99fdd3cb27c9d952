// Drives the real obs.html from the OBS page server in headless Chromium and
// prints what it saw as one JSON line. The live state is a stand-in served by
// this script. "rules" also stands in for the drawing calls, so the page's own
// rules are what is checked; "drawing" keeps the program's common.js and checks
// that the page and the drawing script agree.
//   node obs_page.js rules|drawing <page url>
'use strict';
const fs = require('fs');
const path = require('path');
const { launchChromium } = require(path.join(__dirname, '..', 'support', 'chromium.js'));

const [mode, url] = process.argv.slice(2);

// The program's drawing script with its drawing calls replaced by ones that record
// every call and draw a plain text box: the page's live-state drawing runs as shipped.
const stubAS = fs.readFileSync(path.join(__dirname, '..', '..', 'ui', 'common.js'), 'utf8') + `
window.__calls = [];
Object.assign(window.AS, {
  setLang: function (l) { __calls.push(['setLang', l]); },
  styleOf: function (a, s) { return { area: a.id, style: s }; },
  rectFor: function (p, px) { return { x: px.x, y: px.y, w: px.w, h: px.h }; },
  anchor: function (band, p) { __calls.push(['anchor', p]); },
  renderBox: function (box, segs, st, k) {
    __calls.push(['renderBox', st.area, segs.length, k]);
    box.textContent = segs.map(function (s) { return s[0]; }).join('');
  },
  matchedPx: function () { return 0; },
  atText: function (p) { return p === 'under_text'; },
  placeAtText: function () { __calls.push(['placeAtText']); },
  renderScreen: function (layer, screen) { __calls.push(['renderScreen', screen === null ? null : 'page']); }
});`;

function stateDoc(over) {
  return Object.assign({
    build: 111, lang: 'fa', overlays: true, screen: null, reason: [], profile_opts: {}, style: {},
    areas: [
      { id: 'subtitles', enabled: true, x: 0.1, y: 0.8, w: 0.8, h: 0.1, placement: 'above', font_scale: 1 },
      { id: 'off', enabled: false, x: 0, y: 0, w: 0.5, h: 0.5, placement: 'above', font_scale: 1 },
      { id: 'empty', enabled: true, x: 0, y: 0, w: 0.5, h: 0.5, placement: 'under_text', font_scale: 1 }
    ],
    shown: {
      subtitles: { segments: [['سلام <b>دنیا</b>', null]], line_h: 0.04 },
      off: { segments: [['hidden', null]] },
      empty: { segments: [] }
    }
  }, over);
}

(async () => {
  const { context, done } = await launchChromium({ viewport: { width: 1920, height: 1080 } });
  try {
    const page = context.pages()[0] || await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    let doc = stateDoc({});
    let stateRequests = 0;
    let failState = false;
    await page.route('**/common.js', (r) => r.fulfill({ contentType: 'application/javascript', body: stubAS }));
    await page.route('**/fonts.css', (r) => r.fulfill({ contentType: 'text/css', body: '' }));
    await page.route('**/state', (r) => {
      stateRequests++;
      if (failState) return r.abort();
      return r.fulfill({ contentType: 'application/json', body: JSON.stringify(doc) });
    });
    if (mode === 'drawing') {
      await page.unroute('**/common.js');
      await page.goto(url);
      await page.waitForFunction(() => document.getElementById('areas').textContent !== '');
      const seen = await page.evaluate(() => ({
        text: document.getElementById('areas').textContent,
        bands: document.getElementById('areas').children.length,
        markup: document.getElementById('areas').getElementsByTagName('b').length,
      }));
      seen.errors = errors;
      console.log(JSON.stringify(seen));
      return;
    }
    let loads = 0;
    page.on('load', () => loads++);
    await page.goto(url);
    const seen = {};
    seen.title = await page.title();
    seen.lang = await page.evaluate(() => document.documentElement.lang);

    await page.waitForFunction(() => document.getElementById('areas').textContent !== '');
    seen.text = await page.evaluate(() => document.getElementById('areas').textContent);
    seen.bands = await page.evaluate(() => document.getElementById('areas').children.length);
    seen.band = await page.evaluate(() => {
      const b = document.getElementById('areas').firstChild;
      return [b.style.left, b.style.top, b.style.width, b.style.height];
    });
    seen.calls = await page.evaluate(() => __calls.filter((c) => c[0] !== 'setLang'));
    seen.setLang = await page.evaluate(() => __calls.find((c) => c[0] === 'setLang'));

    // Unchanged text: nothing is drawn again.
    const callsBefore = await page.evaluate(() => __calls.length);
    const polls = stateRequests;
    while (stateRequests < polls + 3) await new Promise((r) => setTimeout(r, 20));
    seen.redrawnWithoutChange = (await page.evaluate(() => __calls.length)) !== callsBefore;

    // Overlays off: both layers empty.
    doc = stateDoc({ overlays: false });
    await page.waitForFunction(() => document.getElementById('areas').children.length === 0);
    seen.overlaysOff = await page.evaluate(() => [document.getElementById('areas').innerHTML,
      document.getElementById('screen').innerHTML]);

    // A game page shown: no area boxes, the page drawn.
    doc = stateDoc({ screen: { cards: [] } });
    await page.waitForFunction(() => __calls.some((c) => c[0] === 'renderScreen' && c[1] === 'page'));
    seen.screenAreas = await page.evaluate(() => document.getElementById('areas').children.length);

    // The program goes away: the layers are emptied.
    doc = stateDoc({});
    await page.waitForFunction(() => document.getElementById('areas').children.length === 1);
    failState = true;
    await page.waitForFunction(() => document.getElementById('areas').children.length === 0);
    failState = false;
    await page.waitForFunction(() => document.getElementById('areas').children.length === 1);
    seen.loadsBeforeRestart = loads;

    // A restarted program with another build: the page reloads once.
    doc = stateDoc({ build: 222 });
    while (loads < seen.loadsBeforeRestart + 1) await new Promise((r) => setTimeout(r, 20));
    await page.waitForFunction(() => document.getElementById('areas').children.length === 1);
    const pollsAfter = stateRequests;
    while (stateRequests < pollsAfter + 5) await new Promise((r) => setTimeout(r, 20));
    seen.loadsAfterRestart = loads;
    seen.errors = errors;
    console.log(JSON.stringify(seen));
  } finally {
    await done();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
