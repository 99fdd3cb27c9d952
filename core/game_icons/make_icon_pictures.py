#!/usr/bin/python3
"""Draws the controller-button pictures and writes icon_pictures.cpp beside this script.

Each picture is an SVG drawing rendered by rsvg-convert (librsvg, cairo): pure white
fills, pure black outlines and symbols, anti-aliased edges, transparent outside. Only
the IHDR, IDAT and IEND chunks of the rendered PNG are kept, so the embedded bytes
carry no metadata. Run it again after changing a drawing and commit both files:

    core/game_icons/make_icon_pictures.py [--keep DIR]   # DIR receives the .svg/.png
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "icon_pictures.cpp")

WHITE = "#ffffff"
BLACK = "#000000"

# Letters as stroked paths in a 7 x 10 box (no fonts, so the drawing is the same on
# every machine). Widths are the advance of each glyph.
GLYPHS = {
    "L": (6.0, "M0.6,0 V9.4 H6"),
    "R": (6.6, "M0.6,10 V0.6 H3.6 A2.6,2.45 0 0 1 3.6,5.5 H0.6 M3.4,5.5 L6.3,10"),
    "1": (4.6, "M0.4,2.6 L3.2,0.2 V10"),
    "2": (6.4, "M0.5,2.9 A2.85,2.7 0 1 1 5.3,5.0 L0.6,9.4 H6.4"),
    "3": (6.2, "M0.4,1.4 A2.7,2.4 0 1 1 2.6,4.9 A2.9,2.45 0 1 1 0.3,8.5"),
}


def letters(text, cx, cy, height, stroke_px=2.8, gap=1.6):
    """Black stroked letters centred on (cx, cy), height px tall."""
    s = height / 10.0
    total = sum(GLYPHS[c][0] for c in text) + gap * (len(text) - 1)
    x = cx - total * s / 2.0
    out = []
    for c in text:
        w, d = GLYPHS[c]
        out.append(
            '<path transform="translate(%.3f %.3f) scale(%.4f)" d="%s" fill="none" stroke="%s" '
            'stroke-width="%.3f" stroke-linecap="square" stroke-linejoin="miter"/>'
            % (x, cy - height / 2.0, s, d, BLACK, stroke_px / s)
        )
        x += (w + gap) * s
    return "".join(out)


def round_button(w, h, symbol):
    cx, cy = w / 2.0, h / 2.0
    r = min(w, h) / 2.0 - 1.5
    body = '<circle cx="%.2f" cy="%.2f" r="%.2f" fill="%s" stroke="%s" stroke-width="2"/>' % (cx, cy, r, WHITE, BLACK)
    return body + symbol(cx, cy)


def cross(cx, cy):
    d = 6.3
    return ('<path d="M%.2f,%.2f L%.2f,%.2f M%.2f,%.2f L%.2f,%.2f" stroke="%s" stroke-width="4" '
            'stroke-linecap="round"/>' % (cx - d, cy - d, cx + d, cy + d, cx + d, cy - d, cx - d, cy + d, BLACK))


def ring(cx, cy):
    return '<circle cx="%.2f" cy="%.2f" r="6.6" fill="none" stroke="%s" stroke-width="3"/>' % (cx, cy, BLACK)


def square(cx, cy):
    return ('<rect x="%.2f" y="%.2f" width="14" height="14" fill="none" stroke="%s" stroke-width="3"/>'
            % (cx - 7, cy - 7, BLACK))


def triangle(cx, cy):
    return ('<path d="M%.2f,%.2f L%.2f,%.2f L%.2f,%.2f Z" fill="none" stroke="%s" stroke-width="3" '
            'stroke-linejoin="round"/>' % (cx, cy - 8.5, cx + 8.5, cy + 6, cx - 8.5, cy + 6, BLACK))


def label(text, size=13):
    return lambda cx, cy: letters(text, cx, cy, size)


def shoulder(w, h, text):
    # Flat top with small corners, rounded bottom.
    d = ("M4,1.5 H%.1f Q%.1f,1.5 %.1f,4 V10 C%.1f,20 %.1f,%.1f %.1f,%.1f C%.1f,%.1f 1.5,20 1.5,10 V4 Q1.5,1.5 4,1.5 Z"
         % (w - 4, w - 1.5, w - 1.5, w - 1.5, w - 8, h - 1.5, w / 2.0, h - 1.5, 8, h - 1.5))
    return ('<path d="%s" fill="%s" stroke="%s" stroke-width="2"/>' % (d, WHITE, BLACK)
            + letters(text, w / 2.0, 11.5, 11))


def trigger(w, h, text):
    # Domed top, flat bottom.
    d = ("M1.5,%.1f V15 C1.5,6 8,1.5 %.2f,1.5 C%.1f,1.5 %.1f,6 %.1f,15 V%.1f Q%.1f,%.1f %.1f,%.1f H4 Q1.5,%.1f 1.5,%.1f Z"
         % (h - 4, w / 2.0, w - 8, w - 1.5, w - 1.5, h - 4, w - 1.5, h - 1.5, w - 4, h - 1.5, h - 1.5, h - 4))
    return ('<path d="%s" fill="%s" stroke="%s" stroke-width="2"/>' % (d, WHITE, BLACK)
            + letters(text, w / 2.0, h / 2.0 + 2.5, 12))


def touchpad(w, h):
    # Slightly wider at the top than at the bottom, rounded corners.
    d = ("M4.5,1.5 H%.1f Q%.1f,1.5 %.1f,4.5 L%.1f,%.1f Q%.1f,%.1f %.1f,%.1f H7 Q4.3,%.1f 4,%.1f L1.5,4.5 Q1.5,1.5 4.5,1.5 Z"
         % (w - 4.5, w - 1.5, w - 1.5, w - 4, h - 4.5, w - 4.3, h - 1.5, w - 7, h - 1.5, h - 1.5, h - 4.5))
    return '<path d="%s" fill="%s" stroke="%s" stroke-width="2"/>' % (d, WHITE, BLACK)


def dpad(w, h, lit):
    cx, cy = w / 2.0, h / 2.0
    a = 5.0          # half the width of an arm
    inner = 2.0      # the pointed inner end stops this far from the centre
    arms = {
        "UP": "M%.2f,1.5 H%.2f V%.2f L%.2f,%.2f L%.2f,%.2f Z"
              % (cx - a, cx + a, cy - a - inner, cx, cy - inner, cx - a, cy - a - inner),
        "DOWN": "M%.2f,%.2f H%.2f V%.2f L%.2f,%.2f L%.2f,%.2f Z"
                % (cx - a, h - 1.5, cx + a, cy + a + inner, cx, cy + inner, cx - a, cy + a + inner),
        "LEFT": "M1.5,%.2f V%.2f H%.2f L%.2f,%.2f L%.2f,%.2f Z"
                % (cy - a, cy + a, cx - a - inner, cx - inner, cy, cx - a - inner, cy - a),
        "RIGHT": "M%.2f,%.2f V%.2f H%.2f L%.2f,%.2f L%.2f,%.2f Z"
                 % (w - 1.5, cy - a, cy + a, cx + a + inner, cx + inner, cy, cx + a + inner, cy - a),
    }
    out = []
    for name, d in arms.items():
        fill = ('fill="%s"' % WHITE) if name == lit else 'fill="#787878" fill-opacity="0.5"'
        out.append('<path d="%s" %s stroke="%s" stroke-width="1.6" stroke-linejoin="round"/>' % (d, fill, BLACK))
    return "".join(out)


# name, width, height, drawing; the order and the sizes are the library's table.
PICTURES = [
    ("X", 35, 33, lambda w, h: round_button(w, h, cross)),
    ("CIRCLE", 35, 33, lambda w, h: round_button(w, h, ring)),
    ("SQUARE", 34, 33, lambda w, h: round_button(w, h, square)),
    ("TRIANGLE", 35, 33, lambda w, h: round_button(w, h, triangle)),
    ("L1", 35, 27, lambda w, h: shoulder(w, h, "L1")),
    ("R1", 35, 27, lambda w, h: shoulder(w, h, "R1")),
    ("L2", 36, 34, lambda w, h: trigger(w, h, "L2")),
    ("R2", 35, 33, lambda w, h: trigger(w, h, "R2")),
    ("L3", 35, 33, lambda w, h: round_button(w, h, label("L3"))),
    ("R3", 34, 34, lambda w, h: round_button(w, h, label("R3"))),
    ("TOUCHPAD", 35, 20, touchpad),
    ("DPAD-UP", 35, 33, lambda w, h: dpad(w, h, "UP")),
    ("DPAD-DOWN", 35, 33, lambda w, h: dpad(w, h, "DOWN")),
    ("DPAD-LEFT", 35, 33, lambda w, h: dpad(w, h, "LEFT")),
    ("DPAD-RIGHT", 35, 34, lambda w, h: dpad(w, h, "RIGHT")),
    ("LEFT-STICK", 35, 34, lambda w, h: round_button(w, h, label("L", 14))),
    ("RIGHT-STICK", 35, 33, lambda w, h: round_button(w, h, label("R", 14))),
]


def svg(w, h, body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">%s</svg>\n'
            % (w, h, w, h, body))


def essential_chunks(png):
    """The PNG with only IHDR, IDAT and IEND; checks it is 8-bit RGBA, not interlaced."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    out, pos = [png[:8]], 8
    while pos < len(png):
        (n,) = struct.unpack(">I", png[pos:pos + 4])
        kind = png[pos + 4:pos + 8]
        chunk = png[pos:pos + 12 + n]
        if kind == b"IHDR":
            depth, colour, _, _, interlace = png[pos + 16:pos + 21]
            assert (depth, colour, interlace) == (8, 6, 0), "not an 8-bit RGBA PNG"
        if kind in (b"IHDR", b"IDAT", b"IEND"):
            out.append(chunk)
        pos += 12 + n
    return b"".join(out)


