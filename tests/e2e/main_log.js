// The main window's page in headless Chromium through the program's loopback
// bridge; it prints one JSON line as soon as the page is up ({ready: true}) and
// one each time the translation log's text changes ({log: text}). Ends when its
// standard input closes.
//   node main_log.js <bridge page url>
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require(path.join(process.env.QUORIN_TOOLS_DIR, 'node_modules', 'playwright-core'));

const say = (o) => process.stdout.write(JSON.stringify(o) + '\n');

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorin-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  let done = false;
  const finish = async () => {
    if (done) return;
    done = true;
    await context.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
    process.exit(0);
  };
  process.stdin.on('end', finish);
  process.stdin.on('close', finish);
  process.stdin.resume();
  try {
    const page = context.pages()[0] || await context.newPage();
    page.on('pageerror', (e) => say({ error: String(e) }));
    await page.goto(process.argv[2]);
    await page.waitForFunction(() => document.readyState === 'complete' && document.getElementById('log'));
    say({ ready: true });
    let last = null;
    while (!done) {
      const text = await page.evaluate(() => document.getElementById('log').textContent);
      if (text !== last) {
        last = text;
        say({ log: text });
      }
      await new Promise((r) => setTimeout(r, 50));
    }
  } catch (e) {
    say({ error: String(e) });
    await finish();
  }
})();
