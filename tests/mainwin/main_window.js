// Drives the real main window in headless Chromium and prints one JSON line:
// {cases: [{name, ok, detail}], errors: [page errors]}.
//   node main_window.js pages <index.html url> <artifacts dir>
//   node main_window.js shots <index.html url> <artifacts dir>
//   node main_window.js preview <index.html url> <artifacts dir> <picture.jpg> <other picture.jpg>
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require(path.join(process.env.QUORIN_TOOLS_DIR, 'node_modules', 'playwright-core'));

const [mode, url, artifacts, ...pictures] = process.argv.slice(2);
const http = require('http');
const cases = [];
const errors = [];
function check(name, ok, detail) { cases.push({ name, ok: !!ok, detail: ok ? '' : JSON.stringify(detail) }); }
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function open(page) {
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready === '1', null, { timeout: 30000 });
}
const call = (page, name, args) => page.evaluate(([n, a]) => quorin.invoke(n, a), [name, args || {}]);
const emit = (page, name, payload) => call(page, 'test_emit', { name, payload });
const saves = (page) => call(page, 'test_saves');
const cfgOf = (page) => page.evaluate(() => JSON.parse(JSON.stringify(cfg)));
// Picks a profile in the "Profile in use" select, as the player would.
const choose = (page, id) => page.evaluate((id) => {
  const s = document.querySelector('#profile-form select');
  if (!Array.from(s.options).some((o) => o.value === id)) s.add(new Option(id, id));
  s.value = id;
  s.dispatchEvent(new Event('change'));
}, id);
async function settle(page, ms) { await sleep(ms || 50); await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r()))); }
async function idleSaves(page) { await sleep(500); return saves(page); }

async function startUp(page) {
  const s = await page.evaluate(() => ({
    visible: !document.getElementById('main').classList.contains('hidden-until-ready'),
    lang: document.documentElement.lang, dir: document.documentElement.dir,
    mode: document.body.dataset.mode, tab: document.body.dataset.tab,
    log: document.getElementById('log').textContent,
    secret: cfg.libre_key, version: document.getElementById('app-version').textContent,
    paused: document.getElementById('log-paused').hidden,
    sources: Array.from(document.querySelectorAll('#window_title option')).map((o) => o.textContent),
  }));
  check('start-up shows the main area in Setup at Source', s.visible && s.mode === 'setup' && s.tab === 'source', s);
  check('start-up language from ui_lang', s.lang === 'en' && s.dir === 'ltr', s);
  check('main window keeps the secrets', s.secret === 'account-token', s.secret);
  check('version shown', s.version === 'v1.3.9', s.version);
  check('empty log note', s.log.includes('Translations appear here as the game shows text.'), s.log);
  check('a source no longer offered stays first', /^PS Remote Play {2}\(not available now\)$/.test(s.sources[0]) && s.sources.includes('🎥 \u2068USB Capture\u2069'), s.sources);
}

async function saving(page) {
  const before = await idleSaves(page);
  // The page's clock stands still while the changes are made, so a loaded machine cannot stretch
  // the 200 ms between them and the first look past the 350 ms wait.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  await page.evaluate(() => { for (let i = 0; i < 5; i++) { cfg.card_sound_volume = 10 + i; save(false); } });
  await page.clock.runFor(200);
  const mid = await saves(page);
  await page.clock.runFor(200);
  await page.clock.resume();
  const after = await idleSaves(page);
  check('five changes within 350 ms make one save', mid === before && after === before + 1, { before, mid, after });
  const shared = await call(page, 'get_config');
  check('the save carries the last state', shared.card_sound_volume === 14, shared.card_sound_volume);
  const indicator = await page.textContent('#saved');
  check('save indicator', indicator === 'Saved ✓', indicator);
}

