#!/usr/bin/env python3
"""Deep-scan carving, side by side in one run on the same warm images: the
engine (bench/carve_engine, the real engine library), Debian's photorec in
whole-space mode with its paranoid check, and dd reading the device from the
page cache as the limit. Prints throughput ratios and recall (byte-identical
files found over files written) for each.

Two images of the same files, kept in camera-like folders of a FAT32 card:
  (b) boot area and FATs zeroed: no file system is recognized, all is carved;
  (a) quick-formatted: the files of the folders are orphans with their names
      (Debian's tsk_recover -e is the bar there); root files are carved.
It also scans a card a quarter of the size, to show that memory stays flat.
Then the camera cards and Debian's forensics image of bench/camera_card.py,
scored against the engine, photorec and tsk_recover -e.

    sudo bench/carve.py [--size-mib 512] [--card-mib 1024] [--build build]
                        [--scenario all|samples|camera|forensics] [--corpus DIR]
"""
import argparse
import collections
import hashlib
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from carve_tools import Loop, dd_seconds, engine_run, photorec_run, run, tsk_recover_run  # noqa: E402
import camera_card  # noqa: E402


def make_samples(folder, total, seed):
    out = run([sys.executable, os.path.join(ROOT, "fixtures/carve_samples.py"), folder, "--total", str(total),
               "--seed", str(seed)]).decode()
    return [line.split()[0] for line in out.splitlines()]


