#!/usr/bin/env python3
"""Kills the real terminal with SIGKILL while its play-report outbox fills
(the service refuses every play report), restarting it each time. After every
kill the outbox database must open and pass SQLite's integrity check, and
every report recorded before the kill must still be there. At the end the
service takes reports again: every report ever recorded must arrive, with its
playTime, and the outbox must empty.

  scripts/campaign/outbox-kill.py --kills 10      # short form
  nice -n 10 scripts/campaign/outbox-kill.py      # 200 kills
"""

import argparse
import os
import random
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign as C  # noqa: E402

DB = "PlayReports.db"


def outbox_rows(app):
    """{id: (dataId, playTime)} of the outbox, after an integrity check; raises on a bad file."""
    path = os.path.join(app, DB)
    if not os.path.exists(path):
        return {}
    con = sqlite3.connect(path, timeout=10)
    try:
        check = con.execute("PRAGMA integrity_check").fetchone()[0]
        if check != "ok":
            raise RuntimeError("integrity_check: " + check)
        return {r[0]: (r[1], r[2]) for r in
                con.execute("SELECT id, dataId, playTime FROM reports ORDER BY id")}
    finally:
        con.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=None)
    ap.add_argument("--kills", type=int, default=200)
    ap.add_argument("--seed", type=int, default=36)
    ap.add_argument("--max-run", type=float, default=8.0,
                    help="longest run of the terminal before its kill, seconds")
    args = ap.parse_args()
    build = C.build_dir(args.build)
    work = C.workdir("outbox-kill")
    rnd = random.Random(args.seed)
    failures = []

    # Short songs and ads, so that reports come every few seconds.
    media = C.make_media(os.path.join(work, "media"), song_seconds=3)
    world = C.campaign_world()
    sim = C.Sim(build, work, media, world)
    app = os.path.join(work, "term") + "/"
    C.prepare_program_folder(app, sim.port)
    term = C.Terminal(build, app, os.path.join(work, "lock"))
    sim.fault("/api/terminal/play", {"status": 503})
    recorded = {}  # id -> (dataId, playTime): every report the outbox ever held
    kills = 0
    try:
        for i in range(1, args.kills + 1):
            term.start()
            time.sleep(rnd.uniform(0.3, args.max_run))
            if not term.alive():
                failures.append("kill %d: the terminal ended by itself" % i)
            term.kill()
            term.kill_others()
            kills += 1
            try:
                rows = outbox_rows(app)
            except Exception as e:  # noqa: BLE001 - any failure to open is the finding
                failures.append("kill %d: the outbox does not open: %s" % (i, e))
                break
            lost = sorted(set(recorded) - set(rows))
            if lost:
                failures.append("kill %d: %d recorded reports lost, ids %s" %
                                (i, len(lost), lost[:10]))
            recorded.update(rows)
            if i % 20 == 0 or i == args.kills:
                C.say("outbox-kill: %d/%d kills, %d reports recorded, %d failures" %
                      (i, args.kills, len(recorded), len(failures)))
            if len(failures) > 20:
                break

        # The service takes reports again: all of them arrive.
        sim.clear_faults()
        sim.call("POST", "/_sim/log/clear", {})
        term.start()
        deadline = time.time() + 120 + len(recorded) / 5
        while time.time() < deadline and outbox_rows(app):
            time.sleep(1)
        term.stop()
        left = outbox_rows(app)
        if left:
            failures.append("%d reports still in the outbox after the drain" % len(left))
        arrived = {(int(r["form"]["dataId"]), r.get("playTime"))
                   for r in sim.requests("/api/terminal/play") if r.get("status") == 200}
        missing = [v for v in recorded.values() if (v[0], v[1]) not in arrived]
        if missing:
            failures.append("%d recorded reports never arrived, e.g. %s" %
                            (len(missing), missing[:5]))
        C.say("outbox-kill: %d kills, %d reports recorded, %d arrived after the outage" %
              (kills, len(recorded), len(recorded) - len(missing)))
    finally:
        term.kill()
        term.kill_others()
        sim.stop()
    for f in failures:
        C.say("FAIL", f)
    C.say("outbox-kill: %s" % ("PASS" if not failures else "%d failures" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
