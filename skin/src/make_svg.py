#!/usr/bin/env python3
"""Writes the SVG sources of the default skin's images into skin/src/svg/.

Every image of the skin is drawn here from a handful of shapes so that the
palette and the corner radii stay consistent; scripts/render-skin.sh turns the
SVG files into the PNG files under skin/res/. Button images come in the five
states the toolkit paints: normal, act (pointer over it), down, disable, check.
"""
import math
import os
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "svg")

# Palette (kept in step with the colours in gen_ui.py).
BG0 = "#0B1219"  # sidebar and play bar
BG1 = "#101A24"  # main surface
BG2 = "#14202B"  # panels
BG3 = "#1C2D3C"  # cards, inputs
BG4 = "#243748"  # raised
LINE = "#2A3B4C"
TEXT = "#E8EEF4"
TEXT2 = "#8FA3B5"
DIS = "#4A5A6A"
ACCENT = "#1C9BE0"
ACCENT_HI = "#3AB0F0"
ACCENT_LO = "#1580BC"
WARM = "#E39D29"
RED = "#E5484D"
GREEN = "#30A46C"

STATES = ("normal", "act", "down", "disable", "check")


def write(rel, w, h, body, scale=2, vb=None):
    """rel: path below res/ without extension; w, h: design size."""
    path = os.path.join(OUT, rel + ".svg")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    vb = vb or f"0 0 {w} {h}"
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{int(w * scale)}" '
           f'height="{int(h * scale)}" viewBox="{vb}">\n{body}\n</svg>\n')
    with open(path, "w", encoding="utf-8") as f:
        f.write(svg)


def rrect(x, y, w, h, r, fill, stroke=None, sw=1, extra=""):
    s = f' stroke="{stroke}" stroke-width="{sw}"' if stroke else ""
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="{fill}"{s} {extra}/>'


def lingrad(gid, c1, c2, vertical=True):
    xy = 'x1="0" y1="0" x2="0" y2="1"' if vertical else 'x1="0" y1="0" x2="1" y2="0"'
    return (f'<linearGradient id="{gid}" {xy}><stop offset="0" stop-color="{c1}"/>'
            f'<stop offset="1" stop-color="{c2}"/></linearGradient>')


# ---------------------------------------------------------------- glyphs
# Each glyph is drawn in a 24 x 24 box and placed with a transform.

