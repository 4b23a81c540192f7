#!/usr/bin/env python3
"""Kills the real terminal with SIGKILL at random moments while it installs
plans, writes settings and caches media, restarting it each time; after every
kill the state files must parse, the saved identity must be there and no temp
file may pile up. At the end the terminal must play from its cache with the
service gone, about as fast as it starts normally. With --update-kills the
updater's install is killed part way too: the program folder must then hold
the old version or the new one, never a mix, once the terminal has started
again.

  scripts/campaign/kill-harness.py --kills 20            # short form (CI)
  nice -n 10 scripts/campaign/kill-harness.py --kills 1000 --update-kills 200
"""

import argparse
import hashlib
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign as C  # noqa: E402


class Failures(list):
    """Said as they happen: a long run stopped early still tells them."""

    def append(self, what):
        C.say("FAIL", what)
        super().append(what)


def first_sound(term, started, timeout):
    """Seconds from started until the sound file is written, or None."""
    deadline = started + timeout
    while time.time() < deadline:
        if term.audio_mtime() > started and os.path.getsize(term.app + "audio.wav") > 44:
            return time.time() - started
        if not term.alive():
            return None
        time.sleep(0.1)
    return None


def cached(app, names):
    cache = os.path.join(app, "KOVAVideo")
    return [n for n in names if os.path.exists(os.path.join(cache, n))]


