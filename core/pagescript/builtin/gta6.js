// pages-version: 14
// requires-app: 1.0.0
//
// Grand Theft Auto VI: the "wasted", "busted" and "failed" cards, the pause
// menu and the controller notices. Every measure is a fraction of the frame,
// so the script reads any picture size. Its words in every language (the
// tables, paragraphs, notices and switches of gta6_words.js) and the pictures
// it searches for follow this text; hooks only run after all of it loaded.

// The weapon wheel is not read yet: its page and switch stay undeclared.
const WEAPON_WHEEL = false;

// ---- small helpers ---------------------------------------------------------

const lang = () => qa.lang();
const px = (f, x, y, w, h) => ({ x: x * f.w, y: y * f.h, w: w * f.w, h: h * f.h });
const hex = (c) => "#" + [c.r, c.g, c.b].map((v) => v.toString(16).padStart(2, "0")).join("");
const median = (xs) => {
    if (xs.length === 0) return 0;
    const s = xs.slice().sort((a, b) => a - b);
    return s[Math.floor(s.length / 2)];
};
const near = (a, b, tol) => Math.abs(a - b) <= tol;
const sameRect = (a, b, tol) =>
    !!a && !!b && near(a.x, b.x, tol) && near(a.y, b.y, tol) && near(a.w, b.w, tol) && near(a.h, b.h, tol);

// A word in the player's language from the named tables of gta6_words.js
// (matched by letters, so case and punctuation don't matter), else from the
// game's word tables the server sends, else empty (the engine translates it
// later). Each language's index is built on first use.
const wordIndexes = new Map();
const wordIndex = (code, table) => {
    const key = code + ":" + table;
    let index = wordIndexes.get(key);
    if (!index) {
        index = new Map();
        const words = WORD_TABLES[code] && WORD_TABLES[code][table];
        if (words)
            WORD_KEYS[table].forEach((en, i) => {
                const k = qa.letters(en);
                if (!index.has(k)) index.set(k, words[i]);
            });
        wordIndexes.set(key, index);
    }
    return index;
};
const tableWord = (tables, en, lookup) => {
    const key = qa.letters(en);
    const code = lang();
    for (const table of tables) {
        const hit = wordIndex(code, table).get(key);
        if (hit) return hit;
    }
    if (lookup) {
        const hit = lookup(en);
        if (hit) return hit[1];
    }
    return "";
};

// The words of an OCR reading grouped into lines (the recogniser's line
// index), each with its box in frame pixels, top line first.
const ocrLines = (reading) => {
    const byLine = new Map();
    for (const w of reading.words) {
        if (!byLine.has(w.line)) byLine.set(w.line, []);
        byLine.get(w.line).push(w);
    }
    const lines = [];
    for (const words of byLine.values()) {
        words.sort((a, b) => a.x - b.x);
        const x0 = Math.min(...words.map((w) => w.x)), y0 = Math.min(...words.map((w) => w.y));
        const x1 = Math.max(...words.map((w) => w.x + w.w)), y1 = Math.max(...words.map((w) => w.y + w.h));
        lines.push({ text: words.map((w) => w.text).join(" "), words, x: x0, y: y0, w: x1 - x0, h: y1 - y0 });
    }
    return lines.sort((a, b) => a.y - b.y || a.x - b.x);
};

// Splits a line where the gap between two words is wider than `gap` times
// the line's height (menu rows and buttons stand apart on one line).
const segments = (line, gap) => {
    const out = [];
    let cur = null;
    for (const w of line.words) {
        if (cur && w.x - (cur.x + cur.w) <= gap * line.h) {
            cur.text += " " + w.text;
            const x1 = Math.max(cur.x + cur.w, w.x + w.w), y1 = Math.max(cur.y + cur.h, w.y + w.h);
            cur.y = Math.min(cur.y, w.y);
            cur.w = x1 - cur.x;
            cur.h = y1 - cur.y;
        } else {
            if (cur) out.push(cur);
            cur = { text: w.text, x: w.x, y: w.y, w: w.w, h: w.h };
        }
    }
    if (cur) out.push(cur);
    return out;
};

