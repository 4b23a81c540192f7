"""Shared parts of the campaign scripts: the simulator, a prepared program
folder, the real terminal started and killed, the state-file checker.

Every terminal run here has KOVA_CLOCK_SET=0 and talks to 127.0.0.1 only.
"""

import copy
import json
import math
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TERMINAL_ID = 100001
SHOPCODE = "SC100001"

# Temp files of the crash-safe writer: ".NAME.PID.XXXXXX".
TEMP_RE = re.compile(r"^\.(?P<name>.+)\.(?P<pid>\d+)\.[A-Za-z0-9]{6}$")


def say(*parts):
    print(" ".join(str(p) for p in parts), flush=True)


def build_dir(arg=None):
    d = os.path.abspath(arg or os.environ.get("KOVA_BUILD", os.path.join(ROOT, "build")))
    for prog in ("KOVAVIDEO", "cloudsim", "statecheck"):
        if not os.access(os.path.join(d, "bin", prog), os.X_OK):
            sys.exit(f"{d}/bin/{prog} missing: build KOVAVIDEO cloudsim statecheck update-install first")
    return d


def tone_wav(path, seconds, hz, rate=22050):
    """A mono 16-bit tone; libvlc plays it whatever its name."""
    n = int(seconds * rate)
    period = rate / hz
    one = bytes()
    cycle = int(round(period * 50))  # a whole number of periods, repeated
    one = b"".join(
        struct.pack("<h", int(8000 * math.sin(2 * math.pi * i / period))) for i in range(cycle)
    )
    data = (one * (n // cycle + 1))[: n * 2]
    head = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
    head += struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data"
    head += struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(head + data)


def make_media(folder, song_seconds=30, names=None):
    """Songs big enough that a download at the terminal's 1 MB/s cap is in
    flight for a second or more, and short ads."""
    os.makedirs(folder, exist_ok=True)
    names = names or ["song%d.mp3" % i for i in range(1, 7)] + ["ad%d.mp3" % i for i in range(1, 5)]
    for i, name in enumerate(names):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            secs = 4 if name.startswith("ad") else song_seconds
            tone_wav(path, secs, 330 + 55 * i)
    return folder


def campaign_world():
    """The demo world with a second plan and ad plan on other media, so that
    every switch changes what is cached."""
    with open(os.path.join(ROOT, "tools", "cloudsim", "worlds", "default.json")) as f:
        w = json.load(f)
    p2 = copy.deepcopy(w["plans"]["1001"])
    p2["plan"]["data"]["id"] = 1002
    p2["plan"]["data"]["planName"] = "Other day"
    for key, n in (("scheId=5011", 4), ("scheId=5012", 6)):
        for j, item in enumerate(p2[key]["data"]):
            item["id"] += 100
            item["musicUrl"] = "{base}/media/song%d.mp3" % (n + j)
    p2["scheId=5011"]["data"][1]["musicUrl"] = "{base}/media/song5.mp3"
    w["plans"]["1002"] = p2
    a2 = copy.deepcopy(w["adplans"]["2001"])
    a2["id"] = 2002
    a2["adinfoIds"] = ["8003;8004"]
    a2["adUrls"] = ["{base}/media/ad3.mp3;{base}/media/ad4.mp3"]
    w["adplans"]["2002"] = a2
    # Features switched at every init: the volume follows the service (19),
    # status every 2 s (39). Never the watchdog (1), the player killer (7) or
    # helper programs (4, 29): they act on processes by name.
    w["init"]["customize"] = "19;39"
    return w


class Sim:
    def __init__(self, build, run_dir, media_dir, world):
        self.run_dir = run_dir
        self.world_file = os.path.join(run_dir, "world.json")
        with open(self.world_file, "w") as f:
            json.dump(world, f)
        ports = os.path.join(run_dir, "ports.json")
        if os.path.exists(ports):
            os.remove(ports)
        self.log = open(os.path.join(run_dir, "cloudsim.log"), "ab")
        self.proc = subprocess.Popen(
            [os.path.join(build, "bin", "cloudsim"), "--world", self.world_file, "--media", media_dir,
             "--speech-dir", os.path.join(run_dir, "speech"), "--port-file", ports,
             "--parent-pid", str(os.getpid())],
            stdout=self.log, stderr=subprocess.STDOUT)
        for _ in range(200):
            if os.path.exists(ports) and os.path.getsize(ports) > 0:
                break
            time.sleep(0.05)
        with open(ports) as f:
            p = json.load(f)
        self.port, self.control_port = p["port"], p["controlPort"]

    def call(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        # As JSON: the server caps form-encoded bodies at 8 kB.
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.control_port, path),
                                     data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return json.loads(r.read() or b"null")

    def set(self, path, value):
        return self.call("POST", "/_sim/set", {"path": path, "value": value})

    def fault(self, path, fault):
        return self.call("POST", "/_sim/fault", {"path": path, "fault": fault})

    def clear_faults(self):
        return self.call("POST", "/_sim/faults/clear", {})

    def requests(self, path=None):
        return self.call("GET", "/_sim/log" + ("?path=" + path if path else ""))

    def take_log(self):
        """The request log so far, emptied (a request between the two calls is lost)."""
        entries = self.call("GET", "/_sim/log", timeout=60)
        self.call("POST", "/_sim/log/clear", {})
        return entries

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def prepare_program_folder(app, sim_port, config=None):
    os.makedirs(app, exist_ok=True)
    shutil.copytree(os.path.join(ROOT, "skin"), app, dirs_exist_ok=True)
    server = {"ip": "127.0.0.1", "port": sim_port, "statusserverip": "127.0.0.1",
              "statusserverport": sim_port, "businessserverip": "127.0.0.1",
              "businessserverport": sim_port}
    files = {
        "Server.ini": json.dumps(server),
        "SaveData.ini": json.dumps({"Code": "100001ABCDEF", "terminalId": TERMINAL_ID,
                                    "shopcode": SHOPCODE}),
        "Ver.ini": "100",
        "Config.ini": json.dumps(config or {"playmode": 1,
                                            "controlvolume": {"open": True, "value": 10},
                                            "RealTimeCommunication": True}),
    }
    for name, text in files.items():
        with open(os.path.join(app, name), "w") as f:
            f.write(text)


def set_server_port(app, sim_port):
    server = {"ip": "127.0.0.1", "port": sim_port, "statusserverip": "127.0.0.1",
              "statusserverport": sim_port, "businessserverip": "127.0.0.1",
              "businessserverport": sim_port}
    with open(os.path.join(app, "Server.ini"), "w") as f:
        f.write(json.dumps(server))


class Terminal:
    """The real KOVAVIDEO in its own program folder, libvlc writing to a file."""

    def __init__(self, build, app, lock, fsize_limit=None):
        self.build, self.app, self.lock = build, app.rstrip("/") + "/", lock
        self.fsize_limit = fsize_limit
        self.proc = None
        self.out = None
        os.makedirs(lock, exist_ok=True)

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("KOVA_") and not k.startswith("QT_QPA_PLATFORM")}
        env.update({
            "KOVA_APP_DIR": self.app, "KOVA_LOCK_DIR": self.lock, "KOVA_CLOCK_SET": "0",
            "KOVA_VLC_ARGS": "--aout=afile --audiofile-file=%saudio.wav --vout=dummy" % self.app,
            "QT_QPA_PLATFORM": "offscreen", "XDG_CONFIG_HOME": os.path.join(self.lock, "config"),
        })
        return env

    def _limits(self):
        if self.fsize_limit is not None:
            import resource
            # Ignored, so that a write past the limit fails with EFBIG instead
            # of ending the process: a full disk as the program sees it.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (self.fsize_limit, self.fsize_limit))

    def start(self):
        self.out = open(os.path.join(self.lock, "terminal.out"), "ab")
        self.proc = subprocess.Popen([os.path.join(self.build, "bin", "KOVAVIDEO")], env=self.env(),
                                     cwd=self.app, stdout=self.out, stderr=subprocess.STDOUT,
                                     preexec_fn=self._limits)
        return self.proc.pid

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def kill(self):
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        rc = self.proc.wait()
        self.proc = None
        self.out.close()
        return rc

    def stop(self, grace=10):
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(grace)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        rc = self.proc.wait()
        self.proc = None
        self.out.close()
        return rc

    def others(self):
        """Terminals of this folder that are not our child (a restart script's)."""
        mine = ("KOVA_APP_DIR=" + self.app).encode()
        own = self.proc.pid if self.proc else -1
        found = []
        for name in os.listdir("/proc"):
            if not name.isdigit() or int(name) == own:
                continue
            try:
                with open("/proc/%s/comm" % name) as f:
                    if f.read().strip() != "KOVAVIDEO":
                        continue
                with open("/proc/%s/environ" % name, "rb") as f:
                    if mine in f.read().split(b"\0"):
                        found.append(int(name))
            except OSError:
                pass
        return found

    def restart_scripts(self):
        """Restart scripts of this folder still waiting to start a terminal."""
        found = []
        script = (self.app + "ReStart.sh").encode()
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % name, "rb") as f:
                    if script in f.read().split(b"\0"):
                        found.append(int(name))
            except OSError:
                pass
        return found

    def kill_others(self):
        """Ends the terminals of this folder that are not our child, and the
        restart scripts that would start more, until none is left for 0.5 s."""
        quiet_since = time.time()
        deadline = time.time() + 10
        while time.time() - quiet_since < 0.5 and time.time() < deadline:
            pids = self.restart_scripts() + self.others()
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            if pids:
                quiet_since = time.time()
            time.sleep(0.1)

    def logs(self):
        d = os.path.join(self.app, "log")
        return sorted(os.path.join(d, n) for n in os.listdir(d) if n.startswith("KOVA_")) \
            if os.path.isdir(d) else []

    def log_text(self, since_files=()):
        text = []
        for p in self.logs():
            if p in since_files:
                continue
            with open(p, "rb") as f:
                text.append(f.read().decode("utf-8", "replace"))
        return "\n".join(text)

    def audio_mtime(self):
        try:
            return os.path.getmtime(self.app + "audio.wav")
        except OSError:
            return 0.0


