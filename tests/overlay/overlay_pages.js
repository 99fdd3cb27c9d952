// Drives common.js and overlay.html in headless Chromium and prints one JSON line:
// {cases: [{name, ok, detail}], errors: [page errors]}.
//   node overlay_pages.js common <path of ui/common.js> <screenshot>
//   node overlay_pages.js overlay <overlay page url> <screen page url> <screenshot>
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require(path.join(process.env.QUORIN_TOOLS_DIR, 'node_modules', 'playwright-core'));

const [mode, ...args] = process.argv.slice(2);
const cases = [];
const errors = [];

function check(name, ok, detail) {
  cases.push({ name, ok: !!ok, detail: ok ? '' : String(JSON.stringify(detail)) });
}
function near(a, b, tol) { return typeof a === 'number' && Math.abs(a - b) <= (tol === undefined ? 0.5 : tol); }

// Runs in the page: a table of checks of AS, each answering {name, ok, detail}.
function commonCases() {
  const out = [];
  const ok = (name, cond, detail) => out.push({ name, ok: !!cond, detail: cond ? '' : String(JSON.stringify(detail)) });
  const near = (a, b, tol) => Math.abs(a - b) <= (tol === undefined ? 0.5 : tol);
  const dom = (html) => { const d = document.createElement('div'); d.innerHTML = html; return d; };
  const surface = (w, h) => {
    const s = document.createElement('div');
    Object.assign(s.style, { position: 'fixed', left: '0px', top: '0px', width: w + 'px', height: h + 'px' });
    document.body.appendChild(s);
    return s;
  };
  const style = {
    font_family: 'Segoe UI', font_size: 40, bold: true, text_color: '#ffffff', bg_color: '#000000', bg_opacity: 0.65,
    outline_color: '#000000', outline_width: 0, shadow: false, padding: 10, radius: 10, line_height: 1.5, keep_colors: true
  };
  const area = (more) => Object.assign({
    id: 'a', placement: 'above', x: 0.1, y: 0.8, w: 0.3, h: 0.1, out_x: 0.1, out_y: 0.6, out_w: 0.8, out_h: 0.15,
    out_valign: 'bottom', out_halign: 'center', text_pos: '', background: '', font_family: '', font_scale: 1,
    match_size: true, style: null
  }, more || {});
  const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

  // esc
  ok('esc', AS.esc('<a href="x">&\'</a>') === '&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;', AS.esc('<a href="x">&\'</a>'));
  ok('esc of nothing and numbers', AS.esc(null) === '' && AS.esc(undefined) === '' && AS.esc(5) === '5');

  // segHtml
  ok('line break', AS.segHtml([['\n', null]]) === '<br>', AS.segHtml([['\n', null]]));
  let d = dom(AS.segHtml([['x', 'dim']], false));
  ok('dim with colours off', d.firstChild.style.color === 'rgb(154, 154, 154)' && d.textContent === 'x', d.innerHTML);
  ok('colour with colours off is plain', AS.segHtml([['x', '#b9b9b9']], false) === 'x');
  d = dom(AS.segHtml([['x', '#b9b9b9']]));
  ok('colour kept by default', d.firstChild.style.color === 'rgb(185, 185, 185)', d.innerHTML);
  d = dom(AS.segHtml([['N', 'name:#ff0000']], false));
  ok('speaker name stays coloured', d.firstChild.style.color === 'rgb(255, 0, 0)', d.innerHTML);
  const iconH = (st) => { const i = dom(AS.segHtml([['', st]])).querySelector('img'); return i ? i.style.height : null; };
  ok('icon 2.4 is 1.6em', iconH('icon:2.4|' + PNG) === '1.6em', iconH('icon:2.4|' + PNG));
  ok('icon 0.3 is 0.4em', iconH('icon:0.3|' + PNG) === '0.4em', iconH('icon:0.3|' + PNG));
  ok('icon from a data URL is 1.2em', iconH('icon:' + PNG) === '1.2em', iconH('icon:' + PNG));
  ok('icon 1.5 is 1.25em', iconH('icon:1.5|' + PNG) === '1.25em', iconH('icon:1.5|' + PNG));
  const img = dom(AS.segHtml([['hidden', 'icon:2.4|' + PNG]])).querySelector('img');
  ok('icon offset and margins', img.style.verticalAlign === '-0.45em' && img.style.marginLeft === '0.15em' &&
    img.parentNode.textContent === '', img.outerHTML.slice(0, 60) + img.style.cssText);
  ok('icon from an address is dropped', iconH('icon:http://127.0.0.1:9/x.png') === null);
  ok('icon with a quote is dropped', iconH('icon:data:image/png;base64,AA" onerror="alert(1)') === null);

  // Text from translations and the network never becomes markup.
  d = dom(AS.segHtml([['<img src=x onerror="window.__hit=1">', null], ['<b>bold</b>', '#ff0000'],
    ['<i>n</i>', 'name:#00ff00'], ['x', 'red;background:url(http://127.0.0.1:9/)'],
    ['y', '#fff" onmouseover="window.__hit=1'], ['z', 'name:#fff"><script>window.__hit=1</script>']]));
  ok('segments are text', !d.querySelector('img,b,i,script') &&
    d.textContent === '<img src=x onerror="window.__hit=1"><b>bold</b><i>n</i>xyz', d.innerHTML);
  ok('bad colours give plain text', [].every.call(d.querySelectorAll('span'), (s) => !s.getAttribute('onmouseover') &&
    !/url/.test(s.getAttribute('style'))) && d.querySelectorAll('span').length === 2, d.innerHTML);

  // rectFor (1920 × 1080 page pixels, the area of the placement table)
  const a = { x: 192, y: 864, w: 576, h: 108 };
  const R = (p, more) => AS.rectFor(p, a, 1920, 1080, area(Object.assign({ placement: p }, more || {})));
  const same = (r, x, y, w, h) => r.x === x && r.y === y && r.w === w && r.h === h;
  ok('rectFor above', same(R('above'), 192, 432, 576, 432), R('above'));
  ok('rectFor below', same(R('below'), 192, 648, 576, 432), R('below'));
  ok('rectFor right', same(R('right'), 768, 648, 672, 432), R('right'));
  ok('rectFor under_text', same(R('under_text'), 192, 540, 576, 540), R('under_text'));
  ok('rectFor above_text', same(R('above_text'), 192, 432, 576, 540), R('above_text'));
  ok('rectFor custom is the output box', same(R('custom'), 192, 648, 1536, 162), R('custom'));
  ok('rectFor custom out_w 0', R('custom', { out_w: 0 }).w === 20, R('custom', { out_w: 0 }));
  const left = AS.rectFor('left', { x: 10, y: 100, w: 100, h: 50 }, 1000, 800, area());
  ok('rectFor left at x 10', left.x === 0 && left.w === Math.floor(0.35 * 1000), left);
  ok('rectFor keeps fractions', AS.rectFor('below', { x: 10.5, y: 20.25, w: 100.5, h: 10 }, 1000, 800, area()).x === 10.5);

  // alignOf
  const al = (p, more) => { const r = AS.alignOf(p, area(more)); return r.v + '-' + r.h; };
  const aligns = [
    ['right', {}, 'top-left'], ['left', {}, 'top-right'], ['above', {}, 'bottom-center'], ['over', {}, 'bottom-center'],
    ['below', {}, 'top-center'], ['above', { text_pos: 'middle-right' }, 'middle-right'],
    ['above', { text_pos: 'middle-left' }, 'middle-left'], ['above', { text_pos: 'middle' }, 'bottom-center'],
    ['under_text', {}, 'top-left'], ['above_text', {}, 'bottom-center'],
    ['custom', { out_valign: '', out_halign: '' }, 'bottom-center'], ['custom', { out_valign: 'top', out_halign: 'right' }, 'top-right']
  ];
  aligns.forEach((t) => ok('alignOf ' + t[0] + ' ' + JSON.stringify(t[1]), al(t[0], t[1]) === t[2], al(t[0], t[1])));

  // matchedPx
  ok('matchedPx off', AS.matchedPx(area({ match_size: false }), 0.03, 1000) === 0);
  const noScale = area();
  delete noScale.font_scale;
  ok('matchedPx 36', near(AS.matchedPx(noScale, 0.03, 1000), 36, 1e-9), AS.matchedPx(noScale, 0.03, 1000));
  ok('matchedPx scaled', near(AS.matchedPx(area({ font_scale: 1.5 }), 0.03, 1000), 54, 1e-9));
  ok('matchedPx without area or line', AS.matchedPx(null, 0.03, 1000) === 0 && AS.matchedPx(area(), 0, 1000) === 0);
  ok('atText', AS.atText('under_text') && AS.atText('above_text') && !AS.atText('above') && !AS.atText('custom'));
  ok('styleOf', AS.styleOf(area({ style: { a: 1 } }), style).a === 1 && AS.styleOf(area(), style) === style);

  // renderBox
  const wrap = surface(400, 200);
  const box = document.createElement('div');
  wrap.appendChild(box);
  AS.setLang('fa');
  AS.anchor(wrap, 'above', area());
  AS.renderBox(box, [['  ', null], [' ', '#ff0000']], style, 1, 1, 'above', area(), 0);
  ok('only spaces hide the box', box.style.display === 'none' && box.innerHTML === '', box.outerHTML);
  AS.renderBox(box, [['', 'icon:' + PNG]], style, 1, 1, 'above', area(), 0);
  ok('only an icon shows the box', box.style.display === 'block' && !!box.querySelector('img'));
  AS.renderBox(box, [['سلام', null]], style, 0.5, 1, 'above', area(), 0);
  ok('font 40 × k 0.5 is 20px', box.style.fontSize === '20px', box.style.fontSize);
  AS.renderBox(box, [['سلام', null]], style, 0.1, 1, 'above', area(), 0);
  ok('font never under 8px', box.style.fontSize === '8px', box.style.fontSize);
  AS.renderBox(box, [['سلام', null]], style, 1, 1, 'above', area(), 30);
  ok('matched size wins', box.style.fontSize === '30px', box.style.fontSize);
  AS.renderBox(box, [['سلام', null]], style, 1, 1.5, 'above', area(), 0);
  ok('font scale', box.style.fontSize === '60px', box.style.fontSize);

  const sides = [['fa', 'left', 'right', 'rtl'], ['en', 'left', 'left', 'ltr'], ['fa', 'above', 'center', 'rtl'],
    ['en', 'above', 'center', 'ltr'], ['ur', 'right', 'right', 'rtl']];
  sides.forEach((t) => {
    AS.setLang(t[0]);
    AS.renderBox(box, [['x', null]], style, 1, 1, t[1], area({ placement: t[1] }), 0);
    ok('text side ' + t.join(' '), box.style.textAlign === t[2] && box.style.direction === t[3],
      [box.style.textAlign, box.style.direction]);
  });
  AS.setLang('');
  AS.renderBox(box, [['x', null]], style, 1, 1, 'left', area(), 0);
  ok('an empty language is Arabic', box.style.direction === 'rtl');
  AS.setLang('hi');
  AS.renderBox(box, [['x', null]], style, 1, 1, 'left', area({ font_family: 'Vazir"; x:y' }), 0);
  ok('font stack', /^"Vazir x:y", "Nirmala UI", "Segoe UI", Tahoma, "Noto Sans Devanagari", "Noto Sans", sans-serif$/.test(box.style.fontFamily),
    box.style.fontFamily);
  AS.setLang('fa');

  const ringStyle = Object.assign({}, style, { outline_width: 2, outline_color: '#ff0000', shadow: true });
  AS.renderBox(box, [['x', null]], ringStyle, 1, 1, 'above', area(), 0);
  const shadows = box.style.textShadow.split(/,(?![^(]*\))/);
  ok('outline ring and shadow', shadows.length === 17 && /rgb\(255, 0, 0\) 2px 0px 0px/.test(shadows[0]) &&
    /rgba\(0, 0, 0, 0.85\) 0px 2px 6px/.test(shadows[16]), box.style.textShadow);
  ok('box look', box.style.padding === '10px 18px' && box.style.borderRadius === '10px' &&
    box.style.backgroundColor === 'rgba(0, 0, 0, 0.65)' && box.style.fontWeight === '700' &&
    box.style.whiteSpace === 'pre-wrap' && box.style.unicodeBidi === 'plaintext', box.style.cssText);
  AS.renderBox(box, [['x', null]], ringStyle, 1, 1, 'above', area({ background: 'none' }), 0);
  ok('background none', box.style.backgroundColor === 'transparent' && box.style.padding === '2px 4px' &&
    box.style.borderRadius === '0px' && box.style.textShadow.split(/,(?![^(]*\))/).length === 17, box.style.cssText);
  AS.renderBox(box, [['x', null]], style, 1, 1, 'above', area({ background: 'none' }), 0);
  ok('background none without outline: halo', /rgba\(0, 0, 0, 0.6\) 0px 0px 2px/.test(box.style.textShadow), box.style.textShadow);
  AS.renderBox(box, [['x', null]], ringStyle, 1, 1, 'above', area({ background: 'game' }), 0);
  ok('background game', box.style.backgroundColor === 'rgba(10, 10, 10, 0.62)' && box.style.padding === '9px 14px' &&
    box.style.textShadow === 'none', box.style.cssText);

  // Where the box lands in its region.
  const geo = [['above', 'bottom', 'center'], ['below', 'top', 'center'], ['right', 'top', 'left'], ['left', 'top', 'right']];
  geo.forEach((t) => {
    AS.anchor(wrap, t[0], area({ placement: t[0] }));
    AS.renderBox(box, [['سلام دنیا', null]], style, 0.5, 1, t[0], area({ placement: t[0] }), 0);
    const r = box.getBoundingClientRect();
    const v = t[1] === 'bottom' ? near(r.bottom, 196) : near(r.top, 4);
    const h = t[2] === 'center' ? near((r.left + r.right) / 2, 200, 1) : t[2] === 'left' ? near(r.left, 4) : near(r.right, 396);
    ok('box geometry ' + t[0], v && h && r.width < 392, [r.left, r.top, r.right, r.bottom]);
  });
  AS.anchor(wrap, 'above', area());
  AS.renderBox(box, [['کلمه '.repeat(60), null]], style, 0.5, 1, 'above', area(), 0);
  const wide = box.getBoundingClientRect();
  ok('long text wraps inside the window', near(wide.width, 392, 1) && wide.height > 60, [wide.width, wide.height]);

  // Mixed right-to-left and left-to-right text keeps each run in its order.
  AS.renderBox(box, [['بازی GTA Online را', null]], style, 1, 1, 'above', area(), 0);
  const xOf = (node, i) => { const r = document.createRange(); r.setStart(node, i); r.setEnd(node, i + 1); return r.getBoundingClientRect().left; };
  const t = box.firstChild;
  const s = t.data;
  ok('Latin run inside Persian reads left to right', xOf(t, s.indexOf('G')) < xOf(t, s.indexOf('O')) &&
    xOf(t, s.indexOf('ب')) > xOf(t, s.indexOf('O')), s);

  // placeAtText / placeUnderText on a 1000 × 500 picture, region at (100, 50)
  wrap.style.width = '600px';
  wrap.style.height = '400px';
  AS.anchor(wrap, 'under_text', area({ placement: 'under_text' }));
  const tb = [0.2, 0.3, 0.3, 0.05], gb = [0.15, 0.25, 0.4, 0.2];
  AS.renderBox(box, [['سلام', null]], style, 0.5, 1, 'under_text', area({ placement: 'under_text' }), 0);
  AS.placeAtText(box, 'under_text', tb, 0.04, 1000, 500, 100, 50, 300, 50, gb);
  let r = box.getBoundingClientRect();
  ok('under the game box', near(r.left, 150 - 100) && near(r.top, 0.45 * 500 + 0.3 * 20 - 50) && near(r.width, 400),
    [r.left, r.top, r.width]);
  AS.placeAtText(box, 'under_text', tb, 0.04, 1000, 500, 100, 50, 300, 50, [0.15, 0.25, 0.01, 0.2]);
  ok('game box at least 60 wide', near(box.getBoundingClientRect().width, 60));
  AS.placeAtText(box, 'under_text', tb, 0.04, 1000, 500, 100, 50, 300, 50, null);
  r = box.getBoundingClientRect();
  const lh = 20;
  ok('under the text block', near(r.left, 200 - 0.65 * lh - 100) && near(r.top, 175 + 0.65 * lh + 0.3 * lh - 50) &&
    r.width < 300 + 1.85 * lh, [r.left, r.top, r.width]);
  AS.renderBox(box, [['کلمه '.repeat(40), null]], style, 0.5, 1, 'under_text', area({ placement: 'under_text' }), 0);
  AS.placeAtText(box, 'under_text', tb, 0.04, 1000, 500, 100, 50, 300, 50, null);
  ok('under the text block: at most the block and its margins', near(box.getBoundingClientRect().width, 300 + 1.85 * lh, 1),
    box.getBoundingClientRect().width);
  AS.renderBox(box, [['سلام', null]], style, 0.5, 1, 'under_text', area({ placement: 'under_text' }), 0);
  AS.placeAtText(box, 'under_text', null, 0, 1000, 500, 100, 50, 300, 50, null);
  r = box.getBoundingClientRect();
  ok('under the area without a block', near(r.left, 0) && near(r.top, 50), [r.left, r.top]);
  AS.renderBox(box, [['سلام', null]], style, 0.5, 1, 'above_text', area({ placement: 'above_text' }), 0);
  AS.placeAtText(box, 'above_text', tb, 0.04, 1000, 500, 100, 50, 300, 50, null);
  r = box.getBoundingClientRect();
  ok('above the text block', near((r.left + r.right) / 2, 350 - 100) && near(r.bottom, 150 - 0.3 * lh - 50),
    [r.left, r.right, r.bottom]);
  AS.placeAtText(box, 'above_text', null, 0, 1000, 500, 100, 50, 300, 50, null);
  r = box.getBoundingClientRect();
  ok('above the area without a block', near((r.left + r.right) / 2, 300) && near(r.bottom, 400 - 50), [r.left, r.right, r.bottom]);
  ok('placed boxes have no margin', box.style.margin === '0px' && box.style.position === 'absolute');

  // renderScreen
  const root = surface(1000, 500);
  root.style.top = '0px';
  AS.setLang('fa');
  AS.renderScreen(root, null, [], {});
  ok('no layout draws nothing', root.childNodes.length === 0);
  const text = 'قیمت GTA$500,000 و GTA+ برای Pay \'n\' Spray';
  const layout = {
    title: { x: 0.4, y: 0.2, w: 0.2, h: 0.05 }, title_ar: '<b>عنوان</b>', title_color: '#ffcc00',
    reason: { x: 0.3, y: 0.3, w: 0.4, h: 0.03 }, reason_line_h: 0, buttons: [], buttons_row: null,
    labels: [], player: null,
    menu: [
      { rect: { x: 0.1, y: 0.5, w: 0.5, h: 0.04 }, ar: text, line_h: 0.04, bg: '', fg: '#ffffff', item: true,
        right: false, lines: 1, align: '', font: '', size: 0, weight: 0, shadow: false, outline: '', wrap: '', icons: [] },
      { rect: { x: 0.1, y: 0.6, w: 0.3, h: 0.04 }, ar: 'آیکن \u27E61\u27E7 و \u27E63\u27E7', line_h: 0.04, bg: '',
        fg: '', item: false, right: true, lines: 1, align: '', font: '', size: 0, weight: 0, shadow: false, outline: '',
        wrap: '', icons: [PNG, PNG] },
      { rect: { x: 0.1, y: 0.7, w: 0.3, h: 0.04 }, ar: '', line_h: 0.04 },
      { rect: { x: 0.1, y: 0.8, w: 0.3, h: 0.04 }, ar: 'عنوان', line_h: 0.04, font: 'title', size: 2, bg: '#203040',
        align: 'center', outline: '#000000', shadow: true }
    ]
  };
  AS.renderScreen(root, layout, [['دلیل ', null], ['<script>x</script>', '#ff0000']], { title_font: 'Lalezar', text_font: 'Tajawal' });
  const bdis = [].map.call(root.querySelectorAll('bdi'), (b) => b.textContent);
  ok('Latin runs are isolated', ['GTA$500,000', 'GTA+', 'Pay \'n\' Spray'].every((s) => bdis.indexOf(s) >= 0), bdis);
  // Where the k-th character of the first occurrence of needle stands, wherever the markup put it.
  const charX = (needle, k) => {
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      const at = n.data.indexOf(needle);
      if (at >= 0) return xOf(n, at + k);
    }
    return NaN;
  };
  const price = [0, 3, 4, 7].map((k) => charX('GTA$500,000', k));
  ok('GTA$500,000 keeps its order inside Persian', price[0] < price[1] && price[1] < price[2] && price[2] < price[3], price);
  ok('GTA+ keeps its sign on the right', charX('GTA+', 2) < charX('GTA+', 3), [charX('GTA+', 2), charX('GTA+', 3)]);
  ok('right to left between the runs: the word after a run stands left of it', charX('برای', 0) < charX('GTA+', 0),
    [charX('برای', 0), charX('GTA+', 0)]);
  const iconItem = [].filter.call(root.querySelectorAll('div'), (e) => e.textContent.indexOf('آیکن') === 0)[0];
  ok('icon markers', iconItem && iconItem.querySelectorAll('img').length === 1 && iconItem.textContent.indexOf('\u27E6') < 0 &&
    iconItem.childNodes.length === 1, iconItem && iconItem.innerHTML);
  ok('right-aligned text keeps the right edge', iconItem && near(iconItem.getBoundingClientRect().right, 400),
    iconItem && iconItem.getBoundingClientRect().right);
  ok('empty translations are not drawn', ![].some.call(root.children, (e) => near(e.getBoundingClientRect().top, 350, 2)));
  const free = [].filter.call(root.children, (e) => e.textContent === 'عنوان' && e.style.fontFamily.indexOf('Lalezar') === 0)[0];
  ok('free-form box', free && free.style.fontSize === '40px' && free.style.justifyContent === 'center' &&
    free.style.paddingLeft === '8px' && free.style.whiteSpace === 'normal', free && free.style.cssText);
  const title = [].filter.call(root.children, (e) => e.textContent === '<b>عنوان</b>')[0];
  ok('title escaped, above the English one', title && !title.querySelector('b') &&
    near(title.getBoundingClientRect().bottom, 100 - 2.5) && near((title.getBoundingClientRect().left + title.getBoundingClientRect().right) / 2, 500),
    title && [title.getBoundingClientRect().bottom]);
  const reasonEl = [].filter.call(root.children, (e) => e.textContent === 'دلیل <script>x</script>')[0];
  ok('reason line escaped, under the English one', reasonEl && !reasonEl.querySelector('script') &&
    near(reasonEl.getBoundingClientRect().top, 165 + 0.35 * 15) && reasonEl.style.fontSize === '20.25px',
    reasonEl && [reasonEl.getBoundingClientRect().top, reasonEl.style.fontSize]);
  AS.renderScreen(root, layout, [['  ', null]], {});
  ok('no reason without its text', ![].some.call(root.children, (e) => e.style.lineHeight === '1.4'));

  // A label twice as wide as its tab is drawn at 0.46 of its size.
  const lbl = { rect: { x: 0.1, y: 0.1, w: 0.9, h: 0.06 }, ar: 'برگه‌ای بلند', bg: '#222222', fg: '#ffffff' };
  AS.renderScreen(root, { labels: [lbl] }, [], { text_font: 'serif' });
  const natural = root.firstChild.firstChild.getBoundingClientRect().width;
  const base = 0.55 * 30;
  const half = Object.assign({}, lbl, { rect: { x: 0.1, y: 0.1, w: natural / 2 / 1000, h: 0.06 } });
  AS.renderScreen(root, { labels: [half] }, [], { text_font: 'serif' });
  const fitted = parseFloat(root.firstChild.style.fontSize);
  ok('label fitted to 0.46', near(fitted / base, 0.46, 0.02), [natural, fitted / base]);

  // Buttons placed by their icons, right to left.
  const buttons = [
    { ar: 'بازگشت', icon: PNG, icon_rect: { x: 0.8, y: 0.9, w: 0.02, h: 0.04 }, text_rect: { x: 0.83, y: 0.9, w: 0.05, h: 0.03 }, more_icons: [], fg: '' },
    { ar: 'انتخاب', icon: PNG, icon_rect: { x: 0.6, y: 0.9, w: 0.02, h: 0.04 }, text_rect: { x: 0.63, y: 0.9, w: 0.05, h: 0.03 }, more_icons: [PNG], fg: '#999999' }
  ];
  AS.renderScreen(root, { buttons: buttons }, [], {});
  const items = [].slice.call(root.children);
  const rb = items[0].getBoundingClientRect(), lb2 = items[1].getBoundingClientRect();
  ok('buttons: first at its icon\'s right edge', items.length === 2 && near(rb.right, 820) && near(rb.bottom, 450 - 0.35 * 15),
    [rb.right, rb.bottom]);
  ok('buttons: the next one left of it', near(lb2.right, Math.min(620, rb.left - 0.8 * 15)) && items[1].querySelectorAll('img').length === 2 &&
    items[1].style.color === 'rgb(153, 153, 153)', [lb2.right, rb.left]);
  const pic = items[0].querySelector('img').getBoundingClientRect(), word = items[0].lastChild.getBoundingClientRect();
  ok('buttons: picture right of the word', pic.left >= word.right, [pic.left, word.right]);
  AS.renderScreen(root, { buttons: [Object.assign({}, buttons[0], { icon_rect: null })], buttons_row: { x: 0.5, y: 0.9, w: 0.4, h: 0.05 } }, [], {});
  const rowRect = root.firstChild.getBoundingClientRect();
  ok('buttons row right-aligned above the row', near(rowRect.right, 900) && near(rowRect.bottom, 450 - 0.35 * 25), [rowRect.right, rowRect.bottom]);
  AS.renderScreen(root, { player: { ar: ['<i>نام</i>', 'روز'], rect: { x: 0.8, y: 0.05, w: 0.15, h: 0.1 }, line_h: 0.02, pitch: 0.03 } }, [], {});
  ok('player panel escaped, one line each', root.firstChild.querySelectorAll('br').length === 1 && !root.firstChild.querySelector('i') &&
    near(root.firstChild.getBoundingClientRect().right, 800 - 8), root.firstChild.innerHTML);

  root.remove();
  wrap.remove();
  return out;
}

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorin-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 720 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  return { context, profile };
}