// The background behind a box and the ink on it.
const colours = (f, r) => {
    const pad = Math.max(2, Math.round(r.h * 0.25));
    const around = { x: r.x - pad, y: r.y - pad, w: r.w + 2 * pad, h: r.h + 2 * pad };
    const bg = f.median(around, { step_x: 2, step_y: 2, exclude: [r.x, r.y, r.x + r.w - 1, r.y + r.h - 1] }) ||
        f.median(r, { step_x: 2, step_y: 2 }) || { r: 0, g: 0, b: 0 };
    const fg = f.contrast(r, bg, 0.125) || { r: 255, g: 255, b: 255 };
    return { bg, fg };
};

// A button's icon: the blob just beside its word, named from the carried
// controller icons where one matches, else cut out of the frame.
const buttonIcon = (f, word, side) => {
    const span = word.h * 2.2;
    const area = side === "left"
        ? { x: word.x - span, y: word.y - word.h * 0.4, w: span - 2, h: word.h * 1.8 }
        : { x: word.x + word.w + 2, y: word.y - word.h * 0.4, w: span, h: word.h * 1.8 };
    const blobs = f.blobs(area, { bright: [170, 255], gap: 2 });
    if (blobs.length === 0) return null;
    const b = side === "left" ? blobs[blobs.length - 1] : blobs[0];
    const rect = { x: b.x, y: b.y, w: b.w, h: b.h };
    const name = b.w >= 6 && b.h >= 6 ? f.gameIconAt(rect) : "";
    const icon = (name && qa.gameIcon(name)) || f.icon(rect, 140);
    return { rect, icon };
};

const buttonWord = (en) => tableWord(["buttons"], en, qa.buttonWord);

// Buttons read from OCR lines: one per segment, its icon beside it.
const readButtons = (f, lines, side, beside) => {
    const out = [];
    for (const line of lines)
        for (const seg of segments(line, 1.6)) {
            if (qa.letters(seg.text) === "") continue;
            const b = { en: seg.text, ar: buttonWord(seg.text), text_rect: f.box(seg.x, seg.y, seg.w, seg.h), beside };
            const icon = buttonIcon(f, seg, side);
            if (icon) {
                b.icon_rect = f.box(icon.rect.x, icon.rect.y, icon.rect.w, icon.rect.h);
                if (icon.icon) b.icon = icon.icon;
            }
            b.fg = hex(colours(f, seg).fg);
            out.push(b);
        }
    return out;
};

// ---- the big word: "wasted", "busted", "failed" -------------------------------

const WHITE = { bright: [225, 255], spread: [0, 30] };
const RED = { near: [215, 48, 56], tol: 60 };
const BLUE = { near: [20, 161, 220], tol: 60 };
const WORD_KINDS = [
    { rule: WHITE, color: "#ffffff", needsDarkTop: false },
    { rule: RED, color: "#d7303a", needsDarkTop: true },
    { rule: BLUE, color: "#14a1dc", needsDarkTop: true },
];

// The one big word in the middle of the frame, or null.
const bigWord = (f, only) => {
    if (f.w === 0 || f.h === 0) return null;
    const band = px(f, 0.15, 0.3, 0.7, 0.4);
    let darkTop = null;
    for (const kind of WORD_KINDS) {
        if (only && kind.color !== only) continue;
        if (kind.needsDarkTop) {
            if (darkTop === null) darkTop = f.mean(px(f, 0, 0, 1, 0.25), { step: 4 }) <= 40;
            if (!darkTop) continue;
        }
        const hit = f.pixels(band, Object.assign({ step: 3 }, kind.rule));
        if (!hit.box || hit.count === 0) continue;
        const b = hit.box;
        const cx = (b.x + b.w / 2) / f.w, cy = (b.y + b.h / 2) / f.h;
        const bw = b.w / f.w, bh = b.h / f.h;
        const fill = (hit.count * 9) / Math.max(1, b.w * b.h);
        if (Math.abs(cx - 0.5) > 0.03 || cy < 0.42 || cy > 0.56) continue;
        if (bw < 0.25 || bw > 0.45 || bh < 0.08 || bh > 0.18) continue;
        if (fill < 0.25 || fill > 0.9) continue;
        return { box: b, color: kind.color };
    }
    return null;
};