def glyph(name, colour, sw=2.0):
    st = (f'fill="none" stroke="{colour}" stroke-width="{sw}" stroke-linecap="round" '
          f'stroke-linejoin="round"')
    fl = f'fill="{colour}"'
    g = {
        "play": f'<path d="M8 5.5v13l10.5-6.5z" {fl}/>',
        "pause": f'<rect x="6.5" y="5" width="4" height="14" rx="1" {fl}/>'
                 f'<rect x="13.5" y="5" width="4" height="14" rx="1" {fl}/>',
        "prev": f'<path d="M18 6v12L9.5 12z" {fl}/><rect x="5.5" y="6" width="2.6" height="12" rx="1" {fl}/>',
        "next": f'<path d="M6 6v12l8.5-6z" {fl}/><rect x="15.9" y="6" width="2.6" height="12" rx="1" {fl}/>',
        "order": f'<path d="M4 7h11M4 12h11M4 17h7" {st}/><path d="M17 13v6m0 0l-2.5-2.5M17 19l2.5-2.5" {st}/>',
        "shuffle": f'<path d="M4 7h3.5c4 0 5 10 9 10H20M4 17h3.5c1.6 0 2.6-1.6 3.5-3.4M13 10.4c.9-1.8 1.9-3.4 3.5-3.4H20" {st}/>'
                   f'<path d="M17.5 4.5L20 7l-2.5 2.5M17.5 14.5L20 17l-2.5 2.5" {st}/>',
        "repeat1": f'<path d="M5 11V9a2 2 0 0 1 2-2h11M15.5 4.5L18 7l-2.5 2.5M19 13v2a2 2 0 0 1-2 2H6M8.5 19.5L6 17l2.5-2.5" {st}/>'
                   f'<path d="M11.3 10.6l1.4-.9v4.6" fill="none" stroke="{colour}" stroke-width="{sw * 0.8}" '
                   f'stroke-linecap="round" stroke-linejoin="round"/>',
        "speaker": f'<path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4z" {fl}/>'
                   f'<path d="M15.5 9a4.2 4.2 0 0 1 0 6M18 6.5a7.8 7.8 0 0 1 0 11" {st}/>',
        "mute": f'<path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4z" {fl}/><path d="M15.5 9.5l5 5M20.5 9.5l-5 5" {st}/>',
        "gear": f'<circle cx="12" cy="12" r="3" {st}/>'
                f'<path d="M12 3.5v2.2M12 18.3v2.2M3.5 12h2.2M18.3 12h2.2M6 6l1.6 1.6M16.4 16.4L18 18M6 18l1.6-1.6M16.4 7.6L18 6" {st}/>'
                f'<circle cx="12" cy="12" r="6.3" {st}/>',
        "min": f'<path d="M6 12h12" {st}/>',
        "close": f'<path d="M7 7l10 10M17 7L7 17" {st}/>',
        "left": f'<path d="M14.5 6l-6 6 6 6" {st}/>',
        "right": f'<path d="M9.5 6l6 6-6 6" {st}/>',
        "down": f'<path d="M7 10l5 5 5-5" {st}/>',
        "refresh": f'<path d="M19 12a7 7 0 1 1-2.05-4.95" {st}/><path d="M19.5 4.5v3.8h-3.8" {st}/>',
        "back": f'<path d="M10 6l-6 6 6 6M4.5 12H20" {st}/>',
        "calendar": f'<rect x="4" y="5.5" width="16" height="14" rx="2.5" {st}/><path d="M4 10h16M8.5 3.5v4M15.5 3.5v4" {st}/>'
                    f'<path d="M8 13.5h2M14 13.5h2M8 16.5h2" {st}/>',
        "megaphone": f'<path d="M4 10v4a1 1 0 0 0 1 1h2l8 4V5L7 9H5a1 1 0 0 0-1 1z" {st}/><path d="M7.5 15l1.2 4.5M18.5 9.5a3.5 3.5 0 0 1 0 5" {st}/>',
        "star": f'<path d="M12 4l2.4 5 5.4.7-4 3.8 1 5.4L12 16.3 7.2 18.9l1-5.4-4-3.8 5.4-.7z" {st}/>',
        "note": f'<path d="M9 18V6l10-2v12" {st}/><circle cx="6.5" cy="18" r="2.5" {st}/><circle cx="16.5" cy="16" r="2.5" {st}/>',
        "help": f'<circle cx="12" cy="12" r="8.5" {st}/><path d="M9.6 9.5a2.5 2.5 0 1 1 3.4 2.3c-.7.3-1 .9-1 1.6v.6" {st}/>'
                f'<circle cx="12" cy="17" r="1.1" {fl}/>',
        "store": f'<path d="M4.5 10v9.5h15V10M3.5 10l2-5.5h13l2 5.5zM10 19.5v-5h4v5" {st}/>',
        "group": f'<circle cx="9" cy="9" r="3" {st}/><path d="M3.5 19c0-3 2.5-5 5.5-5s5.5 2 5.5 5" {st}/>'
                 f'<circle cx="16.5" cy="8.5" r="2.3" {st}/><path d="M16 13.2c2.6 0 4.5 1.7 4.5 4.3" {st}/>',
        "backspace": f'<path d="M9 5.5h10a1.5 1.5 0 0 1 1.5 1.5v10a1.5 1.5 0 0 1-1.5 1.5H9L3.5 12z" {st}/><path d="M11 9.5l5 5M16 9.5l-5 5" {st}/>',
        "trash": f'<path d="M5 7h14M9.5 7V5h5v2M7 7l1 12.5h8L17 7" {st}/>',
        "mic": f'<rect x="9" y="3.5" width="6" height="10.5" rx="3" {st}/><path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21h7" {st}/>',
        "bell": f'<path d="M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 1.5h-15zM10 20.5h4" {st}/>',
        "save": f'<path d="M5 4.5h11l3 3v12H5z" {st}/><path d="M8 4.5v5h7v-5M8 19.5v-5h8v5" {st}/>',
        "plus": f'<path d="M12 5v14M5 12h14" {st}/>',
        "stop": f'<rect x="6.5" y="6.5" width="11" height="11" rx="2" {fl}/>',
        "search": f'<circle cx="10.5" cy="10.5" r="6" {st}/><path d="M15 15l5 5" {st}/>',
        "playall": f'<path d="M4 6h9M4 11h9M4 16h5" {st}/><path d="M14 12v8l6.5-4z" {fl}/>',
        "wave": f'<path d="M4 12h2M8 8v8M12 5v14M16 8v8M20 11v2" {st}/>',
    }[name]
    return g


