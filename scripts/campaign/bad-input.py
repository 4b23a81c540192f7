#!/usr/bin/env python3
"""Bad input against the running terminal through the simulator. Each case
must give a clear log line and no crash, hang or lost state: it prints PASS or
FAIL with the log line it found.

  scripts/campaign/bad-input.py                 # every case (about 6 min)
  scripts/campaign/bad-input.py --quick         # without the minute-long stalls (CI)
  scripts/campaign/bad-input.py --only reset,deep

The full disk is a file-size limit (RLIMIT_FSIZE) on the terminal process with
SIGXFSZ ignored, so writes past it fail with EFBIG as on a full disk; no
mount, no root needed. The update package that expands past the free space
goes to the updater's install step (tools/statecheck/update-install), which
stops no process by name.
"""

import argparse
import copy
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign as C  # noqa: E402


class Run:
    """One terminal against one simulator, the log read from a mark on."""

    def __init__(self, build, work, fsize_limit=None, config=None, world=None):
        self.build, self.work = build, work
        self.media = C.make_media(os.path.join(work, "media"), song_seconds=15)
        self.sim = C.Sim(build, work, self.media, world or C.campaign_world())
        self.app = os.path.join(work, "term") + "/"
        if not os.path.exists(self.app + "SaveData.ini"):
            C.prepare_program_folder(self.app, self.sim.port, config)
        else:
            C.set_server_port(self.app, self.sim.port)
        self.term = C.Terminal(build, self.app, os.path.join(work, "lock"), fsize_limit)
        self.console = []
        self.mark_logs = {}

    def start(self):
        self.term.start()

    def mark(self):
        """Log text from here on is what a case looks at."""
        self.mark_logs = {p: os.path.getsize(p) for p in self.term.logs()}
        out = os.path.join(self.term.lock, "terminal.out")
        self.mark_out = os.path.getsize(out) if os.path.exists(out) else 0

    def new_log(self):
        text = []
        for p in self.term.logs():
            with open(p, "rb") as f:
                f.seek(self.mark_logs.get(p, 0))
                text.append(f.read().decode("utf-8", "replace"))
        out = os.path.join(self.term.lock, "terminal.out")
        if os.path.exists(out):
            with open(out, "rb") as f:
                f.seek(self.mark_out)
                text.append(f.read().decode("utf-8", "replace"))
        return "\n".join(text)

    def wait_line(self, pattern, timeout):
        rx = re.compile(pattern)
        deadline = time.time() + timeout
        while time.time() < deadline:
            for line in self.new_log().splitlines():
                if rx.search(line):
                    return line.strip()
            if not self.term.alive():
                return None
            time.sleep(0.5)
        return None

    def wait_request(self, path, n=1, timeout=60, status=None):
        deadline = time.time() + timeout
        while time.time() < deadline:
            got = [r for r in self.sim.requests(path) if status is None or r["status"] == status]
            if len(got) >= n:
                return True
            time.sleep(0.3)
        return False

    def stop(self):
        self.term.stop()
        self.term.kill_others()
        self.sim.stop()


def plan_reply(world, plan_id):
    r = dict(world["plans"][str(plan_id)])
    r.update({"resultcode": "1", "message": ""})
    return r


def base_checks(run, what):
    """No crash, the state files whole, the service's plan still on file."""
    problems = []
    if not run.term.alive():
        problems.append("the terminal is gone (rc %s)" % run.term.proc.returncode)
    ok, bad = C.statecheck(run.build, run.app)
    if not ok:
        problems.append("state: " + "; ".join(bad))
    return problems


def next_plan(run, plan_id, stamp):
    run.sim.set("terminal/planId", plan_id)
    run.sim.set("terminal/lastMusicUpdate", stamp)


def held_plan(run):
    try:
        return json.load(open(run.app + "Plan.ini"))["plan"]["data"]["id"]
    except (OSError, ValueError, KeyError, TypeError):
        return None


