// The live preview with the read areas drawn over it, and dragging them.
'use strict';

// ---- the live preview ----------------------------------------------------------
var pullUrl = '';
var pullRun = 0;
var frameTimes = [];
var gl = null;
var frame2d = null;
// The step of a pull that waits for the page to be shown again.
var pullWaiting = null;

function onFrame(p) {
  p = p || {};
  // It comes every half second, mostly saying what it said before.
  var status = I18N.tMsg(p.status || '');
  var pill = $('status');
  put($('status-text'), 'textContent', status || '…');
  put(pill, 'title', status);
  put(pill, 'className', 'pill ' + (p.live ? 'ok' : 'warn'));
  put($('source-status'), 'textContent', status);
  var ps = $('ps-status');
  put(ps, 'textContent', status);
  put(ps, 'className', 'small ' + (p.live ? 'ok' : 'warn'));
  if (p.live) {
    if (p.w !== pic.w || p.h !== pic.h) { pic.w = p.w || 0; pic.h = p.h || 0; fit(); }
    if (previewOn() && p.preview_url && p.preview_url !== pullUrl) {
      pullUrl = p.preview_url;
      pull(pullUrl, ++pullRun);
    }
    put($('empty'), 'hidden', true);
  } else {
    pullUrl = '';
    pullRun++;
    pic.w = pic.h = 0;
    shown.w = shown.h = 0;
    showFrame(null);
    // A zero-size canvas gives its pixels back.
    var c = $('frame');
    c.width = c.height = 0;
    [c, $('frame-gl')].forEach(function (n) { n.style.width = n.style.height = '0px'; });
    clear($('layer'));
    $('empty').hidden = false;
    var msg = $('empty-msg');
    if (p.status) msg.textContent = status;
    else msg.textContent = t('Pick the window to capture in Source.');
  }
}

// Which canvas shows the picture: 'jpeg' (#frame), 'yuy2' (#frame-gl) or none.
function showFrame(kind) {
  $('frame').hidden = kind !== 'jpeg';
  $('frame-gl').hidden = kind !== 'yuy2';
}
// Frames are asked for only while someone can see them.
function previewSeen() { return document.visibilityState !== 'hidden' && $('viewport').clientWidth > 0; }
function resumePull() {
  if (!pullWaiting || !previewSeen()) return;
  var step = pullWaiting;
  pullWaiting = null;
  step();
}

// Decodes off screen, at the size it is shown at, then draws into the one
// canvas: no image element or object address per frame, and nothing to scale
// on every paint. A picture that cannot be decoded keeps the last one.
function drawJpeg(blob, wanted) {
  var dpr = window.devicePixelRatio || 1;
  var w = Math.min(Math.round(shown.w * dpr), pic.w), h = Math.min(Math.round(shown.h * dpr), pic.h);
  var decoded = w > 0 && h > 0 ? createImageBitmap(blob, { resizeWidth: w, resizeHeight: h, resizeQuality: 'medium' })
    : createImageBitmap(blob);
  return decoded.then(function (bmp) {
    if (!wanted()) { bmp.close(); return false; }
    var c = $('frame');
    if (c.width !== bmp.width || c.height !== bmp.height) {
      c.width = bmp.width;
      c.height = bmp.height;
    }
    if (!frame2d) frame2d = c.getContext('2d', { alpha: false, desynchronized: true });
    frame2d.drawImage(bmp, 0, 0);
    bmp.close();
    return true;
  }, function () { return false; });
}

function countFrame() { frameTimes.push(performance.now()); }
function pull(url, run) {
  var seq = 0;
  var first = true;
  var drawn = function (kind) {
    countFrame();
    showFrame(kind);
    if (first) { first = false; fit(); }
  };
  var step = function () {
    if (run !== pullRun) return;
    if (!previewSeen()) { pullWaiting = step; return; }
    var sep = url.indexOf('?') >= 0 ? '&' : '?';
    fetch(url + sep + 'after=' + seq, { cache: 'no-store' }).then(function (res) {
      if (run !== pullRun) return null;
      if (res.status === 204) return step();
      if (res.status !== 200) return later(1000).then(step);
      seq = Number(res.headers.get('X-Seq')) || 0;
      var type = res.headers.get('Content-Type') || '';
      if (type.indexOf('application/x-yuy2') === 0) {
        var w = Number(res.headers.get('X-Width')) || 0, h = Number(res.headers.get('X-Height')) || 0;
        var matrix = res.headers.get('X-Matrix'), range = res.headers.get('X-Range');
        return res.arrayBuffer().then(function (buf) {
          if (run !== pullRun) return null;
          if (drawYuy2(new Uint8Array(buf), w, h, matrix === '601', range === 'full')) drawn('yuy2');
          return step();
        });
      }
      var current = function () { return run === pullRun; };
      return res.blob().then(function (blob) { return drawJpeg(blob, current); }).then(function (ok) {
        if (run !== pullRun) return null;
        if (ok) drawn('jpeg');
        return step();
      });
    }).catch(function () {
      if (run !== pullRun) return;
      later(500).then(step);
    });
  };
  step();
}