def place(name, colour, cx, cy, size, sw=2.0):
    s = size / 24.0
    return (f'<g transform="translate({cx - size / 2:.2f} {cy - size / 2:.2f}) scale({s:.4f})">'
            f'{glyph(name, colour, sw)}</g>')


# ------------------------------------------------------------ button families

def pick(state, normal, act, down, disable, check):
    return {"normal": normal, "act": act, "down": down, "disable": disable, "check": check}[state]


def primary(rel, w, h, r=8, icon=None, icon_x=None):
    """Filled accent button; the caption is drawn by the toolkit."""
    for s in STATES:
        fill = pick(s, ACCENT, ACCENT_HI, ACCENT_LO, "#24374A", ACCENT_LO)
        defs = f'<defs>{lingrad("g", fill, fill if s == "disable" else shade(fill, -0.10))}</defs>'
        body = defs + rrect(0.5, 0.5, w - 1, h - 1, r, "url(#g)")
        if s == "act":
            body += rrect(0.5, 0.5, w - 1, h - 1, r, "none", "#7FD0FA", 1)
        if icon:
            body += place(icon, pick(s, "#FFFFFF", "#FFFFFF", "#DCEFFB", DIS, "#FFFFFF"),
                          icon_x or h / 2 + 4, h / 2, h * 0.46)
        write(f"{rel}_{s}", w, h, body)


def secondary(rel, w, h, r=8, icon=None, icon_x=None, check_accent=True):
    """Dark outlined button (returns, paging, toggles)."""
    for s in STATES:
        fill = pick(s, BG3, BG4, "#15222E", "#16212B", ACCENT if check_accent else BG4)
        stroke = pick(s, "#34495C", "#4B6378", "#34495C", "#22303C", ACCENT_HI if check_accent else ACCENT)
        body = rrect(0.5, 0.5, w - 1, h - 1, r, fill, stroke, 1)
        if icon:
            body += place(icon, pick(s, TEXT2, TEXT, TEXT2, DIS, "#FFFFFF"),
                          icon_x or h / 2 + 2, h / 2, h * 0.5)
        write(f"{rel}_{s}", w, h, body)


def iconbtn(rel, icon, w=36, h=36, danger=False, sw=2.0):
    """Round icon button on a dark bar."""
    for s in STATES:
        hot = RED if danger else BG4
        fill = pick(s, "none", hot, shade(hot, -0.2), "none", ACCENT)
        col = pick(s, TEXT2, "#FFFFFF", "#FFFFFF", DIS, "#FFFFFF")
        body = ""
        if fill != "none":
            body += f'<circle cx="{w / 2}" cy="{h / 2}" r="{min(w, h) / 2 - 1}" fill="{fill}"/>'
        body += place(icon, col, w / 2, h / 2, min(w, h) * 0.6, sw)
        write(f"{rel}_{s}", w, h, body)