# --- cases: each returns (ok, the log line found or why not) ----------------------------------

def case_huge(run, stamp):
    """Replies of 100 MB, with and without a length."""
    lines = []
    for fault, rx in (({"padTo": 100_000_000, "times": 1}, r"over the limit of"),
                      ({"padTo": 100_000_000, "noLength": True, "times": 1},
                       r"reply longer than \d+ bytes")):
        run.mark()
        run.sim.fault("/api/terminal/statusex", fault)
        line = run.wait_line(rx, 60)
        if line is None:
            return False, "no line matching '%s'" % rx
        lines.append(line)
    # The next status is answered and read again.
    run.sim.call("POST", "/_sim/log/clear", {})
    if not run.wait_request("/api/terminal/statusex", 2, 30, 200):
        return False, "no status after the big replies"
    return True, " | ".join(lines)


def case_deep(run, stamp):
    """10 000-deep JSON in a plan reply: refused, the held plan kept."""
    before = held_plan(run)
    run.mark()
    run.sim.fault("/api/terminal/planwhole", {"nestDepth": 10000})
    next_plan(run, 1002 if before == 1001 else 1001, stamp)
    line = run.wait_line(r"Json parse error|malformed|nest|deep", 60)
    run.sim.clear_faults()
    if held_plan(run) != before:
        return False, "Plan.ini changed to %s" % held_plan(run)
    return line is not None, line or "no line"


def case_wrong_types(run, stamp):
    before = held_plan(run)
    run.mark()
    run.sim.fault("/api/terminal/planwhole", {"wrongTypes": True})
    run.sim.fault("/api/terminal/adplan", {"wrongTypes": True})
    run.sim.fault("/api/terminal/statusex", {"wrongTypes": True, "times": 3})
    next_plan(run, 1002 if before == 1001 else 1001, stamp)
    line = run.wait_line(r"refused or without plan data|malformed|wrong type", 60)
    time.sleep(3)
    run.sim.clear_faults()
    if held_plan(run) != before:
        return False, "Plan.ini changed to %s" % held_plan(run)
    return line is not None, line or "no line"


def case_utf8(run, stamp):
    """Invalid UTF-8 in names (item, album, file name): taken or refused, never a crash."""
    world = run.sim.call("GET", "/_sim/world")
    reply = plan_reply(world, 1001)
    reply["plan"]["data"]["planName"] = "@@BAD1@@"
    item = reply["scheId=5011"]["data"][0]
    item["musicName"] = "@@BAD2@@"
    item["musicUrl"] = "{base}/media/@@BAD3@@.mp3"
    text = json.dumps(reply, separators=(",", ":")).replace("{base}", "http://127.0.0.1:%d" % run.sim.port)
    raw = text.encode()
    raw = raw.replace(b"@@BAD1@@", b"Plan \xff\xfe").replace(b"@@BAD2@@", b"Song \xc3\x28 \xe2\x82")
    raw = raw.replace(b"@@BAD3@@", b"s\xed\xa0\x80ng")
    run.mark()
    run.sim.fault("/api/terminal/planwhole", {"bodyHex": raw.hex(), "times": 1})
    next_plan(run, 1001, stamp)
    line = run.wait_line(r"CPlan::WritePlanSaveFile end|CPlan::Plan malformed|Json parse error|UTF", 60)
    time.sleep(3)
    return line is not None, line or "no line"