var VS = '#version 300 es\nvoid main(){vec2 p=vec2(float((gl_VertexID<<1)&2),float(gl_VertexID&2));gl_Position=vec4(p*2.0-1.0,0.0,1.0);}';
var FS = '#version 300 es\nprecision highp float;uniform sampler2D tex;uniform vec4 k;uniform bool full;uniform float height;out vec4 o;' +
  'void main(){ivec2 q=ivec2(gl_FragCoord.xy);vec4 t=texelFetch(tex,ivec2(q.x/2,int(height)-1-q.y),0)*255.0;' +
  'float y=(q.x%2==0)?t.r:t.b;float u=t.g-128.0;float v=t.a-128.0;' +
  'if(!full){y=(y-16.0)*255.0/219.0;u=u*255.0/224.0;v=v*255.0/224.0;}' +
  'o=vec4(clamp(vec3(y+k.x*v,y-k.y*u-k.z*v,y+k.w*u)/255.0,0.0,1.0),1.0);}';
function drawYuy2(data, w, h, bt601, full) {
  var canvas = $('frame-gl');
  if (!gl) {
    var c = canvas.getContext('webgl2', { alpha: false, antialias: false, depth: false, desynchronized: true, preserveDrawingBuffer: false });
    if (!c) return false;
    var prog = c.createProgram();
    [[c.VERTEX_SHADER, VS], [c.FRAGMENT_SHADER, FS]].forEach(function (s) {
      var sh = c.createShader(s[0]);
      c.shaderSource(sh, s[1]);
      c.compileShader(sh);
      if (!c.getShaderParameter(sh, c.COMPILE_STATUS)) throw new Error(c.getShaderInfoLog(sh));
      c.attachShader(prog, sh);
    });
    c.linkProgram(prog);
    if (!c.getProgramParameter(prog, c.LINK_STATUS)) throw new Error(c.getProgramInfoLog(prog));
    var tex = c.createTexture();
    c.bindTexture(c.TEXTURE_2D, tex);
    [c.TEXTURE_MIN_FILTER, c.TEXTURE_MAG_FILTER].forEach(function (p) { c.texParameteri(c.TEXTURE_2D, p, c.NEAREST); });
    [c.TEXTURE_WRAP_S, c.TEXTURE_WRAP_T].forEach(function (p) { c.texParameteri(c.TEXTURE_2D, p, c.CLAMP_TO_EDGE); });
    c.pixelStorei(c.UNPACK_ALIGNMENT, 4);
    gl = { c: c, prog: prog, tex: tex, w: 0, h: 0 };
  }
  var g = gl.c;
  if (w < 2 || h < 1 || data.length < w * h * 2) return false;
  g.useProgram(gl.prog);
  if (w !== gl.w || h !== gl.h) {
    canvas.width = w;
    canvas.height = h;
    g.texImage2D(g.TEXTURE_2D, 0, g.RGBA8, w / 2, h, 0, g.RGBA, g.UNSIGNED_BYTE, data);
    gl.w = w;
    gl.h = h;
  } else {
    g.texSubImage2D(g.TEXTURE_2D, 0, 0, 0, w / 2, h, g.RGBA, g.UNSIGNED_BYTE, data);
  }
  var k = bt601 ? [1.402, 0.3441, 0.7141, 1.772] : [1.5748, 0.1873, 0.4681, 1.8556];
  g.uniform4f(g.getUniformLocation(gl.prog, 'k'), k[0], k[1], k[2], k[3]);
  g.uniform1i(g.getUniformLocation(gl.prog, 'full'), full ? 1 : 0);
  g.uniform1f(g.getUniformLocation(gl.prog, 'height'), h);
  g.viewport(0, 0, w, h);
  g.drawArrays(g.TRIANGLES, 0, 3);
  return true;
}

function isFullscreen() { return document.documentElement.classList.contains('fullscreen'); }
function fit() {
  var vp = $('viewport');
  var img = $('frame'), gc = $('frame-gl');
  resumePull();
  if (!pic.w || !pic.h) { drawLayer(); return; }
  var m = isFullscreen() ? 0 : 16;
  var sx = (vp.clientWidth - m) / pic.w, sy = (vp.clientHeight - m) / pic.h;
  var s = Math.min(sx, sy);
  if (isFullscreen() && s >= 0.88 * Math.max(sx, sy)) s = Math.max(sx, sy);
  if (!(s > 0)) s = 0;
  shown.w = Math.floor(pic.w * s);
  shown.h = Math.floor(pic.h * s);
  [img, gc].forEach(function (n) { n.style.width = shown.w + 'px'; n.style.height = shown.h + 'px'; });
  drawLayer();
}

