// The main window's page in headless Chromium through the program's loopback
// bridge; it prints one JSON line as soon as the page is up ({ready: true}), one
// each time the translation log's text changes ({log: text}), one per uncaught
// page error ({error: text}) and one if the bridge connection fails or closes
// ({bridge: text}). Ends when its standard input closes.
//   node main_log.js <bridge page url>
'use strict';
const path = require('path');
const { withPage } = require(path.join(__dirname, '..', 'support', 'chromium.js'));

const say = (o) => process.stdout.write(JSON.stringify(o) + '\n');

let open = true;
process.stdin.on('end', () => { open = false; });
process.stdin.on('close', () => { open = false; });
process.stdin.resume();

withPage(async (page) => {
  // Uncaught errors only: the console also reports failed loads, such as the browser's own favicon request.
  page.on('pageerror', (e) => say({ error: String(e) }));
  // The bridge connection's fate, for a failure message.
  page.on('websocket', (ws) => {
    let frames = 0;
    ws.on('framereceived', () => { frames += 1; });
    ws.on('socketerror', (e) => say({ bridge: `error after ${frames} messages: ${e}` }));
    ws.on('close', () => say({ bridge: `closed after ${frames} messages` }));
  });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(process.argv[2]);
  await page.waitForFunction(() => document.readyState === 'complete' && document.getElementById('log'));
  say({ ready: true });
  let last = null;
  while (open) {
    const text = await page.evaluate(() => document.getElementById('log').textContent);
    if (text !== last) {
      last = text;
      say({ log: text });
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}).then(() => process.exit(process.exitCode || 0));
