// The drawing of translated text over the game, shared by every page that shows
// it (overlay windows, OBS Studio's browser source, televisions, the main
// window's preview), so that a translation looks the same everywhere.
//
// Runs unchanged on television browsers as old as Chromium 56: no object spread,
// no optional chaining, no nullish operators; properties are copied with
// Object.assign. Every text from the program, the translation services or a
// game-page script is escaped (or set as text) before it reaches the page, and
// colours, fonts and pictures are checked before they go into markup.
var AS = (function () {
  'use strict';

  var lang = 'ar';
  var RTL = { ar: true, ur: true, fa: true };
  var SCRIPT_FONT = {
    hi: 'Nirmala UI', bn: 'Nirmala UI', ta: 'Nirmala UI', te: 'Nirmala UI', mr: 'Nirmala UI',
    th: 'Leelawadee UI'
  };
  // What a Linux desktop has for the same scripts, after the Windows names.
  var LINUX_FONT = {
    hi: 'Noto Sans Devanagari', mr: 'Noto Sans Devanagari', bn: 'Noto Sans Bengali', ta: 'Noto Sans Tamil',
    te: 'Noto Sans Telugu', th: 'Noto Sans Thai', ja: 'Noto Sans CJK JP', ko: 'Noto Sans CJK KR',
    zh: 'Noto Sans CJK SC', 'zh-Hans': 'Noto Sans CJK SC', 'zh-Hant': 'Noto Sans CJK TC', 'zh-TW': 'Noto Sans CJK TC'
  };
  var DIM = '#9a9a9a';
  var MATCH = 1.2;                 // letter size against the English line height
  var PAD_LEFT = 0.65, PAD_RIGHT = 1.2, PAD_BOTTOM = 0.65, GAP = 0.3;  // in English line heights
  var MIN_FONT = 8;
  var RING = 16;
  var GAMEPAD = '\uD83C\uDFAE';

  function has(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }
  function rtl() { return has(RTL, lang); }
  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }
  function clamp(v, lo, hi) { return Math.min(Math.max(v, lo), hi); }
  function px(v) { return (Math.round(v * 100) / 100) + 'px'; }
  function str(v) { return v === undefined || v === null ? '' : String(v); }

  // Colours as CSS knows them: hex, a name, or an rgb/hsl function of numbers.
  var COLOUR = /^(#[0-9a-fA-F]{3,8}|[a-zA-Z]{3,30}|(rgb|rgba|hsl|hsla)\(\s*[0-9.,%\s]+\))$/;
  function colour(v) {
    var c = str(v).trim();
    return COLOUR.test(c) ? c : '';
  }
  // Only pictures carried inside the data: no address the page would fetch.
  var PICTURE = /^data:image\/(png|jpeg|gif|webp);base64,[A-Za-z0-9+\/=\s]*$/;
  function picture(v) { return PICTURE.test(str(v)) ? str(v) : ''; }
  var PNG = 'data:image/png;base64,';

  // A font family name as one quoted CSS string.
  function fontName(v) {
    var n = str(v).replace(/["'\\;{}<>\u0000-\u001f]/g, '').trim();
    return n.length > 100 ? n.slice(0, 100) : n;
  }
  function fallback() {
    var list = [];
    if (has(SCRIPT_FONT, lang)) list.push('"' + SCRIPT_FONT[lang] + '"');
    list.push('"Segoe UI"', 'Tahoma');
    if (has(LINUX_FONT, lang)) list.push('"' + LINUX_FONT[lang] + '"');
    list.push('"Noto Sans"', 'sans-serif');
    return list.join(', ');
  }
  function fontStack(name) {
    var n = fontName(name);
    return n ? '"' + n + '", ' + fallback() : fallback();
  }

  function hexRgba(c, opacity) {
    var m = /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.exec(c);
    if (!m) return c;
    var h = m[1];
    if (h.length === 3) h = h[0] + h[0] + h[1] + h[1] + h[2] + h[2];
    var a = clamp(num(opacity), 0, 1);
    return 'rgba(' + parseInt(h.slice(0, 2), 16) + ',' + parseInt(h.slice(2, 4), 16) + ',' +
      parseInt(h.slice(4, 6), 16) + ',' + a + ')';
  }

  function setLang(code) {
    lang = str(code) || 'ar';
  }

  function styleOf(area, base) {
    return area && area.style ? area.style : base;
  }

  var ENTITY = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  function entity(c) { return ENTITY[c]; }
  function esc(v) {
    return str(v).replace(/[&<>"']/g, entity);
  }

  function coloured(c, text) {
    var safe = colour(c);
    return safe ? '<span style="color:' + esc(safe) + '">' + esc(text) + '</span>' : esc(text);
  }

  function iconHtml(source) {
    var height = 1.2;
    var bar = source.indexOf('|');
    if (bar > 0 && source.indexOf('data:') !== 0) {
      var rel = parseFloat(source.slice(0, bar));
      source = source.slice(bar + 1);
      if (rel > 0) height = clamp(rel / 1.2, 0.4, 1.6);
    }
    var src = picture(source);
    if (!src) return '';
    height = Math.round(height * 1000) / 1000;
    return '<img src="' + esc(src) + '" alt="" style="height:' + height + 'em;width:auto;vertical-align:' +
      (0.35 - height / 2).toFixed(3) + 'em;margin:0 0.15em">';
  }

  function isIcon(seg) { return typeof seg[1] === 'string' && seg[1].indexOf('icon:') === 0; }

  function segHtml(segs, keep) {
    if (keep === undefined) keep = true;
    var out = '';
    (segs || []).forEach(function (seg) {
      if (!seg) return;
      var text = str(seg[0]);
      var style = seg[1];
      if ((style === null || style === undefined) && text === '\n') { out += '<br>'; return; }
      if (typeof style !== 'string' || style === '') { out += esc(text); return; }
      if (style === 'dim') { out += coloured(DIM, text); return; }
      if (style.indexOf('name:') === 0) { out += coloured(style.slice(5), text); return; }
      if (style.indexOf('icon:') === 0) { out += iconHtml(style.slice(5)); return; }
      out += keep ? coloured(style, text) : esc(text);
    });
    return out;
  }

  // The region an area's translation is drawn in, on a surface of cw × ch pixels.
  function rectFor(placement, a, cw, ch, area) {
    area = area || {};
    var x, y, w, h;
    if (placement === 'custom') {
      w = clamp(num(area.out_w) * cw, 20, cw);
      h = clamp(num(area.out_h) * ch, 20, ch);
      return { x: clamp(num(area.out_x) * cw, 0, cw - w), y: clamp(num(area.out_y) * ch, 0, ch - h), w: w, h: h };
    }
    var band = Math.floor(0.4 * ch);
    var side = Math.floor(0.35 * cw);
    if (placement === 'under_text' || placement === 'above_text') {
      h = Math.min(a.h + band, ch);
      w = clamp(a.w, 50, cw);
      y = placement === 'under_text' ? a.y : a.y + a.h - h;
      return { x: clamp(a.x, 0, cw - w), y: clamp(y, 0, ch - h), w: w, h: h };
    }
    if (placement === 'below') { x = a.x; y = a.y + a.h; w = a.w; }
    else if (placement === 'right') { x = a.x + a.w; y = a.y; w = side; }
    else if (placement === 'left') { x = a.x - side; y = a.y; w = side; }
    else if (placement === 'over') { x = a.x; y = a.y + a.h - band; w = a.w; }
    else { x = a.x; y = a.y - band; w = a.w; }
    w = clamp(w, 50, cw);
    h = clamp(band, 50, ch);
    return { x: clamp(x, 0, cw - w), y: clamp(y, 0, ch - h), w: w, h: h };
  }

  var V_PARTS = { top: true, middle: true, bottom: true };
  var H_PARTS = { left: true, center: true, right: true };

  function alignOf(placement, area) {
    area = area || {};
    if (placement === 'under_text') return { v: 'top', h: 'left' };
    if (placement === 'above_text') return { v: 'bottom', h: 'center' };
    if (placement === 'custom') {
      var cv = str(area.out_valign), ch = str(area.out_halign);
      return { v: has(V_PARTS, cv) ? cv : 'bottom', h: has(H_PARTS, ch) ? ch : 'center' };
    }
    var parts = str(area.text_pos).split('-');
    if (parts.length === 2 && has(V_PARTS, parts[0]) && has(H_PARTS, parts[1])) return { v: parts[0], h: parts[1] };
    return {
      v: placement === 'above' || placement === 'over' ? 'bottom' : 'top',
      h: placement === 'right' ? 'left' : placement === 'left' ? 'right' : 'center'
    };
  }

  var FLEX_H = { left: 'flex-start', center: 'center', right: 'flex-end' };
  var FLEX_V = { top: 'flex-start', middle: 'center', bottom: 'flex-end' };

  function anchor(container, placement, area) {
    var s = container.style;
    if (atText(placement)) {
      s.display = 'block';
      s.flexDirection = s.alignItems = s.justifyContent = '';
      return;
    }
    var al = alignOf(placement, area);
    s.display = 'flex';
    s.flexDirection = 'column';
    s.direction = 'ltr';  // so that start is the left side whatever the page says
    s.alignItems = FLEX_H[al.h];
    s.justifyContent = FLEX_V[al.v];
  }

  function ring(width, c) {
    var out = [];
    for (var i = 0; i < RING; i++) {
      var t = i / RING * 2 * Math.PI;
      out.push((Math.cos(t) * width).toFixed(2) + 'px ' + (Math.sin(t) * width).toFixed(2) + 'px 0 ' + c);
    }
    return out;
  }

  function renderBox(box, segs, style, k, fontScale, placement, area, fontPx) {
    segs = segs || [];
    style = style || {};
    area = area || {};
    k = num(k);
    var plain = '';
    segs.forEach(function (seg) { if (seg) plain += isIcon(seg) ? GAMEPAD : str(seg[0]); });
    var s = box.style;
    if (!plain.trim()) {
      s.display = 'none';
      box.innerHTML = '';
      return;
    }
    box.innerHTML = segHtml(segs, style.keep_colors);

    var ow = num(style.outline_width) * k;
    var outline = colour(style.outline_color);
    var shadows = ow > 0 ? ring(ow, outline || '#000') : [];
    if (style.shadow) shadows.push('0 ' + px(2 * k) + ' ' + px(6 * k) + ' rgba(0,0,0,0.85)');

    var scale = typeof fontScale === 'number' && isFinite(fontScale) ? fontScale : 1;
    var size = num(fontPx) || num(style.font_size) * scale * k;
    var al = alignOf(placement, area);
    var right = rtl();

    Object.assign(s, {
      display: 'block',
      position: '', left: '', top: '', bottom: '', transform: '', width: '',
      direction: right ? 'rtl' : 'ltr',
      textAlign: al.h === 'center' ? 'center' : (right ? 'right' : 'left'),
      unicodeBidi: 'plaintext',
      fontFamily: fontStack(area.font_family || style.font_family),
      fontSize: px(Math.max(size, MIN_FONT)),
      fontWeight: style.bold ? '700' : '400',
      lineHeight: num(style.line_height) > 0 ? String(num(style.line_height)) : 'normal',
      color: colour(style.text_color) || '#ffffff',
      background: hexRgba(colour(style.bg_color) || '#000000', style.bg_opacity),
      padding: px(num(style.padding) * k) + ' ' + px(num(style.padding) * 1.8 * k),
      borderRadius: px(num(style.radius) * k),
      textShadow: shadows.length ? shadows.join(', ') : 'none',
      maxWidth: 'calc(100% - 8px)',
      margin: '4px',
      boxSizing: 'border-box',
      whiteSpace: 'pre-wrap',
      wordWrap: 'break-word',
      overflowWrap: 'anywhere'
    });

    if (area.background === 'none') {
      var plainShadows = ow > 0 ? ring(ow, outline || '#000') : [];
      if (style.shadow) plainShadows.push('0 ' + px(2 * k) + ' ' + px(5 * k) + ' rgba(0,0,0,0.9)');
      if (!(ow > 0)) plainShadows.push('0 0 ' + px(2 * k) + ' rgba(0,0,0,0.6)');
      Object.assign(s, {
        background: 'transparent', padding: px(2 * k) + ' ' + px(4 * k), borderRadius: '0',
        textShadow: plainShadows.join(', ')
      });
    } else if (area.background === 'game') {
      Object.assign(s, {
        background: 'rgba(10,10,10,0.62)', borderRadius: '0', padding: px(9 * k) + ' ' + px(14 * k),
        textShadow: 'none'
      });
    }
  }

  // --- Game pages -------------------------------------------------------------

  var L = 'A-Za-z0-9\\u00C0-\\u00D6\\u00D8-\\u00F6\\u00F8-\\u024F';
  var LATIN_RUN = new RegExp('[' + L + '](?:[' + L + '$+/\\u2122%&_\\-]|[.,](?=[' + L + '])|[\'\\u2019](?=[ \\u00A0]*[' +
    L + '])|[ \\u00A0]+(?=[\'\\u2019]?[' + L + ']))*[$+%\\u2122]?', 'g');

  // Latin runs (a price, a name with a sign) as isolated left-to-right pieces, the rest escaped.
  function ltrHtml(text) {
    var t = str(text).replace(/[\u2066\u2069]/g, '');
    var out = '', last = 0, m;
    LATIN_RUN.lastIndex = 0;
    while ((m = LATIN_RUN.exec(t)) !== null) {
      out += esc(t.slice(last, m.index)) + '<bdi dir="ltr">' + esc(m[0]) + '</bdi>';
      last = m.index + m[0].length;
    }
    return out + esc(t.slice(last));
  }

  // The text with its icon markers ⟦n⟧ as pictures (n from 1) and Latin runs isolated.
  function richHtml(text, icons) {
    icons = icons || [];
    var parts = str(text).split(/\u27E6(\d+)\u27E7/);
    var out = '';
    for (var i = 0; i < parts.length; i++) {
      if (i % 2 === 0) { out += ltrHtml(parts[i]); continue; }
      var src = icons[Number(parts[i]) - 1];
      if (typeof src === 'string' && src.indexOf(PNG) === 0 && picture(src))
        out += '<img src="' + esc(src) + '" alt="" style="height:1.15em;width:auto;vertical-align:-0.25em;margin:0 0.12em">';
    }
    return out;
  }

  function renderScreen(root, layout, reason, opts) {
    root.innerHTML = '';
    if (!layout) return;
    opts = opts || {};
    reason = reason || [];
    var W = root.clientWidth, H = root.clientHeight;
    var right = rtl();
    var dir = right ? 'rtl' : 'ltr';
    var textFont = fontStack(opts.text_font);
    var titleFont = fontStack(opts.title_font);

    function box(r) {
      r = r || {};
      return { x: num(r.x) * W, y: num(r.y) * H, w: num(r.w) * W, h: num(r.h) * H };
    }
    function shadow(size) { return '0 ' + px(0.05 * size) + ' ' + px(0.08 * size) + ' rgba(0,0,0,0.8)'; }
    function piece(css, html) {
      var e = document.createElement('div');
      Object.assign(e.style, {
        position: 'absolute', whiteSpace: 'nowrap', direction: dir, lineHeight: '1.15', boxSizing: 'border-box'
      }, css);
      if (html) e.innerHTML = html;
      root.appendChild(e);
      return e;
    }
    // Where content starts or ends on a line of this direction.
    function sideOf(align) {
      if (align === 'center') return 'center';
      return (align === 'right') === right ? 'flex-start' : 'flex-end';
    }

    // 1. Labels: the game's tabs in the target language, shrunk to fit their tab.
    var fits = [];
    (layout.labels || []).forEach(function (lb) {
      if (!lb) return;
      var r = box(lb.rect);
      var size = 0.55 * r.h;
      var e = piece({
        left: px(r.x), top: px(r.y), width: px(r.w), height: px(r.h), display: 'flex', alignItems: 'center',
        justifyContent: 'center', background: str(lb.bg), color: str(lb.fg), fontFamily: textFont,
        fontWeight: '500', fontSize: px(size), lineHeight: '1', overflow: 'hidden'
      });
      var inner = document.createElement('span');
      inner.innerHTML = ltrHtml(lb.ar);
      e.appendChild(inner);
      fits.push({ e: e, inner: inner, size: size, room: 0.92 * r.w });
    });
    function fitLabels() {
      fits.forEach(function (f) {
        if (!f.e.parentNode) return;
        f.e.style.fontSize = px(f.size);
        var width = f.inner.getBoundingClientRect().width;
        if (width > f.room && width > 0) f.e.style.fontSize = px(f.size * f.room / width);
      });
    }
    if (fits.length) {
      fitLabels();
      if (document.fonts && document.fonts.ready) document.fonts.ready.then(fitLabels);
      setTimeout(fitLabels, 400);
    }

    // 2. Menu texts with a translation.
    (layout.menu || []).forEach(function (m) {
      if (!m || !str(m.ar)) return;
      var r = box(m.rect);
      var lh = num(m.line_h) * H;
      var content = document.createElement('span');
      content.innerHTML = richHtml(m.ar, m.icons);
      var e;
      if (m.align || m.font || m.size || m.weight || m.shadow || m.outline || m.wrap) {
        var size = lh * (num(m.size) || 1.2);
        var wraps = m.wrap === 'yes' ? true : m.wrap ? false : !m.item;
        var align = m.align === 'left' || m.align === 'right' || m.align === 'center' ? m.align : (m.right ? 'right' : 'left');
        var bg = str(m.bg) || 'transparent';
        var css = {
          left: px(r.x), top: px(r.y), width: px(r.w), minHeight: px(r.h), display: 'flex', alignItems: 'center',
          justifyContent: sideOf(align), textAlign: align, background: bg, color: str(m.fg) || '#ffffff',
          fontFamily: m.font === 'title' ? titleFont : m.font ? fontStack(m.font) : textFont,
          fontWeight: String(num(m.weight) || 500), fontSize: px(size), lineHeight: '1.35',
          whiteSpace: wraps ? 'normal' : 'nowrap'
        };
        if (bg !== 'transparent') css.paddingLeft = css.paddingRight = px(0.4 * lh);
        if (m.shadow) css.textShadow = shadow(size);
        if (m.outline) {
          css.webkitTextStroke = px(0.06 * size) + ' ' + str(m.outline);
          css.paintOrder = 'stroke fill';
        }
        e = piece(css);
      } else {
        var limit = m.item ? 'none' : px(num(m.lines) > 1 ? r.w :
          Math.max(r.w, m.right ? r.x + r.w - 0.39 * W : 0.845 * W - r.x));
        var plainCss = {
          top: px(r.y), minWidth: px(r.w), minHeight: px(r.h), maxWidth: limit, display: 'flex', alignItems: 'center',
          justifyContent: sideOf(m.right ? 'right' : 'left'), textAlign: m.right ? 'right' : 'left',
          paddingLeft: px(0.5 * lh), paddingRight: px(0.5 * lh), background: str(m.bg), color: str(m.fg),
          fontFamily: textFont, fontWeight: '500', fontSize: px(1.2 * lh), lineHeight: '1.35',
          whiteSpace: m.item ? 'nowrap' : 'normal'
        };
        if (m.right) plainCss.right = px(W - (r.x + r.w));
        else plainCss.left = px(r.x);
        e = piece(plainCss);
      }
      e.appendChild(content);  // one child, so Latin runs do not become columns of their own
    });

    // 3. The player panel.
    var p = layout.player;
    if (p && p.ar && p.ar.length) {
      var pr = box(p.rect);
      var plh = num(p.line_h) * H;
      piece({
        right: px(W - (pr.x - 0.8 * plh)), top: px(pr.y - 0.25 * plh), textAlign: 'right',
        fontFamily: '"Noto Sans Arabic", ' + fallback(), fontStretch: '62.5%', fontWeight: '300',
        fontSize: px(1.25 * plh), lineHeight: px(num(p.pitch) * H), color: '#ffffff',
        textShadow: px(0.1 * plh) + ' ' + px(0.1 * plh) + ' ' + px(0.08 * plh) + ' rgba(0,0,0,0.95)'
      }, p.ar.map(esc).join('<br>'));
    }

    // 4. The title, just above the English one.
    if (str(layout.title_ar)) {
      var tr = box(layout.title);
      var tsize = 1.3 * tr.h;
      piece({
        left: px(tr.x + tr.w / 2), top: px(tr.y - 0.1 * tr.h), transform: 'translate(-50%, -100%)',
        fontFamily: titleFont, fontWeight: '700', fontSize: px(tsize), color: str(layout.title_color),
        textShadow: shadow(tsize)
      }, ltrHtml(layout.title_ar));
    }

    // 5. The reason line under the English one.
    var reasonText = '';
    reason.forEach(function (seg) { if (seg) reasonText += str(seg[0]); });
    if (layout.reason && reasonText.trim()) {
      var rr = box(layout.reason);
      var rh = (num(layout.reason_line_h) || num(layout.reason.h)) * H;
      var rsize = 1.35 * rh;
      piece({
        left: px(rr.x + rr.w / 2), top: px(rr.y + rr.h + 0.35 * rh), transform: 'translateX(-50%)',
        width: 'max-content', maxWidth: px(Math.min(Math.max(1.1 * rr.w, 0.25 * W), 0.9 * W)),
        whiteSpace: 'normal', textAlign: 'center', lineHeight: '1.4', fontFamily: textFont, fontWeight: '500',
        fontSize: px(rsize), color: '#ffffff', textShadow: shadow(rsize)
      }, segHtml(reason));
    }

    // 6, 7. Buttons.
    var buttons = (layout.buttons || []).filter(function (b) { return !!b; });
    var placed = buttons.length > 0 && buttons.every(function (b) { return b.icon_rect && b.text_rect; });
    function gapOf(ir, tr) { return Math.max(2, tr.x - (ir.x + ir.w), ir.x - (tr.x + tr.w)); }
    function pictures(b, height, width) {
      var list = [b.icon].concat(b.more_icons || []);
      var html = '';
      list.forEach(function (src) {
        if (!picture(src)) return;
        html += '<img src="' + esc(src) + '" alt="" style="height:' + px(height) + ';width:' +
          (width ? px(width) : 'auto') + ';object-fit:contain;display:block">';
      });
      return html;
    }
    // Pictures first on the right, then the label: the items run right to left.
    function item(css, picturesHtml, label, gap, padRight) {
      var e = piece(Object.assign({ display: 'flex', flexDirection: 'row', direction: 'rtl', alignItems: 'center' }, css));
      if (picturesHtml) {
        var pics = document.createElement('span');
        Object.assign(pics.style, { display: 'flex', flexDirection: 'row', marginLeft: px(gap) });
        pics.innerHTML = picturesHtml;
        e.appendChild(pics);
      } else if (padRight) {
        e.style.paddingRight = px(padRight);
      }
      var text = document.createElement('span');
      text.style.direction = dir;
      text.innerHTML = ltrHtml(label);
      e.appendChild(text);
      return e;
    }
    if (placed) {
      var minIcon = Infinity;
      buttons.forEach(function (b) { minIcon = Math.min(minIcon, num(b.icon_rect.h)); });
      var room = Infinity;
      buttons.slice().sort(function (a, b) { return num(b.icon_rect.x) - num(a.icon_rect.x); }).forEach(function (b) {
        var ir = box(b.icon_rect), tr = box(b.text_rect);
        var capH = tr.h, size = 1.45 * capH, gap = gapOf(ir, tr);
        var edge = Math.min(ir.x + ir.w, room - 0.8 * capH);
        var line = ir.y - 0.35 * capH + (num(b.icon_rect.h) - minIcon) * H;
        var pics = pictures(b, ir.h, ir.w);
        var e = item({
          right: px(W - edge), top: px(line), transform: 'translateY(-100%)', fontFamily: textFont, fontWeight: '700',
          fontSize: px(size), color: str(b.fg) || '#ffffff', textShadow: shadow(size)
        }, pics, b.ar, gap, ir.w + gap);
        room = edge - e.getBoundingClientRect().width;
      });
    } else if (layout.buttons_row && buttons.length) {
      var row = box(layout.buttons_row);
      var capMin = Infinity, widest = 2;
      buttons.forEach(function (b) {
        var t = box(b.text_rect);
        if (t.h > 0) capMin = Math.min(capMin, t.h);
        if (b.icon_rect) widest = Math.max(widest, gapOf(box(b.icon_rect), t));
      });
      if (!isFinite(capMin)) capMin = row.h;
      var rsz = 1.45 * capMin;
      var strip = piece({
        right: px(W - (row.x + row.w)), top: px(row.y - 0.35 * row.h), transform: 'translateY(-100%)', display: 'flex',
        flexDirection: 'row', direction: 'rtl', alignItems: 'center', fontFamily: textFont, fontWeight: '500',
        fontSize: px(rsz), color: '#ffffff', textShadow: shadow(rsz)
      });
      buttons.forEach(function (b, i) {
        var pics = b.icon && b.icon_rect ? pictures(b, box(b.icon_rect).h, 0) : '';
        var e = item({ position: 'static', marginLeft: i === buttons.length - 1 ? '0' : px(0.9 * row.h) }, pics, b.ar, widest, 0);
        strip.appendChild(e);
      });
    }
  }

  function matchedPx(area, lineH, picH) {
    if (!area || area.match_size === false || !num(lineH)) return 0;
    var scale = typeof area.font_scale === 'number' && isFinite(area.font_scale) ? area.font_scale : 1;
    return num(lineH) * num(picH) * MATCH * scale;
  }

  function atText(placement) { return placement === 'under_text' || placement === 'above_text'; }

  function putAt(box, css) {
    Object.assign(box.style, {
      position: 'absolute', margin: '0', left: '', top: '', bottom: '', transform: '', width: '', maxWidth: ''
    }, css);
  }

  function placeUnderText(box, tb, lineH, W, H, ox, oy) {
    var lh = (num(lineH) || num(tb[3])) * H;
    var left = num(tb[0]) * W - PAD_LEFT * lh;
    var right = (num(tb[0]) + num(tb[2])) * W + PAD_RIGHT * lh;
    var bottom = (num(tb[1]) + num(tb[3])) * H + PAD_BOTTOM * lh;
    putAt(box, {
      left: px(left - ox), top: px(bottom + GAP * lh - oy), width: 'max-content', maxWidth: px(Math.max(right - left, 60))
    });
  }

  function placeAtText(box, placement, tb, lineH, W, H, ox, oy, aw, ah, gb) {
    ox = num(ox);
    oy = num(oy);
    if (placement === 'under_text') {
      if (gb) {
        var lh = (num(lineH) || (tb ? num(tb[3]) : 0) || 0.03) * H;
        putAt(box, {
          left: px(num(gb[0]) * W - ox), top: px((num(gb[1]) + num(gb[3])) * H + GAP * lh - oy),
          width: px(Math.max(num(gb[2]) * W, 60)), maxWidth: 'none'
        });
      } else if (tb) {
        placeUnderText(box, tb, lineH, W, H, ox, oy);
      } else {
        putAt(box, { left: '0px', top: px(num(ah)), maxWidth: 'calc(100% - 8px)' });
      }
      return;
    }
    if (placement === 'above_text') {
      var most = px(Math.max(num(aw), 60));
      if (tb) {
        var alh = (num(lineH) || num(tb[3])) * H;
        putAt(box, {
          left: px((num(tb[0]) + num(tb[2]) / 2) * W - ox), top: px(num(tb[1]) * H - GAP * alh - oy),
          transform: 'translate(-50%, -100%)', width: 'max-content', maxWidth: most
        });
      } else {
        putAt(box, {
          left: '50%', top: 'auto', bottom: px(num(ah)), transform: 'translateX(-50%)', width: 'max-content',
          maxWidth: most
        });
      }
    }
  }

  function emptyOut(el) {
    while (el.firstChild) el.removeChild(el.firstChild);
  }

  // A live state over the whole page, as the OBS and TV pages show it: a band per enabled
  // area with a shown line, or the game page's screen. The drawing goes through AS, the
  // one drawing script a page has.
  function drawLive(areaLayer, screenLayer, state) {
    var W = window.innerWidth;
    var H = window.innerHeight;
    var k = H / 1080;  // styles are sized for a 1080-pixel-high picture
    emptyOut(areaLayer);
    if (state.overlays === false) {
      emptyOut(screenLayer);
      return;
    }
    if (state.screen === undefined || state.screen === null) {
      (state.areas || []).forEach(function (a) {
        if (!a || a.enabled !== true) return;
        var ev = state.shown ? state.shown[a.id] : null;
        if (!ev || !Array.isArray(ev.segments) || ev.segments.length === 0) return;
        var px = { x: a.x * W, y: a.y * H, w: a.w * W, h: a.h * H };
        var r = AS.rectFor(a.placement, px, W, H, a);
        var band = document.createElement('div');
        band.style.position = 'absolute';
        band.style.left = r.x + 'px';
        band.style.top = r.y + 'px';
        band.style.width = r.w + 'px';
        band.style.height = r.h + 'px';
        var box = document.createElement('div');
        band.appendChild(box);
        areaLayer.appendChild(band);
        AS.anchor(band, a.placement, a);
        AS.renderBox(box, ev.segments, AS.styleOf(a, state.style), k, a.font_scale, a.placement, a,
          AS.matchedPx(a, ev.line_h, H));
        if (AS.atText(a.placement)) {
          AS.placeAtText(box, a.placement, ev.text_box, ev.line_h, W, H, r.x, r.y, px.w, px.h, ev.game_box);
        }
      });
    }
    AS.renderScreen(screenLayer, state.screen, state.reason || [], state.profile_opts);
  }

  return {
    setLang: setLang,
    styleOf: styleOf,
    esc: esc,
    segHtml: segHtml,
    rectFor: rectFor,
    alignOf: alignOf,
    anchor: anchor,
    renderBox: renderBox,
    renderScreen: renderScreen,
    matchedPx: matchedPx,
    placeUnderText: placeUnderText,
    atText: atText,
    placeAtText: placeAtText,
    emptyOut: emptyOut,
    drawLive: drawLive
  };
})();
