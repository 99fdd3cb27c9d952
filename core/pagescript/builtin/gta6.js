// pages-version: 14
// requires-app: 1.0.0
//
// Grand Theft Auto VI: the "wasted", "busted" and "failed" cards, the pause
// menu and the controller notices. Every measure is a fraction of the frame,
// so the script reads any picture size; the pictures it searches for are
// registered at the end of the text.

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

// A word from a table of the player's language, else from the game's word
// tables the server sends, else empty (the engine translates it later).
const fromTable = (table, en, lookup) => {
    const t = table[lang()];
    const key = qa.letters(en);
    if (t) for (const k of Object.keys(t)) if (qa.letters(k) === key) return t[k];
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

const BUTTON_WORDS = {
    ar: {
        "Select": "اختيار", "Back": "رجوع", "Scroll": "تمرير", "Zoom": "تكبير", "Recenter": "توسيط",
        "2D View": "عرض ثنائي الأبعاد", "Add Marker": "إضافة علامة", "Waypoint": "نقطة طريق", "Legend": "دليل الرموز",
        "Quit": "خروج", "Yes": "نعم", "No": "لا", "Confirm": "تأكيد", "Cancel": "إلغاء", "Retry": "إعادة المحاولة",
        "Continue": "متابعة", "Restart Mission": "إعادة المهمة", "Skip": "تخطي", "Exit": "خروج",
        "Reconnect": "إعادة الاتصال", "Change": "تغيير", "Keep": "إبقاء",
    },
    fa: {
        "Select": "انتخاب", "Back": "بازگشت", "Scroll": "پیمایش", "Zoom": "بزرگ‌نمایی", "Recenter": "مرکز کردن",
        "2D View": "نمای دوبعدی", "Add Marker": "افزودن نشانه", "Waypoint": "نقطهٔ مسیر", "Legend": "راهنمای نمادها",
        "Quit": "خروج", "Yes": "بله", "No": "خیر", "Confirm": "تأیید", "Cancel": "لغو", "Retry": "تلاش دوباره",
        "Continue": "ادامه", "Restart Mission": "شروع دوبارهٔ مأموریت", "Skip": "رد کردن", "Exit": "خروج",
        "Reconnect": "اتصال دوباره", "Change": "تغییر", "Keep": "نگه داشتن",
    },
};
const buttonWord = (en) => fromTable(BUTTON_WORDS, en, qa.buttonWord);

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

const WORD_TITLES = {
    wasted: { en: "Wasted", ar: "قُتلت", fa: "کشته شدی" },
    busted: { en: "Busted", ar: "قُبض عليك", fa: "دستگیر شدی" },
    failed: { en: "Failed", ar: "فشلت", fa: "شکست خوردی" },
};
const titleIn = (word) => {
    const t = WORD_TITLES[word];
    return t[lang()] || "";
};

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

const FAILED_BUTTONS = {
    ar: { "Retry": "إعادة المحاولة", "Restart Mission": "إعادة المهمة", "Skip": "تخطي", "Quit": "خروج",
          "Continue": "متابعة" },
    fa: { "Retry": "تلاش دوباره", "Restart Mission": "شروع دوبارهٔ مأموریت", "Skip": "رد کردن", "Quit": "خروج",
          "Continue": "ادامه" },
};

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
        out.buttons = readButtons(f, lines, "right", true).map((btn) => {
            const own = fromTable(FAILED_BUTTONS, btn.en, null);
            if (own) btn.ar = own;
            return btn;
        });
        return out;
    },
    same(f, old) {
        return wordStillShown.call(this, f, old, "failed");
    },
});

// ---- the pause menu ------------------------------------------------------------

const MENU_BUTTONS_RECT = { x: 0.45, y: 0.935, w: 0.535, h: 0.05 };
const TAB_ROW = { x: 0.05, y: 0.055, w: 0.9, h: 0.05 };