def statecheck(build, app):
    r = subprocess.run([os.path.join(build, "bin", "statecheck"), app, "--terminal-id",
                        str(TERMINAL_ID), "--shopcode", SHOPCODE],
                       capture_output=True, text=True, timeout=60)
    bad = [l for l in r.stdout.splitlines() if l.startswith("bad ")]
    return r.returncode == 0, bad


def temp_files(folder):
    """Temp files of the crash-safe writer below folder, by target name."""
    found = {}
    for dirpath, _dirs, files in os.walk(folder):
        for n in files:
            m = TEMP_RE.match(n)
            if m:
                found.setdefault(os.path.join(dirpath, m.group("name")), []).append(n)
    return found


def partials(cache):
    return [n for n in os.listdir(cache) if n.endswith("_qx")] if os.path.isdir(cache) else []


def proc_status(pid):
    """RSS in kB, open files and threads of a running process."""
    out = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            k, _, v = line.partition(":")
            if k in ("VmRSS", "Threads"):
                out[k] = int(v.split()[0])
    out["fds"] = len(os.listdir("/proc/%d/fd" % pid))
    return out


def slope_per_hour(samples):
    """Least-squares slope of (seconds, value) samples, per hour."""
    if len(samples) < 2:
        return 0.0
    n = len(samples)
    mx = sum(t for t, _ in samples) / n
    my = sum(v for _, v in samples) / n
    sxx = sum((t - mx) ** 2 for t, _ in samples)
    if sxx == 0:
        return 0.0
    return sum((t - mx) * (v - my) for t, v in samples) / sxx * 3600.0


def workdir(prefix):
    return tempfile.mkdtemp(prefix=prefix)


def rng(seed):
    r = random.Random(seed)
    return r
