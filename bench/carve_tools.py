"""What the carving benchmarks share: running tools, loop devices, timing, and
the three recoveries compared (the engine through bench/carve_engine, Debian's
photorec in whole-space paranoid mode, Debian's tsk_recover -e).

Every tool runs with an argument vector, never through a shell. Loop devices
and mounts are released whatever happens.
"""
import json
import os
import re
import shutil
import subprocess
import time


def run(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kw).stdout


def ensure_packages(packages):
    """Installs the Debian packages of the list that are missing."""
    missing = [p for p in packages if subprocess.run(
        ["dpkg-query", "-W", "-f=${Status}", p], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        != b"install ok installed"]
    if missing:
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        run(["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing, env=env)


class Loop:
    """A loop device over an image, detached on leaving the with block."""

    def __init__(self, image):
        self.device = run(["losetup", "--find", "--show", image]).decode().strip()
        with open("/sys/block/%s/diskseq" % os.path.basename(self.device)) as f:
            self.diskseq = int(f.read())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        subprocess.run(["losetup", "-d", self.device])


class Mount:
    """The device mounted with command (a list) on folder, unmounted on leaving."""

    def __init__(self, command, device, folder):
        os.makedirs(folder, exist_ok=True)
        run(command + [device, folder])
        self.folder = folder

    def __enter__(self):
        return self.folder

    def __exit__(self, *exc):
        subprocess.run(["sync"])
        for _ in range(50):
            if subprocess.run(["umount", self.folder], stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.1)
        os.rmdir(self.folder)


def timed(args, repeat=1, **kw):
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def dd_seconds(device):
    """Reading the whole device from the page cache: the limit of any scan."""
    subprocess.run(["dd", "if=" + device, "of=/dev/null", "bs=8M"], check=True, stderr=subprocess.DEVNULL)  # warm
    return timed(["dd", "if=" + device, "of=/dev/null", "bs=8M"], repeat=3)


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def engine_run(build, loop, out):
    """Deep scan and recovery of everything listed; the JSON line of carve_engine."""
    fresh(out)
    line = run([os.path.join(build, "bench/carve_engine"), os.path.join(build, "libdatarecover.so"),
                str(loop.diskseq), out]).decode().strip().splitlines()[-1]
    return json.loads(line)


def photorec_run(loop, work):
    """photorec over the whole device with its paranoid check: (seconds, output folder)."""
    out = fresh(os.path.join(work, "photorec"))
    start = time.perf_counter()
    subprocess.run(["photorec", "/log", "/d", os.path.join(out, "recup"), "/cmd", loop.device,
                    "partition_none,options,paranoid,wholespace,search"], cwd=out, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, out


def partition_starts(device):
    """Sector offsets of the partitions that mmls lists, or [0] for a device without a table."""
    listing = subprocess.run(["mmls", device], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    starts = [int(m.group(1)) for m in re.finditer(r"^\d+:\s+\d+:\d+\s+(\d+)", listing, re.M)]
    return starts or [0]


def tsk_recover_run(loop, work):
    """tsk_recover -e (every file, allocated or not, under its name) on each partition: (seconds,
    output folder). It exits with 1 when some file could not be read whole, and what it wrote is
    scored all the same."""
    out = os.path.join(work, "tsk")
    shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    for sector in partition_starts(loop.device):
        subprocess.run(["tsk_recover", "-e", "-o", str(sector), loop.device, os.path.join(out, "at%d" % sector)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, out