// The word's shape against a registered picture: the match, or null.
const matchWord = (f, box, picture, min) => {
    const k = box.w / 400;
    const pad = Math.max(6, Math.round(box.w * 0.06));
    return f.find({ x: box.x - pad, y: box.y - pad, w: box.w + 2 * pad, h: box.h + 2 * pad }, picture,
                  { scales: [0.94 * k, k, 1.06 * k], step: 2, min });
};

const titleIn = (word) => WORD_TITLES[word][lang()] || "";

// `same` of the word pages: the word is still there in its colour and place,
// or its shape is found again where it was, or not for long yet.
function wordStillShown(f, old, picture) {
    const word = bigWord(f);
    if (word) {
        const r = f.box(word.box.x, word.box.y, word.box.w, word.box.h);
        this.misses = 0;
        return word.color === old.title_color && sameRect(r, old.title, 0.02);
    }
    const t = old.title;
    const box = { x: t.x * f.w, y: t.y * f.h, w: t.w * f.w, h: t.h * f.h };
    if (box.w > 0 && matchWord(f, box, picture, 0.6)) {
        this.misses = 0;
        return true;
    }
    this.misses = (this.misses || 0) + 1;
    return this.misses < 20;
}

const wordPage = (id, picture) => ({
    id,
    option: "wasted",
    present(f) {
        const w = bigWord(f);
        return w ? { box: w.box, color: w.color } : null;
    },
    read(f, found) {
        if (!found || !found.box) return null;
        if (!matchWord(f, found.box, picture, 0.75)) return null;
        const b = found.box;
        return { title: f.box(b.x, b.y, b.w, b.h), title_color: found.color, title_en: WORD_TITLES[picture].en,
                 title_ar: titleIn(picture) };
    },
    same(f, old) {
        return wordStillShown.call(this, f, old, picture);
    },
});

pages.add(wordPage("gta6_wasted", "wasted"));
pages.add(wordPage("gta6_busted", "busted"));

pages.add({
    id: "gta6_failed",
    option: "mission_failed",
    hold: { rereadMs: 1500 },
    present(f) {
        const w = bigWord(f, "#d7303a");
        return w ? { box: w.box } : null;
    },
    read(f, found) {
        if (!found || !found.box) return null;
        if (!matchWord(f, found.box, "failed", 0.75)) return null;
        const b = found.box;
        const out = { title: f.box(b.x, b.y, b.w, b.h), title_color: "#eb2537", title_en: "Failed",
                      title_ar: titleIn("failed") };
        // The reason under the word.
        const under = { x: f.w * 0.15, y: b.y + b.h + f.h * 0.01, w: f.w * 0.7, h: f.h * 0.14 };
        const reason = f.ocr(under, { scale: 2 });
        const words = reason.words.filter((w) => qa.letters(w.text) !== "");
        if (words.length > 0) {
            const x0 = Math.min(...words.map((w) => w.x)), y0 = Math.min(...words.map((w) => w.y));
            const x1 = Math.max(...words.map((w) => w.x + w.w)), y1 = Math.max(...words.map((w) => w.y + w.h));
            out.reason = f.box(x0, y0, x1 - x0, y1 - y0);
            out.reason_line_h = median(words.map((w) => w.h)) / f.h;
            out.reason_en = qa.fixContractions(ocrLines({ words }).map((l) => l.text).join(" "));
        }
        // The buttons stacked at the bottom right, each icon right of its word.
        const corner = px(f, 0.6, 0.72, 0.39, 0.26);
        const lines = ocrLines(f.ocr(corner, {}));
        out.buttons = readButtons(f, lines, "right", true);
        return out;
    },
    same(f, old) {
        return wordStillShown.call(this, f, old, "failed");
    },
});