def tab(rel, icon, w=200, h=56):
    for s in STATES:
        body = ""
        if s in ("act", "down"):
            body += rrect(8, 4, w - 16, h - 8, 8, pick(s, "", "#16232F", "#0E1821", "", ""))
        if s == "check":
            body += f'<defs>{lingrad("t", "#173A55", "#12283A", vertical=False)}</defs>'
            body += rrect(8, 4, w - 16, h - 8, 8, "url(#t)")
            body += rrect(0, 12, 4, h - 24, 2, ACCENT)
        col = pick(s, TEXT2, TEXT, TEXT2, DIS, ACCENT_HI)
        body += place(icon, col, 40, h / 2, 24, 1.8)
        write(f"{rel}_{s}", w, h, body)


def chip(rel, w, h, r=6):
    for s in STATES:
        fill = pick(s, BG3, BG4, "#15222E", "#16212B", ACCENT)
        stroke = pick(s, "#34495C", "#4B6378", "#34495C", "#22303C", ACCENT)
        write(f"{rel}_{s}", w, h, rrect(0.5, 0.5, w - 1, h - 1, r, fill, stroke, 1))


def shade(hexcol, f):
    c = [int(hexcol[i:i + 2], 16) for i in (1, 3, 5)]
    if f < 0:
        c = [int(v * (1 + f)) for v in c]
    else:
        c = [int(v + (255 - v) * f) for v in c]
    return "#%02X%02X%02X" % tuple(c)


# ----------------------------------------------------------------- images

