#!/usr/bin/env python3
"""Times the real terminal's download of a 10 MB plan item with Config.ini
"downloadrate" 200 (KB/s) against the same download without the key, in one
run, and the status cadence meanwhile. With the cap the download must take at
least 45 s and the statuses must keep their 9-s pace.

  scripts/campaign/download-rate.py
"""

import argparse
import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign as C  # noqa: E402

BIG = "big.wav"


def terminal_gets(log):
    """The download worker's requests: the player's own stream of the item
    (libvlc, while it plays from the URL) has another user agent."""
    return [r for r in log if r.get("userAgent", "").startswith("Mozilla/4.0")]


def timed_download(build, work, sim, config, name):
    """Seconds from the first request of the big file until it is cached, and
    the gaps between statuses meanwhile (seconds)."""
    app = os.path.join(work, name) + "/"
    shutil.rmtree(app, ignore_errors=True)
    C.prepare_program_folder(app, sim.port, config)
    term = C.Terminal(build, app, os.path.join(work, "lock-" + name))
    sim.call("POST", "/_sim/log/clear", {})
    cached = os.path.join(app, "KOVAVideo", BIG)
    term.start()
    try:
        start = None
        deadline = time.time() + 300
        while time.time() < deadline and not os.path.exists(cached):
            if start is None and terminal_gets(sim.requests("/media/" + BIG)):
                start = time.time()
            time.sleep(0.2)
        end = time.time()
        if start is None or not os.path.exists(cached):
            return None, []
        log = sim.requests()
        gets = [r["timeMs"] for r in terminal_gets(log) if r["path"] == "/media/" + BIG]
        statuses = [r["timeMs"] for r in log if r["path"] == "/api/terminal/statusex"
                    and gets and r["timeMs"] >= gets[0]]
        gaps = [(b - a) / 1000.0 for a, b in zip(statuses, statuses[1:])]
        return end - start, gaps
    finally:
        term.stop()
        term.kill_others()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=None)
    ap.add_argument("--rate", type=int, default=200)
    args = ap.parse_args()
    build = C.build_dir(args.build)
    work = C.workdir("download-rate")

    media = C.make_media(os.path.join(work, "media"), song_seconds=3)
    C.tone_wav(os.path.join(media, BIG), 240, 440)  # 10.6 MB
    size = os.path.getsize(os.path.join(media, BIG))
    world = C.campaign_world()
    world["init"]["customize"] = "19"  # no real-time statuses: the 9-s pace is timed
    for key, sched in world["plans"]["1001"].items():
        if key.startswith("scheId="):
            for item in sched["data"]:
                item["musicUrl"] = "{base}/media/" + BIG
    sim = C.Sim(build, work, media, world)
    failures = []
    try:
        base = {"playmode": 1, "controlvolume": {"open": True, "value": 10}}
        capped_cfg = dict(base, downloadrate=args.rate)
        capped, capped_gaps = timed_download(build, work, sim, capped_cfg, "capped")
        free, free_gaps = timed_download(build, work, sim, base, "reference")
    finally:
        sim.stop()
    if capped is None or free is None:
        C.say("FAIL", "a download did not finish (capped %s s, reference %s s)" % (capped, free))
        return 1
    C.say("download-rate: %.1f MB with downloadrate %d: %.1f s (%.0f KB/s); without: %.1f s; "
          "ratio %.2f" % (size / 1048576.0, args.rate, capped, size / 1024.0 / capped, free,
                          capped / free))
    for name, gaps in (("capped", capped_gaps), ("reference", free_gaps)):
        if gaps:
            C.say("download-rate: status gaps while %s downloads: median %.1f s, max %.1f s (%d)"
                  % (name, statistics.median(gaps), max(gaps), len(gaps)))
    expected = size / 1024.0 / args.rate * 0.88
    if capped < expected:
        failures.append("capped download took %.1f s, expected at least %.1f s" % (capped, expected))
    if not capped_gaps or statistics.median(capped_gaps) > 11 or max(capped_gaps) > 15:
        failures.append("status cadence while capped: %s" % capped_gaps)
    for f in failures:
        C.say("FAIL", f)
    C.say("download-rate: %s" % ("PASS" if not failures else "%d failures" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
