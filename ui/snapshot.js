// A translated snapshot painted on a canvas (the picture, a cover over each
// text block and the translated words on it) and its full-window viewer.
(function () {
  'use strict';

  var RTL = { ar: 1, ur: 1, fa: 1 };
  var INDIC = { hi: 1, bn: 1, ta: 1, te: 1, mr: 1 };
  var HEX = /^#[0-9a-fA-F]{6}$/;
  // The Noto family a Linux desktop has for the script, after the Windows names.
  var LINUX = {
    hi: 'Noto Sans Devanagari', mr: 'Noto Sans Devanagari', bn: 'Noto Sans Bengali', ta: 'Noto Sans Tamil',
    te: 'Noto Sans Telugu', th: 'Noto Sans Thai', ja: 'Noto Sans CJK JP', ko: 'Noto Sans CJK KR',
    zh: 'Noto Sans CJK SC', 'zh-Hans': 'Noto Sans CJK SC', 'zh-Hant': 'Noto Sans CJK TC'
  };

  function fontStack(lang) {
    var script = INDIC[lang] ? '"Nirmala UI", ' : lang === 'th' ? '"Leelawadee UI", ' : '';
    var linux = LINUX[lang] ? '"' + LINUX[lang] + '", ' : '';
    return '"Tajawal", ' + script + '"Segoe UI", "Noto Sans", Tahoma, ' + linux + 'sans-serif';
  }

  function loadImage(src) {
    return new Promise(function (resolve) {
      var img = new Image();
      img.onload = function () { resolve(img); };
      img.onerror = function () { resolve(null); };
      img.src = src;
    });
  }

  function blockWords(block) {
    var words = [];
    (block.segs || []).forEach(function (seg) {
      var text = seg && seg[0];
      var col = seg && seg[1];
      if (typeof col === 'string' && col.indexOf('icon:') === 0) return;
      var colour = block.fg || '#ffffff';
      if (typeof col === 'string' && HEX.test(col)) colour = col;
      else if (typeof col === 'string' && col.indexOf('name:') === 0 && HEX.test(col.slice(5))) colour = col.slice(5);
      String(text == null ? '' : text).split(/\s+/).forEach(function (w) {
        if (w) words.push({ text: w, colour: colour });
      });
    });
    return words;
  }

  function roundRect(ctx, x, y, w, h, r) {
    ctx.beginPath();
    if (ctx.roundRect) ctx.roundRect(x, y, w, h, r);
    else ctx.rect(x, y, w, h);
  }

  function isLight(colour) {
    var m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour || '');
    if (!m) return true;
    var r = parseInt(m[1], 16), g = parseInt(m[2], 16), b = parseInt(m[3], 16);
    return 0.299 * r + 0.587 * g + 0.114 * b > 140;
  }

  // Lines of words that fit the width at this size, or null when they don't fit.
  function layout(ctx, words, size, font, areaW, areaH) {
    ctx.font = '600 ' + size + 'px ' + font;
    var space = ctx.measureText(' ').width;
    var lines = [];
    var line = null;
    words.forEach(function (w) {
      var ww = ctx.measureText(w.text).width;
      if (line && line.width + space + ww <= areaW) {
        line.words.push({ text: w.text, colour: w.colour, width: ww });
        line.width += space + ww;
      } else {
        line = { words: [{ text: w.text, colour: w.colour, width: ww }], width: ww };
        lines.push(line);
      }
    });
    var widest = lines.reduce(function (m, l) { return Math.max(m, l.width); }, 0);
    var fits = widest <= 1.02 * areaW && lines.length * 1.28 * size <= 1.25 * areaH;
    return { lines: lines, size: size, space: space, fits: fits };
  }

  function paintBlock(ctx, picture, block, W, H, font, rtl, style) {
    var words = blockWords(block);
    if (!words.length) return;
    var r = block.rect || [0, 0, 0, 0];
    var lhPx = Math.max(8, (block.line_h || 0) * H);
    var pad = Math.max(3, 0.28 * lhPx);
    var bx = r[0] * W - pad, by = r[1] * H - pad, bw = r[2] * W + 2 * pad, bh = r[3] * H + 2 * pad;
    var bg = block.bg || '#000000';

    ctx.save();
    roundRect(ctx, bx, by, bw, bh, Math.min(8, pad));
    ctx.clip();
    if (style === 'solid') {
      ctx.fillStyle = bg;
      ctx.fillRect(bx, by, bw, bh);
    } else {
      ctx.filter = 'blur(' + Math.max(6, 0.7 * lhPx) + 'px)';
      ctx.drawImage(picture, 0, 0, W, H);
      ctx.filter = 'none';
      ctx.globalAlpha = 0.82;
      ctx.fillStyle = bg;
      ctx.fillRect(bx, by, bw, bh);
      ctx.globalAlpha = 1;
    }
    ctx.restore();

    var ax = bx + 0.4 * pad, ay = by + 0.3 * pad, aw = bw - 0.8 * pad, ah = bh - 0.6 * pad;
    var size = 0.95 * lhPx;
    if (size < 7) return;
    var fit = null;
    while (size >= 7) {
      fit = layout(ctx, words, size, font, aw, ah);
      if (fit.fits) break;
      size *= 0.92;
    }
    var pitch = 1.28 * fit.size;
    var top = ay + (ah - fit.lines.length * pitch) / 2;
    ctx.font = '600 ' + fit.size + 'px ' + font;
    ctx.textBaseline = 'middle';
    fit.lines.forEach(function (line, i) {
      var x;
      if (block.align === 'center') x = ax + (aw - line.width) / 2;
      else if (rtl && fit.lines.length > 1) x = ax + aw - line.width;
      else x = ax;
      var y = top + i * pitch + pitch / 2;
      var order = rtl ? line.words.slice().reverse() : line.words;
      order.forEach(function (w) {
        ctx.shadowBlur = 0.18 * fit.size;
        ctx.shadowColor = isLight(w.colour) ? 'rgba(0,0,0,0.65)' : 'rgba(255,255,255,0.55)';
        ctx.fillStyle = w.colour;
        ctx.fillText(w.text, x, y);
        x += w.width + fit.space;
      });
      ctx.shadowBlur = 0;
    });
  }

  function draw(canvas, snap, opts) {
    opts = opts || {};
    var translated = opts.translated !== false;
    var style = opts.style === 'solid' ? 'solid' : 'blur';
    var useTranslated = translated && !!snap.translated_image;
    return loadImage(useTranslated ? snap.translated_image : snap.image).then(function (picture) {
      if (!picture) return;
      var W = picture.naturalWidth, H = picture.naturalHeight;
      canvas.width = W;
      canvas.height = H;
      var ctx = canvas.getContext('2d');
      ctx.drawImage(picture, 0, 0);
      if (!translated || useTranslated) return;
      var lang = snap.lang || '';
      var font = fontStack(lang);
      var ready = document.fonts && document.fonts.load ? document.fonts.load('600 20px "Tajawal"').catch(function () {}) : Promise.resolve();
      return ready.then(function () {
        (snap.blocks || []).forEach(function (b) { paintBlock(ctx, picture, b, W, H, font, !!RTL[lang], style); });
      });
    });
  }

  function png(snap, style) {
    var c = document.createElement('canvas');
    return draw(c, snap, { translated: true, style: style }).then(function () { return c.toDataURL('image/png'); });
  }

  function el(tag, css, text) {
    var e = document.createElement(tag);
    if (css) e.style.cssText = css;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function show(snap, opts) {
    opts = opts || {};
    var old = document.getElementById('snap-view');
    if (old) old.remove();
    var labels = Object.assign({ translated: 'Translated', original: 'Original', save: 'Save', close: 'Close', folder: 'Open folder' },
      opts.labels || {});
    var actions = opts.actions || {};
    var view = el('div', 'position:fixed;inset:0;z-index:10000;background:rgba(8,6,16,.94);display:flex;flex-direction:column;color:#fff;');
    view.id = 'snap-view';
    view.setAttribute('role', 'dialog');
    var bar = el('div', 'display:flex;align-items:center;gap:10px;padding:10px 14px;');
    var sw = el('div', 'display:flex;border:1px solid #444;border-radius:9px;overflow:hidden;flex:none;');
    var bT = el('button', '', labels.translated), bO = el('button', '', labels.original);
    [bT, bO].forEach(function (b) { b.style.cssText = 'border:0;padding:6px 12px;color:#fff;background:transparent;cursor:pointer;'; sw.appendChild(b); });
    var info = el('div', 'flex:1;min-width:0;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;opacity:.85;', opts.info || '');
    bar.appendChild(sw);
    bar.appendChild(info);
    var btnCss = 'border:1px solid #555;border-radius:9px;background:#20182b;color:#fff;padding:6px 12px;cursor:pointer;flex:none;';
    var bSave = null, bFolder = null;
    if (actions.save) { bSave = el('button', btnCss, labels.save); bar.appendChild(bSave); }
    if (actions.folder) { bFolder = el('button', btnCss, labels.folder); bar.appendChild(bFolder); }
    var bClose = el('button', btnCss, '✕');
    bClose.setAttribute('aria-label', labels.close);
    bClose.title = labels.close;
    bar.appendChild(bClose);
    var stage = el('div', 'flex:1;min-height:0;display:flex;align-items:center;justify-content:center;padding:0 14px 14px;');
    var canvas = el('canvas', 'max-width:100%;max-height:100%;object-fit:contain;');
    stage.appendChild(canvas);
    view.appendChild(bar);
    view.appendChild(stage);
    document.body.appendChild(view);

    var translated = true;
    var closed = false;
    function paint() {
      bT.style.background = translated ? '#d42e78' : 'transparent';
      bO.style.background = translated ? 'transparent' : '#d42e78';
      return draw(canvas, snap, { translated: translated, style: opts.style });
    }
    function close() {
      if (closed) return;
      closed = true;
      document.removeEventListener('keydown', onKey, true);
      view.remove();
      if (opts.onClose) opts.onClose();
    }
    function onKey(e) {
      if (e.key === 'Escape') { e.preventDefault(); close(); }
      else if (e.key === ' ' || e.key === 'o' || e.key === 'O') { e.preventDefault(); translated = !translated; paint(); }
    }
    document.addEventListener('keydown', onKey, true);
    bT.onclick = function () { translated = true; paint(); };
    bO.onclick = function () { translated = false; paint(); };
    bClose.onclick = close;
    if (bSave) bSave.onclick = function () {
      var c = document.createElement('canvas');
      var was = translated;
      draw(c, snap, { translated: was, style: opts.style }).then(function () { actions.save(c, snap, was); });
    };
    if (bFolder) bFolder.onclick = function () { actions.folder(); };
    return paint().then(function () { return { close: close }; });
  }

  window.Snap = { draw: draw, show: show, png: png };
})();