function placeLayers() {
  var vp = $('viewport');
  var x = (vp.clientWidth - shown.w) / 2, y = (vp.clientHeight - shown.h) / 2;
  [$('layer'), $('screen-layer')].forEach(function (n) {
    Object.assign(n.style, { left: x + 'px', top: y + 'px', width: shown.w + 'px', height: shown.h + 'px' });
  });
  var fps = $('fps');
  var corner = listed('Config', 'fps_corner', cfg.fps_corner);
  fps.className = corner;
  var cx = corner.indexOf('left') >= 0 ? x + 8 : null, cy = corner.indexOf('top') === 0 ? y + 8 : null;
  fps.style.left = cx !== null ? cx + 'px' : '';
  fps.style.right = cx === null ? (vp.clientWidth - x - shown.w + 8) + 'px' : '';
  fps.style.top = cy !== null ? cy + 'px' : '';
  fps.style.bottom = cy === null ? (vp.clientHeight - y - shown.h + 8) + 'px' : '';
}

function sampleSegs() {
  var text = $('sample-text').value || '';
  return text.split(/(\*[^*]+\*)/).filter(function (s) { return s; }).map(function (s) {
    return /^\*[^*]+\*$/.test(s) ? [s.slice(1, -1), '#5db6e5'] : [s, null];
  });
}

var HANDLES = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];
function addHandles(node, kind, area) {
  HANDLES.forEach(function (h) {
    var d = el('div', { class: 'handle' });
    d.dataset.h = h;
    d.style.left = (h.indexOf('w') >= 0 ? 0 : h.indexOf('e') >= 0 ? 100 : 50) + '%';
    d.style.top = (h.indexOf('n') === 0 ? 0 : h.indexOf('s') === 0 ? 100 : 50) + '%';
    d.addEventListener('pointerdown', function (ev) { startDrag(ev, kind, area.id, h); });
    node.appendChild(d);
  });
}

function drawLayer() {
  var layer = $('layer'), screen = $('screen-layer');
  clear(layer);
  if (!loaded || !shown.w || !shown.h) { clear(screen); return; }
  placeLayers();
  var W = shown.w, H = shown.h, k = H / 1080;
  var overlays = cfg.overlays_enabled !== false;
  AS.renderScreen(screen, overlays ? screenLayout : null, reasonSegs, cfg.profile_opts || {});
  var pageUp = overlays && !!screenLayout;
  var edit = editing();
  if (!pageUp) {
    areas().forEach(function (a) {
      if (!a.enabled) return;
      var data = perArea[a.id];
      var real = !!(data && data.segs && data.segs.length);
      var segs = !overlays ? [] : real ? data.segs : ($('sample-on').checked && edit ? sampleSegs() : []);
      var r = AS.rectFor(a.placement, { x: a.x * W, y: a.y * H, w: a.w * W, h: a.h * H }, W, H, a);
      var band = el('div', { class: 'band' + (a.id === selectedId ? ' selected' : '') });
      band.title = t('Drag to move the translation, drag the corners to resize its region');
      Object.assign(band.style, { left: r.x + 'px', top: r.y + 'px', width: r.w + 'px', height: r.h + 'px' });
      AS.anchor(band, a.placement, a);
      var box = el('div');
      band.appendChild(box);
      var exact = real ? AS.matchedPx(a, data.line_h, H) : 0;
      AS.renderBox(box, segs, AS.styleOf(a, cfg.style), k, a.font_scale || 1, a.placement, a, exact);
      if (AS.atText(a.placement)) {
        var tb = real && data.text_box ? data.text_box : null;
        AS.placeAtText(box, a.placement, tb, real ? data.line_h : 0, W, H, r.x, r.y, a.w * W, a.h * H, tb ? data.game_box : null);
      }
      band.appendChild(el('div', { class: 'tag' }, t('Translation · {name}', { name: a.name })));
      addHandles(band, 'out', a);
      band.addEventListener('pointerdown', function (ev) { startDrag(ev, 'out', a.id, null); });
      layer.appendChild(band);
    });
  }
  areas().forEach(function (a) {
    var box = el('div', { class: 'area' + (a.id === selectedId ? ' selected' : '') + (a.enabled ? '' : ' disabled') });
    Object.assign(box.style, { left: a.x * W + 'px', top: a.y * H + 'px', width: a.w * W + 'px', height: a.h * H + 'px' });
    box.appendChild(el('div', { class: 'tag' }, a.enabled ? a.name : t('{name} (off)', { name: a.name })));
    addHandles(box, 'area', a);
    box.addEventListener('pointerdown', function (ev) { startDrag(ev, 'area', a.id, null); });
    layer.appendChild(box);
  });
}