async function mergedEvents(page) {
  // Start on a profile of the player's own.
  await page.evaluate(() => {
    cfg.profiles.push({ id: 'custom-mine', name: 'Mine', game: 'gta6', areas: JSON.parse(JSON.stringify(cfg.areas)),
      style: cfg.style, pages: JSON.parse(JSON.stringify(cfg.profile_opts)), timing: JSON.parse(JSON.stringify(cfg.builtins[0].timing)) });
    window.__quorinMain.redraw();
  });
  await choose(page, 'custom-mine');
  await idleSaves(page);
  // The window's own save comes back: nothing changes.
  let c = await cfgOf(page);
  const cardsBefore = await page.$$eval('.area-card', (n) => n.length);
  await emit(page, 'config', Object.assign({}, c, { libre_key: '' }));
  await settle(page, 100);
  let now = await cfgOf(page);
  check('own config event keeps the copy', now.libre_key === 'account-token' && now.profile === c.profile &&
    (await page.$$eval('.area-card', (n) => n.length)) === cardsBefore, now.profile);

  // An older event of another profile: builtins taken, the profile stays.
  check('own profile in use', c.profile === 'custom-mine', c.profile);
  const builtins = JSON.parse(JSON.stringify(c.builtins));
  builtins[0].name = 'Renamed by the server';
  await emit(page, 'config', Object.assign({}, c, { profile: 'gta6', profile_rev: c.profile_rev, builtins, server_games: ['x'] }));
  await settle(page, 100);
  now = await cfgOf(page);
  check('older event: builtins and server data taken, profile kept',
    now.profile === c.profile && now.builtins[0].name === 'Renamed by the server' && JSON.stringify(now.server_games) === '["x"]', now.profile);
  // The program's own built-ins again, so the echoes of later saves bring nothing new
  // (new built-ins reset a locked profile's areas, as they should).
  await emit(page, 'config', Object.assign({}, now, { builtins: c.builtins }));
  await settle(page, 100);
  now = await cfgOf(page);

  // A newer switch by the app (it bumps the revision, then tells every window): the window follows it.
  await call(page, 'test_patch', { profile_rev: c.profile_rev + 1 });
  const areas = [{ ...c.areas[0], id: 'from_app', name: 'From the app' }];
  await emit(page, 'config', Object.assign({}, now, { profile: 'gta6', profile_rev: c.profile_rev + 1, areas }));
  await settle(page, 100);
  now = await cfgOf(page);
  check('newer profile_rev switches profile and areas', now.profile === 'gta6' && now.areas.length === 1 && now.areas[0].id === 'from_app',
    { profile: now.profile, areas: now.areas.map((a) => a.id) });

  // lan-control for the profile in use: everything taken, nothing saved.
  const s0 = await idleSaves(page);
  await emit(page, 'lan-control', {
    overlays_enabled: false, live_translations: false, target_lang: 'ar', shown: { gta6: { areas: { from_app: false }, pages: {} } },
    profile: 'gta6', areas: { from_app: false }, more: { cards: false },
  });
  await settle(page, 100);
  now = await cfgOf(page);
  const ui = await page.evaluate(() => ({
    ov: document.getElementById('overlays_enabled').checked, live: document.getElementById('live_translations').checked,
    paused: document.getElementById('log-paused').hidden,
  }));
  check('lan-control merged', now.overlays_enabled === false && now.live_translations === false && now.target_lang === 'ar' &&
    now.areas[0].enabled === false && now.profile_opts.more.cards === false && now.shown.gta6.areas.from_app === false, now);
  check('lan-control header follows', !ui.ov && !ui.live && !ui.paused, ui);
  check('lan-control saves nothing', (await idleSaves(page)) === s0, s0);
  // lan-control of another profile: only the switches, language and shown.
  await emit(page, 'lan-control', { overlays_enabled: true, live_translations: true, target_lang: 'ar', shown: {}, profile: 'elsewhere', areas: { from_app: true }, more: {} });
  await settle(page, 100);
  now = await cfgOf(page);
  check('lan-control of another profile leaves areas', now.overlays_enabled && now.live_translations && now.areas[0].enabled === false &&
    now.profile_opts.more.cards === false, now.areas[0]);
}

async function translationLog(page) {
  await page.click('#clear-log');
  const area = (await cfgOf(page)).areas[0].id;
  const line = (at, text) => ({ area, segments: [[text, null]], en: 'Hello <b>there</b>', at, stats: 'memory' });
  await emit(page, 'translation', line(1000, 'سلام'));
  await emit(page, 'translation', line(2000, 'دوم'));
  await emit(page, 'translation', line(1000, 'سلام دوباره'));
  await settle(page, 100);
  let rows = await page.$$eval('#log > div', (n) => n.map((x) => x.textContent));
  check('same area and at replaces in place', rows.length === 2 && rows[1].includes('سلام دوباره') && rows[0].includes('دوم'), rows);
  check('English shown as text', rows[0].includes('Hello <b>there</b>'), rows[0]);
  await emit(page, 'translation', { area, segments: [['<img src=x onerror="window.__pwned=1">', null]], en: 'x', at: 3000 });
  await emit(page, 'translation', { area, error: 'service refused <b>' });
  await emit(page, 'status-msg', '<i>plain</i>');
  await settle(page, 100);
  const safe = await page.evaluate(() => ({ img: document.querySelectorAll('#log img').length, i: document.querySelectorAll('#log i').length, pwned: !!window.__pwned }));
  check('texts from outside are never markup', safe.img === 0 && safe.i === 0 && !safe.pwned, safe);
  rows = await page.$$eval('#log > div', (n) => n.map((x) => x.textContent));
  check('error line', rows[1].startsWith('⚠ service refused <b>'), rows[1]);
  await page.evaluate(async (a) => {
    for (let i = 0; i < 101; i++) await quorin.invoke('test_emit', { name: 'translation', payload: { area: a, segments: [['n' + i, null]], at: 10000 + i } });
  }, area);
  await settle(page, 300);
  rows = await page.$$eval('#log > div', (n) => n.map((x) => x.textContent));
  check('at most 100 entries, newest first', rows.length === 100 && rows[0].includes('n100'), rows.length);
  // Live translations off: nothing listed.
  await page.evaluate(() => { cfg.live_translations = false; });
  await emit(page, 'translation', line(99999, 'hidden line'));
  await settle(page, 100);
  rows = await page.$$eval('#log > div', (n) => n.map((x) => x.textContent));
  check('paused log lists nothing', !rows.some((r) => r.includes('hidden line')), rows[0]);
  await page.evaluate(() => { cfg.live_translations = true; });
}