def backgrounds():
    # Main window: dark sidebar, top bar, content surface.
    W, H = 1280, 720
    body = (f'<defs>{lingrad("side", "#0E1823", "#0A121A")}{lingrad("top", "#111C27", "#101A24")}'
            f'<radialGradient id="glow" cx="0.75" cy="0.1" r="0.9"><stop offset="0" stop-color="#16324A"/>'
            f'<stop offset="1" stop-color="{BG1}"/></radialGradient></defs>'
            f'<rect width="{W}" height="{H}" fill="url(#glow)"/>'
            f'<rect width="200" height="{H}" fill="url(#side)"/>'
            f'<rect x="199" y="0" width="1" height="{H}" fill="#1E2C39"/>'
            f'<rect x="200" y="63" width="{W - 200}" height="1" fill="#1E2C39"/>'
            f'<rect x="16" y="80" width="168" height="1" fill="#1A2733"/>'
            f'<rect x="16" y="530" width="168" height="1" fill="#1A2733"/>')
    write("main/main_bg", W, H, body, scale=1.5)

    # Content panel: header band and a hairline under it.
    w, h = 1080, 566
    body = (f'<defs>{lingrad("p", "#13202C", "#111C26")}</defs>'
            f'<rect width="{w}" height="{h}" fill="url(#p)"/>'
            f'<rect width="{w}" height="64" fill="#15232F"/>'
            f'<rect y="64" width="{w}" height="1" fill="#22323F"/>'
            f'<rect x="24" y="22" width="4" height="20" rx="2" fill="{ACCENT}"/>')
    write("panel/panel_bg", w, h, body, scale=1.5)
    body = (f'<defs>{lingrad("p", "#13202C", "#111C26")}</defs>'
            f'<rect width="{w}" height="{h}" fill="url(#p)"/>'
            f'<rect width="{w}" height="64" fill="#15232F"/>'
            f'<rect y="64" width="{w}" height="1" fill="#22323F"/>')
    write("panel/panel_plain", w, h, body, scale=1.5)

    # Enrolment: a welcome screen over the whole window.
    body = (f'<defs><radialGradient id="w" cx="0.5" cy="0.35" r="0.8"><stop offset="0" stop-color="#17405F"/>'
            f'<stop offset="0.6" stop-color="#0F1C28"/><stop offset="1" stop-color="#0A121A"/></radialGradient></defs>'
            f'<rect width="{W}" height="{H}" fill="url(#w)"/>'
            + rrect(360, 260, 560, 260, 16, "#14212D", "#263849", 1, 'fill-opacity="0.92"')
            + f'<g opacity="0.08">' + "".join(
                f'<circle cx="{640}" cy="{250}" r="{r}" fill="none" stroke="#5FC4FF" stroke-width="1.5"/>'
                for r in (260, 330, 400, 470)) + '</g>'
            + place("wave", ACCENT_HI, 640, 92, 56, 2.2))
    write("panel/welcome_bg", W, H, body, scale=1.5)

    # Dialog cards (administrator, message box, recording).
    for rel, w, h, hh in (("dialog/dialog_bg", 400, 260, 52), ("dialog/msgbox_bg", 400, 240, 50),
                          ("dialog/record_bg", 700, 500, 60)):
        body = (f'<rect width="{w}" height="{h}" fill="{BG2}"/>'
                f'<rect width="{w}" height="{hh}" fill="#1A2A38"/>'
                f'<rect y="{hh}" width="{w}" height="1" fill="{LINE}"/>'
                f'<rect x="0" y="0" width="{w}" height="3" fill="{ACCENT}"/>')
        write(rel, w, h, body, scale=2)

    # Play bar.
    w, h = 1280, 90
    body = (f'<defs>{lingrad("b", "#0E1822", "#09111A")}<linearGradient id="l" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#1C9BE0"/><stop offset="1" stop-color="#1C9BE0" stop-opacity="0"/></linearGradient></defs>'
            f'<rect width="{w}" height="{h}" fill="url(#b)"/>'
            f'<rect width="{w}" height="1" fill="#22323F"/>'
            f'<rect width="420" height="2" fill="url(#l)"/>')
    write("play/play_bg", w, h, body, scale=1.5)

    # Announcement window.
    body = (f'<defs>{lingrad("c", "#111D28", "#0C151E")}</defs><rect width="{W}" height="{H}" fill="url(#c)"/>'
            f'<rect width="{W}" height="72" fill="#15232F"/><rect y="72" width="{W}" height="1" fill="#22323F"/>'
            f'<rect x="750" y="88" width="1" height="610" fill="#1E2C39"/>')
    write("call/call_bg", W, H, body, scale=1.5)


def logo():
    w, h = 152, 48
    body = (f'<defs>{lingrad("lg", ACCENT_HI, "#1366A8")}</defs>'
            + rrect(0, 6, 36, 36, 10, "url(#lg)")
            + place("wave", "#FFFFFF", 18, 24, 24, 2.4)
            + f'<text x="46" y="31" font-family="DejaVu Sans" font-weight="bold" font-size="20" '
              f'letter-spacing="1" fill="{TEXT}">KOVA</text>'
            + f'<text x="47" y="43" font-family="DejaVu Sans" font-size="8.5" letter-spacing="2.2" '
              f'fill="{TEXT2}">MUSIC · VIDEO</text>')
    write("main/logo", w, h, body, scale=2)


