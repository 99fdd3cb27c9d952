// The syntax gate of scripts that television browsers as old as Chromium 56 run:
// they must parse as ES2017 (no object spread, optional chaining or nullish
// operators). Prints {file: "ok" | "refused", file_error, probes: {snippet: refused}}.
//   node es2017_gate.js <script>
'use strict';
const fs = require('fs');
const path = require('path');
const acorn = require(path.join(process.env.QUORIN_TOOLS_DIR, 'node_modules', 'acorn'));

function refuses(source) {
  try {
    acorn.parse(source, { ecmaVersion: 2017, sourceType: 'script' });
    return null;
  } catch (e) {
    return e.message;
  }
}

const error = refuses(fs.readFileSync(process.argv[2], 'utf8'));
// What the gate must catch, so that it is known to look.
const probes = {};
['var a = {...b};', 'var a = b?.c;', 'var a = b ?? c;', 'var a = b?.[0];', 'a ??= 1;', 'async function* f() {}',
  'for await (const x of y) {}', 'try {} catch {}'].forEach((s) => { probes[s] = refuses(s) !== null; });
console.log(JSON.stringify({ file: error ? 'refused' : 'ok', file_error: error || '', probes }));
process.exit(error ? 1 : 0);