// ---- dragging and resizing ---------------------------------------------------
function toCustom(a) {
  if (a.placement === 'custom') return;
  var W = 1920, H = 1080;
  var r = AS.rectFor(a.placement, { x: a.x * W, y: a.y * H, w: a.w * W, h: a.h * H }, W, H, a);
  var al = AS.alignOf(a.placement, a);
  a.out_x = round4(r.x / W);
  a.out_y = round4(r.y / H);
  a.out_w = round4(r.w / W);
  a.out_h = round4(r.h / H);
  a.out_valign = al.v;
  a.out_halign = al.h;
  a.placement = 'custom';
}

// The rectangle after moving (handle null) or resizing by a handle; dx, dy in fractions.
function dragRect(start, handle, dx, dy) {
  var MIN = 0.02;
  var r = { x: start.x, y: start.y, w: start.w, h: start.h };
  if (!handle) {
    r.x = clamp(start.x + dx, 0, 1 - start.w);
    r.y = clamp(start.y + dy, 0, 1 - start.h);
    return r;
  }
  if (handle.indexOf('w') >= 0) { r.x = clamp(start.x + dx, 0, start.x + start.w - MIN); r.w = start.x + start.w - r.x; }
  if (handle.indexOf('e') >= 0) r.w = clamp(start.w + dx, MIN, 1 - start.x);
  if (handle.indexOf('n') === 0) { r.y = clamp(start.y + dy, 0, start.y + start.h - MIN); r.h = start.y + start.h - r.y; }
  if (handle.indexOf('s') === 0) r.h = clamp(start.h + dy, MIN, 1 - start.y);
  return r;
}

function startDrag(ev, kind, id, handle) {
  if (ev.button !== 0) return;
  ev.preventDefault();
  ev.stopPropagation();
  if (isLocked()) return;
  var a = areaById(id);
  if (!a) return;
  if (selectedId !== id) { selectedId = id; drawCards(); }
  var keys = kind === 'area' ? ['x', 'y', 'w', 'h'] : ['out_x', 'out_y', 'out_w', 'out_h'];
  var x0 = ev.clientX, y0 = ev.clientY;
  var start = null;
  var moved = false;
  var frame = 0;
  var onMove = function (e) {
    if (!moved && Math.abs(e.clientX - x0) + Math.abs(e.clientY - y0) < 4) return;
    if (!moved) {
      moved = true;
      if (kind === 'out') toCustom(a);
      start = { x: Number(a[keys[0]]) || 0, y: Number(a[keys[1]]) || 0, w: Number(a[keys[2]]) || 0, h: Number(a[keys[3]]) || 0 };
    }
    var r = dragRect(start, handle, (e.clientX - x0) / (shown.w || 1), (e.clientY - y0) / (shown.h || 1));
    a[keys[0]] = round4(r.x);
    a[keys[1]] = round4(r.y);
    a[keys[2]] = round4(r.w);
    a[keys[3]] = round4(r.h);
    if (!frame) frame = requestAnimationFrame(function () { frame = 0; drawLayer(); updateCardNumbers(a); });
  };
  var onUp = function () {
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onUp);
    if (frame) { cancelAnimationFrame(frame); frame = 0; }
    if (moved) { drawLayer(); drawCards(); save(); } else drawLayer();
  };
  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', onUp);
}

// ---- wiring -------------------------------------------------------------------------------------
function wirePreview() {
  $('open-previews').onclick = function (e) {
    e.preventDefault();
    invoke('open_previews_folder').then(function (dir) { logInfo(t('Opened {dir}', { dir: dir })); }, function (err) { logError(errText(err)); });
  };
  $('save-preview').onclick = function () {
    var img = ($('frame-gl').hidden ? $('frame') : $('frame-gl')).getBoundingClientRect();
    var vp = $('viewport').getBoundingClientRect();
    var x = Math.max(img.left, vp.left), y = Math.max(img.top, vp.top);
    var area = { x: x, y: y, w: Math.min(img.right, vp.right) - x, h: Math.min(img.bottom, vp.bottom) - y, page_w: window.innerWidth };
    invoke('save_preview', { area: area }).then(function (file) { logInfo(t('Saved {file}', { file: file })); },
      function (e) { logError(t('Could not save the preview: {e}', { e: errText(e) })); });
  };
}