def play_controls():
    # Previous / next / play-pause / play mode.
    for rel, icon in (("play/prev", "prev"), ("play/next", "next")):
        for s in STATES:
            col = pick(s, "#C6D3DF", "#FFFFFF", ACCENT_HI, DIS, ACCENT_HI)
            body = ""
            if s in ("act", "down"):
                body += f'<circle cx="20" cy="20" r="19" fill="{pick(s, "", "#1A2937", "#13202B", "", "")}"/>'
            body += place(icon, col, 20, 20, 24)
            write(f"{rel}_{s}", 40, 40, body)
    for s in STATES:
        # Checked means "playing": it shows the pause sign.
        fill = pick(s, ACCENT, ACCENT_HI, ACCENT_LO, "#24374A", ACCENT)
        body = (f'<defs>{lingrad("pp", shade(fill, 0.08), shade(fill, -0.12))}</defs>'
                f'<circle cx="28" cy="28" r="27" fill="url(#pp)"/>'
                + place("pause" if s == "check" else "play", DIS if s == "disable" else "#FFFFFF",
                        29.5 if s != "check" else 28, 28, 28))
        write(f"play/playpause_{s}", 56, 56, body)
    # Mode button: state 0 order, 2 (act) random, 1 (down) single; the panel
    # freezes the button so the pointer does not swap the picture.
    for s, icon, col in (("normal", "order", "#C6D3DF"), ("act", "shuffle", ACCENT_HI),
                         ("down", "repeat1", ACCENT_HI), ("disable", "order", DIS),
                         ("check", "order", ACCENT_HI)):
        write(f"play/mode_{s}", 32, 32, place(icon, col, 16, 16, 24, 1.9))
    write("play/sound", 32, 32, place("speaker", "#C6D3DF", 16, 16, 24, 1.9))

    # Slider parts (track, played part, thumb, pressed thumb).
    write("play/slider_back", 200, 20, rrect(0, 8, 200, 4, 2, "#2A3B4C"), scale=2)
    write("play/slider_pos", 200, 20,
          f'<defs>{lingrad("sp", "#1580BC", ACCENT_HI, vertical=False)}</defs>' + rrect(0, 8, 200, 4, 2, "url(#sp)"),
          scale=2)
    write("play/slider_thumb", 20, 20,
          f'<circle cx="10" cy="10" r="7" fill="#FFFFFF"/><circle cx="10" cy="10" r="3" fill="{ACCENT}"/>', scale=3)
    write("play/slider_thumbdown", 20, 20,
          f'<circle cx="10" cy="10" r="9" fill="{ACCENT}" fill-opacity="0.35"/>'
          f'<circle cx="10" cy="10" r="7" fill="#FFFFFF"/><circle cx="10" cy="10" r="3.5" fill="{ACCENT_LO}"/>',
          scale=3)


def common():
    primary("common/btn_primary", 160, 44)
    primary("common/btn_wide", 600, 50)
    secondary("common/btn_secondary", 160, 44, check_accent=True)
    secondary("common/btn_return", 112, 36, icon="back", icon_x=22)
    chip("common/chip", 100, 40)
    chip("common/chip_small", 72, 40)
    for name, icon in (("ic_min", "min"), ("ic_set", "gear"), ("ic_prev", "left"), ("ic_next", "right"),
                       ("ic_refresh", "refresh")):
        iconbtn(f"common/{name}", icon)
    iconbtn("common/ic_close", "close", danger=True)
    # Combo box drop button and edit backdrop.
    write("common/combo_bt", 40, 40, rrect(0, 0, 40, 40, 0, "none") + place("down", TEXT2, 20, 20, 22, 2.2))
    write("common/input_bg", 500, 52, rrect(0.5, 0.5, 499, 51, 8, BG3, "#3A5064", 1.2), scale=2)
    # Time-slot chips of the plan viewer.
    chip("common/slot", 150, 36, r=18)


