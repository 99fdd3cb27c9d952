// The page API, run before every page script in the same global scope. The
// five top-level bindings below are the API's own state; a script cannot
// declare them again. Host functions are taken now, so a script that
// overwrites a global name does not change what the API calls.
"use strict";
const __pages = new Map();    // page id -> page object, in the order pages were first added
const __options = new Map();  // switch id -> stored switch, in declaration order
const __images = new Map();   // picture name -> picture key
let __recognizer = null;
const __not_async = ((toString) => (f) => {
    const tag = toString.call(f);
    return !tag.includes("Async") && !tag.includes("Generator");
})(Object.prototype.toString);

(() => {
    const g = globalThis;
    const { freeze, defineProperty, keys, create } = Object;
    const { stringify, parse } = JSON;
    const isArray = Array.isArray;
    const host = {};
    for (const name of ["__w", "__h", "__pixels", "__ocr", "__profile", "__run", "__mean", "__blobs", "__icon",
                        "__game_icon_at", "__game_icon_scores", "__letters", "__lang", "__game_icon", "__similar",
                        "__button_word", "__runs", "__median", "__contrast", "__image_add", "__find", "__sig",
                        "__same", "__letter_height", "__tab_word", "__menu_item_word", "__switch_on",
                        "__fix_contractions"]) {
        host[name] = g[name];
    }
    const opts = (o) => (o ? stringify(o) : "{}");
    const SWITCH_ID = /^[a-z0-9_]{1,32}$/;
    const HOOKS = ["present", "read", "reread", "same", "ended"];
    const thenable = (v) =>
        ((typeof v === "object" && v !== null) || typeof v === "function") && typeof v.then === "function";

    const frameMethods = {
        pixels: (r, o) => parse(host.__pixels(stringify(r), opts(o))),
        profile: (r, o) => parse(host.__profile(stringify(r), opts(o))),
        run: (r, o) => host.__run(stringify(r), opts(o)),
        mean: (r, o) => host.__mean(stringify(r), opts(o)),
        blobs: (r, o) => parse(host.__blobs(stringify(r), opts(o))),
        ocr: (r, o) => parse(host.__ocr(stringify(r), opts(o))),
        icon: (r, threshold) => host.__icon(stringify(r), threshold == null ? 140 : threshold) || null,
        gameIconAt: (r) => host.__game_icon_at(stringify(r)),
        gameIconScores: (r) => parse(host.__game_icon_scores(stringify(r))),
        runs: (r, o) => parse(host.__runs(stringify(r), opts(o))),
        median: (r, o) => parse(host.__median(stringify(r), opts(o))),
        contrast: (r, against, share) =>
            parse(host.__contrast(stringify(r), stringify(against), share == null ? 0.125 : share)),
        letterHeight: (r) => host.__letter_height(stringify(r)),
        sig: (r) => host.__sig(stringify(r)),
        find: (r, name, o) => parse(host.__find(stringify(r), __images.get(String(name)) ?? "", opts(o))),
        same: (r, sig) => host.__same(stringify(r), sig ? String(sig) : ""),
    };

    // A fresh frame for every hook and recognizer call; its size is read once.
    // The methods are those of one frozen prototype: copying them into every
    // frame, and freezing each copy, cost more than the checks of a step with
    // nothing on screen.
    const frameProto = freeze({ ...frameMethods });
    const makeFrame = () => {
        const w = host.__w(), h = host.__h();
        const f = create(frameProto);
        f.w = w;
        f.h = h;
        f.box = (x, y, bw, bh) => ({ x: x / w, y: y / h, w: bw / w, h: bh / h });
        return freeze(f);
    };

    const textOrTexts = (v) => {
        if (typeof v === "string") return v;
        if (v === null || typeof v !== "object") return "";
        const out = {};
        for (const k of keys(v)) if (typeof v[k] === "string") out[k] = v[k];
        return out;
    };

    g.pages = freeze({
        image(name, png) {
            const key = host.__image_add(png ? String(png) : "");
            if (!key) throw new Error("not a PNG picture: " + name);
            __images.set(String(name), key);
        },
        recognize(fn) {
            if (typeof fn !== "function") throw new Error("recognize needs a function");
            if (!__not_async(fn)) throw new Error("recognize can't be async: a page function returns its answer");
            __recognizer = fn;
        },
        add(p) {
            if (!p || typeof p.id !== "string" || p.id === "") throw new Error("a page needs an id");
            for (const hook of HOOKS) {
                const f = p[hook];
                if (f !== undefined && !__not_async(f))
                    throw new Error(p.id + "." + hook + " can't be async: a page function returns its answer");
            }
            __pages.set(p.id, p);
        },
        option(o) {
            const id = o ? o.id : undefined;
            if (typeof id !== "string" || !SWITCH_ID.test(id)) throw new Error("a switch needs an id (a-z, 0-9, _)");
            const name = textOrTexts(o.name);
            __options.set(id, {
                id,
                name: name === "" ? id : name,
                about: textOrTexts(o.about),
                on: o.on !== false,
                inherits: typeof o.inherits === "string" && SWITCH_ID.test(o.inherits) ? o.inherits : "",
            });
        },
    });

    g.qa = freeze({
        letters: (s) => host.__letters(String(s)),
        lang: () => host.__lang(),
        gameIcon: (name) => host.__game_icon(String(name)),
        similar: (a, b) => host.__similar(String(a), String(b)),
        buttonWord: (read) => parse(host.__button_word(String(read))),
        tabWord: (read) => parse(host.__tab_word(String(read))),
        menuItemWord: (read) => parse(host.__menu_item_word(String(read))),
        fixContractions: (s) => host.__fix_contractions(String(s)),
        on: (id) => host.__switch_on(String(id)),
    });

    g.__frame = makeFrame;

    const list = () => {
        const out = [];
        for (const [id, p] of __pages) {
            const hold = p.hold;
            out.push({
                id,
                option: p.option || "",
                any_of: isArray(p.anyOf) ? p.anyOf.filter((x) => typeof x === "string") : [],
                hold_ms: (hold && hold.ms) || 0,
                end_when_dark: !!(hold && hold.endWhenDark),
                reread_ms: (hold && hold.rereadMs) || 0,
                follow: (hold && hold.follow) || "",
                content: (hold && hold.content) || null,
                buttons: (hold && hold.buttons) || null,
            });
        }
        return stringify(out);
    };

    const call = (id, fn, arg) => {
        if (id === "" && fn === "recognize") {
            if (__recognizer === null) return "null";
            const answer = __recognizer(makeFrame());
            if (thenable(answer)) throw new Error("recognize." + fn + " returned a promise");
            return answer ? "true" : "false";
        }
        const p = __pages.get(id);
        if (p === undefined || typeof p[fn] !== "function") return "null";
        const answer = p[fn](makeFrame(), parse(arg));
        if (thenable(answer)) throw new Error(id + "." + fn + " returned a promise");
        if ((fn === "read" || fn === "reread") && (typeof answer !== "object" || answer === null || isArray(answer)))
            return "null";
        const text = stringify(answer);
        return text === undefined ? "null" : text;
    };

    const entries = {
        __list: list,
        __option_list: () => stringify([...__options.values()]),
        __has_recognizer: () => __recognizer !== null,
        __call: call,
    };
    for (const name of keys(entries))
        defineProperty(g, name, { value: entries[name], writable: false, enumerable: false, configurable: false });
})();
