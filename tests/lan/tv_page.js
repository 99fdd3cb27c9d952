// Drives the real tv.html from the home-network server in headless Chromium and
// prints what it saw as one JSON line. "tv.json" and the drawing calls are
// stand-ins served by this script, so the page's own rules are what is checked.
//   node tv_page.js <page url>
'use strict';
const fs = require('fs');
const path = require('path');
const { launchChromium } = require(path.join(__dirname, '..', 'support', 'chromium.js'));

const [url] = process.argv.slice(2);

// The program's drawing script with its drawing calls replaced: the page's live-state
// drawing runs as shipped, on stand-in primitives.
const stubAS = fs.readFileSync(path.join(__dirname, '..', '..', 'ui', 'common.js'), 'utf8') + `
window.__calls = [];
window.__alive = 0;
window.QAPTV = { alive: function () { window.__alive++; } };
Object.assign(window.AS, {
  setLang: function (l) { __calls.push(['setLang', l]); },
  styleOf: function (a) { return { area: a.id }; },
  rectFor: function (p, px) { return { x: px.x, y: px.y, w: px.w, h: px.h }; },
  anchor: function () {},
  renderBox: function (box, segs) { box.textContent = segs.map(function (s) { return s[0]; }).join(''); },
  matchedPx: function () { return 0; },
  atText: function () { return false; },
  placeAtText: function () {},
  renderScreen: function (layer, screen) {
    while (layer.firstChild) layer.removeChild(layer.firstChild);
    if (screen) layer.appendChild(document.createElement('i'));
  }
});`;

function stateDoc(over) {
  return Object.assign({
    build: 111, lang: 'fa', overlays: true, screen: null, reason: [], profile_opts: {}, style: {},
    areas: [
      { id: 'subtitles', enabled: true, x: 0.1, y: 0.8, w: 0.8, h: 0.1, placement: 'above', font_scale: 1 },
      { id: 'off', enabled: false, x: 0, y: 0, w: 0.5, h: 0.5, placement: 'above', font_scale: 1 },
      { id: 'none', enabled: true, x: 0, y: 0, w: 0.5, h: 0.5, placement: 'above', font_scale: 1 },
      { id: 'empty', enabled: true, x: 0, y: 0, w: 0.5, h: 0.5, placement: 'above', font_scale: 1 }
    ],
    shown: { subtitles: { segments: [['سلام', null]], line_h: 0.04 }, off: { segments: [['x', null]] }, empty: { segments: [] } }
  }, over);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

(async () => {
  const { context, done } = await launchChromium({ viewport: { width: 1920, height: 1080 } });
  try {
    const page = context.pages()[0] || await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    let loads = 0;
    page.on('load', () => loads++);
    // Each tv.json request takes the next scripted answer; the last one repeats.
    let script = [];
    const asked = [];
    await page.route('**/common.js', (r) => r.fulfill({ contentType: 'application/javascript', body: stubAS }));
    await page.route('**/fonts.css', (r) => r.fulfill({ contentType: 'text/css', body: '' }));
    await page.route((u) => u.pathname.endsWith('/tv.json'), async (r) => {
      const q = new URL(r.request().url()).searchParams;
      asked.push({ t: q.get('t'), h: q.get('h'), at: Date.now() });
      const step = script.length > 1 ? script.shift() : script[0];
      if (step.abort) return r.abort();
      if (step.status === 204) { await sleep(150); return r.fulfill({ status: 204, body: '' }); }
      if (step.status !== 200) return r.fulfill({ status: step.status, contentType: 'text/plain', body: 'not connected' });
      return r.fulfill({ status: 200, contentType: 'application/json', headers: { 'X-State': step.tag },
        body: JSON.stringify(step.doc) });
    });
    const layers = () => page.evaluate(() => [document.getElementById('areas').textContent,
      document.getElementById('areas').children.length, document.getElementById('screen').children.length]);
    const seen = {};

    script = [{ status: 200, tag: 'tag1', doc: stateDoc({}) }, { status: 204 }];
    await page.goto(url);
    seen.title = await page.title();
    await page.waitForFunction(() => document.getElementById('areas').textContent !== '');
    seen.first = await layers();
    while (asked.length < 3) await sleep(20);
    seen.queries = asked.slice(0, 3).map((a) => [a.t, a.h]);
    seen.alive = await page.evaluate(() => window.__alive);

    script = [{ status: 200, tag: 'tag2', doc: stateDoc({ overlays: false }) }, { status: 204 }];
    await page.waitForFunction(() => document.getElementById('areas').children.length === 0);
    seen.overlaysOff = await layers();

    script = [{ status: 200, tag: 'tag3', doc: stateDoc({ screen: { cards: [] } }) }, { status: 204 }];
    await page.waitForFunction(() => document.getElementById('screen').children.length === 1);
    seen.screen = await layers();

    // A refused token: emptied at once, asked again 2 s later with h empty.
    script = [{ status: 403 }, { status: 200, tag: 'tag4', doc: stateDoc({}) }, { status: 204 }];
    await page.waitForFunction(() => document.getElementById('screen').children.length === 0);
    seen.refused = await layers();
    const refusedAt = asked.length - 1;
    while (asked.length < refusedAt + 2) await sleep(20);
    seen.afterRefusal = [asked[refusedAt + 1].at - asked[refusedAt].at, asked[refusedAt + 1].h];
    await page.waitForFunction(() => document.getElementById('areas').children.length === 1);

    // The program gone: emptied, asked again after about a second.
    script = [{ abort: true }, { status: 200, tag: 'tag5', doc: stateDoc({}) }, { status: 204 }];
    await page.waitForFunction(() => document.getElementById('areas').children.length === 0);
    const failedAt = asked.length - 1;
    while (asked.length < failedAt + 2) await sleep(20);
    seen.afterFailure = [asked[failedAt + 1].at - asked[failedAt].at, asked[failedAt + 1].h];
    await page.waitForFunction(() => document.getElementById('areas').children.length === 1);
    seen.loadsBefore = loads;

    // A restarted program: drawn, then reloaded once.
    script = [{ status: 200, tag: 'tag6', doc: stateDoc({ build: 222 }) }, { status: 204 }];
    while (loads < seen.loadsBefore + 1) await sleep(20);
    const n = asked.length;
    while (asked.length < n + 3) await sleep(20);
    seen.loadsAfter = loads;
    seen.errors = errors;
    console.log(JSON.stringify(seen));
  } finally {
    await done();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
