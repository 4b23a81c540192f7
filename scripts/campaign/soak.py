#!/usr/bin/env python3
"""Faulted soak: the real terminal against the simulator for --minutes, with
faults injected at random, the plan and ad plan changing every few minutes
and remote commands arriving. Reports crashes (the harness restarts the
terminal), RSS at start and end with its growth per hour (least-squares slope
over all samples after the warm-up), open files and threads at start and end,
play reports per minute and the longest silent stretch.

  scripts/campaign/soak.py --minutes 3            # short form
  nice -n 10 scripts/campaign/soak.py --minutes 30
"""

import argparse
import json
import os
import random
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign as C  # noqa: E402

API = ["/api/terminal/statusex", "/api/terminal/planwhole", "/api/terminal/adplan",
       "/api/terminal/pushlist", "/api/terminal/play", "/api/terminal/init",
       "/api/terminal/playcmdreset", "/api/terminal/login"]
MEDIA = ["/media/song%d.mp3" % i for i in range(1, 7)] + ["/media/ad%d.mp3" % i for i in range(1, 5)]

API_FAULTS = [{"status": 500}, {"status": 404}, {"delayMs": 4000}, {"malformedJson": True},
              {"wrongTypes": True}, {"refuse": True}, {"resetAfter": 30}, {"noLength": True},
              {"stallAfter": 20, "stallMs": 15000}, {"padTo": 20_000_000},
              {"nestDepth": 5000}, {"bytesPerSecond": 200}]
MEDIA_FAULTS = [{"status": 500}, {"refuse": True}, {"cutAfter": 100000}, {"resetAfter": 50000},
                {"ignoreRange": True}, {"rangeStatus": 416}, {"noLength": True},
                {"stallAfter": 30000, "stallMs": 15000}, {"bytesPerSecond": 100000}]