async function profiles(page) {
  await page.click('#rail button[data-tab="profile"]');
  await choose(page, 'gta6');
  await settle(page);
  let locked = await page.evaluate(() => document.body.classList.contains('locked'));
  check('a built-in profile locks', locked, locked);
  await page.click('#rail button[data-tab="areas"]');
  const dis = await page.evaluate(() => {
    const all = Array.from(document.querySelectorAll('#tab-areas input, #tab-areas select, #tab-areas button'));
    return {
      wrong: all.filter((c) => c.disabled === (c.classList.contains('area-on') || c.classList.contains('copy-btn'))).map((c) => c.outerHTML.slice(0, 60)),
      note: document.querySelector('#tab-areas .lock-note').textContent,
    };
  });
  check('locked: only the on/off boxes and copy buttons work', dis.wrong.length === 0, dis.wrong.slice(0, 3));
  check('lock note', dis.note.includes('is built in and can\'t be changed.'), dis.note);
  // Show/hide stays the player's choice, recorded in shown.
  await page.evaluate(() => { const b = document.querySelector('.area-card .area-on'); b.checked = !b.checked; b.dispatchEvent(new Event('change')); });
  const c = await cfgOf(page);
  check('on/off of a locked area recorded in shown', c.shown.gta6 && c.shown.gta6.areas[c.areas[0].id] === c.areas[0].enabled,
    { shown: c.shown, first: c.areas[0] && { id: c.areas[0].id, enabled: c.areas[0].enabled }, profile: c.profile });
  // The save comes back as a "config" event whose built-ins are written in another key order: no reset.
  await idleSaves(page);
  await settle(page, 200);
  const echoed = await cfgOf(page);
  check('the echo of the save keeps the toggle', echoed.areas[0].enabled === c.areas[0].enabled, echoed.areas[0].enabled);


  // Make a copy.
  await page.click('#tab-areas .lock-note .copy-btn');
  await settle(page);
  let now = await cfgOf(page);
  const mine = now.profiles[now.profiles.length - 1];
  check('copy is in use, unlocked and named', now.profile === mine.id && /^custom-[0-9a-z]+$/.test(mine.id) && mine.name.endsWith('(copy)') &&
    !(await page.evaluate(() => document.body.classList.contains('locked'))), mine);
  check('copy opens its name field selected', await page.evaluate(() => document.activeElement && document.activeElement.id === 'profile-name'), '');
  await page.fill('#profile-name', 'Mine');
  now = await cfgOf(page);
  check('rename', now.profiles[now.profiles.length - 1].name === 'Mine', now.profiles.map((p) => p.name));
  // Deleting a profile of a game without a built-in profile chooses gta6.
  await page.evaluate(() => {
    cfg.profiles.push({ id: 'custom-zz', name: 'Other game', game: 'nogame', areas: [], style: cfg.style, pages: JSON.parse(JSON.stringify(cfg.profile_opts)), timing: JSON.parse(JSON.stringify(cfg.builtins[0].timing)) });
  });
  await choose(page, 'custom-zz');
  await settle(page);
  await page.click('#rail button[data-tab="pages"]');
  await settle(page, 150);
  const callout = await page.textContent('#pages-form');
  check('game without pages shows the callout, no fonts', callout.includes("own pages aren't known yet") && !(await page.$('#pages-form select')), callout);
  await page.click('#rail button[data-tab="profile"]');
  const beforeDelete = await page.evaluate(() => ({ profile: cfg.profile, card: document.getElementById('profile-form').textContent }));
  await page.click('#profile-form button.danger');
  await page.click('.modal .danger');
  await settle(page);
  now = await cfgOf(page);
  check('delete chooses gta6', now.profile === 'gta6' && !now.profiles.some((p) => p.id === 'custom-zz'), { profile: now.profile, ids: now.profiles.map((p) => p.id), before: beforeDelete });
  // Back to the copy for the editor.
  await choose(page, mine.id);
  await page.click('#rail button[data-tab="pages"]');
  await settle(page, 150);
  const pages = await page.evaluate(() => ({ text: document.getElementById('pages-form').textContent, fonts: document.querySelectorAll('#pages-form select').length }));
  check('declared option and font choices', pages.text.includes('Mission cards') && pages.text.includes('Cards on the pause menu') && pages.fonts === 2, pages);
}