def main_buttons():
    for name, icon in (("plan", "calendar"), ("ad", "megaphone"), ("recommend", "star"),
                       ("dibbling", "note"), ("help", "help")):
        tab(f"main/tab_{name}", icon)
    # Shop name and group pills in the top bar.
    for rel, icon in (("main/pill_name", "store"), ("main/pill_group", "group")):
        for s in STATES:
            fill = pick(s, "#15222E", "#1C2D3C", "#111B25", "#121B24", "#173A55")
            stroke = pick(s, "#24384A", "#35506A", "#24384A", "#1B2833", ACCENT)
            body = rrect(0.5, 0.5, 279, 39, 20, fill, stroke, 1)
            body += place(icon, pick(s, ACCENT_HI, ACCENT_HI, TEXT2, DIS, ACCENT_HI), 22, 20, 20, 1.8)
            write(f"{rel}_{s}", 280, 40, body)
    for s in STATES:
        fill = pick(s, "none", "#1A2733", "#111B25", "none", "#1A2733")
        body = rrect(0.5, 0.5, 167, 35, 18, fill, pick(s, "#24384A", "#35506A", "#24384A", "#1B2833", WARM), 1)
        body += place("mute", pick(s, WARM, WARM, TEXT2, DIS, WARM), 24, 18, 18, 1.8)
        write(f"main/nosound_{s}", 168, 36, body)


def call_buttons():
    # Collapsed call button: the toolkit draws the caption below the icon.
    for s in STATES:
        fill = pick(s, ACCENT, ACCENT_HI, ACCENT_LO, "#24374A", ACCENT)
        body = (f'<defs>{lingrad("cb", shade(fill, 0.06), shade(fill, -0.18))}</defs>'
                + rrect(0, 0, 140, 140, 4, "url(#cb)")
                + place("bell", "#FFFFFF", 70, 50, 52, 2.0))
        write(f"call/callshow_{s}", 140, 140, body)
    # Keys: one look for digits and letters.
    for rel, w, h in (("call/key", 132, 84), ("call/key_letter", 72, 64)):
        for s in STATES:
            fill = pick(s, BG3, BG4, ACCENT_LO, "#16212B", ACCENT)
            stroke = pick(s, "#2E4253", "#4B6378", ACCENT, "#1E2A35", ACCENT)
            write(f"{rel}_{s}", w, h, rrect(0.5, 0.5, w - 1, h - 1, 10, fill, stroke, 1))
    primary("call/callbt", 470, 173, r=16, icon="mic", icon_x=150)
    secondary("call/clean", 224, 100, r=12, icon="trash", icon_x=56)
    secondary("call/backspace", 230, 100, r=12, icon="backspace", icon_x=56)
    secondary("call/config", 224, 64, r=10, icon="gear", icon_x=40)
    secondary("call/save", 230, 64, r=10, icon="save", icon_x=40)
    iconbtn("call/ic_collapse", "min", 44, 44)


def local_plan_buttons():
    secondary("plan/btn_add", 136, 44, icon="plus", icon_x=22)
    secondary("plan/btn_record", 136, 44, icon="mic", icon_x=22)
    secondary("plan/btn_stop", 128, 44, icon="stop", icon_x=22)
    primary("plan/btn_save", 110, 44)
    primary("songsheet/btn_playall", 160, 44, icon="playall", icon_x=30)


def covers():
    hues = [("#1C9BE0", "#6A3DE8"), ("#E39D29", "#D9485F"), ("#30A46C", "#1C9BE0"), ("#D9485F", "#7E3AA8"),
            ("#6A3DE8", "#1C9BE0"), ("#0FA3A3", "#2C5BD6"), ("#E0652B", "#E3B229"), ("#3D7BE8", "#30A46C")]
    icons = ["note", "wave", "star", "note", "speaker", "wave", "star", "note"]
    w, h = 232, 172
    for i, ((c1, c2), ic) in enumerate(zip(hues, icons), start=1):
        body = (f'<defs><linearGradient id="c" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="{c1}"/>'
                f'<stop offset="1" stop-color="{c2}"/></linearGradient></defs>'
                f'<rect width="{w}" height="{h}" fill="url(#c)"/>'
                f'<circle cx="{w * 0.82}" cy="{h * 0.15}" r="70" fill="#FFFFFF" fill-opacity="0.08"/>'
                f'<circle cx="{w * 0.1}" cy="{h * 0.95}" r="55" fill="#000000" fill-opacity="0.10"/>'
                + place(ic, "#FFFFFF", w / 2, h / 2, 64, 1.6))
        write(f"songsheet/cover{i}", w, h, body, scale=2)


