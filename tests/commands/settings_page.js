// Drives the settings test page in headless Chromium through the loopback
// bridge and prints what it saw as one JSON line.
//   node settings_page.js <bridge base url> <token> <page file> <screenshot path>
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require(path.join(process.env.QUORIN_TOOLS_DIR, 'node_modules', 'playwright-core'));

const [base, token, pageFile, shot] = process.argv.slice(2);

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorin-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      // A page handed over by the test counts as coming from nowhere, which the browser
      // would forbid to reach a loopback address.
      '--disable-features=LocalNetworkAccessChecks'],
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    // The test page is not part of the program: it is handed to the browser at the
    // bridge's own origin, and everything else (bridge.js, the WebSocket) is the bridge's.
    await page.route('**/settings-test.html*', (route) =>
      route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: fs.readFileSync(pageFile, 'utf8') }));
    await page.goto(base + '/settings-test.html?token=' + encodeURIComponent(token) + '&label=main');
    await page.waitForFunction(() => document.getElementById('status').textContent !== '');
    const loaded = await page.evaluate(() => document.getElementById('status').textContent);
    if (loaded !== 'loaded') {
      console.log(JSON.stringify({ loaded, errors }));
      return;
    }
    const before = await page.evaluate(() => ({
      theme: document.getElementById('theme').value,
      port: document.getElementById('port').value,
    }));
    await page.selectOption('#theme', before.theme === 'light' ? 'dark' : 'light');
    await page.fill('#port', '8795');
    await page.click('#save');
    await page.waitForFunction(() => document.getElementById('status').textContent !== 'loaded');
    await page.waitForFunction(() => document.getElementById('event').textContent !== '', null, { timeout: 10000 });
    const status = await page.evaluate(() => document.getElementById('status').textContent);
    const event = JSON.parse(await page.evaluate(() => document.getElementById('event').textContent));
    await page.screenshot({ path: shot });
    console.log(JSON.stringify({ before, status, event, errors }));
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