async function editor(page) {
  await page.click('#rail button[data-tab="areas"]');
  await emit(page, 'frame', { live: true, w: 1920, h: 1080, status: 'Capturing "Game window"', preview_url: '' });
  await settle(page, 150);
  await page.evaluate(() => {
    cfg.areas = [{ id: 'a1', name: 'One', enabled: true, x: 0.2, y: 0.2, w: 0.3, h: 0.2, placement: 'above', text_pos: '', font_scale: 1,
      font_family: '', out_x: 0.1, out_y: 0.1, out_w: 0.3, out_h: 0.1, out_valign: 'bottom', out_halign: 'center', background: '',
      match_size: true, centered_only: false, style: null }];
    window.__quorinMain.redraw();
    save();
  });
  await page.click('#rail button[data-tab="areas"]');
  await settle(page, 100);
  const status = await page.textContent('#status-text');
  check('frame status shown', status === 'Capturing "Game window"', status);
  const box = await page.locator('.area').first().boundingBox();
  check('area box drawn on the picture', box && box.width > 10, box);
  // A press without 4 px of movement only selects.
  const s0 = await idleSaves(page);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 2, box.y + box.height / 2 + 1);
  await page.mouse.up();
  check('click without moving saves nothing', (await idleSaves(page)) === s0, '');
  // Moving far to the right: x + w never passes 1.
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 2000, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  let a = (await cfgOf(page)).areas[0];
  check('move clamped at the right edge', Math.abs(a.x + a.w - 1) < 1e-9 && a.w === 0.3 && a.y === 0.2, a);
  check('a move saves', (await idleSaves(page)) === s0 + 1, '');
  // Resizing by the left edge to the right stops at width 0.02.
  const w = await page.locator('.area .handle[data-h="w"]').first().boundingBox();
  await page.mouse.move(w.x + 6, w.y + 6);
  await page.mouse.down();
  await page.mouse.move(w.x + 2000, w.y + 6, { steps: 5 });
  await page.mouse.up();
  a = (await cfgOf(page)).areas[0];
  check('left-edge resize stops at 0.02', a.w === 0.02 && Math.abs(a.x - 0.98) < 1e-9, a);
  // Dragging a preset region turns it into a custom one where it was drawn.
  await page.evaluate(() => { cfg.areas[0].x = 0.2; cfg.areas[0].w = 0.3; save(); });
  await settle(page, 100);
  const expect = await page.evaluate(() => {
    const a = cfg.areas[0];
    const r = AS.rectFor('above', { x: a.x * 1920, y: a.y * 1080, w: a.w * 1920, h: a.h * 1080 }, 1920, 1080, a);
    return { x: Math.round(r.x / 1920 * 1e4) / 1e4, y: Math.round(r.y / 1080 * 1e4) / 1e4, w: Math.round(r.w / 1920 * 1e4) / 1e4 };
  });
  const band = await page.locator('.band').first().boundingBox();
  await page.mouse.move(band.x + band.width / 2, band.y + band.height / 4);
  await page.mouse.down();
  await page.mouse.move(band.x + band.width / 2 + 5, band.y + band.height / 4, { steps: 2 });
  await page.mouse.up();
  a = (await cfgOf(page)).areas[0];
  check('dragging a preset region makes it custom', a.placement === 'custom' && Math.abs(a.out_y - expect.y) < 1e-9 && Math.abs(a.out_w - expect.w) < 1e-9 &&
    a.out_x > expect.x && a.out_valign === 'bottom' && a.out_halign === 'center', { a, expect });
  // Number fields: 99 into Left % of a 0.3-wide area.
  await page.evaluate(() => { cfg.areas[0].placement = 'above'; cfg.areas[0].x = 0.2; cfg.areas[0].w = 0.3; save(); });
  await page.click('#rail button[data-tab="areas"]');
  const set = async (key, v) => {
    await page.evaluate(([k, v]) => {
      const f = document.querySelector('.area-card input[data-key="' + k + '"]'); f.value = v; f.dispatchEvent(new Event('change'));
    }, [key, v]);
  };
  await set('x', 99);
  a = (await cfgOf(page)).areas[0];
  check('99 into Left % shrinks the width', a.x === 0.99 && a.w === 0.01, a);
  await set('x', 20);
  await set('w', 0);
  a = (await cfgOf(page)).areas[0];
  check('0 into Width % gives 0.02', a.w === 0.02, a);
  // Helper table of clamps.
  const table = await page.evaluate(() => {
    const d = window.__quorinMain.dragRect;
    const s = { x: 0.5, y: 0.5, w: 0.3, h: 0.2 };
    return [
      ['move past the left', d(s, null, -2, 0).x === 0],
      ['move past the bottom', Math.abs(d(s, null, 0, 5).y - 0.8) < 1e-9],
      ['right edge grows to the picture', Math.abs(d(s, 'e', 5, 0).w - 0.5) < 1e-9],
      ['top edge down stops at 0.02', Math.abs(d(s, 'n', 0, 5).h - 0.02) < 1e-9],
      ['corner resizes both', (() => { const r = d(s, 'se', -1, -1); return r.w === 0.02 && r.h === 0.02; })()],
      ['side handle keeps the other direction', (() => { const r = d(s, 's', 3, 0.1); return r.w === 0.3 && Math.abs(r.h - 0.3) < 1e-9; })()],
    ];
  });
  table.forEach(([n, ok]) => check('drag clamp: ' + n, ok, n));
  // Locked profile: a drag does nothing.
  await choose(page, 'gta6');
  await page.click('#rail button[data-tab="areas"]');
  await settle(page, 100);
  const before = (await cfgOf(page)).areas[0];
  const lb = await page.locator('.area').first().boundingBox();
  await page.mouse.move(lb.x + lb.width / 2, lb.y + lb.height / 2);
  await page.mouse.down();
  await page.mouse.move(lb.x + lb.width / 2 + 80, lb.y + lb.height / 2 + 40, { steps: 3 });
  await page.mouse.up();
  const after = (await cfgOf(page)).areas[0];
  check('built-in profile boxes cannot be dragged', after.x === before.x && after.y === before.y, { before, after });
  // Extra built-in areas ask before turning on; no leaves it off and saves nothing.
  const phone = await page.evaluate(() => cfg.areas.findIndex((a) => a.id === 'phone'));
  if (phone >= 0) {
    const flip = (on) => page.evaluate(([i, on]) => {
      const b = document.querySelectorAll('.area-card .area-on')[i]; b.checked = on; b.dispatchEvent(new Event('change'));
    }, [phone, on]);
    await flip(false);  // turning off never asks
    const s1 = await idleSaves(page);
    await flip(true);
    const q = await page.textContent('.modal');
    await page.click('.modal button:not(.danger)');
    const p = (await cfgOf(page)).areas[phone];
    check('turning on "phone" asks first; no leaves it off', q.includes('روشن شود؟') && p.enabled === false && (await idleSaves(page)) === s1, { q, p });
  }
}

