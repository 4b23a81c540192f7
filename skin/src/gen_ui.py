#!/usr/bin/env python3
"""Writes the skin documents: skin/ui.ini (Simplified Chinese, the default)
and skin/en/ui.ini (English). Both share one layout and one set of images;
only the wording differs, so the two files always hold the same keys.

Geometry is in design units of a 1280 x 720 canvas. Child panels are placed
against the main window, so their "back"."rt" is where they sit inside it and
their elements are relative to the panel's own top-left corner.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SKIN = os.path.dirname(HERE)

STATES = ("normal", "act", "down", "disable", "check")

# Palette (kept in step with make_svg.py).
TEXT = [232, 238, 244]
TEXT2 = [143, 163, 181]
TEXT3 = [104, 124, 142]
WHITE = [255, 255, 255]
ACCENT = [28, 155, 224]
ACCENT_HI = [58, 176, 240]
WARM = [227, 157, 41]
RED = [236, 94, 98]
GREEN = [64, 190, 128]
BG_PANEL = [20, 32, 43]
BG_INPUT = [28, 45, 60]
LINE = [48, 66, 84]

CONTENT = [200, 64, 1080, 566]  # where the tab panels sit in the main window
RETURN_RT = [944, 14, 112, 36]  # "returnbt" in a panel header
CAPTION_RT = [40, 0, 620, 64]   # panel title in the header band


def images(prefix):
    return {s: f"res/{prefix}_{s}.png" for s in STATES}


def btn(rt, img, caption=None, size=16, rgb=TEXT, check=None, second=None):
    d = {"rt": rt, "image": images(img)}
    if caption is not None:
        content = [caption] + ([second] if second is not None else [])
        d["text"] = {"content": content, "rgb": rgb, "size": size}
        if check is not None:
            d["text"]["check"] = check
    return d


def txt(rt, text, size=16, rgb=TEXT, align=0, linealign=1, style=0, back=None, **more):
    d = {"rt": rt, "text": text, "rgb": rgb, "size": size, "align": align, "linealign": linealign,
         "style": style}
    if back is not None:
        d["back"] = back
    d.update(more)
    return d


def title(text, **more):
    return txt(CAPTION_RT, text, size=22, rgb=TEXT, style=1, **more)


def pic(rt, *paths):
    return {"rt": rt, "image": list(paths)}


def panel_back(rt=CONTENT, image="res/panel/panel_bg.png"):
    return {"rt": rt, "image": image, "rgb": BG_PANEL}


def edit(rt, size=12, limit=0, number=False, cue=None):
    d = {"rt": rt, "border": LINE, "border_act": ACCENT, "rgb": TEXT, "back": BG_INPUT, "size": size,
         "limit": limit, "number": number}
    if cue is not None:
        d["default"] = {"content": cue, "rgb": TEXT3}
    return d


def combo(rt, items, itemheight=40):
    return {
        "rt": rt,
        "bt": "res/common/combo_bt.png",
        "listbox": {
            "itemheight": itemheight,
            "border": LINE,
            "back": BG_INPUT,
            "selrgb": ACCENT,
            "text": {"rgb": TEXT, "selrgb": WHITE, "size": 16},
            "itemtext": items,
        },
        # Drop-down lists draw their closed face at this size in pixels.
        "edit": {"border": LINE, "back": BG_INPUT, "rgb": TEXT, "size": 16, "limit": 0},
    }


def listctrl(rt, columns, widths, **more):
    assert len(columns) == len(widths)
    d = {
        "rt": rt,
        "border": [34, 49, 63],
        "textrgb": [200, 212, 224],
        "seltextrgb": WHITE,
        "back": [255, 20, 32, 43],
        "selrgb": [255, 24, 92, 136],
        "size": 16,
        "itemheight": 46,
        "align": 0,
        "linealign": 1,
        "header": {
            "gradientrgb1": [30, 46, 62],
            "gradientrgb2": [25, 39, 53],
            "border": [40, 57, 73],
            "text": {"rgb": TEXT2, "size": 15},
            "heighmultiple": 1.6,
            "align": 0,
            "linealign": 1,
        },
        "ScrollBar": "ScrollBar",
        "columntext": columns,
        "columnwidth": widths,
    }
    d.update(more)
    return d


def slider(rt, thumb=20):
    return {"rt": rt, "ThumbLength": thumb, "back": "res/play/slider_back.png",
            "pos": "res/play/slider_pos.png", "thumb": "res/play/slider_thumb.png",
            "thumbdown": "res/play/slider_thumbdown.png"}


def build(lang):
    def t(zh, en):
        return zh if lang == "zh" else en

    weekdays = [t("星期一", "Monday"), t("星期二", "Tuesday"), t("星期三", "Wednesday"),
                t("星期四", "Thursday"), t("星期五", "Friday"), t("星期六", "Saturday"),
                t("星期天", "Sunday")]
    weekdays_short = [t("一", "Mon"), t("二", "Tue"), t("三", "Wed"), t("四", "Thu"), t("五", "Fri"),
                      t("六", "Sat"), t("日", "Sun")]

    doc = {
        "fontname": "WenQuanYi Micro Hei",
        "Caption": t("KOVA 门店音乐", "KOVA In-Store Music"),
        "DesignW": 1280,
        "DesignH": 720,
        "ScrollBar": {"back": [17, 27, 37], "arrow": [120, 140, 160], "thumbback": [28, 42, 56],
                      "thumb": [74, 96, 118]},
    }

    # ---------------------------------------------------------------- main window
    tabs = [("playplanbt", "plan", t("播放计划", "Play plan")),
            ("advplanbt", "ad", t("广告计划", "Ad plan")),
            ("recommendbt", "recommend", t("推荐歌单", "Featured")),
            ("dibblingbt", "dibbling", t("点播歌单", "On demand")),
            ("helpbt", "help", t("帮助中心", "Help"))]
    main = {
        "back": {"rt": [0, 0, 1280, 720], "image": "res/main/main_bg.png", "rgb": [16, 26, 36]},
        "caption": {"rt": [200, 0, 900, 64]},
        "border": {"width": 1, "rgb": [36, 52, 68]},
        "clientlogo": pic([24, 16, 152, 48], "res/main/logo.png"),
        "namebt": btn([224, 12, 280, 40], "main/pill_name", "", size=16, rgb=TEXT),
        "informationbt": btn([516, 12, 280, 40], "main/pill_group", "", size=16, rgb=TEXT2,
                             ) | {"text1": t("未分组", "No group")},
        "setbt": btn([1140, 14, 36, 36], "common/ic_set"),
        "minbt": btn([1184, 14, 36, 36], "common/ic_min"),
        "closebt": btn([1228, 14, 36, 36], "common/ic_close"),
        "offlinestatic": txt([808, 14, 324, 36], "", size=13, rgb=WARM, align=2,
                             text2=t("离线：最后连接服务器 %1", "offline: service last reached at %1"),
                             text1=t("离线：启动后尚未连上服务器", "offline: service not reached since the start")),
        "nosoundbt": btn([16, 548, 168, 36], "main/nosound", t("没有声音？", "No sound?"), size=15, rgb=WARM),
        "numberstatic": txt([0, 594, 200, 24], "", size=13, rgb=TEXT3, align=1,
                            text1=t("终端编号：", "Terminal ID: ")),
        "text1": t("隐藏主界面", "Hide window"),
        "text2": t("显示主界面", "Show window"),
        "text5": t("已开启开机自动启动", "The player now starts automatically with the computer."),
        "text6": t("当前已是最新版本", "This is the latest version."),
        "text8": t("检查更新失败：无法连接服务器，请稍后重试", "The update check failed: the service could not be reached. Try again later."),
        "text7": t(" 磁盘空间不足，新的播放计划未能下载。当前缓存上限：",
                   " is short of free space, so the new play plan was not downloaded. Cache limit: "),
    }
    # The tab column: the program stacks the visible tabs under "playplanbt";
    # the rectangles here give the same column for a skin viewer.
    for i, (key, img, caption) in enumerate(tabs):
        main[key] = btn([0, 96 + 56 * i, 200, 56], f"main/tab_{img}", caption, size=17, rgb=TEXT2,
                        check=WHITE)
    doc["MainDlg"] = main

    # ---------------------------------------------------------------- play panel
    doc["PlayDlg"] = {
        "back": {"rt": [0, 630, 1280, 90], "image": "res/play/play_bg.png", "rgb": [11, 18, 25]},
        "prebt": btn([36, 25, 40, 40], "play/prev"),
        "plasypausebt": btn([88, 17, 56, 56], "play/playpause"),
        "nextbt": btn([156, 25, 40, 40], "play/next"),
        "playmodebt": btn([222, 29, 32, 32], "play/mode"),
        "namestatic": txt([288, 12, 560, 30], "", size=18, rgb=TEXT),
        "timestatic": txt([850, 12, 126, 30], "", size=14, rgb=TEXT2, align=2),
        # Under the progress bar: where the item comes from, or why nothing plays.
        "statestatic": txt([288, 66, 688, 20], "", size=14, rgb=TEXT2,
                           source=["", t("播放计划", "plan"), t("广告", "ad"), t("推送点播", "pushed"),
                                   t("歌单", "playlist"), t("本地计划", "local plan")],
                           paused=t("已暂停", "paused"),
                           streaming=t("边下载边播放", "streaming while it downloads"),
                           offline=t("离线：从缓存播放", "offline: playing from cache"),
                           offlineidle=t("离线", "offline"),
                           opening=t("正在打开…", "opening…"),
                           device=t("声音设备不可用", "sound device unavailable"),
                           failed=t("无法播放：%1", "could not play: %1"),
                           noplan=t("当前时段没有播放计划", "no plan for this hour"),
                           download=t("等待下载 %1%", "waiting for download %1%"),
                           downloading=t("下载中 %1%", "downloading %1%"),
                           idle=t("等待下一首", "waiting for the next item")),
        "silderpos": slider([282, 48, 694, 20]),
        "sound": pic([1016, 29, 32, 32], "res/play/sound.png"),
        "silderv": slider([1054, 35, 196, 20]),
    }

    doc["Monitorslg"] = {"back": {"rt": [0, 0, 1280, 720], "rgb": [0, 0, 0]}}

    # ---------------------------------------------------------------- help
    doc["HelpDlg"] = {
        "back": panel_back(),
        "captionstatic": title(t("帮助与支持", "Help and support")),
        "qrcode": pic([96, 120, 260, 260], "res/help/qrcode_wait.png"),
        "static1": txt([404, 196, 620, 108],
                       t("请用手机微信扫描左侧二维码，\n查看使用帮助或联系客服。",
                         "Scan the code on the left with your phone\nfor the user guide and customer service."),
                       size=22, rgb=TEXT, linealign=1,
                       text1=t("如需帮助，请联系客服并告知终端编号：%1",
                               "For help, call customer service\nand give this terminal ID: %1"),
                       text2=t("本终端尚未注册。注册后可在此查看帮助二维码。",
                               "This terminal is not registered yet.\nIts help code shows here once it is."),),
    }

    # ---------------------------------------------------------------- administrator
    doc["AdminDlg"] = {
        "back": {"rt": [440, 230, 400, 260], "image": "res/dialog/dialog_bg.png", "rgb": BG_PANEL},
        "caption": {"rt": [0, 0, 400, 52]},
        "border": {"width": 1, "rgb": [48, 66, 84]},
        "captionstatic": txt([24, 3, 352, 49], t("管理员验证", "Administrator"), size=18, style=1),
        "static": txt([24, 68, 352, 28], t("更改设备需要管理员密码，请输入：", "Enter the administrator password:"),
                      size=15, rgb=TEXT2),
        "edit": edit([24, 104, 352, 44], size=13, limit=16),
        "error": txt([24, 152, 352, 30], t("密码错误，请重新输入", "Wrong password. Try again."), size=14, rgb=RED),
        "cancelbt": btn([24, 190, 168, 44], "common/btn_secondary", t("取消", "Cancel"), rgb=TEXT2),
        "okbt": btn([208, 190, 168, 44], "common/btn_primary", t("确定", "OK"), rgb=WHITE),
    }

    # ---------------------------------------------------------------- rename
    doc["ChangeNameDlg"] = {
        "back": panel_back(),
        "captionstatic": title(t("修改门店名称", "Rename shop")),
        "returnbt": btn(RETURN_RT, "common/btn_return", t("返回", "Back"), size=15, rgb=TEXT2),
        "static1": txt([240, 140, 600, 30], t("请输入新的门店名称", "New shop name"), size=17, rgb=TEXT2),
        "nameedit": {"rt": [240, 178, 600, 48], "limit": 32, "number": False},
        "error": txt([240, 236, 600, 30], "", size=15, rgb=RED),
        "okbt": btn([240, 286, 600, 48], "common/btn_wide", t("保存", "Save"), size=17, rgb=WHITE),
        "text": t("门店名称不能为空", "Please enter a shop name."),
        "text2": t("修改失败，请检查网络后重试", "The name could not be changed. Check the network and try again."),
    }

    # ---------------------------------------------------------------- group choice
    doc["PartitionDlg"] = {
        "back": panel_back(),
        "captionstatic": title(t("选择分组", "Choose a group")),
        "returnbt": btn(RETURN_RT, "common/btn_return", t("返回", "Back"), size=15, rgb=TEXT2),
        "static1": txt([240, 84, 600, 30], t("请选择本终端所属的门店分组", "Which group does this terminal belong to?"),
                       size=17, rgb=TEXT2),
        "listbox": {"rt": [240, 122, 600, 322], "border": LINE, "back": [24, 38, 51], "selrgb": [24, 92, 136],
                    "text": {"rgb": TEXT, "selrgb": WHITE, "size": 17}, "itemheight": 46,
                    "ScrollBar": "ScrollBar"},
        "errorstatic": txt([240, 456, 600, 30], "", size=15, rgb=TEXT2,
                           text1=t("正在加入分组，请稍候…", "Joining the group, please wait…")),
        "okbt": btn([240, 494, 600, 48], "common/btn_wide", t("确定", "OK"), size=17, rgb=WHITE),
        "text": t("暂不分组", "No group"),
    }

    # ---------------------------------------------------------------- enrolment
    doc["RegeditDlg"] = {
        "back": {"rt": [0, 0, 1280, 720], "image": "res/panel/welcome_bg.png", "rgb": [12, 22, 32]},
        "caption": {"rt": [0, 0, 1160, 64]},
        "minbt": btn([1220, 14, 40, 40], "common/ic_min"),
        "captionstatic": txt([0, 136, 1280, 56], t("欢迎使用 KOVA 门店音乐", "Welcome to KOVA In-Store Music"),
                             size=34, style=1, align=1),
        "statictext1": txt([0, 198, 1280, 32], t("首次使用，请输入门店名称完成终端注册",
                                                  "Enter your shop name to register this terminal"),
                           size=18, rgb=TEXT2, align=1),
        "static1": txt([390, 282, 500, 28], t("门店名称", "Shop name"), size=16, rgb=TEXT2),
        "findnameback": pic([390, 316, 500, 52], "res/common/input_bg.png"),
        "nameedit": {"rt": [404, 326, 472, 32], "limit": 32, "number": False},
        "error": txt([390, 374, 500, 28], "", size=15, rgb=RED),
        "okbt": btn([390, 412, 500, 52], "common/btn_wide", t("注册", "Register"), size=18, rgb=WHITE),
        "staticfind": txt([390, 412, 500, 52], t("正在注册，请稍候…", "Registering, please wait…"), size=17,
                          rgb=ACCENT_HI, align=1),
        "statictext2": txt([0, 664, 1280, 28], t("注册后，播放内容由总部统一安排",
                                                  "After registration, your head office plans what plays"),
                           size=14, rgb=TEXT3, align=1),
        "text": t("请输入门店名称", "Please enter a shop name."),
        "text2": t("注册失败，请检查网络或更换门店名称后重试",
                   "Registration failed. Check the network or try another shop name."),
    }

    # ---------------------------------------------------------------- settings
    screens = [t(f"显示器 {i}", f"Display {i}") for i in range(1, 10)]
    screens.append(t("不使用显示器（仅播放声音）", "No display (sound only)"))
    doc["DlgSet"] = {
        "back": panel_back(),
        "captionstatic": title(t("系统设置", "Settings")),
        "returnbt": btn(RETURN_RT, "common/btn_return", t("返回", "Back"), size=15, rgb=TEXT2),
        "versionstatic": txt([64, 104, 380, 40], t("当前版本：", "Version: "), size=18),
        "upgradebt": btn([460, 102, 160, 44], "common/btn_secondary", t("检查更新", "Check for updates"),
                         size=15, rgb=TEXT),
        "static3": txt([640, 104, 380, 40], t("已是最新版本", "You have the latest version."), size=15,
                       rgb=GREEN,
                       text1=t("检查失败：无法连接服务器", "Check failed: the service could not be reached."),
                       text2=t("已保存：声音从“%1”输出", "Saved: sound now plays on \"%1\"."),
                       text3=t("已保存：%1，程序正在重启", "Saved: %1. The player restarts."),
                       text4=t("保存失败：无法写入屏幕设置", "Not saved: the screen choice could not be written.")),
        "static1": txt([64, 188, 380, 32], t("音频输出设备", "Sound output"), size=16, rgb=TEXT2),
        "comboaudio": combo([64, 224, 556, 44], []),
        "static2": txt([64, 292, 380, 32], t("视频输出屏幕（更改后程序将重启）", "Video display (the player restarts)"),
                       size=16, rgb=TEXT2),
        "comboscreen": combo([64, 328, 556, 44], screens) | {"missing": t("（未连接）", " (not connected)")},
        # The two download keys, set in "Config.ini" only: shown, not edited.
        "downloadstatic": txt([64, 380, 556, 32], "", size=16, rgb=TEXT2,
                              line=t("下载：%1，时段 %2", "Downloads: %1, window %2"),
                              rate=t("%1 KB/s", "%1 KB/s"), nocap=t("不限速", "no cap"),
                              anytime=t("不限时", "any time"),
                              malformed=t("不限时（开始/结束不是 HH:MM）", "any time (start/end not HH:MM)")),
        # For the technician: what the terminal is and how it stands.
        "infostatic": txt([660, 188, 400, 260], "", size=14, rgb=TEXT2, linealign=0,
                          id=t("终端编号：", "Terminal ID: "), none=t("未注册", "not registered"),
                          servers=t("服务器：", "Servers: "),
                          online=t("在线", "Online"), offline=t("离线", "Offline"),
                          lastcontact=t("，最后连接 %1", ", last contact %1"),
                          cache=t("缓存：已用 %1 MB / 上限 %2 MB，磁盘剩余 %3 GB",
                                  "Cache: %1 MB used of %2 MB; %3 GB free on disk"),
                          screens=t("已连接显示器：%1 台", "Screens attached: %1"),
                          updatewaits=t("更新到 %1 等到 %2", "update to %1 waits until %2")),
        "restartbt": btn([64, 420, 160, 44], "common/btn_secondary", t("重启程序", "Restart player"), size=15,
                         rgb=TEXT),
        # The sound devices by the names the sound system gives them; others show as given.
        "devicenames": {
            "Default": t("默认设备", "Default"),
            "Discard all samples (playback) or generate zero samples (capture)":
                t("空输出（静音，不发出声音）", "Null output (mutes all sound)"),
            "Dummy Output": t("空输出（静音，不发出声音）", "Null output (mutes all sound)"),
        },
    }

    # ---------------------------------------------------------------- no sound
    doc["NoSoundDlg"] = {
        "back": panel_back(),
        "captionstatic": title(t("没有声音？", "No sound?")),
        "returnbt": btn(RETURN_RT, "common/btn_return", t("返回", "Back"), size=15, rgb=TEXT2),
        "error": txt([64, 96, 952, 64], "", size=18, rgb=WARM),
        "PCAMPcheckpic": pic([64, 120, 480, 300], "res/nosound/check.png"),
        "static1": txt([584, 150, 440, 70], t("① 检查电脑的音频线是否已插入功放的输入接口",
                                              "1. Is the computer's audio cable plugged into the amplifier input?"),
                       size=17),
        "static2": txt([584, 236, 440, 70], t("② 检查功放电源是否打开，音量旋钮是否调到合适位置",
                                              "2. Is the amplifier on, with its volume knob turned up?"),
                       size=17),
        "static3": txt([584, 322, 440, 70], t("③ 检查音箱线是否连接牢固，功放输入通道是否选择正确",
                                              "3. Are the speaker cables firm, and the right amplifier input chosen?"),
                       size=17),
        "text": t("当前没有正在播放的节目，请联系总部为本店安排播放计划。",
                  "Nothing is playing now. Ask your head office to plan music for this shop."),
        "text1": t("现在不在播放计划的时段内，到了计划时段会自动开始播放。",
                   "No plan covers the current time. Music starts by itself when a planned time begins."),
    }

    # ---------------------------------------------------------------- plan viewer
    on_off = [t("已停播", "Off"), t("已启用", "On")]
    doc["PlayPlanDlg"] = {
        "back": panel_back(image="res/panel/panel_plain.png"),
        "static": title(t("今日播放计划", "Today's plan")),
        "timeslotrt": [24, 14, 745, 36],
        "timeslotbt": btn([24, 14, 150, 36], "common/slot", "", size=15, rgb=TEXT2, check=WHITE),
        "prebt": btn([976, 14, 36, 36], "common/ic_prev"),
        "nextbt": btn([1020, 14, 36, 36], "common/ic_next"),
        "listctrl": listctrl([16, 72, 1048, 480],
                             ["", t("曲目名称", "Title"), t("播放日", "Day"), t("时段", "Time"), t("状态", "Status")],
                             [24, 540, 150, 170, 100], statustext=on_off,
                             downloading=t("下载中 %1%", "downloading %1%")),
    }
    doc["AdvPlanDlg"] = {
        "back": panel_back(),
        "captionstatic": title(t("广告计划", "Ad plan")),
        "listctrl": listctrl([16, 72, 1048, 480],
                             [t("编号", "No."), t("广告名称", "Ad"), t("播放规则", "Schedule"), t("状态", "Status")],
                             [80, 220, 640, 100], statustext=on_off,
                             statusrgb={"normal": list(TEXT2), "off": list(WARM),
                                        "disable": [128, 128, 128]}),
        # Pieces of an ad's rule text: validity "<0>start<1>end", then
        # "<2>N<3>" (every N songs), "<4>" (continuous), "<2>N<5>" (every N minutes).
        "text": [t("有效期", "Valid "), t("至", " to "), t("每", "every "), t("首歌插播", " songs"),
                 t("连续插播", "back to back"), t("分钟插播", " minutes")],
    }

    # ---------------------------------------------------------------- song sheets
    doc["DlgSongShee"] = {
        "back": panel_back(),
        "captionstatic": title(t("推荐歌单", "Featured playlists"), text1=t("点播歌单", "On-demand playlists")),
        "text1": txt([520, 14, 390, 36], t("点击封面查看歌曲", "Pick a cover to see its songs"), size=14,
                     rgb=TEXT3, align=2),
        "namestatic": txt([0, 260, 1080, 40], t("正在加载歌单…", "Loading playlists…"), size=18, rgb=TEXT2,
                          align=1, text1=t("暂时没有歌单", "No playlists yet"),
                          text2=t("歌单加载失败，请点刷新重试", "Playlists could not be loaded. Press refresh to try again.")),
        "refreshbt": btn([932, 14, 36, 36], "common/ic_refresh"),
        "prebt": btn([976, 14, 36, 36], "common/ic_prev"),
        "nextbt": btn([1020, 14, 36, 36], "common/ic_next"),
        "songlistrt": [40, 88, 1000, 456],
        "spacew": 24,
        "spaceh": 20,
        "songlistbt": {"rt": [40, 88, 232, 216], "image": {"normal": "res/songsheet/cover1.png"},
                       "text": {"content": [""], "rgb": TEXT, "size": 16}},
        "cover": [f"res/songsheet/cover{i}.png" for i in range(1, 9)],
    }
    doc["DlgSongShee_SongList"] = {
        "back": panel_back(image="res/panel/panel_plain.png"),
        "returnbt": btn(RETURN_RT, "common/btn_return", t("返回", "Back"), size=15, rgb=TEXT2),
        "pic": pic([40, 88, 180, 180], "res/songsheet/cover1.png"),
        "namestatic": txt([248, 96, 640, 44], "", size=26, style=1),
        "issuetimestatic": txt([248, 146, 640, 28], t("发布时间：", "Published: "), size=15, rgb=TEXT2),
        "playallbt": btn([248, 210, 160, 44], "songsheet/btn_playall", t("全部播放", "Play all"), size=16,
                         rgb=WHITE),
        # After "play all" the sheet stands in for the plan until the operator goes back.
        "planbackbt": btn([420, 210, 176, 44], "common/btn_secondary", t("恢复播放计划", "Back to the plan"),
                          size=15, rgb=TEXT),
        "playallnote": txt([248, 256, 760, 26], t("此歌单正在代替播放计划播放", "This sheet now plays instead of the plan."),
                           size=14, rgb=ACCENT_HI),
        "findstatic": txt([700, 216, 64, 32], t("搜索", "Find"), size=15, rgb=TEXT2, align=2),
        "findeditw": edit([776, 212, 264, 40], size=12, limit=64),
        "loadstatic": txt([16, 290, 1048, 260], t("正在加载歌曲…", "Loading songs…"), size=18, rgb=TEXT2, align=1),
        "songlistctrl": listctrl([16, 284, 1048, 272], ["", t("歌曲", "Song"), t("操作", "Action")], [24, 830, 140],
                                 statustext=t("播放", "Play")),
        "text": t("歌曲", "Songs"),
    }

    # ---------------------------------------------------------------- local plan editors
    def local_editor(is_ad):
        d = {
            "back": panel_back(),
            "captionstatic": title(t("本地广告计划", "Local ad plan") if is_ad else t("本地播放计划", "Local play plan")),
            "returnbt": btn(RETURN_RT, "common/btn_return", t("返回", "Back"), size=15, rgb=TEXT2),
            "staticdate": txt([32, 80, 84, 32], t("日期", "Dates"), size=16, rgb=TEXT2),
            "bteveryday": btn([120, 76, 100, 40], "common/chip", t("每天", "Every day"), size=15, rgb=TEXT2,
                              check=WHITE),
            "btappoint": btn([228, 76, 100, 40], "common/chip", t("指定日期", "Date range"), size=15, rgb=TEXT2,
                             check=WHITE),
            "DateTimeStart": {"rt": [344, 78, 160, 36]},
            "staticto": txt([508, 80, 40, 32], t("至", "to"), size=16, rgb=TEXT2, align=1),
            "DateTimeEnd": {"rt": [552, 78, 160, 36]},
            "staticplan": txt([32, 132, 84, 32], t("周期", "Cycle"), size=16, rgb=TEXT2),
            "btbyday": btn([120, 128, 100, 40], "common/chip", t("按天", "Daily"), size=15, rgb=TEXT2, check=WHITE),
            "btbyweek": btn([228, 128, 100, 40], "common/chip", t("按周", "Weekly"), size=15, rgb=TEXT2,
                            check=WHITE),
            "staticcopyto": txt([872, 132, 72, 32], t("复制到", "Copy to"), size=15, rgb=TEXT2, align=2),
            # English weekday names are cut to three letters to fit the box.
            "combocopyto": combo([948, 128, 116, 40], [w if lang == "zh" else w[:3] for w in weekdays],
                                 itemheight=36),
            "staticerror": txt([32, 516, 480, 40], t("保存成功，本地计划已开始执行", "Saved. The local plan is now in use."),
                               size=15, rgb=WARM,
                               text2=t("时段信息不完整，请为每个时段选好内容", "A time slot is incomplete: give every slot its content."),
                               text3=t("不能同时包含每天和按周的时段", "Daily and weekly slots cannot be mixed."),
                               text4=t("同一天的时段有重叠，请调整时间", "Two slots of one day overlap. Adjust the times."),
                               text9=t("结束日期不能早于开始日期", "The end date is before the start date."),
                               text10=t("名称中不能含有“,”或“;”", "A name cannot hold \",\" or \";\".")),
            "btadditem": btn([520, 512, 136, 44], "plan/btn_add", t("添加时段", "Add slot"), size=15, rgb=TEXT),
            "btrecord": btn([666, 512, 136, 44], "plan/btn_record", t("录制语音", "Record"), size=15, rgb=TEXT),
            "btstop": btn([812, 512, 128, 44], "plan/btn_stop", t("停用", "Stop"), size=15, rgb=TEXT),
            "btplay": btn([950, 512, 110, 44], "plan/btn_save", t("保存", "Save"), size=16, rgb=WHITE),
            "foldertitle": t("请选择歌单:", "Choose a music folder"),
            "OperationText": ([t("选择文件", "Add file")] if is_ad else [t("选择文件夹", "Add folder")])
            + [t("清空", "Clear"), t("删除", "Delete")],
        }
        for i, key in enumerate(("btmonday", "bttuesday", "btwednesday", "btthursday", "btfriday",
                                 "btsaturday", "btsunday")):
            d[key] = btn([344 + 74 * i, 128, 70, 40], "common/chip_small", weekdays_short[i], size=15,
                         rgb=TEXT2, check=WHITE)
        if is_ad:
            d["listctrl"] = listctrl([16, 184, 1048, 318],
                                     [t("开始", "Start"), t("结束", "End"), t("插播方式", "Mode"),
                                      t("次数/间隔", "N"), t("广告文件", "Ad files"), t("操作", "Actions"), "", ""],
                                     [90, 90, 150, 100, 280, 110, 80, 80])
            d["ComBoModeText"] = [t("每隔N首歌", "Every N songs"), t("连续播放", "Continuous"),
                                  t("每隔N分钟", "Every N minutes")]
            d["staticerror"].update(
                text5=t("连续播放的时段，结束时间须与开始时间相同", "A continuous slot must end when it starts."),
                text6=t("连续播放的时段，次数须为 0", "A continuous slot needs the number 0."),
                text7=t("每隔N首歌的次数不能为 0", "Every N songs: N cannot be 0."),
                text8=t("每隔N分钟的间隔不能为 0", "Every N minutes: N cannot be 0."))
        else:
            d["listctrl"] = listctrl([16, 184, 1048, 318],
                                     [t("开始", "Start"), t("结束", "End"), t("音乐文件夹", "Music folders"),
                                      t("音量", "Volume"), t("操作", "Actions"), "", ""],
                                     [100, 100, 430, 80, 110, 80, 80])
            # The music editor has no recording: an empty rectangle keeps the button out of sight.
            d["btrecord"]["rt"] = [0, 0, 0, 0]
            d["btadditem"]["rt"] = [666, 512, 136, 44]
        return d

    doc["DlgPlanLocal"] = local_editor(False)
    doc["DlgAdPlanLocal"] = local_editor(True)

    # ---------------------------------------------------------------- announcements
    times = [t(f"播报 {i} 遍", f"Say {i}×") for i in range(1, 6)]
    voices = [t("标准女声", "Female"), t("标准男声", "Male"), t("童声", "Child"), t("磁性男声", "Deep male")]
    doc["CallStationDlg"] = {
        "back": {"rt": [0, 0, 1280, 720], "image": "res/call/call_bg.png", "rgb": [13, 22, 31]},
        "caption": {"rt": [140, 0, 1060, 72],
                    "text": {"rt": [40, 0, 600, 72], "rgb": TEXT, "size": 22, "style": 1,
                             "content": t("叫号广播", "Order calling")}},
        "border": {"width": 1, "rgb": [48, 66, 84]},
        "callshowbt": btn([0, 0, 140, 140], "call/callshow", t("叫号", "Call"), size=22, rgb=WHITE),
        "minbt": btn([1220, 14, 44, 44], "call/ic_collapse"),
        "numberstatic": txt([40, 92, 688, 104], "", size=64, style=1, align=1, back=[255, 10, 17, 24]),
        "promptstatic": txt([40, 204, 688, 36], t("正在生成语音，请稍候…", "Preparing the announcement…"),
                            size=16, rgb=ACCENT_HI, align=1,
                            text1=t("语音生成失败，请检查网络后重试", "The announcement failed. Check the network and retry."),
                            text2=t("正在呼叫 %1（本地语音）", "calling %1 (local voice)"),
                            text3=t("播报内容：%1", "It will say: %1"),
                            text4=t("正在呼叫 %1", "calling %1")),
        "recentstatic": txt([660, 18, 520, 36], "", size=15, rgb=TEXT2, align=2,
                            text1=t("最近叫号：", "Recent calls: ")),
        "fronttip": t("号码前的话", "Words before the number"),
        "behindtip": t("号码后的话", "Words after the number"),
        "figurebt": btn([40, 252, 132, 84], "call/key", "", size=34, rgb=TEXT, check=WHITE),
        "letterbt": btn([40, 440, 72, 64], "call/key_letter", "", size=24, rgb=TEXT, check=WHITE),
        "cleanbt": btn([774, 92, 224, 104], "call/clean", t("清空", "Clear"), size=22, rgb=TEXT),
        "backspacebt": btn([1014, 92, 230, 104], "call/backspace", t("退格", "Delete"), size=22, rgb=TEXT),
        "callbt": btn([774, 252, 470, 173], "call/callbt", t("呼 叫", "Call"), size=40, rgb=WHITE),
        "configbt": btn([774, 440, 224, 64], "call/config", t("播报设置", "Settings"), size=18, rgb=TEXT),
        "savebt": btn([1014, 440, 230, 64], "call/save", t("保存设置", "Save"), size=18, rgb=TEXT),
        # What a call says before and after the number until someone saves other words.
        "frontdefault": t("请", "Number "),
        "behinddefault": t("号取餐了", " is ready"),
        "frontedit": edit([774, 520, 224, 44], size=14, limit=20),
        "behindedit": edit([1014, 520, 230, 44], size=14, limit=20),
        "comboplaycount": combo([774, 574, 146, 44], times),
        "combovoice": combo([930, 574, 146, 44], voices),
        "combospeed": combo([1086, 574, 158, 44], [t(f"语速 {i}", f"Speed {i}") for i in range(10)]),
        "combovolume": combo([774, 628, 224, 44], [t(f"音量 {i}", f"Volume {i}") for i in range(16)]),
        "combopit": combo([1014, 628, 230, 44], [t(f"音调 {i}", f"Pitch {i}") for i in range(10)]),
    }

    # ---------------------------------------------------------------- recording
    # Placed against the local ad editor, so the sizes are a little larger.
    doc["RecordDlg"] = {
        "back": {"rt": [290, 110, 700, 500], "image": "res/dialog/record_bg.png", "rgb": BG_PANEL},
        "caption": {"rt": [0, 0, 640, 60]},
        "border": {"width": 1, "rgb": [48, 66, 84]},
        "captionstatic": txt([28, 3, 560, 57], t("录制广告语音", "Record an announcement"), size=22, style=1),
        "closebt": btn([648, 12, 40, 40], "common/ic_close"),
        "static2": txt([28, 76, 644, 30], t("输入要播报的文字", "Text to speak"), size=18, rgb=TEXT2),
        "dataedit": edit([28, 110, 644, 148], size=14, limit=500,
                         cue=t("例如：欢迎光临，本店新品限时八折优惠", "For example: Welcome! New arrivals are 20% off today.")),
        "static3": txt([28, 278, 96, 42], t("发音人", "Voice"), size=18, rgb=TEXT2),
        "combovoice": combo([128, 278, 210, 42], voices),
        "static4": txt([372, 278, 96, 42], t("语速", "Speed"), size=18, rgb=TEXT2),
        "combospeed": combo([468, 278, 204, 42], [str(i) for i in range(10)]),
        "static5": txt([28, 334, 96, 42], t("音量", "Volume"), size=18, rgb=TEXT2),
        "combovolume": combo([128, 334, 210, 42], [str(i) for i in range(16)]),
        "static6": txt([372, 334, 96, 42], t("音调", "Pitch"), size=18, rgb=TEXT2),
        "combopit": combo([468, 334, 204, 42], [str(i) for i in range(10)]),
        "staticerror": txt([28, 392, 644, 32], t("请输入要播报的文字", "Please type the text first."),
                           size=16, rgb=WARM,
                           text1=t("正在合成语音，请稍候…", "Making the recording…"),
                           text2=t("录音已保存到 RecordFile 文件夹", "Saved in the RecordFile folder."),
                           text3=t("语音合成失败，请检查网络后重试", "The recording failed. Check the network and retry.")),
        "okbt": btn([472, 432, 200, 50], "common/btn_primary", t("生成语音", "Record"), size=18, rgb=WHITE),
    }

    # ---------------------------------------------------------------- message box
    doc["MessageBox"] = {
        "back": {"rt": [440, 240, 400, 240], "image": "res/dialog/msgbox_bg.png", "rgb": BG_PANEL},
        "caption": {"rt": [0, 0, 400, 50],
                    "text": {"rt": [20, 3, 360, 47], "rgb": TEXT, "size": 17, "style": 1, "content": ""}},
        "border": {"width": 1, "rgb": [48, 66, 84]},
        "promptstatic": txt([20, 60, 360, 100], "", size=16, rgb=TEXT, linealign=1),
        "cancelbt": btn([24, 176, 168, 44], "common/btn_secondary", t("取消", "Cancel"), rgb=TEXT2,
                        second=t("否", "No")),
        "okbt": btn([208, 176, 168, 44], "common/btn_primary", t("确定", "OK"), rgb=WHITE, second=t("是", "Yes")),
    }
    # Tool tips of the buttons that show only an icon.
    tips = {
        ("MainDlg", "setbt"): t("系统设置", "Settings"),
        ("MainDlg", "minbt"): t("隐藏到托盘", "Hide to the tray"),
        ("MainDlg", "closebt"): t("退出播放器", "Quit the player"),
        ("PlayDlg", "prebt"): t("上一首", "Previous"),
        ("PlayDlg", "plasypausebt"): t("播放/暂停", "Play or pause"),
        ("PlayDlg", "nextbt"): t("下一首", "Next"),
        ("PlayDlg", "playmodebt"): t("播放顺序：顺序/随机/单曲", "Order: in turn, shuffle, one song"),
        ("PlayPlanDlg", "prebt"): t("上一页时段", "Earlier slots"),
        ("PlayPlanDlg", "nextbt"): t("下一页时段", "Later slots"),
        ("DlgSongShee", "refreshbt"): t("刷新歌单", "Reload the playlists"),
        ("DlgSongShee", "prebt"): t("上一页", "Previous page"),
        ("DlgSongShee", "nextbt"): t("下一页", "Next page"),
        ("CallStationDlg", "minbt"): t("收起叫号", "Fold the call panel"),
    }
    for (section, element), tip in tips.items():
        doc[section][element]["tip"] = tip
    # Day texts of the viewers: every day, then Monday to Sunday.
    doc["Days"] = {"text": [t("每天", "Every day")] + weekdays}
    # The updater's window: why a package was refused (it is not installed and
    # the current version keeps playing).
    doc["UpdateDlg"] = {
        "refusedunsigned": t("升级包没有签名，已拒绝安装，当前版本继续播放。",
                             "The update package is not signed. It was not installed; this version keeps playing."),
        "refusedsignature": t("升级包的签名无效，已拒绝安装，当前版本继续播放。",
                              "The update package's signature is not valid. It was not installed; this version keeps playing."),
        "refusedcontents": t("升级包的内容与签名不符，已拒绝安装，当前版本继续播放。",
                             "The update package does not match its signature. It was not installed; this version keeps playing."),
        "refusedversion": t("升级包的版本与服务器提供的不符，已拒绝安装，当前版本继续播放。",
                            "The update package is not the version offered. It was not installed; this version keeps playing."),
        "refusedunreadable": t("升级包无法读取，已拒绝安装，当前版本继续播放。",
                               "The update package cannot be read. It was not installed; this version keeps playing."),
    }
    # Colours an outcome takes in every window.
    doc["Palette"] = {"success": GREEN, "failure": RED, "warning": WARM, "neutral": TEXT2}
    return doc


def dump(value, indent=0):
    """Indent of three like the program's own files; short arrays on one line."""
    pad = " " * indent
    if isinstance(value, dict):
        if not value:
            return "{}"
        items = [f'{pad}   {json.dumps(k, ensure_ascii=False)} : {dump(v, indent + 3)}' for k, v in value.items()]
        return "{\n" + ",\n".join(items) + f"\n{pad}}}"
    if isinstance(value, list):
        if all(not isinstance(v, (dict, list)) for v in value):
            line = "[ " + ", ".join(json.dumps(v, ensure_ascii=False) for v in value) + " ]"
            if len(line) + indent < 110:
                return line if value else "[]"
        items = [f"{pad}   {dump(v, indent + 3)}" for v in value]
        return "[\n" + ",\n".join(items) + f"\n{pad}]"
    return json.dumps(value, ensure_ascii=False)


def main():
    for lang, path, note in (("zh", os.path.join(SKIN, "ui.ini"), "Default skin, Simplified Chinese."),
                             ("en", os.path.join(SKIN, "en", "ui.ini"), "English skin; copy over ui.ini to use it.")):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(f"// {note} Generated by skin/src/gen_ui.py; edit that and run it again.\n")
            f.write(dump(build(lang)) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
