// renderBox per "translation" event in headless Chromium: the mean time of one
// call, alone and with the layout it causes. Prints {us_per_event, us_with_layout, events}.
//   node overlay_render_bench.js <path of ui/common.js>
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require(path.join(process.env.QUORIN_TOOLS_DIR, 'node_modules', 'playwright-core'));

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorin-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, viewport: { width: 800, height: 300 },
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.setContent('<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0"></body></html>');
    await page.addScriptTag({ content: fs.readFileSync(process.argv[2], 'utf8') });
    const result = await page.evaluate(() => {
      const wrap = document.createElement('div');
      Object.assign(wrap.style, { position: 'fixed', left: '0', top: '0', width: '800px', height: '300px' });
      const box = document.createElement('div');
      wrap.appendChild(box);
      document.body.appendChild(wrap);
      const style = { font_family: 'Segoe UI', font_size: 26, bold: true, text_color: '#ffffff', bg_color: '#000000',
        bg_opacity: 0.65, outline_color: '#000000', outline_width: 2, shadow: true, padding: 10, radius: 10,
        line_height: 1.5, keep_colors: true };
      const area = { placement: 'above', text_pos: '', background: '', font_family: '', font_scale: 1, match_size: true };
      const events = [];
      for (let i = 0; i < 64; i++)
        events.push([['لستر: ', 'name:#5db6e5'], ['برو به ', null], ['مغازه ' + i, '#ffcc00'], [' و منتظر بمان.', null]]);
      AS.setLang('fa');
      AS.anchor(wrap, 'above', area);
      const run = (n, layout) => {
        const t0 = performance.now();
        for (let i = 0; i < n; i++) {
          AS.renderBox(box, events[i % events.length], style, 1, 1, 'above', area, 30);
          if (layout) box.getBoundingClientRect();
        }
        return (performance.now() - t0) * 1000 / n;
      };
      run(500, true);  // warm-up
      const n = 5000;
      return { us_per_event: run(n, false), us_with_layout: run(n, true), events: n };
    });
    console.log(JSON.stringify(result));
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