async function panels(page) {
  await page.click('#rail button[data-tab="source"]');
  const ports = [];
  for (const v of ['0', '70000', '4456']) {
    await page.fill('#obs_port', v);
    ports.push((await cfgOf(page)).obs_port);
  }
  check('OBS port outside 1..65535 stores 4455', JSON.stringify(ports) === '[4455,4455,4456]', ports);
  await page.evaluate(() => { cfg.source_crop = [0.1, 0.1, 0.5, 0.5]; });
  await page.selectOption('#window_title', 'Game window');
  let c = await cfgOf(page);
  check('choosing a source clears its crop', c.window_title === 'Game window' && c.source_crop === null, c.source_crop);
  const part = await page.evaluate(() => ({ hidden: document.getElementById('source-part').hidden, state: document.querySelector('#source-part .part-state').textContent }));
  check('part row for a window source', !part.hidden && part.state === '· the whole window', part);
  await page.selectOption('#window_title', 'device:USB Capture');
  await settle(page, 100);
  check('capture card shows the sound box', !(await page.evaluate(() => document.getElementById('card-sound').hidden)), '');
  await page.click('#rail button[data-tab="translator"]');
  await settle(page, 200);
  const mem = await page.textContent('#memory-stats');
  check('memory statistics', mem.includes('12 remembered line(s)') && mem.includes('3 from memory, 1 translated (75% hits)') &&
    mem.includes('memory 4 ms · translator 310 ms') && mem.includes('Saved about 306 ms per remembered line'), mem);
  await page.click('#rail button[data-tab="source"]');
  const timing = await page.evaluate(() => {
    const p = cfg.builtins.find((b) => b.id === cfg.profile) || cfg.profiles.find((b) => b.id === cfg.profile);
    return { own: !!(p && p.timing && (p.timing.interval_ms > 0 || p.timing.stable_ms > 0 || p.timing.clear_after_ms > 0)), custom: cfg.timing_custom };
  });
  await page.evaluate(() => { const r = document.querySelector('#timing-form input[data-key="interval_ms"]'); r.value = 650; r.dispatchEvent(new Event('input')); });
  c = await cfgOf(page);
  check('moving a timing slider makes the timing the player\'s', c.timing_custom === true && c.interval_ms === 650, c.interval_ms);
  const btn = await page.$('#game-timing');
  check('"Use the game\'s timing" only with the game\'s own timing', !!btn === timing.own, timing);
  // A profile that sets only its stable time: going back to the game's timing shows what the
  // program then runs with, not the player's old values for the two the game leaves open.
  const back = await page.evaluate(() => {
    const p = cfg.builtins.find((b) => b.id === cfg.profile) || cfg.profiles.find((b) => b.id === cfg.profile);
    p.timing = { interval_ms: 0, stable_ms: 150, clear_after_ms: 0 };
    cfg.timing_custom = false;
    drawTiming();
    const move = (key, v) => { const r = document.querySelector('#timing-form input[data-key="' + key + '"]'); r.value = v; r.dispatchEvent(new Event('input')); };
    move('interval_ms', 650);
    move('clear_after_ms', 900);
    document.getElementById('game-timing').click();
    const shown = (key) => Number(document.querySelector('#timing-form input[data-key="' + key + '"]').value);
    return { interval: shown('interval_ms'), stable: shown('stable_ms'), clear: shown('clear_after_ms'), custom: cfg.timing_custom, kept: cfg.interval_ms };
  });
  check('the game\'s timing shows the values in force', back.custom === false && back.stable === 150 && back.interval === 100 &&
    back.clear === 300 && back.kept === 16, back);
  await page.click('#rail button[data-tab="show"]');
  const show = await page.evaluate(() => ({ url: document.getElementById('obs-url').value, lan: document.getElementById('lan-info').textContent, canvas: document.getElementById('obs-canvas').textContent }));
  check('OBS browser-source address', /^http:\/\/127\.0\.0\.1:\d+\/obs$/.test(show.url), show.url);
  check('home network off note', show.lan.startsWith('Off. Turn it on'), show.lan);
  check('canvas box without OBS', show.canvas === 'Connect to OBS in the Source tab to see your canvas size here.', show.canvas);
  const keys = await page.evaluate(() => [window.__quorinMain.readableKeys('Control+Shift+KeyS'), window.__quorinMain.readableKeys('Super+Digit5'), window.__quorinMain.readableKeys('')]);
  check('hotkey shown as people read it', JSON.stringify(keys) === JSON.stringify(['Ctrl + Shift + S', 'Win + 5', 'None']), keys);
  await page.click('#rail button[data-tab="snapshot"]');
  await page.focus('#snap-hotkey');
  await page.keyboard.down('Control');
  await page.keyboard.up('Control');
  const held = await page.inputValue('#snap-hotkey');
  check('a modifier alone sets nothing', held === 'Press the keys ...', held);
  const sh = await page.evaluate(() => window.__quorinMain.shorten('A very long window title that goes on and on and on forever more'));
  check('long names shortened', sh === 'A very long window title that' + '…' + 'on forever more', sh);
}