COMMANDS = ["volume", "push", "popup", "plan", "adplan", "playmode"]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--minutes", type=float, default=3)
    ap.add_argument("--plan-every", type=float, default=3.0, help="minutes between plan changes")
    ap.add_argument("--fault-every", type=float, default=20.0, help="seconds between faults")
    ap.add_argument("--command-every", type=float, default=45.0, help="seconds between commands")
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--build")
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    build = C.build_dir(args.build)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = C.workdir("kova-soak-")
    rnd = random.Random(args.seed)
    C.say("soak: %.1f min, seed %d, work folder %s" % (args.minutes, args.seed, work))

    media = C.make_media(os.path.join(work, "media"), song_seconds=15)
    sim = C.Sim(build, work, media, C.campaign_world())
    app = os.path.join(work, "term") + "/"
    C.prepare_program_folder(app, sim.port)
    term = C.Terminal(build, app, os.path.join(work, "lock"))

    crashes = []
    samples = []  # (t, rss kB, fds, threads)
    reports = []  # sim time of each play report (ms)
    faults = 0
    commands = 0
    audio_gaps = []
    failures = []
    try:
        term.start()
        t_start = time.time()
        end = t_start + args.minutes * 60
        warmup = min(120.0, args.minutes * 60 / 4)
        next_plan = t_start + args.plan_every * 60
        next_fault = t_start + warmup
        next_command = t_start + warmup / 2
        next_sample = t_start
        plan_flip = 0
        last_audio = time.time()
        push_clear = None
        while time.time() < end:
            now = time.time()
            if not term.alive():
                rc = term.proc.returncode
                crashes.append({"at_s": round(now - t_start), "rc": rc})
                C.say("soak: the terminal ended (rc %s) at %d s; restarting" % (rc, now - t_start))
                term.kill()
                term.kill_others()
                term.start()
            if now >= next_sample:
                try:
                    st = C.proc_status(term.proc.pid)
                    samples.append((now - t_start, st["VmRSS"], st["fds"], st["Threads"]))
                except (OSError, AttributeError):
                    pass
                for e in sim.take_log():
                    if e["path"] == "/api/terminal/play" and e["status"] == 200:
                        reports.append(e["timeMs"])
                next_sample = now + 30
            if now >= next_plan:
                plan_flip += 1
                sim.set("terminal/planId", 1001 + plan_flip % 2)
                sim.set("terminal/lastMusicUpdate", 1700000000 + plan_flip)
                sim.set("terminal/adplanId", 2001 + (plan_flip // 2) % 2)
                sim.set("terminal/adUpdateTime", 1700000000 + plan_flip)
                next_plan = now + args.plan_every * 60
            if now >= next_fault:
                if rnd.random() < 0.6:
                    path, fault = rnd.choice(API), dict(rnd.choice(API_FAULTS))
                else:
                    path, fault = rnd.choice(MEDIA), dict(rnd.choice(MEDIA_FAULTS))
                fault["times"] = rnd.randint(1, 3)
                sim.fault(path, fault)
                faults += 1
                next_fault = now + rnd.uniform(0.5, 1.5) * args.fault_every
            if now >= next_command:
                what = rnd.choice(COMMANDS)
                if what == "volume":
                    sim.set("terminal/volume", rnd.randint(3, 15))
                elif what == "push":
                    sim.set("terminal/playCmd", "3")
                    push_clear = now + 20
                elif what == "popup":
                    sim.set("terminal/shopname", "Demo Shop&popup:hello %d" % commands)
                elif what in ("plan", "adplan"):
                    sim.set("terminal/shopname", "Demo Shop&" + what)
                elif what == "playmode":
                    sim.set("terminal/playModel", str(rnd.randint(1, 2)))
                commands += 1
                next_command = now + rnd.uniform(0.5, 1.5) * args.command_every
            if push_clear is not None and now >= push_clear:
                sim.set("terminal/playCmd", "")
                push_clear = None
            mtime = term.audio_mtime()
            if mtime > last_audio:
                last_audio = mtime
            elif now - t_start > warmup:
                audio_gaps.append(now - last_audio)
            time.sleep(1)
        for e in sim.take_log():
            if e["path"] == "/api/terminal/play" and e["status"] == 200:
                reports.append(e["timeMs"])
    finally:
        final = None
        if term.alive():
            try:
                final = C.proc_status(term.proc.pid)
            except OSError:
                pass
        term.stop()
        term.kill_others()
        sim.stop()

    minutes = (time.time() - t_start) / 60
    after = [s for s in samples if s[0] >= warmup] or samples
    reports.sort()
    gaps = [(b - a) / 1000 for a, b in zip(reports, reports[1:])]
    result = {
        "minutes": round(minutes, 1), "seed": args.seed, "crashes": len(crashes),
        "crash_detail": crashes, "faults_injected": faults, "commands": commands,
        "rss_kb_start": after[0][1] if after else None,
        "rss_kb_end": samples[-1][1] if samples else None,
        "rss_kb_per_hour": round(C.slope_per_hour([(t, r) for t, r, _, _ in after])),
        "fds_start": after[0][2] if after else None, "fds_end": samples[-1][2] if samples else None,
        "threads_start": after[0][3] if after else None,
        "threads_end": samples[-1][3] if samples else None,
        "fds_per_hour": round(C.slope_per_hour([(t, f) for t, _, f, _ in after]), 1),
        "samples": len(samples), "play_reports": len(reports),
        "reports_per_minute": round(len(reports) / minutes, 2) if minutes else 0,
        "longest_gap_between_reports_s": round(max(gaps), 1) if gaps else None,
        "longest_silence_s": round(max(audio_gaps), 1) if audio_gaps else 0.0,
        "final": final,
    }
    if crashes:
        failures.append("%d crashes" % len(crashes))
    if result["longest_silence_s"] > 60:
        failures.append("silent for %.0f s" % result["longest_silence_s"])
    if not reports:
        failures.append("no play reports")
    C.say("soak: result", json.dumps(result))
    for f in failures:
        C.say("FAIL", f)
    with open(os.path.join(work, "samples.json"), "w") as f:
        json.dump({"samples": samples, "reports_ms": reports, "result": result}, f)
    if args.keep or failures:
        C.say("work folder kept: " + work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