def messagebox_icons():
    # Drawn at their own pixel size (scaled only by the design ratio): 48 x 48.
    write("MessageBox/warning", 48, 48,
          '<path d="M24 5L45 42H3z" fill="#E39D29" stroke="#E39D29" stroke-width="3" stroke-linejoin="round"/>'
          '<rect x="22" y="17" width="4" height="14" rx="2" fill="#FFFFFF"/><circle cx="24" cy="36" r="2.4" fill="#FFFFFF"/>',
          scale=1)
    write("MessageBox/error", 48, 48,
          f'<circle cx="24" cy="24" r="21" fill="{RED}"/>'
          '<path d="M16.5 16.5l15 15M31.5 16.5l-15 15" stroke="#FFFFFF" stroke-width="4" stroke-linecap="round"/>',
          scale=1)
    write("MessageBox/info", 48, 48,
          f'<circle cx="24" cy="24" r="21" fill="{ACCENT}"/>'
          '<circle cx="24" cy="14.5" r="2.8" fill="#FFFFFF"/><rect x="21.8" y="20" width="4.4" height="16" rx="2.2" fill="#FFFFFF"/>',
          scale=1)


def pictures():
    # Help: frame shown until the terminal's QR code is made.
    w = 260
    body = rrect(0, 0, w, w, 16, "#FFFFFF")
    rnd = 7
    for i in range(13):
        for j in range(13):
            rnd = (rnd * 1103515245 + 12345) & 0x7FFFFFFF
            finder = (i < 4 and j < 4) or (i > 8 and j < 4) or (i < 4 and j > 8)
            if not finder and (rnd >> 16) % 3 == 0:
                body += f'<rect x="{30 + i * 15.4:.1f}" y="{30 + j * 15.4:.1f}" width="13" height="13" rx="3" fill="#C9D3DC"/>'
    for fx, fy in ((30, 30), (30 + 9 * 15.4, 30), (30, 30 + 9 * 15.4)):
        body += rrect(fx, fy, 58, 58, 10, "none", "#9FB0BF", 9)
    write("help/qrcode_wait", w, w, body, scale=1)

    # No-sound check: computer -> amplifier -> speaker.
    w, h = 480, 300
    st = f'fill="none" stroke="{TEXT2}" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"'
    body = (rrect(0, 0, w, h, 16, BG3)
            + f'<rect x="36" y="92" width="112" height="78" rx="6" {st}/><path d="M72 192h40M92 170v22" {st}/>'
            + f'<rect x="184" y="110" width="112" height="62" rx="6" {st}/>'
            + f'<circle cx="212" cy="141" r="12" {st}/><path d="M240 130h40M240 150h28" {st}/>'
            + f'<rect x="332" y="70" width="96" height="140" rx="8" {st}/>'
            + f'<circle cx="380" cy="112" r="16" {st}/><circle cx="380" cy="168" r="24" {st}/>'
            + f'<path d="M148 130c14 0 18 10 36 10M296 141c16 0 20-1 36-1" fill="none" stroke="{ACCENT_HI}" '
              f'stroke-width="3" stroke-dasharray="6 5"/>'
            + "".join(
                f'<circle cx="{x}" cy="252" r="14" fill="{ACCENT}"/><text x="{x}" y="258" font-family="DejaVu Sans" '
                f'font-size="16" font-weight="bold" fill="#fff" text-anchor="middle">{n}</text>'
                for n, x in ((1, 92), (2, 240), (3, 380))))
    write("nosound/check", w, h, body, scale=1.5)


def main():
    backgrounds()
    logo()
    play_controls()
    common()
    main_buttons()
    call_buttons()
    local_plan_buttons()
    covers()
    messagebox_icons()
    pictures()
    return 0


if __name__ == "__main__":
    sys.exit(main())