// ---- the pause menu ------------------------------------------------------------

const MENU_BUTTONS_RECT = { x: 0.45, y: 0.935, w: 0.535, h: 0.05 };
const TAB_ROW = { x: 0.05, y: 0.055, w: 0.9, h: 0.05 };

// The parts of the menu under each tab, by the letters of its name; a tab
// not listed belongs to the first page's part.
const TAB_PARTS = {
    map: ["pause_map", "pause_map_box", "pause_map_buttons"], brief: ["pause_brief"],
    jasonvizor: ["pause_jason_vizor"], progress: ["pause_progress"], stats: ["pause_progress"],
    help: ["pause_help"], settings: ["pause_settings"], game: ["pause_home"], store: ["pause_home"],
};
const INDEX_PARTS = ["pause_map_index", "pause_map_box", "pause_map_buttons"];

// The tables a list is looked up in, by tab.
const LIST_TABLES = {
    map: ["index"], settings: ["settings"], help: ["help"],
};
const ANY_LIST = ["rows", "index", "settings", "help"];

// The Back button's ring among the buttons at the bottom right: every page of
// the menu has it. The ring is white and stands apart from the rest of the
// row: its near-white pixels make a group of columns (`blobs`; the word beside
// it may join) half a ring to eight rings wide and half a ring to one and a
// half tall. The picture search, the dearest step of a frame without a page,
// looks only around such groups: a bright scene's near-white pixels make wide
// or tall groups (a lit area, noise) and are never searched.
const RING_PIXEL = { step: 2, gap: 3, bright: [170, 255], spread: [0, 60] };
const hasBackButton = (f) => {
    const r = px(f, MENU_BUTTONS_RECT.x, MENU_BUTTONS_RECT.y - 0.01, MENU_BUTTONS_RECT.w, MENU_BUTTONS_RECT.h + 0.02);
    const k = (f.h * 0.034) / 48;
    const small = 48 * 0.9 * k, large = 48 * 1.1 * k, pad = Math.ceil(large * 0.35) + 2;
    const spans = [];
    for (const g of f.blobs(r, RING_PIXEL)) {
        if (g.w < small / 2 || g.w > large * 8 || g.h < small / 2 || g.h > large * 1.5) continue;
        const x0 = Math.max(g.x - pad, r.x), x1 = Math.min(g.x + g.w + pad, r.x + r.w);
        const y0 = Math.max(g.y - pad, r.y), y1 = Math.min(g.y + g.h + pad, r.y + r.h);
        const last = spans[spans.length - 1];
        if (last && x0 <= last.x1) {
            last.x1 = x1;
            last.y0 = Math.min(last.y0, y0);
            last.y1 = Math.max(last.y1, y1);
        } else {
            spans.push({ x0, x1, y0, y1 });
        }
    }
    const scales = [0.9 * k, k, 1.1 * k];
    return spans.some((s) =>
        !!f.find({ x: s.x0, y: s.y0, w: s.x1 - s.x0, h: s.y1 - s.y0 }, "circle", { scales, min: 0.7 }));
};

// The selected tab: the longest light run in the tab row, at least 0.04 of
// the frame wide (the other tabs are only their letters).
const tabHighlight = (f) => {
    let best = null;
    for (const [start, len] of f.runs(px(f, TAB_ROW.x, TAB_ROW.y, TAB_ROW.w, TAB_ROW.h), { low: [225, 255] }))
        if (!best || len > best.w) best = { x: start, w: len };
    return best && best.w >= f.w * 0.04 ? best : null;
};