const TAB_WORDS = {
    ar: { "Map": "الخريطة", "Brief": "الملخص", "Jason & Vizor": "جيسون وفايزور", "Progress": "التقدم",
          "Stats": "الإحصاءات", "Help": "المساعدة", "Settings": "الإعدادات", "Game": "اللعبة", "Store": "المتجر",
          "Online": "أونلاين" },
    fa: { "Map": "نقشه", "Brief": "خلاصه", "Jason & Vizor": "جیسون و وایزور", "Progress": "پیشرفت",
          "Stats": "آمار", "Help": "راهنما", "Settings": "تنظیمات", "Game": "بازی", "Store": "فروشگاه",
          "Online": "آنلاین" },
};
const MENU_WORDS = {
    ar: { "Personal": "شخصي", "Story": "القصة", "Robberies": "السرقات", "Save Game": "حفظ اللعبة",
          "Load Game": "تحميل لعبة", "New Game": "لعبة جديدة", "Controls": "التحكم", "Display": "العرض",
          "Audio": "الصوت", "Graphics": "الرسوميات", "Accessibility": "إمكانية الوصول", "Language": "اللغة",
          "Basics": "الأساسيات", "Inventory": "المخزون", "Vehicles": "المركبات", "Weapons": "الأسلحة",
          "Wanted Level": "مستوى المطاردة", "Phone": "الهاتف", "Objectives": "الأهداف", "Dialogue": "الحوار",
          "Help Text": "نصوص المساعدة", "Missions": "المهمات", "Activities": "الأنشطة" },
    fa: { "Personal": "شخصی", "Story": "داستان", "Robberies": "سرقت‌ها", "Save Game": "ذخیرهٔ بازی",
          "Load Game": "بارگذاری بازی", "New Game": "بازی تازه", "Controls": "کنترل‌ها", "Display": "نمایش",
          "Audio": "صدا", "Graphics": "گرافیک", "Accessibility": "دسترس‌پذیری", "Language": "زبان",
          "Basics": "مبانی", "Inventory": "موجودی", "Vehicles": "وسایل نقلیه", "Weapons": "سلاح‌ها",
          "Wanted Level": "سطح تحت تعقیب", "Phone": "تلفن", "Objectives": "هدف‌ها", "Dialogue": "گفت‌وگو",
          "Help Text": "متن‌های راهنما", "Missions": "مأموریت‌ها", "Activities": "فعالیت‌ها" },
};

// Which switch covers the list and panel under each tab.
const TAB_PARTS = {
    map: "pause_map", brief: "pause_brief", jasonvizor: "pause_jason_vizor", progress: "pause_progress",
    stats: "pause_progress", help: "pause_help", settings: "pause_settings", game: "pause_home", store: "pause_home",
};

// The Back button's ring among the buttons at the bottom right: every page of
// the menu has it.
const hasBackButton = (f) => {
    const r = px(f, MENU_BUTTONS_RECT.x, MENU_BUTTONS_RECT.y - 0.01, MENU_BUTTONS_RECT.w, MENU_BUTTONS_RECT.h + 0.02);
    const k = (f.h * 0.034) / 48;
    return !!f.find(r, "circle", { scales: [0.9 * k, k, 1.1 * k], min: 0.7 });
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
                ar: fromTable(TAB_WORDS, seg.text, qa.tabWord),
                rect: f.box(seg.x, seg.y, seg.w, seg.h),
                bg: hex(c.bg),
                fg: hex(c.fg),
                selected: !!tabs && mid >= tabs.x && mid <= tabs.x + tabs.w,
            });
        }
    return labels;
};

// Rows of a list as menu texts.
const readList = (f, area) => {
    const out = [];
    for (const line of ocrLines(f.ocr(area, {})))
        for (const seg of segments(line, 2.5)) {
            if (qa.letters(seg.text) === "") continue;
            const c = colours(f, seg);
            out.push({ en: seg.text, ar: fromTable(MENU_WORDS, seg.text, qa.menuItemWord),
                       rect: f.box(seg.x, seg.y, seg.w, seg.h), bg: hex(c.bg), fg: hex(c.fg),
                       line_h: seg.h / f.h, item: true, lines: 1 });
        }
    return out;
};