def check_greys(png, name):
    """Every pixel must be grey (R = G = B)."""
    pos, idat, w, h = 8, b"", 0, 0
    while pos < len(png):
        (n,) = struct.unpack(">I", png[pos:pos + 4])
        kind = png[pos + 4:pos + 8]
        if kind == b"IHDR":
            w, h = struct.unpack(">II", png[pos + 8:pos + 16])
        if kind == b"IDAT":
            idat += png[pos + 8:pos + 8 + n]
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = w * 4
    prev = bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        for x in range(w):
            r, g, b2 = line[x * 4], line[x * 4 + 1], line[x * 4 + 2]
            assert r == g == b2, "%s: pixel (%d, %d) is not grey" % (name, x, y)
        prev = line


def main():
    keep = None
    if len(sys.argv) == 3 and sys.argv[1] == "--keep":
        keep = sys.argv[2]
        os.makedirs(keep, exist_ok=True)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, w, h, draw in PICTURES:
            base = os.path.join(keep or tmp, name.lower())
            with open(base + ".svg", "w") as f:
                f.write(svg(w, h, draw(w, h)))
            subprocess.run(["rsvg-convert", "--format=png", "-o", base + ".png", base + ".svg"], check=True)
            with open(base + ".png", "rb") as f:
                png = essential_chunks(f.read())
            check_greys(png, name)
            if keep:
                with open(base + ".png", "wb") as f:
                    f.write(png)
            rows.append((name, w, h, png))

    lines = [
        "// Generated by core/game_icons/make_icon_pictures.py (SVG drawings rendered with",
        "// rsvg-convert); do not edit by hand.",
        '#include "core/game_icons/icon_pictures.h"',
        "",
        "namespace quorin {",
        "namespace {",
        "",
    ]
    for i, (name, w, h, png) in enumerate(rows):
        lines.append("// %s, %d x %d" % (name, w, h))
        lines.append("const unsigned char kPicture%d[] = {" % i)
        for off in range(0, len(png), 16):
            lines.append("    " + ", ".join("0x%02x" % b for b in png[off:off + 16]) + ",")
        lines.append("};")
        lines.append("")
    lines.append("template <size_t N>")
    lines.append("std::string_view bytes(const unsigned char (&a)[N]) { return {reinterpret_cast<const char*>(a), N}; }")
    lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("std::span<const StoredIconPicture> stored_icon_pictures() {")
    lines.append("    static const StoredIconPicture table[] = {")
    for i, (name, w, h, png) in enumerate(rows):
        lines.append('        {"%s", bytes(kPicture%d)},' % (name, i))
    lines.append("    };")
    lines.append("    return table;")
    lines.append("}")
    lines.append("")
    lines.append("}  // namespace quorin")
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote %s (%d pictures, %d bytes of PNG)" % (OUT, len(rows), sum(len(r[3]) for r in rows)))


if __name__ == "__main__":
    main()