// Which page of the menu is shown: "question", "first" (the logo), "index"
// (the map's list), "tabs", "hub" or "plain"; null when none.
const pauseKind = (f) => {
    if (f.w === 0 || !hasBackButton(f)) return null;
    const centre = f.mean(px(f, 0.32, 0.38, 0.36, 0.24), { step: 4 });
    // A question is a light box with the dimmed menu on both sides of it.
    const outer = Math.max(f.mean(px(f, 0.02, 0.15, 0.2, 0.6), { step: 4 }),
                           f.mean(px(f, 0.78, 0.15, 0.2, 0.6), { step: 4 }));
    if (centre >= outer + 40) return "question";
    if (f.find(px(f, 0.02, 0.02, 0.25, 0.16), "logo", { scales: [(f.h * 0.08) / 72], min: 0.7 })) return "first";
    const topBar = f.mean(px(f, 0, 0, 1, 0.05), { step: 4 });
    const tabs = tabHighlight(f);
    if (tabs && topBar < 60) {
        const left = f.mean(px(f, 0.03, 0.16, 0.22, 0.6), { step: 4 });
        const right = f.mean(px(f, 0.35, 0.16, 0.6, 0.6), { step: 4 });
        return left + 50 < right ? "index" : "tabs";
    }
    if (topBar < 25) return "hub";
    return "plain";
};

const CONTENT_RECTS = {
    question: { x: 0.3, y: 0.3, w: 0.4, h: 0.4 },
    first: { x: 0, y: 0.1, w: 1, h: 0.83 },
    index: { x: 0, y: 0.1, w: 0.3, h: 0.83 },
    tabs: { x: 0, y: 0.1, w: 1, h: 0.83 },
    hub: { x: 0, y: 0.1, w: 1, h: 0.83 },
    plain: { x: 0, y: 0.1, w: 1, h: 0.83 },
};

// The tabs as labels: the game's colours, the selected one marked.
const readTabs = (f, tabs) => {
    const row = px(f, TAB_ROW.x, TAB_ROW.y, TAB_ROW.w, TAB_ROW.h);
    const lines = ocrLines(f.ocr(row, {}));
    const labels = [];
    for (const line of lines)
        for (const seg of segments(line, 1.2)) {
            const c = colours(f, seg);
            const mid = seg.x + seg.w / 2;
            labels.push({
                en: seg.text,
                ar: tableWord(["tabs"], seg.text, qa.tabWord),
                rect: f.box(seg.x, seg.y, seg.w, seg.h),
                bg: hex(c.bg),
                fg: hex(c.fg),
                selected: !!tabs && mid >= tabs.x && mid <= tabs.x + tabs.w,
            });
        }
    return labels;
};

// Rows of a list as menu texts.
const readList = (f, area, tables) => {
    const out = [];
    for (const line of ocrLines(f.ocr(area, {})))
        for (const seg of segments(line, 2.5)) {
            if (qa.letters(seg.text) === "") continue;
            const c = colours(f, seg);
            out.push({ en: seg.text, ar: tableWord(tables || ANY_LIST, seg.text, qa.menuItemWord),
                       rect: f.box(seg.x, seg.y, seg.w, seg.h), bg: hex(c.bg), fg: hex(c.fg),
                       line_h: seg.h / f.h, item: true, lines: 1 });
        }
    return out;
};

// A Help paragraph in the player's language: the English one it matches,
// nearly is enough (recognition drops a letter here and there).
const helpKeys = [];
const helpText = (en) => {
    const texts = HELP_TEXTS[lang()];
    if (!texts) return "";
    if (helpKeys.length === 0) for (const t of HELP_TEXTS.en) helpKeys.push(qa.letters(t));
    const key = qa.letters(en);
    const i = helpKeys.findIndex((k) => k === key || qa.similar(k, key));
    return i >= 0 ? texts[i] : "";
};

