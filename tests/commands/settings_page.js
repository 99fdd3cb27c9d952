// Drives the settings test page in headless Chromium through the loopback
// bridge and prints what it saw as one JSON line.
//   node settings_page.js <bridge base url> <token> <page file> <screenshot path>
'use strict';
const fs = require('fs');
const path = require('path');
const { withPage } = require(path.join(__dirname, '..', 'support', 'chromium.js'));

const [base, token, pageFile, shot] = process.argv.slice(2);

// A page handed over by the test counts as coming from nowhere, which the browser
// would forbid to reach a loopback address.
withPage(async (page, errors) => {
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
}, { args: ['--disable-features=LocalNetworkAccessChecks'] });
