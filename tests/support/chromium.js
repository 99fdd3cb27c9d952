// Headless Chromium for the browser tests, in a throw-away profile, with nothing
// of its own going to the network.
//   const { launchChromium } = require('.../tests/support/chromium.js');
//   const { context, done } = await launchChromium({ viewport: { width: 1280, height: 720 } });
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require(path.join(process.env.QUORIN_TOOLS_DIR, 'node_modules', 'playwright-core'));

async function launchChromium(options) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorin-chromium-'));
  const context = await chromium.launchPersistentContext(profile, Object.assign({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  }, options || {}));
  const done = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, done };
}

module.exports = { launchChromium };