// A panel of running text as one paragraph.
const readPanel = (f, area, translate) => {
    const lines = ocrLines(f.ocr(area, {})).filter((l) => qa.letters(l.text) !== "");
    if (lines.length === 0) return [];
    const x0 = Math.min(...lines.map((l) => l.x)), y0 = lines[0].y;
    const x1 = Math.max(...lines.map((l) => l.x + l.w)), y1 = Math.max(...lines.map((l) => l.y + l.h));
    const r = { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
    const c = colours(f, r);
    const en = qa.fixContractions(lines.map((l) => l.text).join(" "));
    const item = { en, rect: f.box(r.x, r.y, r.w, r.h), bg: hex(c.bg), fg: hex(c.fg),
                   line_h: median(lines.map((l) => l.h)) / f.h, lines: lines.length };
    const ar = translate ? translate(en) : "";
    if (ar) item.ar = ar;
    return [item];
};

// ---- boxes read as cards: the map's objective card and place box, the
// Progress tab's cards ----------------------------------------------------------------

// Boxes of one ground in an area, side by side: each column group of pixels
// that pass `rule`, kept when it is big enough and mostly that ground (text
// on it is the rest).
const boxesIn = (f, area, rule) => {
    const out = [];
    for (const b of f.blobs(area, Object.assign({ gap: 2 }, rule))) {
        if (b.w < f.w * 0.08 || b.h < f.h * 0.05) continue;
        const r = { x: b.x, y: b.y, w: b.w, h: b.h };
        const hit = f.pixels(r, Object.assign({ step: 2 }, rule));
        if (hit.count * 4 < r.w * r.h * 0.5) continue;
        out.push(r);
    }
    return out;
};

// A box's texts: its first line the title; lines of two segments far apart
// the table's rows (label, value); the other lines its running text.
const readCard = (f, r, twin) => {
    const inner = { x: r.x + 2, y: r.y + 2, w: r.w - 4, h: r.h - 4 };
    const lines = ocrLines(f.ocr(inner, {})).filter((l) => qa.letters(l.text) !== "" || /\d/.test(l.text));
    if (lines.length === 0) return null;
    const bg = f.median(inner, { step_x: 2, step_y: 2 }) || { r: 0, g: 0, b: 0 };
    const card = { rect: f.box(r.x, r.y, r.w, r.h), bg: hex(bg), title_en: lines[0].text,
                   title_h: lines[0].h / f.h, twin: !!twin };
    const text = [], rows = [], textH = [], rowH = [];
    for (const line of lines.slice(1)) {
        const segs = segments(line, 3);
        if (segs.length >= 2) {
            const value = segs[segs.length - 1];
            rows.push({ en: segs.slice(0, -1).map((s) => s.text).join(" "), value_en: value.text });
            rowH.push(line.h);
        } else {
            text.push(line.text);
            textH.push(line.h);
        }
    }
    if (text.length > 0) {
        card.text_en = qa.fixContractions(text.join(" "));
        card.text_h = median(textH) / f.h;
    }
    if (rows.length > 0) {
        card.rows = rows;
        card.rows_h = median(rowH) / f.h;
    }
    return card;
};

// The map's own boxes are dark on the lighter map.
const MAP_BOX = { bright: [0, 45] };

// The objective card at the top left of the map (not beside the index).
const readObjectiveCard = (f) => {
    const boxes = boxesIn(f, px(f, 0.02, 0.12, 0.3, 0.3), MAP_BOX);
    const card = boxes.length > 0 ? readCard(f, boxes[0], false) : null;
    return card ? [card] : [];
};

// The box of the place under the cursor, right of the index or of the
// objective card's column; read as a twin to be drawn under it.
const readPlaceBox = (f, kind) => {
    const x0 = kind === "index" ? 0.3 : 0.34;
    const out = [];
    for (const r of boxesIn(f, px(f, x0, 0.12, 0.98 - x0, 0.78), MAP_BOX)) {
        const card = readCard(f, r, true);
        if (card) out.push(card);
    }
    return out;
};

// The Progress tab's cards: boxes darker than the page around them.
const readProgressCards = (f) => {
    const ground = f.mean(px(f, 0, 0.14, 0.02, 0.74), { step: 2 });
    if (ground < 30) return [];
    const out = [];
    for (const r of boxesIn(f, px(f, 0.03, 0.14, 0.94, 0.74), { bright: [0, ground - 20] })) {
        const card = readCard(f, r, false);
        if (card) out.push(card);
    }
    return out;
};

const OFF_TAB_QUIET_MS = 3000;

pages.add({
    id: "gta6_pause",
    option: "pause_menu",
    anyOf: ["pause_home", "pause_map", "pause_brief", "pause_jason_vizor", "pause_progress", "pause_help",
            "pause_settings", "pause_tabs", "pause_map_index", "pause_map_box", "pause_map_buttons"],
    hold: { follow: "menu", content: { x: 0, y: 0.1, w: 1, h: 0.83 }, buttons: MENU_BUTTONS_RECT },
    present(f) {
        const kind = pauseKind(f);
        return kind ? { kind } : null;
    },
    read(f, found) {
        const kind = found && found.kind;
        if (!kind) return null;
        this.kind = kind;
        const tabs = kind === "tabs" || kind === "index" ? tabHighlight(f) : null;
        // The selection bar slides between tabs for a few frames: wait for it.
        if (tabs) {
            const moved = this.lastTab && Math.abs(this.lastTab.x - tabs.x) > f.w * 0.004;
            this.lastTab = tabs;
            if (moved) return null;
            if (this.quietTab && Math.abs(this.quietTab.x - tabs.x) <= f.w * 0.004 &&
                Date.now() < this.quietUntil) return null;
        }
        const out = { menu: [], labels: [], buttons: [], cards: [], content_rect: CONTENT_RECTS[kind],
                      buttons_rect: MENU_BUTTONS_RECT };
        let tab = "";
        if (tabs) {
            const labels = readTabs(f, tabs);
            const sel = labels.find((l) => l.selected);
            tab = kind === "index" ? "map" : sel ? qa.letters(sel.en) : "";
            const parts = kind === "index" ? INDEX_PARTS : TAB_PARTS[tab] || ["pause_home"];
            if (!parts.some((p) => qa.on(p)) && !qa.on("pause_tabs")) {
                this.quietTab = tabs;
                this.quietUntil = Date.now() + OFF_TAB_QUIET_MS;
                return null;
            }
            if (qa.on("pause_tabs")) out.labels = labels;
        }
        const part = (TAB_PARTS[tab] || ["pause_home"])[0];
        if (tab === "map") {
            if (kind === "index" && qa.on("pause_map_index"))
                out.menu = readList(f, px(f, 0.03, 0.14, 0.24, 0.74), LIST_TABLES.map);
            if (kind === "tabs" && qa.on("pause_map")) out.cards = readObjectiveCard(f);
            if (qa.on("pause_map_box")) out.cards = out.cards.concat(readPlaceBox(f, kind));
        } else if (qa.on(part)) {
            if (kind === "question") {
                out.menu = readPanel(f, px(f, 0.32, 0.36, 0.36, 0.28));
            } else if (tab === "progress") {
                out.cards = readProgressCards(f);
            } else {
                out.menu = readList(f, px(f, 0.03, 0.14, 0.3, 0.74), LIST_TABLES[tab])
                    .concat(readPanel(f, px(f, 0.38, 0.14, 0.58, 0.74), tab === "help" ? helpText : null));
            }
        }
        const buttonsOn = tab === "map" ? qa.on("pause_map_buttons") : qa.on("pause_tabs");
        if (buttonsOn) {
            const b = MENU_BUTTONS_RECT;
            out.buttons = readButtons(f, ocrLines(f.ocr(px(f, b.x, b.y, b.w, b.h), {})), "left", false);
            out.buttons_row = b;
        }
        return out;
    },
    same(f) {
        return pauseKind(f) === this.kind;
    },
});

if (WEAPON_WHEEL) {
    pages.option({ id: "weapon_wheel", name: "Weapon wheel" });
    pages.add({ id: "gta6_wheel", option: "weapon_wheel", present: () => null, read: () => null, same: () => false });
}

// ---- the controller notices -------------------------------------------------------

const WHITE_CAPS = { bright: [215, 255], spread: [0, 40] };
// The title: a band of rows holding many bright pixels in the middle of the
// frame, at least 0.025 of the height, with a darker top above and a thin
// lighter line under it.
const noticeTitle = (f) => {
    if (f.w === 0) return null;
    // The darker top first: it is one cheap mean (the big words' pages take
    // it too), and over a bright scene it settles the notice at once.
    const top = f.mean(px(f, 0, 0, 1, 0.25), { step: 4 });
    if (top > 70) return null;
    const band = px(f, 0.15, 0.3, 0.7, 0.25);
    const rows = f.profile(band, Object.assign({ step: 2 }, WHITE_CAPS));
    const need = (band.w / 2) * 0.06;
    let best = null, start = -1;
    for (let i = 0; i <= rows.length; i++) {
        const on = i < rows.length && rows[i] >= need;
        if (on && start < 0) start = i;
        if (!on && start >= 0) {
            if (!best || i - start > best.n) best = { start, n: i - start };
            start = -1;
        }
    }
    if (!best) return null;
    const y = band.y + best.start * 2, h = best.n * 2;
    if (h < f.h * 0.025 || h > f.h * 0.09) return null;
    const ink = f.pixels({ x: band.x, y, w: band.w, h }, Object.assign({ step: 2 }, WHITE_CAPS));
    if (!ink.box || Math.abs(ink.box.x + ink.box.w / 2 - f.w / 2) > f.w * 0.05) return null;
    // The thin line: a long run lighter than the margin beside it.
    const ground = f.mean({ x: f.w * 0.02, y: y + h, w: f.w * 0.06, h: f.h * 0.03 }, {});
    const line = f.run({ x: ink.box.x, y: y + h + f.h * 0.005, w: ink.box.w, h: f.h * 0.03 },
                       { bright: [Math.min(255, ground + 30), 255] });
    if (line < ink.box.w * 0.6) return null;
    return { x: ink.box.x, y, w: ink.box.w, h };
};

pages.add({
    id: "gta6_controller",
    option: "game_notices",
    present(f) {
        const t = noticeTitle(f);
        return t ? { title: t } : null;
    },
    read(f, found) {
        const t = found && found.title;
        if (!t) return null;
        const pad = t.h * 0.3;
        const reading = f.ocr({ x: f.w * 0.1, y: t.y - pad, w: f.w * 0.8, h: t.h + 2 * pad }, {});
        const letters = qa.letters(reading.text);
        const which = NOTICES.findIndex((n) => letters === n.letters || qa.similar(letters, n.letters));
        if (which < 0) return null;
        const notice = NOTICES[which];
        const texts = (NOTICE_TEXTS[lang()] || [])[which] || ["", ""];
        this.notice = notice.letters;
        const out = { menu: [], buttons: [] };
        const title = texts[0];
        out.menu.push({ en: notice.en, ar: title, rect: f.box(f.w * 0.2, t.y - t.h * 1.9, f.w * 0.6, t.h * 1.4),
                        fg: "#ffffff", bg: "transparent", line_h: t.h / f.h, align: "center", font: "title",
                        fixed: true, heading: true });
        // The sentence under the line, and the buttons below it.
        const body = ocrLines(f.ocr(px(f, 0.15, t.y / f.h + t.h / f.h + 0.04, 0.7, 0.14), {}));
        const sentence = body.filter((l) => qa.letters(l.text) !== "");
        if (sentence.length > 0) {
            const last = sentence[sentence.length - 1];
            out.menu.push({ en: sentence.map((l) => l.text).join(" "), ar: texts[1],
                            rect: f.box(f.w * 0.15, last.y + last.h * 1.6, f.w * 0.7, last.h * 1.5),
                            fg: "#ffffff", bg: "transparent", line_h: last.h / f.h, align: "center", fixed: true });
        }
        const buttons = ocrLines(f.ocr(px(f, 0.2, 0.72, 0.6, 0.2), {}));
        out.buttons = readButtons(f, buttons, "left", false);
        return out;
    },
    same(f) {
        return !!noticeTitle(f);
    },
});
