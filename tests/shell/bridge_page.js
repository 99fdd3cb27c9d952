// Drives the real index.html in headless Chromium through the loopback bridge
// and prints what the page saw as one JSON line.
//   node bridge_page.js <page url> <screenshot path>
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require(path.join(process.env.QUORIN_TOOLS_DIR, 'node_modules', 'playwright-core'));

const [url, shot] = process.argv.slice(2);

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorin-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(url);
    const version = await page.evaluate(() => quorin.invoke('app_version'));
    // The real main page drew its own static texts.
    const shown = await (await page.waitForFunction(() => document.getElementById('status-text').textContent)).jsonValue();
    const rejected = await page.evaluate(() => quorin.invoke('nope').then(() => 'resolved', (e) => e));
    const ping = await page.evaluate(() => new Promise((resolve) => {
      quorin.listen('ping', resolve).then(() => quorin.invoke('probe_ready'));
    }));
    await page.screenshot({ path: shot });
    console.log(JSON.stringify({ version, shown, rejected, ping, errors }));
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