// Every control of a settings key offers what the settings schema says (facts.js is
// written from it and checked against it by test_page_facts), and every value list its choices.
async function controls(page) {
  await page.click('#rail button[data-tab="source"]');
  const r = await page.evaluate(() => {
    const wrong = [];
    let seen = 0;
    const same = (input, name, c) => {
      seen++;
      const got = [Number(input.min), Number(input.max), Number(input.step)];
      if (got.join() !== [c.min, c.max, c.step].join()) wrong.push({ name, got, want: c });
    };
    Object.entries(FACTS.settings).forEach(([record, keys]) => Object.entries(keys).forEach(([key, f]) => {
      if (!f.control) return;
      const inputs = Array.from(document.querySelectorAll('input[data-key="' + record + '.' + key + '"]'));
      if (record === 'Config') {
        inputs.push(...document.querySelectorAll('#timing-form input[data-key="' + key + '"]'));
        if (document.getElementById(key)) inputs.push(document.getElementById(key));
        if (!inputs.length) wrong.push({ name: key, missing: true });
      }
      inputs.forEach((i) => same(i, record + '.' + key, f.control));
    }));
    const corners = Array.from(document.querySelectorAll('#fps_corner option')).map((o) => o.value);
    if (corners.join() !== FACTS.settings.Config.fps_corner.choices.join()) wrong.push({ name: 'fps_corner', corners });
    return { wrong, seen };
  });
  check('the page offers each key as the schema does', r.wrong.length === 0 && r.seen >= 8, r);
}

function i18nCases(page) {
  return page.evaluate(() => {
    const out = [];
    const ok = (n, c, d) => out.push({ name: n, ok: !!c, detail: c ? '' : JSON.stringify(d) });
    I18N.setLang('xx');
    ok('unknown code falls back to en, ltr', I18N.lang === 'en' && document.documentElement.dir === 'ltr', I18N.lang);
    I18N.setLang('fa');
    ok('fa is rtl', document.documentElement.dir === 'rtl' && document.documentElement.lang === 'fa');
    ok('telling keys', t('Starting…') === 'در حال شروع…' && t('Saved ✓') === 'ذخیره شد ✓' && t('Translation · {name}', { name: 'X' }) === 'ترجمه · X' &&
      t('{name} (off)', { name: 'X' }) === 'X (خاموش)' && t('Source') === 'منبع' && t('Read areas') === 'ناحیههای خواندن', t('Read areas'));
    ok('missing phrase falls back with values', t('No such phrase {n}', { n: 3 }) === 'No such phrase 3');
    ok('static texts follow', document.querySelector('#rail [data-tab="source"] [data-i18n]').textContent === 'منبع');
    const st = 'Capturing OBS source "Game {x}" (1920x1080, 16 ms per frame)';
    const m = I18N.tMsg(st);
    ok('tMsg fills the Persian pattern', m !== st && m.includes('Game {x}') && m.includes('1920x1080') && m.includes('16'), m);
    ok('tMsg leaves unknown text', I18N.tMsg('Something else') === 'Something else');
    ok('tMsg of a non-text', I18N.tMsg(5) === 5);
    I18N.setLang('en');
    ok('English restored from the stored text', document.querySelector('#rail [data-tab="source"] [data-i18n]').textContent === 'Source');
    ok('tMsg in English is unchanged', I18N.tMsg(st) === st);
    return out;
  });
}

