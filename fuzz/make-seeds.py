#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz corpora from the simulator's worlds, the
packaged settings and the default skin. Findings and minimised inputs are
added to the corpora by hand; this only (re)makes the seed-* files."""
import io
import json
import pathlib
import struct
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
BASE = "http://127.0.0.1:8080"


def world(name):
    text = (ROOT / "tools/cloudsim/worlds" / name).read_text()
    text = text.replace("{base}", BASE).replace("{host}", "127.0.0.1").replace("{port}", "8080")
    return json.loads(text)


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


def envelope(data):
    return {"resultcode": "1", "message": "", "data": data}


def write(target, name, head, body):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / f"seed-{name}").write_bytes(bytes(head) + body)


def cloud(worlds):
    for wname, w in worlds.items():
        init = dict(w["init"], trs=w["terminal"])
        write("cloud_replies", f"{wname}-init", [0, 0], compact(envelope(init)))
        login = dict(envelope(dict(w["terminal"], shopname="Shop 1")), logo="", groupname="G")
        write("cloud_replies", f"{wname}-login", [1, 0], compact(login))
        write("cloud_replies", f"{wname}-status", [2, 0], compact(envelope(w["terminal"])))
        for pid, plan in w["plans"].items():
            write("cloud_replies", f"{wname}-plan{pid}", [3, 1],
                  compact(dict(plan, resultcode="1", message="")))
        for aid, ad in w["adplans"].items():
            write("cloud_replies", f"{wname}-adplan{aid}", [4, 2], compact(envelope(ad)))
        write("cloud_replies", f"{wname}-push", [5, 0], compact(envelope(w["pushlist"])))
        for kind, sheets in w["songsheets"].items():
            write("cloud_replies", f"{wname}-sheets{kind}", [6, 0], compact(envelope(sheets)))
        for sid, songs in w["songlists"].items():
            write("cloud_replies", f"{wname}-songs{sid}", [6, 1], compact(envelope(songs)))
        write("cloud_replies", f"{wname}-tts", [7, 0], compact(envelope(w["tts"]["url"])))


def state(worlds):
    w = worlds["default"]
    config = (ROOT / "packaging/Config.ini").read_bytes()
    write("state_files", "config", [0, 0], config)
    write("state_files", "config-panel", [0, 0], compact(
        {"controlvolume": {"open": 1, "value": "12"}, "Seamlessaudioswitch": {"open": True,
         "spacetime": 4}, "storagedrives": {"D": "/srv/music"}, "pullprogress": [1]}))
    write("state_files", "savedata", [1, 0], compact(
        {"Code": "100001ABCDEF", "terminalId": 100001, "shopcode": "SC1", "planId": 1001,
         "lastMusicUpdate": 1700000000, "AdplanId": 2001, "adUpdateTime": 1700000000,
         "SaveMusicPath": "/tmp/KOVAVideo"}))
    write("state_files", "server", [2, 0], (ROOT / "packaging/Server.ini").read_bytes())
    write("state_files", "ver", [3, 0], b"1.0.0.5")
    write("state_files", "selscreen", [4, 0], b"117")
    for pid, plan in w["plans"].items():
        saved = {"plan": plan["plan"]}
        for sid in plan["plan"]["data"].get("scheIds", []):
            key = "scheId=" + sid
            if key in plan:
                saved[key] = [plan[key]]
        write("state_files", f"plan{pid}", [5, 1], compact(saved))
    write("state_files", "planstatus", [6, 7], compact({"data": [{"Id": 7001, "value": 1}]}))
    for aid, ad in w["adplans"].items():
        write("state_files", f"adplan{aid}", [7, 2], compact(envelope(ad)))
    write("state_files", "adplanstatus", [8, 0], compact({"data": [{"adinfoId": "8001", "value": 1}]}))
    write("state_files", "update", [9, 0], compact(
        {"terminalId": 100001, "versionNum": 7, "url": BASE + "/KOVA_Update.zip"}))
    write("state_files", "callstation", [9, 1], compact(
        {"front": "Number", "behind": "please", "PlayCount": 1, "Voice": 0, "Speed": 5,
         "Volume": 5, "Pit": 5}))


def skin():
    text = (ROOT / "skin/ui.ini").read_text(encoding="utf-8-sig")
    doc = json.loads("\n".join(l for l in text.splitlines() if not l.lstrip().startswith("//")))
    head = {k: doc[k] for k in ("fontname", "Caption", "DesignW", "DesignH") if k in doc}
    sections = [k for k, v in doc.items() if isinstance(v, dict)]
    for name in sections[:12]:
        write("skin_file", f"section-{name}", [120, 80], compact(dict(head, **{name: doc[name]})))
    write("skin_file", "bom", [10, 10], b"\xef\xbb\xbf// comment\n" + compact(head))


def zips():
    def make(name, entries, method=zipfile.ZIP_DEFLATED):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", method) as z:
            for entry, data, mode in entries:
                info = zipfile.ZipInfo(entry, (2024, 6, 5, 12, 0, 0))
                info.compress_type = method
                if mode is not None:
                    info.create_system = 3
                    info.external_attr = mode << 16
                z.writestr(info, data)
        write("update_zip", name, [], buf.getvalue())
        return buf.getvalue()

    make("plain", [("KOVAVIDEO", b"\x7fELF program", 0o755), ("Ver.ini", b"1.0.0.6", None)])
    make("folders", [("skin/", b"", None), ("skin/ui.ini", b"{}", None),
                     ("skin\\res\\a.png", b"\x89PNG", None)], zipfile.ZIP_STORED)
    make("climb", [("ok.txt", b"ok", None), ("../escaped.txt", b"no", None)])
    make("absolute", [("/tmp/absolute.txt", b"no", None)])
    # Declares 4 bytes, holds 4096: unpacking must stop at the declared size.
    data = bytearray(make("liar", [("big.bin", b"A" * 4096, None)], zipfile.ZIP_STORED))
    for sig in (b"PK\x03\x04", b"PK\x01\x02"):
        pos = data.find(sig)
        field = 22 if sig == b"PK\x03\x04" else 24
        struct.pack_into("<I", data, pos + field, 4)
    write("update_zip", "liar", [], bytes(data))


def adsync():
    msgs = [b'{"cmd":1,"data":true}', b'{"cmd":1,"data":false}', b'{"cmd":5,"data":3}',
            b'{"cmd":5,"data":1}{"cmd":5,"data":3}', b'{"cmd":"5","data":[]}']
    for i, m in enumerate(msgs):
        write("adsync_frames", f"msg{i}", [255], m)
    write("adsync_frames", "split", [9], b'{"cmd":5,"data":2}{"cmd":1,"data":true}')


def urls():
    for i, u in enumerate([
            BASE + "/media/song1.mp3", BASE + "/media/%E6%AD%8C%20one+two.mp4",
            "/home/shop/music/local.mp3", BASE + "/a/..%2F..%2Fetc%2Fpasswd",
            BASE + "/media/%2e%2e", "https://[::1]:8443/x?y=1/2", "http://u:p@h:80?q",
            "C:\\music\\a.mp3", BASE + "/media/%C0%AFbad%FF.jpg", BASE + "/a/b%00c.png"]):
        write("media_urls", f"url{i}", [ord("/"), 12], u.encode())


if __name__ == "__main__":
    worlds = {"default": world("default.json"), "shop": world("shop.json")}
    cloud(worlds)
    state(worlds)
    skin()
    zips()
    adsync()
    urls()