async function runCommon(scriptPath, shot) {
  const { context, profile } = await launch();
  try {
    const page = context.pages()[0] || await context.newPage();
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.setContent('<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0"></body></html>');
    await page.addScriptTag({ content: fs.readFileSync(scriptPath, 'utf8') });
    const hit = await page.evaluate(() => window.__hit === 1);
    (await page.evaluate(commonCases)).forEach((c) => cases.push(c));
    check('no markup from text ran', !hit && !(await page.evaluate(() => window.__hit === 1)));
    // A picture of one box for a person to look at.
    await page.evaluate(() => {
      const w = document.createElement('div');
      Object.assign(w.style, { position: 'fixed', left: '0', top: '0', width: '800px', height: '300px', background: '#3a5a40' });
      const b = document.createElement('div');
      w.appendChild(b);
      document.body.appendChild(w);
      AS.setLang('fa');
      AS.anchor(w, 'above', { placement: 'above' });
      AS.renderBox(b, [['خرید ', null], ['GTA$500,000', '#5db6e5'], [' از ', null], ['لستر', 'name:#ffcc00'], ['\n', null], ['<b>نه HTML</b>', 'dim']],
        { font_family: 'sans-serif', font_size: 40, bold: true, text_color: '#ffffff', bg_color: '#000000', bg_opacity: 0.65,
          outline_color: '#000000', outline_width: 0, shadow: true, padding: 10, radius: 10, line_height: 1.5, keep_colors: true },
        1, 1, 'above', { placement: 'above' }, 0);
    });
    await page.screenshot({ path: shot, clip: { x: 0, y: 0, width: 800, height: 300 } });
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// The real overlay page through the loopback bridge; the test program answers
// "get_config"/"get_screen" and emits what "test_emit" asks for.
async function runOverlay(areaUrl, screenUrl, shot) {
  const { context, profile } = await launch();
  try {
    const page = context.pages()[0] || await context.newPage();
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.setViewportSize({ width: 600, height: 300 });
    await page.addInitScript(() => { window.__AREA__ = 'a1'; });
    await page.goto(areaUrl);
    const emit = (name, payload, to) => page.evaluate((m) => quorin.invoke('test_emit', m), { name, payload, to });
    const boxState = () => page.evaluate(() => {
      const b = document.getElementById('box');
      const r = b.getBoundingClientRect();
      return { display: b.style.display, text: b.textContent, html: b.innerHTML, size: b.style.fontSize, align: b.style.textAlign,
        dir: b.style.direction, left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width };
    });
    const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    // Events go out in order: a marker event after them shows they all arrived.
    let marks = 0;
    const sync = async () => {
      const n = marks + 1;
      const waiting = page.evaluate((k) => new Promise((resolve) => quorin.listen('test-mark', (p) => { if (p === k) resolve(); })), n);
      marks = n;
      await emit('test-mark', n, 'self');  // the marker is no event of the table: only its window hears it
      await waiting;
      await settle();
    };

    await page.waitForFunction(() => document.readyState === 'complete');
    await sync();
    let s = await boxState();
    check('nothing drawn before a translation', s.display === 'none' || s.display === '', s);

    const msg = (area, segments, more) => Object.assign({ area, en: 'Hello', en_segments: [['Hello', null]], segments, stats: '',
      error: null, line_h: 0, text_box: null, cached: false, at: 1700000000000 }, more || {});
    await emit('translation', msg('other', [['غیر', null]]));
    await emit('translation', msg('a1', [['خطا', null]], { error: 'service down' }));
    await sync();
    s = await boxState();
    check('other areas and errors leave the page unchanged', s.display === 'none' || s.display === '', s);

    await emit('translation', msg('a1', [['سلام <b>دنیا</b> <img src=x onerror="window.__hit=1">', null]]));
    await sync();
    s = await boxState();
    check('translation drawn as text', s.display === 'block' && s.text === 'سلام <b>دنیا</b> <img src=x onerror="window.__hit=1">' &&
      s.html.indexOf('<b>') < 0 && s.html.indexOf('&lt;b&gt;') >= 0, s);
    check('default geometry: 1080 high, k 1', s.size === '40px', s.size);
    check('placed above: bottom centre', Math.abs(s.bottom - 296) <= 1 && Math.abs((s.left + s.right) / 2 - 300) <= 1, s);
    check('right to left for Persian', s.dir === 'rtl' && s.align === 'center', s);

    await emit('geom', { placement: 'above', client_h: 2160, client_w: 3840, win_x: 0, win_y: 0 }, 'self');
    await sync();
    s = await boxState();
    check('geom changes the scale', s.size === '80px', s.size);
    await emit('geom', { placement: 'above', client_h: 1080, client_w: 1920, win_x: 0, win_y: 0 }, 'another');
    await sync();
    check('geom for another window is not heard', (await boxState()).size === '80px');

    await emit('translation', msg('a1', [['x', 'name:#fff" onmouseover="window.__hit=1'], [' y', 'red;background:url(http://127.0.0.1:9/)']]));
    await sync();
    s = await boxState();
    check('style values cannot add markup', s.html.indexOf('onmouseover') < 0 && s.html.indexOf('url(') < 0 && s.text === 'x y', s.html);

    await emit('translation', msg('a1', [['سلام', null]]));
    await emit('config', { target_lang: 'en', style: null, areas: [{ id: 'a1', placement: 'left', x: 0.1, y: 0.1, w: 0.3, h: 0.1,
      match_size: false, font_scale: 1, background: '', style: { font_size: 40, text_color: '#ffffff', bg_color: '#1e90ff', bg_opacity: 1,
        padding: 10, radius: 0, line_height: 1.5, keep_colors: true, bold: false, shadow: false, outline_width: 0 } }] });
    await sync();
    s = await boxState();
    check('config event: language and placement', s.dir === 'ltr' && s.align === 'left' && Math.abs(s.right - 596) <= 1 && Math.abs(s.top - 4) <= 1, s);
    await page.screenshot({ path: shot });

    // The program sends a window of a gone area nothing (the overlay pass closes it); the page's own rule:
    await emit('config', { target_lang: 'fa', areas: [{ id: 'a2', placement: 'above' }] }, 'self');
    await sync();
    s = await boxState();
    check('an area gone from the settings draws nothing', s.display === 'none' && s.text === '', s);
    check('no markup from text ran', !(await page.evaluate(() => window.__hit === 1)));

    // The whole-game window.
    const screen = await context.newPage();
    screen.on('pageerror', (e) => errors.push(String(e)));
    await screen.setViewportSize({ width: 1000, height: 500 });
    await screen.addInitScript(() => { window.__AREA__ = '__screen'; });
    await screen.goto(screenUrl);
    // The area's own box is a div of #wrap from the start: wait for the game page's text itself.
    const screenText = () => screen.evaluate(() => document.getElementById('wrap').textContent);
    await screen.waitForFunction(() => {
      const t = document.getElementById('wrap').textContent;
      return t.indexOf('منو') >= 0 && t.indexOf('دلیل') >= 0;
    }, null, { timeout: 20000 }).catch(() => {});
    check('game page drawn from get_screen', (await screenText()).indexOf('منو') >= 0 && (await screenText()).indexOf('دلیل') >= 0,
      await screenText());
    await screen.evaluate((m) => quorin.invoke('test_emit', m), { name: 'translation', payload: msg('__screen_reason', [['دلیل تازه', null]]) });
    await screen.waitForFunction(() => document.getElementById('wrap').textContent.indexOf('دلیل تازه') >= 0, null, { timeout: 10000 });
    check('reason line from the translator', true);
    await screen.evaluate((m) => quorin.invoke('test_emit', m), { name: 'screen', payload: null });
    await screen.waitForFunction(() => document.getElementById('wrap').childNodes.length === 0, null, { timeout: 10000 });
    check('"screen" null clears the drawing', true);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

(async () => {
  if (mode === 'common') await runCommon(args[0], args[1]);
  else if (mode === 'overlay') await runOverlay(args[0], args[1], args[2]);
  else throw new Error('unknown mode ' + mode);
  console.log(JSON.stringify({ cases, errors }));
})().catch((e) => {
  console.error(e);
  console.log(JSON.stringify({ cases, errors: errors.concat([String(e && e.stack || e)]) }));
  process.exit(1);
});