async function shots(page) {
  await open(page);
  for (const lang of ['en', 'fa']) {
    for (const theme of ['dark', 'light']) {
      await call(page, 'test_patch', { ui_lang: lang, theme });
      await open(page);
      await emit(page, 'frame', { live: false, w: 0, h: 0, status: '', preview_url: '' });
      const area = (await cfgOf(page)).areas[0].id;
      await emit(page, 'translation', { area, segments: [['این یک ', null], ['ترجمه', '#5db6e5'], [' آزمایشی است.', null]], en: 'This is a test translation.', at: Date.now(), stats: 'memory · 4 ms' });
      await emit(page, 'status-msg', 'Capturing "Game window"');
      await page.click('#rail button[data-tab="areas"]');
      await settle(page, 400);
      const file = path.join(artifacts, `main-window-${lang}-${theme}.png`);
      await page.screenshot({ path: file });
      const dir = await page.evaluate(() => document.documentElement.dir);
      check(`screenshot ${lang} ${theme}`, fs.existsSync(file) && dir === (lang === 'fa' ? 'rtl' : 'ltr'), dir);
    }
  }
  // Fonts that come with the app load from fonts/.
  const loadedFonts = await page.evaluate(async () => {
    const names = ['Lalezar', 'Changa', 'Cairo', 'Tajawal', 'Noto Sans Arabic', 'Noto Sans Arabic Medium'];
    const out = {};
    for (const n of names) out[n] = (await document.fonts.load('20px "' + n + '"', 'سلام')).length > 0;
    return out;
  });
  check('bundled fonts load', Object.values(loadedFonts).every(Boolean), loadedFonts);
}

// A stand-in for the page server's preview route: every request gets the next
// picture at once (a source that never rests), so the page pulls as fast as it draws.
function previewServer(jpegs) {
  const st = { requests: 0, inFlight: 0, maxInFlight: 0, seq: 0 };
  const server = http.createServer((req, res) => {
    st.requests++;
    st.inFlight++;
    st.maxInFlight = Math.max(st.maxInFlight, st.inFlight);
    res.once('close', () => { st.inFlight--; });
    const head = { 'Cache-Control': 'no-store' };
    if (req.headers.origin) Object.assign(head, { 'Access-Control-Allow-Origin': req.headers.origin, 'Access-Control-Expose-Headers': 'X-Seq' });
    const body = jpegs[st.seq % jpegs.length];
    st.seq++;
    // A little later, so a second request of the page would overlap this one.
    setTimeout(() => {
      res.writeHead(200, Object.assign(head, { 'Content-Type': 'image/jpeg', 'X-Seq': String(st.seq), 'Content-Length': body.length }));
      res.end(body);
    }, 5);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () =>
    resolve({ server, st, url: `http://127.0.0.1:${server.address().port}/preview` })));
}

// Where the picture, the area layer and the read-area boxes sit, from the page's layout.
const previewLayout = (page) => page.evaluate(() => {
  const r = (n) => { const b = n.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; };
  const frame = document.getElementById('frame');
  return {
    viewport: r(document.getElementById('viewport')), frame: r(frame), gl: r(document.getElementById('frame-gl')),
    layer: r(document.getElementById('layer')), frameHidden: frame.hidden, fullscreen: document.documentElement.classList.contains('fullscreen'),
    boxes: Array.from(document.querySelectorAll('#layer > .area')).map(r),
    areas: cfg.areas.map((a) => ({ x: a.x, y: a.y, w: a.w, h: a.h })),
  };
});

