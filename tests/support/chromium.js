// Headless Debian Chromium for the browser tests, on a throw-away profile, with
// nothing of its own going to the network.
//   const { launchChromium } = require('.../tests/support/chromium.js');
//   const { context, done } = await launchChromium({ viewport: { width: 1280, height: 720 } });
//   const { withPage } = require('.../tests/support/chromium.js');
//   withPage(async (page, errors) => { ... }, { args: [...] });
// withPage's errors collects the page's uncaught exceptions and console errors;
// a failure ends the process with exit code 1 after the browser was closed.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require(path.join(process.env.QUORIN_TOOLS_DIR, 'node_modules', 'playwright-core'));

const BASE_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// options are playwright's launch options; `args` adds to the base switches.
async function launchChromium(options = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorin-chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, Object.assign({
      executablePath: '/usr/bin/chromium',
      headless: true,
    }, options, { args: BASE_ARGS.concat(options.args || []) }));
  } catch (e) {
    fs.rmSync(profile, { recursive: true, force: true });
    throw e;
  }
  const done = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, done };
}

async function withPage(body, options = {}) {
  let launched = null;
  try {
    launched = await launchChromium({ args: options.args || [] });
    const page = launched.context.pages()[0] || await launched.context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    await body(page, errors);
  } catch (e) {
    console.error(e);
    process.exitCode = 1;
  } finally {
    if (launched) await launched.done();
  }
}

module.exports = { launchChromium, withPage };
