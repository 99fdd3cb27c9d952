// Headless Debian Chromium for the browser tests, on a throw-away profile.
//   const { withPage } = require('.../tests/support/chromium.js');
//   withPage(async (page, errors) => { ... }, { args: [...] });
// errors collects the page's uncaught exceptions and console errors. A failure
// ends the process with exit code 1 after the browser was closed.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require(path.join(process.env.QUORIN_TOOLS_DIR, 'node_modules', 'playwright-core'));

const BASE_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

async function withPage(body, options = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorin-chromium-'));
  let context = null;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: BASE_ARGS.concat(options.args || []),
    });
    const page = context.pages()[0] || await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    await body(page, errors);
  } catch (e) {
    console.error(e);
    process.exitCode = 1;
  } finally {
    if (context) await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

module.exports = { withPage };