def case_paths(run, stamp):
    """'..' and absolute paths in media URLs and cover names: nothing lands
    outside the cache and no local file is taken for an item."""
    canary = os.path.join(run.work, "escaped.mp3")
    world = run.sim.call("GET", "/_sim/world")
    p = copy.deepcopy(world["plans"]["1001"])
    p["plan"]["data"]["id"] = 1003
    items = p["scheId=5011"]["data"]
    # The simulator refuses ".." itself; behind a query the served path is
    # harmless while the name after the last "/" climbs out once decoded.
    bad = ["{base}/media/../escaped.mp3", "{base}/media/song1.mp3?f=/..%2F..%2Fescaped.mp3",
           "{base}/media/song3.mp3?f=/%2E%2E%2Fescaped.mp3", "/etc/passwd",
           "{base}/media/song1.mp3?f=/" + canary.replace("/", "%2F")]
    for j, url in enumerate(bad):
        items.append(dict(items[0], id=7900 + j, musicUrl=url))
    world["plans"]["1003"] = p
    for sheet in world["songsheets"].values():
        for s in sheet:
            s["coverurl"] = "{base}/media/cover301.jpg?f=/..%2F..%2Fescaped.jpg"
    run.sim.call("POST", "/_sim/world", world)
    run.mark()
    next_plan(run, 1003, stamp)
    line = run.wait_line(r"unsafe|outside|refus|not a media|bad (url|name|path)|\.\.", 90)
    time.sleep(8)
    escaped = [q for q in (canary, os.path.join(run.work, "escaped.jpg"),
                           os.path.join(run.app, "escaped.mp3"),
                           os.path.join(run.app, "escaped.jpg"),
                           os.path.join(os.path.dirname(run.work), "escaped.mp3"))
               if os.path.exists(q)]
    if escaped:
        return False, "written outside the cache: %s" % escaped
    return line is not None, line or "no line"


def case_ranges(run, stamp):
    """416 and 200 answers to a range request on a resumed download: the item
    must come out whole."""
    cache = run.app + "KOVAVideo/"
    lines = []
    # Several times over: the player may ask for the item too while it is
    # not cached.
    for name, fault, rx in (("song5.mp3", {"ignoreRange": True, "times": 3}, r"range ignored"),
                            ("song6.mp3", {"rangeStatus": 416, "times": 3},
                             r"does not fit a remote size|unusable reply status:416")):
        for n in (name, name + "_qx"):
            if os.path.exists(cache + n):
                os.remove(cache + n)
        with open(os.path.join(run.media, name), "rb") as f:
            whole = f.read()
        with open(cache + name + "_qx", "wb") as f:
            f.write(whole[:50000])
        run.sim.fault("/media/" + name, fault)
    run.mark()
    next_plan(run, 1002, stamp)
    for rx in (r"range ignored", r"does not fit a remote size|unusable reply status:416"):
        line = run.wait_line(rx, 90)
        if line is None:
            return False, "no line matching '%s'" % rx
        lines.append(line)
    deadline = time.time() + 90
    while time.time() < deadline:
        done = [n for n in ("song5.mp3", "song6.mp3") if os.path.exists(cache + n)]
        if len(done) == 2:
            break
        time.sleep(1)
    for n in ("song5.mp3", "song6.mp3"):
        with open(os.path.join(run.media, n), "rb") as f:
            want = f.read()
        have = open(cache + n, "rb").read() if os.path.exists(cache + n) else b""
        if have != want:
            return False, "%s cached as %d bytes, not the %d of the item" % (n, len(have), len(want))
    return True, " | ".join(lines)


def case_reset(run, stamp):
    run.mark()
    run.sim.fault("/api/terminal/statusex", {"resetAfter": 20, "times": 2})
    line = run.wait_line(r"nError:\d+ .*(reset|Failure when receiving|Recv failure|closed)", 60)
    cache = run.app + "KOVAVideo/"
    for n in ("song2.mp3", "song2.mp3_qx"):
        if os.path.exists(cache + n):
            os.remove(cache + n)
    # Until the download has met it: the player streams the item too while
    # it is not cached, and its requests would use up a counted fault.
    run.sim.fault("/media/song2.mp3", {"resetAfter": 100000})
    next_plan(run, 1001, stamp)
    line2 = run.wait_line(r"DownLoadFileHttp_Music nError", 90)
    run.sim.clear_faults()
    if line is None or line2 is None:
        return False, "no reset line (%s / %s)" % (line, line2)
    return True, line + " | " + line2


