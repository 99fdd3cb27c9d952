// Runs the page's placement over a file of cases and prints the rectangles as one
// JSON line, so that a test can hold it against the overlay windows' placement.
//   node placement_twin.js <path of ui/common.js> <cases.json>
// Each case: {placement, area: {x, y, w, h, out_x, out_y, out_w, out_h}, W, H};
// the area is in fractions of the W × H picture, as the page keeps it.
'use strict';
const fs = require('fs');
const vm = require('vm');

const context = vm.createContext({});
vm.runInContext(fs.readFileSync(process.argv[2], 'utf8') + '\n;this.AS = AS;', context);
const AS = context.AS;
const cases = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const out = cases.map((c) => {
  const a = c.area;
  // As the preview and the OBS page hand it over: the area in surface pixels.
  const r = AS.rectFor(c.placement, { x: a.x * c.W, y: a.y * c.H, w: a.w * c.W, h: a.h * c.H }, c.W, c.H, a);
  return [r.x, r.y, r.w, r.h];
});
console.log(JSON.stringify({ rects: out }));