// A panel of running text as one paragraph.
const readPanel = (f, area) => {
    const lines = ocrLines(f.ocr(area, {})).filter((l) => qa.letters(l.text) !== "");
    if (lines.length === 0) return [];
    const x0 = Math.min(...lines.map((l) => l.x)), y0 = lines[0].y;
    const x1 = Math.max(...lines.map((l) => l.x + l.w)), y1 = Math.max(...lines.map((l) => l.y + l.h));
    const r = { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
    const c = colours(f, r);
    return [{ en: qa.fixContractions(lines.map((l) => l.text).join(" ")), rect: f.box(r.x, r.y, r.w, r.h),
              bg: hex(c.bg), fg: hex(c.fg), line_h: median(lines.map((l) => l.h)) / f.h, lines: lines.length }];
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
        const out = { menu: [], labels: [], buttons: [], content_rect: CONTENT_RECTS[kind],
                      buttons_rect: MENU_BUTTONS_RECT };
        let part = "pause_home";
        if (tabs) {
            const labels = readTabs(f, tabs);
            const sel = labels.find((l) => l.selected);
            part = kind === "index" ? "pause_map_index" : (sel && TAB_PARTS[qa.letters(sel.en)]) || "pause_home";
            if (!qa.on(part) && !qa.on("pause_tabs")) {
                this.quietTab = tabs;
                this.quietUntil = Date.now() + OFF_TAB_QUIET_MS;
                return null;
            }
            if (qa.on("pause_tabs")) out.labels = labels;
        } else if (kind === "question" || kind === "first" || kind === "hub") {
            part = "pause_home";
        }
        if (qa.on(part)) {
            if (kind === "question") {
                out.menu = readPanel(f, px(f, 0.32, 0.36, 0.36, 0.28));
            } else if (kind === "index") {
                out.menu = readList(f, px(f, 0.03, 0.14, 0.24, 0.74));
            } else {
                out.menu = readList(f, px(f, 0.03, 0.14, 0.3, 0.74)).concat(readPanel(f, px(f, 0.38, 0.14, 0.58, 0.74)));
            }
        }
        const buttonsOn = kind === "index" ? qa.on("pause_map_buttons") : qa.on("pause_tabs");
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
const NOTICES = [
    {
        letters: "controllerdisconnected",
        en: "CONTROLLER DISCONNECTED",
        title: { ar: "انقطع اتصال وحدة التحكم", fa: "اتصال دسته قطع شد" },
        text: { ar: "أعد توصيل وحدة التحكم للمتابعة.", fa: "برای ادامه دسته را دوباره وصل کنید." },
    },
    {
        letters: "changecontrolscheme",
        en: "CHANGE CONTROL SCHEME?",
        title: { ar: "تغيير نظام التحكم؟", fa: "طرح کنترل تغییر کند؟" },
        text: { ar: "هل تريد التبديل إلى نظام التحكم الآخر؟", fa: "می‌خواهید به طرح کنترل دیگر بروید؟" },
    },
];

// The title: a band of rows holding many bright pixels in the middle of the
// frame, at least 0.025 of the height, with a darker top above and a thin
// lighter line under it.
const noticeTitle = (f) => {
    if (f.w === 0) return null;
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
    const top = f.mean(px(f, 0, 0, 1, 0.25), { step: 4 });
    if (top > 70) return null;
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
        const notice = NOTICES.find((n) => letters === n.letters || qa.similar(letters, n.letters));
        if (!notice) return null;
        this.notice = notice.letters;
        const out = { menu: [], buttons: [] };
        const title = notice.title[lang()] || "";
        out.menu.push({ en: notice.en, ar: title, rect: f.box(f.w * 0.2, t.y - t.h * 1.9, f.w * 0.6, t.h * 1.4),
                        fg: "#ffffff", bg: "transparent", line_h: t.h / f.h, align: "center", font: "title",
                        fixed: true, heading: true });
        // The sentence under the line, and the buttons below it.
        const body = ocrLines(f.ocr(px(f, 0.15, t.y / f.h + t.h / f.h + 0.04, 0.7, 0.14), {}));
        const sentence = body.filter((l) => qa.letters(l.text) !== "");
        if (sentence.length > 0) {
            const last = sentence[sentence.length - 1];
            out.menu.push({ en: sentence.map((l) => l.text).join(" "), ar: notice.text[lang()] || "",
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

// ---- the switches -------------------------------------------------------------------

// The pause menu once had one switch, "pause_menu"; each part now follows
// the player's choice for it until the part itself is set.
const SWITCHES = [
    ["wasted", "", {
        en: ["Wasted and Busted", "The big “wasted” when you die and “busted” when you're arrested."],
        ar: ["قُتلت وقُبض عليك", "كلمة «wasted» الكبيرة عند موتك و«busted» عند القبض عليك."],
        fa: ["کشته و دستگیر شدن", "کلمهٔ بزرگ «wasted» وقتی می‌میرید و «busted» وقتی دستگیر می‌شوید."],
        de: ["Wasted und Busted", "Das große „wasted“, wenn du stirbst, und „busted“, wenn du verhaftet wirst."],
        fr: ["Wasted et Busted", "Le grand « wasted » quand vous mourez et « busted » quand vous êtes arrêté."],
        tr: ["Wasted ve Busted", "Öldüğünüzde çıkan büyük “wasted” ve tutuklandığınızda çıkan “busted”."],
    }],
    ["mission_failed", "wasted", {
        en: ["Mission failed", "The “failed” page when a mission is lost: its reason and buttons."],
        ar: ["فشل المهمة", "صفحة «failed» عند خسارة مهمة: سببها وأزرارها."],
        fa: ["شکست مأموریت", "صفحهٔ «failed» وقتی مأموریتی را می‌بازید: دلیل و دکمه‌هایش."],
        de: ["Mission gescheitert", "Die Seite „failed“, wenn eine Mission verloren ist: Grund und Tasten."],
        fr: ["Mission échouée", "La page « failed » quand une mission est perdue : sa raison et ses boutons."],
        tr: ["Görev başarısız", "Bir görev kaybedildiğinde çıkan “failed” sayfası: nedeni ve düğmeleri."],
    }],
    ["pause_map_index", "pause_map", {
        en: ["Map index", "The map's list on the left: Personal, Story, Robberies and the rest."],
        ar: ["فهرس الخريطة", "قائمة الخريطة على اليسار: شخصي، القصة، السرقات وغيرها."],
    }],
    ["pause_map_box", "pause_map", {
        en: ["Map place box", "The box of the place or mission under the cursor, drawn again under it."],
        ar: ["مربع المكان على الخريطة", "مربع المكان أو المهمة تحت المؤشر، يُرسم من جديد تحته."],
    }],
    ["pause_map_buttons", "pause_map", {
        en: ["Map buttons", "The map's buttons at the bottom right: Recenter, 2D view, Add marker and the rest."],
        ar: ["أزرار الخريطة", "أزرار الخريطة أسفل اليمين: توسيط، عرض ثنائي الأبعاد، إضافة علامة وغيرها."],
    }],
    ["pause_home", "pause_menu", {
        en: ["First page and Game page", "The menu's first page (Map, Game, Store, Help…), saving and loading, and their questions."],
        ar: ["الصفحة الأولى وصفحة اللعبة", "الصفحة الأولى من القائمة (الخريطة، اللعبة، المتجر، المساعدة…) والحفظ والتحميل وأسئلتها."],
        fa: ["صفحهٔ نخست و صفحهٔ بازی", "صفحهٔ نخست منو (نقشه، بازی، فروشگاه، راهنما…)، ذخیره و بارگذاری و پرسش‌هایشان."],
        de: ["Startseite und Spielseite", "Die erste Seite des Menüs (Karte, Spiel, Store, Hilfe…), Speichern und Laden und ihre Fragen."],
        fr: ["Première page et page Jeu", "La première page du menu (Carte, Jeu, Boutique, Aide…), la sauvegarde, le chargement et leurs questions."],
        tr: ["İlk sayfa ve Oyun sayfası", "Menünün ilk sayfası (Harita, Oyun, Mağaza, Yardım…), kaydetme, yükleme ve soruları."],
    }],
    ["pause_map", "pause_menu", {
        en: ["Map", "The objective card at the top left of the map."],
        ar: ["الخريطة", "بطاقة الهدف أعلى يسار الخريطة."],
        fa: ["نقشه", "کارت هدف در بالا سمت چپ نقشه."],
        de: ["Karte", "Die Zielkarte oben links auf der Karte."],
        fr: ["Carte", "La carte d'objectif en haut à gauche de la carte."],
        tr: ["Harita", "Haritanın sol üstündeki hedef kartı."],
    }],
    ["pause_brief", "pause_menu", {
        en: ["Brief", "The Brief tab: what was said, help texts and objectives so far."],
        ar: ["الملخص", "تبويب الملخص: ما قيل ونصوص المساعدة والأهداف حتى الآن."],
        fa: ["خلاصه", "زبانهٔ خلاصه: آنچه گفته شد، متن‌های راهنما و هدف‌ها تا اکنون."],
        de: ["Übersicht", "Der Tab Übersicht: was gesagt wurde, Hilfetexte und bisherige Ziele."],
        fr: ["Résumé", "L'onglet Résumé : ce qui a été dit, les textes d'aide et les objectifs jusqu'ici."],
        tr: ["Özet", "Özet sekmesi: söylenenler, yardım metinleri ve şimdiye kadarki hedefler."],
    }],
    ["pause_jason_vizor", "pause_menu", {
        en: ["Jason & Vizor", "The Jason & Vizor tab."],
        ar: ["جيسون وفايزور", "تبويب جيسون وفايزور."],
        fa: ["جیسون و وایزور", "زبانهٔ جیسون و وایزور."],
        de: ["Jason & Vizor", "Der Tab Jason & Vizor."],
        fr: ["Jason & Vizor", "L'onglet Jason & Vizor."],
        tr: ["Jason & Vizor", "Jason & Vizor sekmesi."],
    }],
    ["pause_progress", "pause_menu", {
        en: ["Progress and stats", "The Progress tab's cards and the stats pages."],
        ar: ["التقدم والإحصاءات", "بطاقات تبويب التقدم وصفحات الإحصاءات."],
        fa: ["پیشرفت و آمار", "کارت‌های زبانهٔ پیشرفت و صفحه‌های آمار."],
        de: ["Fortschritt und Statistiken", "Die Karten des Tabs Fortschritt und die Statistikseiten."],
        fr: ["Progression et statistiques", "Les cartes de l'onglet Progression et les pages de statistiques."],
        tr: ["İlerleme ve istatistikler", "İlerleme sekmesinin kartları ve istatistik sayfaları."],
    }],
    ["pause_help", "pause_menu", {
        en: ["Help pages", "The Help menu's pages: Basics, Inventory, Vehicles and the rest."],
        ar: ["صفحات المساعدة", "صفحات قائمة المساعدة: الأساسيات، المخزون، المركبات وغيرها."],
        fa: ["صفحه‌های راهنما", "صفحه‌های منوی راهنما: مبانی، موجودی، وسایل نقلیه و بقیه."],
        de: ["Hilfeseiten", "Die Seiten des Hilfemenüs: Grundlagen, Inventar, Fahrzeuge und der Rest."],
        fr: ["Pages d'aide", "Les pages du menu Aide : Bases, Inventaire, Véhicules et le reste."],
        tr: ["Yardım sayfaları", "Yardım menüsünün sayfaları: Temeller, Envanter, Araçlar ve diğerleri."],
    }],
    ["pause_settings", "pause_menu", {
        en: ["Settings pages", "The settings: controls, display, audio and the rest."],
        ar: ["صفحات الإعدادات", "الإعدادات: التحكم والعرض والصوت وغيرها."],
        fa: ["صفحه‌های تنظیمات", "تنظیمات: کنترل‌ها، نمایش، صدا و بقیه."],
        de: ["Einstellungsseiten", "Die Einstellungen: Steuerung, Anzeige, Audio und der Rest."],
        fr: ["Pages des paramètres", "Les paramètres : commandes, affichage, audio et le reste."],
        tr: ["Ayar sayfaları", "Ayarlar: kontroller, ekran, ses ve diğerleri."],
    }],
    ["pause_tabs", "pause_menu", {
        en: ["Tab names and buttons", "The row of tabs at the top and the buttons at the bottom right of every page."],
        ar: ["أسماء التبويبات والأزرار", "صف التبويبات في الأعلى والأزرار أسفل يمين كل صفحة."],
        fa: ["نام زبانه‌ها و دکمه‌ها", "ردیف زبانه‌ها در بالا و دکمه‌های پایین سمت راست هر صفحه."],
        de: ["Tabnamen und Tasten", "Die Reihe der Tabs oben und die Tasten unten rechts auf jeder Seite."],
        fr: ["Noms des onglets et boutons", "La rangée d'onglets en haut et les boutons en bas à droite de chaque page."],
        tr: ["Sekme adları ve düğmeler", "Üstteki sekme sırası ve her sayfanın sağ altındaki düğmeler."],
    }],
    ["game_notices", "", {
        en: ["Game notices", "Translate the game's notices, like “Controller disconnected”."],
        ar: ["إشعارات اللعبة", "ترجمة إشعارات اللعبة، مثل «انقطع اتصال وحدة التحكم»."],
        fa: ["اعلان‌های بازی", "ترجمهٔ اعلان‌های بازی، مانند «اتصال دسته قطع شد»."],
        de: ["Spielhinweise", "Die Hinweise des Spiels übersetzen, etwa „Controller getrennt“."],
        fr: ["Notifications du jeu", "Traduire les notifications du jeu, comme « Manette déconnectée »."],
        tr: ["Oyun bildirimleri", "Oyunun “Kumanda bağlantısı kesildi” gibi bildirimlerini çevir."],
    }],
];

for (const [id, inherits, texts] of SWITCHES) {
    const name = {}, about = {};
    for (const code of Object.keys(texts)) {
        name[code] = texts[code][0];
        about[code] = texts[code][1];
    }
    pages.option({ id, name, about, on: true, inherits: inherits || undefined });
}