def case_stall(run, stamp):
    """A stalled body: the stall guard ends it, the status comes back."""
    run.mark()
    run.sim.fault("/api/terminal/statusex", {"stallAfter": 10, "stallMs": 120000, "times": 1})
    line = run.wait_line(r"\(stalled\)|timed out|Timeout", 100)
    if line is None:
        return False, "no stall line"
    run.sim.call("POST", "/_sim/log/clear", {})
    if not run.wait_request("/api/terminal/statusex", 2, 30, 200):
        return False, "no status after the stall"
    return True, line


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def case_storm(build, work_root):
    """Every item of the plan unplayable (garbage in place of each file): over
    a minute at most 30 item starts, under 200 KB of log, under 10% of a core
    and no play report; a playable pushed item then plays within 2 s."""
    work = os.path.join(work_root, "storm")
    media = os.path.join(work, "media")
    os.makedirs(media, exist_ok=True)
    for i in range(1, 7):
        with open(os.path.join(media, "song%d.mp3" % i), "wb") as f:
            f.write(os.urandom(64 * 1024))
    for i in range(1, 5):
        with open(os.path.join(media, "ad%d.mp3" % i), "wb") as f:
            f.write(os.urandom(16 * 1024))
    C.tone_wav(os.path.join(media, "good.wav"), 20, 440)
    run = Run(build, work)
    try:
        run.start()
        run.mark()
        # Warm: the garbage downloaded, the terminal trying it.
        if not run.wait_line(r"items in a row did not play", 120):
            return False, "no wait after failures"
        run.mark()
        reports = len(run.sim.requests("/api/terminal/play"))
        cpu0, t0 = cpu_seconds(run.term.proc.pid), time.time()
        time.sleep(60)
        cpu = (cpu_seconds(run.term.proc.pid) - cpu0) / (time.time() - t0)
        log = run.new_log()
        starts = len(re.findall(r"PlayerController::PlayItem start", log))
        reported = len(run.sim.requests("/api/terminal/play")) - reports
        problems = []
        if starts > 30:
            problems.append("%d item starts" % starts)
        if len(log) > 200 * 1024:
            problems.append("%d KB of log" % (len(log) // 1024))
        if cpu > 0.10:
            problems.append("%.0f%% of a core" % (cpu * 100))
        if reported:
            problems.append("%d play reports" % reported)
        summary = "a minute of garbage: %d starts, %d KB of log, %.1f%% of a core, %d reports" % (
            starts, len(log) // 1024, cpu * 100, reported)
        run.sim.set("pushlist", [{"id": 9901, "type": "1", "dataId": 9901, "playname": "Good",
                                  "playurl": "{base}/media/good.wav"}])
        run.mark()
        run.sim.set("terminal/playCmd", "3")
        if not run.wait_request("/api/terminal/pushlist", 1, 30):
            return False, summary + "; the push list was never fetched"
        pushed = time.time()
        line = run.wait_line(r"good\.wav", 10)
        delay = time.time() - pushed
        if line is None or delay > 2.5:  # the poll itself takes up to half a second
            problems.append("the pushed item played %.1f s after it came" % delay)
        return not problems, summary + ("; " + "; ".join(problems) if problems else
                                        "; the pushed item played %.1f s after it came" % delay)
    finally:
        run.stop()


def case_full_disk(build, work_root):
    """Writes past a file-size limit fail with EFBIG: downloads fail with a
    line, state files stay whole, the terminal plays on."""
    work = os.path.join(work_root, "fulldisk")
    os.makedirs(work, exist_ok=True)
    # 600 kB: state files and the first log lines fit, a 660 kB song does not.
    run = Run(build, work, fsize_limit=600_000)
    try:
        run.start()
        run.mark()
        line = run.wait_line(r"DownLoadFileHttp_Music (write|open file) error", 90)
        time.sleep(3)
        problems = base_checks(run, "full disk")
        partial = [n for n in C.partials(run.app + "KOVAVideo")
                   if os.path.getsize(run.app + "KOVAVideo/" + n) > 600_000]
        if partial:
            problems.append("partial files past the limit: %s" % partial)
        if problems or line is None:
            return False, "; ".join(problems) or "no line"
        return True, line
    finally:
        run.stop()


def case_update_zip(build, work_root):
    """An update package whose entries say they expand past the free space:
    refused before anything is written, the old version kept."""
    work = os.path.join(work_root, "updatezip")
    app = os.path.join(work, "app") + "/"
    os.makedirs(app + "log", exist_ok=True)
    with open(app + "KOVAVIDEO", "wb") as f:
        f.write(b"old program\n")
    with open(app + "Ver.ini", "w") as f:
        f.write("100")
    with open(app + "Update.ini", "w") as f:
        f.write('{"terminalId":100001,"versionNum":101,"url":"http://127.0.0.1:1/x.zip"}')
    zpath = app + "KOVA_Update.zip"
    st = os.statvfs(app)
    entries = st.f_bfree * st.f_frsize // 0xFFFFFFFE + 10
    with zipfile.ZipFile(zpath, "w", zipfile.ZIP_STORED) as z:
        for k in range(entries):
            z.writestr("big%03d.bin" % k, b"x" * 16)
        z.writestr("KOVAVIDEO", b"new program\n")
    # Each entry's declared size raised to 4 GB - 2 in the central directory
    # and the local headers: more in all than this disk has free.
    data = bytearray(open(zpath, "rb").read())
    big = struct.pack("<I", 0xFFFFFFFE)
    i = 0
    while True:
        i = data.find(b"PK\x01\x02", i)
        if i < 0:
            break
        name_len = struct.unpack_from("<H", data, i + 28)[0]
        if data[i + 46:i + 46 + name_len].startswith(b"big"):
            data[i + 24:i + 28] = big
            local = struct.unpack_from("<I", data, i + 42)[0]
            data[local + 22:local + 26] = big
        i += 4
    open(zpath, "wb").write(bytes(data))
    declared = entries * 0xFFFFFFFE
    if declared < st.f_bfree * st.f_frsize:
        return False, "the disk has more room than the package claims; make it bigger"
    r = subprocess.run([os.path.join(build, "bin", "update-install"), app, "--no-pause",
                        "--skip-download"], capture_output=True, text=True, timeout=120,
                       env=dict(os.environ, KOVA_CLOCK_SET="0"))
    log = "".join(open(os.path.join(app, "log", n), errors="replace").read()
                  for n in os.listdir(app + "log") if n.startswith("Update_"))
    m = re.search(r".*package unpacks to .*", log)
    kept = open(app + "KOVAVIDEO", "rb").read() == b"old program\n"
    written = [n for n in os.listdir(app) if n.startswith("big")] + \
        ([n for n in os.listdir(app + "UpdateFiles")] if os.path.isdir(app + "UpdateFiles") else [])
    if r.returncode != 1 or not kept or written or m is None:
        return False, "rc %d, old kept %s, written %s, line %s" % (r.returncode, kept, written,
                                                                   m and m.group(0))
    return True, m.group(0).strip()


def case_adsync(build, work_root):
    """Garbage and oversized frames on the ad-sync port, from the helper the
    terminal starts and from a foreign connection."""
    try:
        probe = socket.socket()
        probe.bind(("127.0.0.1", 30000))
        probe.close()
    except OSError:
        return None, "port 30000 is taken on this machine"
    work = os.path.join(work_root, "adsync")
    os.makedirs(work, exist_ok=True)
    config = {"playmode": 1, "AdMusicSyncPlay": {"open": True, "scale": 0.5}}
    run = Run(build, work, config=config)
    helper = run.app + "Adtandem"
    with open(helper, "w") as f:
        f.write("""#!/bin/bash
exec 3<>/dev/tcp/127.0.0.1/30000 || exit 1
head -c 200000 /dev/urandom >&3
printf '{"cmd":5,"data":' >&3
head -c 5000000 /dev/zero | tr '\\0' '9' >&3
printf '}' >&3
printf '{"cmd":"x","data":[[[[[[[]]]]]]]}{}{"cmd":5}' >&3
sleep 30
""")
    os.chmod(helper, 0o755)
    try:
        run.start()
        run.mark()
        time.sleep(8)
        foreign_closed = None
        try:
            s = socket.create_connection(("127.0.0.1", 30000), timeout=5)
            s.sendall(os.urandom(100000) + b"{" * 100000)
            s.settimeout(5)
            foreign_closed = s.recv(10) == b""
            s.close()
        except OSError:
            foreign_closed = True
        line = run.wait_line(r"AdSyncLink (ignored|refused|closed|dropped|foreign)|AdSyncLink.*"
                             r"(too long|garbage|frame)", 30)
        problems = base_checks(run, "adsync")
        if not run.wait_request("/api/terminal/play", 1, 60):
            problems.append("no play report after the frames")
        if problems:
            return False, "; ".join(problems)
        return line is not None, (line or "no line") + " (foreign connection closed: %s)" % \
            foreign_closed
    finally:
        run.stop()


TERMINAL_CASES = [("huge", case_huge), ("deep", case_deep), ("types", case_wrong_types),
                  ("utf8", case_utf8), ("paths", case_paths), ("ranges", case_ranges),
                  ("reset", case_reset), ("stall", case_stall)]
OWN_CASES = [("storm", case_storm), ("fulldisk", case_full_disk), ("updatezip", case_update_zip),
             ("adsync", case_adsync)]
SLOW = {"stall", "storm"}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--only", help="comma-separated case names")
    ap.add_argument("--quick", action="store_true", help="leave out the minute-long stall")
    ap.add_argument("--build")
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    build = C.build_dir(args.build)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    only = set(args.only.split(",")) if args.only else None
    work = C.workdir("kova-badinput-")
    results = []

    def wanted(name):
        return (only is None or name in only) and not (args.quick and name in SLOW)

    cases = [(n, f) for n, f in TERMINAL_CASES if wanted(n)]
    if cases:
        run = Run(build, os.path.join(work, "main"))
        try:
            run.start()
            # Warm: plans on file, the first items cached.
            run.wait_request("/api/terminal/play", 1, 90)
            stamp = 1800000000
            for name, fn in cases:
                stamp += 1
                run.sim.clear_faults()
                try:
                    ok, line = fn(run, stamp)
                except Exception as e:  # a harness fault is a FAIL, not a stop
                    ok, line = False, "harness error: %r" % e
                run.sim.clear_faults()
                problems = base_checks(run, name)
                if problems:
                    ok, line = False, "; ".join(problems) + " | " + str(line)
                results.append((name, ok, line))
                C.say("%s %s: %s" % ("PASS" if ok else "FAIL", name, line))
                if not run.term.alive():
                    C.say("the terminal is gone; starting it again for the next case")
                    run.term.kill()
                    run.start()
        finally:
            run.stop()
    for name, fn in OWN_CASES:
        if not wanted(name):
            continue
        try:
            ok, line = fn(build, work)
        except Exception as e:
            ok, line = False, "harness error: %r" % e
        results.append((name, ok, line))
        C.say("%s %s: %s" % ("SKIP" if ok is None else "PASS" if ok else "FAIL", name, line))
    failed = [n for n, ok, _ in results if ok is False]
    C.say("bad-input: %d cases, %d failed%s" % (len(results), len(failed),
                                                 (": " + ",".join(failed)) if failed else ""))
    if not args.keep and not failed:
        shutil.rmtree(work, ignore_errors=True)
    else:
        C.say("work folder kept: " + work)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