def make_card(image, size_mib, samples_dir, names):
    """FAT32 card: files in DCIM/1NNTEST folders of 100, every tenth in the root."""
    run(["truncate", "-s", "%dM" % size_mib, image])
    run(["mkfs.vfat", "-F", "32", "-n", "CARD", image])
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    folders = sorted({"DCIM/%03dTEST" % (100 + i // 100) for i in range(len(names))})
    run(["mmd", "-i", image, "::DCIM"] + ["::" + f for f in folders], env=env)
    placed = {}
    for i, name in enumerate(names):
        target = "::" + name if i % 10 == 9 else "::DCIM/%03dTEST/%s" % (100 + i // 100, name)
        placed[name] = target
    by_folder = collections.defaultdict(list)
    for name, target in placed.items():
        by_folder[target.rsplit("/", 1)[0] + "/" if "/" in target else "::"].append(name)
    for folder, files in by_folder.items():
        run(["mcopy", "-i", image] + [os.path.join(samples_dir, f) for f in files] + [folder], env=env)
    return placed


def zero_boot_and_fat(image):
    with open(image, "r+b") as f:
        boot = f.read(512)
        reserved = int.from_bytes(boot[14:16], "little")
        fat = int.from_bytes(boot[36:40], "little")
        f.seek(0)
        f.write(b"\0" * 512 * (reserved + boot[16] * fat))


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def originals(samples_dir, names):
    return {name: open(os.path.join(samples_dir, name), "rb").read() for name in names}


def score(folder, wanted):
    """Byte-identical files found, and files reported longer than the original they begin with."""
    want = collections.Counter(hashlib.sha1(b).hexdigest() for b in wanted.values())
    by_head = collections.defaultdict(list)
    for data in wanted.values():
        by_head[data[:64]].append(data)
    found, longer = collections.Counter(), 0
    for dirpath, _, files in os.walk(folder):
        for name in files:
            with open(os.path.join(dirpath, name), "rb") as f:
                data = f.read()
            h = hashlib.sha1(data).hexdigest()
            if want[h] > found[h]:
                found[h] += 1
            elif any(len(data) > len(o) and data.startswith(o) for o in by_head.get(data[:64], [])):
                longer += 1
    return sum(found.values()), longer


def report(label, seconds, size, found, total, longer, limit):
    print("  %-26s %7.3f s %8.0f MB/s  %5.1f %% of dd  recall %d/%d = %5.1f %%  longer %d" % (
        label, seconds, size / seconds / 1e6, 100 * limit / seconds, found, total, 100.0 * found / total, longer))


def card_b(args, work, samples_dir, names, wanted):
    image = os.path.join(work, "b.img")
    make_card(image, args.size_mib, samples_dir, names)
    zero_boot_and_fat(image)
    size = args.size_mib << 20
    with Loop(image) as loop:
        limit = dd_seconds(loop.device)
        engine = engine_run(args.build, loop, os.path.join(work, "engine-b"))
        engine_found, engine_longer = score(os.path.join(work, "engine-b"), wanted)
        pr_seconds, pr_out = photorec_run(loop, work)
        pr_found, pr_longer = score(pr_out, wanted)
    print("(b) boot area and FATs zeroed, %d MiB, %d files written" % (args.size_mib, len(wanted)))
    report("dd (page cache)", limit, size, len(wanted), len(wanted), 0, limit)
    report("engine deep scan", engine["scanSeconds"], size, engine_found, len(wanted), engine_longer, limit)
    report("photorec paranoid", pr_seconds, size, pr_found, len(wanted), pr_longer, limit)
    print("  ratio engine / photorec speed = %.1f x (goal >= 3); engine recall %.1f %% (goal >= 95), "
          "photorec %.1f %%" % (pr_seconds / engine["scanSeconds"], 100.0 * engine_found / len(wanted),
                                100.0 * pr_found / len(wanted)))
    print("  engine: %d listed, recovered in %.3f s, peak memory %d KiB" % (
        engine["listed"], engine["recoverSeconds"], engine["maxRssKiB"]))
    return engine["maxRssKiB"]


def card_a(args, work, samples_dir, names, wanted):
    image = os.path.join(work, "a.img")
    placed = make_card(image, args.size_mib, samples_dir, names)
    run(["mkfs.vfat", "-F", "32", "-n", "CARD", image])  # quick format over the files
    named = {n for n, target in placed.items() if target.startswith("::DCIM/")}
    with Loop(image) as loop:
        dd_seconds(loop.device)
        engine_out = os.path.join(work, "engine-a")
        engine = engine_run(args.build, loop, engine_out)
        found, longer = score(engine_out, wanted)
        with_names = sum(1 for n in named if os.path.exists(os.path.join(engine_out, n)) and
                         digest(os.path.join(engine_out, n)) == hashlib.sha1(wanted[n]).hexdigest())
        tsk_seconds, tsk_out = tsk_recover_run(loop, work)
        tsk_found, _ = score(tsk_out, wanted)
    total = engine["scanSeconds"] + engine["recoverSeconds"]
    print("(a) quick-formatted, %d files written, %d of them in folders" % (len(wanted), len(named)))
    print("  engine scan %.3f s + recovery %.3f s = %.3f s: byte-identical %d/%d = %.1f %% (goal 100), "
          "with their names %d/%d, longer %d" % (engine["scanSeconds"], engine["recoverSeconds"], total, found,
                                                 len(wanted), 100.0 * found / len(wanted), with_names, len(named),
                                                 longer))
    print("  tsk_recover -e %.3f s: byte-identical %d/%d; ratio engine / tsk_recover time = %.2f" % (
        tsk_seconds, tsk_found, len(wanted), total / tsk_seconds))


def small_card_memory(args, work, samples_dir, names):
    image = os.path.join(work, "small.img")
    quarter = max(64, args.size_mib // 4)
    make_card(image, quarter, samples_dir, names[:len(names) * quarter // args.size_mib // 2])
    zero_boot_and_fat(image)
    with Loop(image) as loop:
        dd_seconds(loop.device)
        return quarter, engine_run(args.build, loop, os.path.join(work, "engine-small"))["maxRssKiB"]


def samples(args, work):
    """The synthetic cards: (b), (a) and the memory check."""
    samples_dir = os.path.join(work, "samples")
    start = time.perf_counter()
    names = make_samples(samples_dir, int((args.size_mib << 20) * 0.88), args.seed)
    wanted = originals(samples_dir, names)
    print("made %d files, %.0f MB, in %.1f s" % (len(names), sum(map(len, wanted.values())) / 1e6,
                                                 time.perf_counter() - start))
    big_rss = card_b(args, work, samples_dir, names, wanted)
    card_a(args, work, samples_dir, names, wanted)
    quarter, small_rss = small_card_memory(args, work, samples_dir, names)
    print("memory: peak %d KiB on %d MiB, %d KiB on %d MiB (flat: records only)" % (
        small_rss, quarter, big_rss, args.size_mib))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size-mib", type=int, default=512)
    parser.add_argument("--build", default=os.environ.get("TAVRODISK_BUILD_DIR", os.path.join(ROOT, "build")))
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--card-mib", type=int, default=1024)
    parser.add_argument("--scenario", choices=["all", "samples", "camera", "forensics"], default="all")
    parser.add_argument("--corpus", help="folder to keep the camera corpus in between runs")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if os.geteuid() != 0:
        sys.exit("needs root: the images are attached as loop devices")
    with tempfile.TemporaryDirectory(prefix="carve-bench-") as work:
        if args.scenario in ("all", "samples"):
            samples(args, work)
        if args.scenario in ("all", "camera"):
            camera_card.camera_cards(args.build, work, args.card_mib, args.seed, args.corpus)
        if args.scenario in ("all", "forensics"):
            camera_card.forensics_image(args.build, work)


if __name__ == "__main__":
    main()