def terminal_campaign(args, build, work, failures):
    media = C.make_media(os.path.join(work, "media"), song_seconds=60)
    world = C.campaign_world()
    sim = C.Sim(build, work, media, world)
    app = os.path.join(work, "term") + "/"
    C.prepare_program_folder(app, sim.port)
    term = C.Terminal(build, app, os.path.join(work, "lock"))
    rnd = random.Random(args.seed)
    stats = {"kills": 0, "crashed": 0, "died_early": 0, "max_temps": 0, "max_partials": 0}
    try:
        # Warm-up: plans on file and the first plan's media cached.
        term.start()
        plan1 = ["song1.mp3", "song2.mp3", "song3.mp3"]
        deadline = time.time() + 120
        while time.time() < deadline and len(cached(app, plan1)) < 3:
            time.sleep(0.5)
        term.stop()
        # The normal start: cache filled, service there.
        t0 = time.time()
        term.start()
        normal = first_sound(term, t0, 60)
        term.stop()
        C.say("kill: warm-up done, normal start to first sound: %s s" %
              (None if normal is None else round(normal, 1)))

        for i in range(1, args.kills + 1):
            # The world changes before every start: another plan and ad plan
            # (installed in the first seconds), volume and features (settings
            # written at init and at the first status).
            sim.set("terminal/planId", 1001 + i % 2)
            sim.set("terminal/lastMusicUpdate", 1700000000 + i)
            sim.set("terminal/adplanId", 2001 + (i // 2) % 2)
            sim.set("terminal/adUpdateTime", 1700000000 + i)
            sim.set("terminal/volume", rnd.randint(1, 15))
            sim.set("init/savemusicsize", str(20 + i % 3))
            sim.set("init/customize", "19;39" if i % 2 else "19;39;2;3")
            sim.call("POST", "/_sim/log/clear", {})
            term.start()
            spawned = time.time()
            if rnd.random() < 0.15:
                # Now and then anywhere in the start-up, before the service is asked.
                delay = rnd.uniform(0, 3 * args.window)
                time.sleep(delay)
            else:
                # Most kills land in the first seconds after the start-up
                # exchange, while plans, settings and statuses are written
                # and the first downloads run.
                deadline = spawned + 15
                while time.time() < deadline and term.alive() and \
                        not sim.requests("/api/terminal/init"):
                    time.sleep(0.05)
                time.sleep(rnd.uniform(0, args.window))
                delay = time.time() - spawned
            if not term.alive():
                rc = term.proc.returncode
                stats["died_early"] += 1
                failures.append("kill %d: the terminal ended by itself (rc %s) after %.2f s" %
                                (i, rc, delay))
                term.kill()
            else:
                term.kill()
                stats["kills"] += 1
            term.kill_others()
            ok, bad = C.statecheck(build, app)
            if not ok:
                failures.append("kill %d after %.2f s: %s" % (i, delay, "; ".join(bad)))
            temps = C.temp_files(app)
            n_temps = sum(len(v) for v in temps.values())
            stats["max_temps"] = max(stats["max_temps"], n_temps)
            piled = {k: v for k, v in temps.items() if len(v) > 1}
            if piled:
                failures.append("kill %d: temp files pile up: %s" % (i, piled))
            parts = C.partials(os.path.join(app, "KOVAVideo"))
            stats["max_partials"] = max(stats["max_partials"], len(parts))
            if len(parts) > 10:
                failures.append("kill %d: %d partial downloads" % (i, len(parts)))
            if i % 50 == 0 or i == args.kills:
                C.say("kill: %d/%d kills, %d failures, temps now %d, partials %d" %
                      (i, args.kills, len(failures), n_temps, len(parts)))
            if len(failures) > 30:
                C.say("kill: too many failures, stopping")
                break

        # Back to normal life for one run, so the held plan's media are cached
        # (downloads resume), then one more kill and the service gone.
        term.start()
        held = json.load(open(app + "SaveData.ini")).get("planId", 1001)
        names = ["song1.mp3", "song2.mp3", "song3.mp3"] if held == 1001 \
            else ["song4.mp3", "song5.mp3", "song6.mp3"]
        deadline = time.time() + 120
        while time.time() < deadline and len(cached(app, names)) < 3:
            time.sleep(0.5)
        term.kill()
        sim.stop()
        t0 = time.time()
        term.start()
        offline = first_sound(term, t0, 60)
        term.stop()
        limit = None if normal is None else normal * 1.5 + 3
        stats.update({"normal_start_s": normal, "offline_start_s": offline,
                      "offline_limit_s": limit})
        if offline is None or (limit is not None and offline > limit):
            failures.append("offline start from the cache: %s s (normal %s s)" % (offline, normal))
        return stats
    finally:
        term.kill()
        term.kill_others()
        sim.stop()


# --- the updater ---------------------------------------------------------------------------

def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def version_files(folder):
    skip = ("log/", "UpdateFiles", "UpdateBackup", "KOVAVideo/", "KOVA_Update.zip", "Update.ini",
            "Ver.ini", "audio.wav", "SaveData.ini", "Config.ini", "Server.ini", "Plan.ini",
            "AdPlan.ini", "PlanStatus.ini", "AdPlanStatus.ini", "UpdateFiles.ready",
            "CallStation.ini", "selscreen.ini", "Voxlink/", "PlayReports.db", "PlayBeat",
            "health.json", "UpdateRefused.ini")
    out = {}
    for dirpath, _dirs, files in os.walk(folder):
        for n in files:
            rel = os.path.relpath(os.path.join(dirpath, n), folder)
            # State the terminal writes is no part of a version; the
            # updater's own leftovers (".NAME.update-new") are.
            if rel.startswith(skip) or C.TEMP_RE.match(n):
                continue
            out[rel] = digest(os.path.join(dirpath, n))
    return out


def classify(folder, old, new):
    """'old', 'new' or 'mix: ...' for the version files of folder."""
    have = version_files(folder)
    names = set(old) | set(new)
    is_old = all(have.get(n) == old.get(n) for n in names)
    is_new = all(have.get(n) == new.get(n) for n in names)
    extra = sorted(set(have) - names)
    if extra:
        return "mix: unknown files %s" % extra[:5]
    if is_old:
        return "old"
    if is_new:
        return "new"
    o = sorted(n for n in names if have.get(n) == old.get(n) and old.get(n) != new.get(n))
    w = sorted(n for n in names if have.get(n) == new.get(n) and old.get(n) != new.get(n))
    return "mix: %d old (%s), %d new (%s)" % (len(o), o[:3], len(w), w[:3])


def update_campaign(args, build, work, failures):
    media = os.path.join(work, "umedia")
    os.makedirs(media, exist_ok=True)
    sim = C.Sim(build, work, media, C.campaign_world())
    pristine = os.path.join(work, "old-version")
    C.prepare_program_folder(pristine, sim.port)
    for prog in ("KOVAVIDEO", "Update", "Wakewatch", "ReStart.sh"):
        src = os.path.join(build, "bin", prog)
        if os.path.exists(src):
            shutil.copy2(src, os.path.join(pristine, prog))
    # The new version: every program file changed, two files added, one in a
    # new folder; the entries are many so that a kill lands inside the copy.
    old = version_files(pristine)
    pkg = os.path.join(media, "KOVA_Update.zip")
    with zipfile.ZipFile(pkg, "w", zipfile.ZIP_DEFLATED) as z:
        for rel in sorted(old):
            with open(os.path.join(pristine, rel), "rb") as f:
                z.writestr(rel, f.read() + b"\0new version 101\n")
        z.writestr("res/added.txt", b"added by 101\n")
        z.writestr("Added.txt", b"added by 101\n")
    staging = os.path.join(work, "new-version")
    shutil.rmtree(staging, ignore_errors=True)
    shutil.copytree(pristine, staging)
    with zipfile.ZipFile(pkg) as z:
        z.extractall(staging)
    new = version_files(staging)
    update_ini = json.dumps({"terminalId": C.TERMINAL_ID, "versionNum": 101,
                             "url": "http://127.0.0.1:%d/media/KOVA_Update.zip" % sim.port},
                            separators=(",", ":"))
    app = os.path.join(work, "uterm")
    rnd = random.Random(args.seed + 1)
    driver = os.path.join(build, "bin", "update-install")
    counts = {"old": 0, "new": 0, "mix": 0, "update_kills": 0}

    def fresh():
        shutil.rmtree(app)
        shutil.copytree(pristine, app, symlinks=True)
        with open(os.path.join(app, "Update.ini"), "w") as f:
            f.write(update_ini)

    def run_driver(kill_after=None):
        """Runs the install; with kill_after, kills it that many seconds after
        the install step began (the terminal's stop). Returns (rc, output,
        seconds from that step to the end)."""
        p = subprocess.Popen([driver, app, "--no-pause"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, env=dict(os.environ, KOVA_CLOCK_SET="0"))
        out = []
        began = None
        for line in p.stdout:
            out.append(line.decode(errors="replace"))
            if line.startswith(b"stop "):
                began = time.time()
                break
        if kill_after is not None and began is not None:
            time.sleep(kill_after)
            p.kill()
        rest = p.communicate(timeout=300)[0].decode(errors="replace")
        return p.returncode, "".join(out) + rest, (time.time() - began) if began else 0.0

    def restart_terminal():
        """The next start after a power cut: the folder's own terminal (which
        may start itself again through its restart script)."""
        term = C.Terminal(build, app, os.path.join(work, "ulock"))
        env = term.env()
        exe = os.path.join(app, "KOVAVIDEO")
        with open(os.path.join(work, "ulock", "terminal.out"), "ab") as out:
            p = subprocess.Popen([exe], env=env, cwd=app, stdout=out, stderr=subprocess.STDOUT)
            time.sleep(args.restart_wait)
            p.kill()
            p.wait()
        term.kill_others()

    try:
        os.makedirs(app, exist_ok=True)
        fresh()
        rc, out, took = run_driver()
        verdict = classify(app, old, new)
        C.say("update: the install step takes %.2f s, ends '%s' (rc %d)" % (took, verdict, rc))
        if rc != 0 or verdict != "new":
            failures.append("update: an undisturbed install ended '%s' rc %d: %s" %
                            (verdict, rc, out[-300:]))
        for i in range(1, args.update_kills + 1):
            fresh()
            run_driver(rnd.uniform(0, took * 1.1))
            counts["update_kills"] += 1
            restart_terminal()
            verdict = classify(app, old, new)
            counts[verdict.split(":")[0]] += 1
            if verdict.startswith("mix"):
                failures.append("update kill %d: %s" % (i, verdict))
            if i % 25 == 0 or i == args.update_kills:
                C.say("update: %d/%d kills: %s" % (i, args.update_kills, counts))
            if len(failures) > 30:
                break
        return counts
    finally:
        sim.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--kills", type=int, default=20)
    ap.add_argument("--update-kills", type=int, default=0)
    ap.add_argument("--window", type=float, default=2.0,
                    help="most kills land this many seconds after the start")
    ap.add_argument("--restart-wait", type=float, default=2.0,
                    help="seconds the restarted terminal runs after an updater kill")
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--build")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    args = ap.parse_args()
    build = C.build_dir(args.build)
    work = C.workdir("kova-kill-")
    C.say("kill: seed %d, work folder %s" % (args.seed, work))
    failures = Failures()
    started = time.time()
    # A stop from outside (SIGTERM) still ends the terminal and the simulator.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    results = {}
    try:
        if args.kills > 0:
            results["terminal"] = terminal_campaign(args, build, work, failures)
        if args.update_kills > 0:
            results["update"] = update_campaign(args, build, work, failures)
    finally:
        results["minutes"] = round((time.time() - started) / 60, 1)
        results["failures"] = len(failures)
        C.say("kill: result", json.dumps(results))
        if not args.keep and not failures:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