async function preview(page) {
  await page.addInitScript(() => {
    window.__made = { urls: 0, images: 0 };
    const create = URL.createObjectURL;
    URL.createObjectURL = function (b) { window.__made.urls++; return create.call(URL, b); };
    const Img = window.Image;
    window.Image = function (w, h) { window.__made.images++; return new Img(w, h); };
  });
  const jpegs = pictures.map((f) => fs.readFileSync(f));
  const fake = await previewServer(jpegs);
  try {
    await open(page);
    await page.click('#rail button[data-tab="areas"]');
    await emit(page, 'frame', { live: true, w: 1920, h: 1080, status: 'Capturing "Game window"', preview_url: fake.url });
    await page.waitForFunction(() => { const c = document.getElementById('frame'); return !c.hidden && c.width > 0; }, null, { timeout: 20000 });
    await settle(page, 500);

    const near = (a, b, d) => Math.abs(a - b) <= (d || 1.5);
    for (const [name, setUp] of [
      ['Setup, read areas', async () => {}],
      ['Play', async () => { await page.click('.modes button[data-mode="play"]'); }],
      ['full screen', async () => { await page.click('.modes button[data-mode="setup"]'); await page.click('#rail button[data-tab="areas"]');
        await page.click('#fullscreen'); }],
    ]) {
      await setUp();
      await settle(page, 400);
      const l = await previewLayout(page);
      const f = l.frame, v = l.viewport;
      check(`${name}: only the picture's canvas takes room`, !l.frameHidden && l.gl.w === 0 && l.gl.h === 0, l);
      check(`${name}: the picture is centred in its box`, near(f.x + f.w / 2, v.x + v.w / 2) && near(f.y + f.h / 2, v.y + v.h / 2), { f, v });
      const fills = l.fullscreen ? f.w >= v.w - 1 && f.h >= v.h - 1
        : f.w <= v.w && f.h <= v.h && (near(f.w, v.w - 16, 1) || near(f.h, v.h - 16, 1));
      check(`${name}: the picture fills its box`, fills && near(f.w / f.h, 16 / 9, 0.01), { f, v });
      check(`${name}: the area layer lies on the picture`, near(l.layer.x, f.x) && near(l.layer.y, f.y) && near(l.layer.w, f.w) && near(l.layer.h, f.h), { layer: l.layer, f });
      if (name !== 'Play') {
        const off = l.areas.map((a, i) => {
          const b = l.boxes[i];
          return b && near(b.x, f.x + a.x * f.w, 3) && near(b.y, f.y + a.y * f.h, 3) && near(b.w, a.w * f.w, 5) && near(b.h, a.h * f.h, 5) ? null : { a, b };
        }).filter(Boolean);
        check(`${name}: every read-area box sits on its part of the picture`, l.boxes.length === l.areas.length && l.areas.length > 0 && off.length === 0, { off, f });
      }
      await page.screenshot({ path: path.join(artifacts, `main-window-preview-${name.replace(/[^a-z]+/gi, '-').toLowerCase()}.png`) });
    }
    await page.keyboard.press('Escape');
    await settle(page, 200);

    // The first picture's read area is drawn in orange: the canvas holds the picture itself.
    const px = await page.evaluate(() => {
      const a = cfg.areas[0], c = document.getElementById('frame');
      return Array.from(c.getContext('2d').getImageData(Math.round((a.x + a.w / 2) * c.width), Math.round((a.y + a.h / 2) * c.height), 1, 1).data);
    });
    check('the picture is drawn on the canvas', px[0] > 200 && px[1] > 100 && px[1] < 180 && px[2] < 60, px);

    // Progress, not speed: a loaded machine only makes it slower.
    const waitFor = async (cond, ms) => { for (const end = Date.now() + ms; !cond() && Date.now() < end;) await sleep(50); return cond(); };
    const drawn0 = fake.st.requests;
    const kept = await waitFor(() => fake.st.requests - drawn0 >= 10, 20000);
    const made = await page.evaluate(() => ({ made: window.__made }));
    check('frames keep coming while the window is seen', kept, fake.st.requests - drawn0);
    check('at most one frame is on its way', fake.st.maxInFlight === 1, fake.st);
    check('no image object or object address per frame', made.made.urls === 0 && made.made.images === 0, made);

    // The page is hidden: nothing more is asked for; shown again, the frames come back.
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await waitFor(() => fake.st.inFlight === 0, 20000);  // the one on its way may still finish
    const hiddenFrom = fake.st.requests;
    await sleep(1000);
    check('nothing is asked for while the page is hidden', fake.st.requests - hiddenFrom === 0, fake.st.requests - hiddenFrom);
    await page.evaluate(() => {
      delete document.visibilityState;
      document.dispatchEvent(new Event('visibilitychange'));
    });
    const shownFrom = fake.st.requests;
    check('shown again, the frames come back', await waitFor(() => fake.st.requests - shownFrom >= 3, 20000), fake.st.requests - shownFrom);

    // The source stops: no picture, no pull.
    await emit(page, 'frame', { live: false, w: 0, h: 0, status: '', preview_url: '' });
    await settle(page, 300);
    const stoppedFrom = fake.st.requests;
    await sleep(500);
    const gone = await page.evaluate(() => { const c = document.getElementById('frame'); return { hidden: c.hidden, w: c.width }; });
    check('a stopped source hides the picture and ends the pull', gone.hidden && gone.w === 0 && fake.st.requests - stoppedFrom <= 1, { gone, asked: fake.st.requests - stoppedFrom });
  } finally {
    fake.server.close();
  }
}

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorin-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, viewport: { width: 1440, height: 900 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    page.on('pageerror', (e) => errors.push(String(e)));
    if (mode === 'pages') {
      // Every text the window looks up must be in the dictionaries (Persian stands for all: they share keys).
      await page.addInitScript(() => {
        window.__missing = new Set();
        let real = null;
        Object.defineProperty(window, 't', {
          configurable: true,
          get() { return real && function (en, v) { if (!(window.I18N.dict('fa') || {})[en]) window.__missing.add(en); return real(en, v); }; },
          set(fn) { real = fn; },
        });
      });
      await open(page);
      for (const step of [startUp, saving, mergedEvents, translationLog, profiles, editor, panels, controls]) {
        try { await step(page); } catch (e) {
          const where = await page.evaluate(() => ({ tab: document.body.dataset.tab, locked: document.body.classList.contains('locked'),
            profile: cfg.profile, note: (document.querySelector('#tab-areas .lock-note') || {}).outerHTML,
            modal: !!document.querySelector('.modal'), areas: cfg.areas.map((a) => a.id + ':' + a.enabled) })).catch(() => null);
          check(step.name + ' ran', false, String(e && e.stack || e) + ' ' + JSON.stringify(where));
        }
      }
      (await i18nCases(page)).forEach((c) => cases.push(c));
      const missing = (await page.evaluate(() => Array.from(window.__missing))).filter((k) => k !== 'No such phrase {n}');
      check('every looked-up text is a dictionary key', missing.length === 0, missing);
    } else if (mode === 'preview') {
      await preview(page);
    } else {
      await shots(page);
    }
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(JSON.stringify({ cases, errors }));
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
