"""Camera cards and Debian's forensics image, for the carving benchmark.

A corpus of real files from Debian packages (wallpapers with camera EXIF, sound
themes, PDF manuals; office documents from fixtures/carve_samples.py; MP3, M4A,
MP4 and AVI made from the pictures and sounds with ffmpeg) is written onto a
FAT32 and an exFAT card as a camera fills one: files written, a third deleted,
more written so that later files fragment into the holes, then the card is
quick-formatted. The Sleuth Kit tells, before the format, which files lie in
more than one run. The engine, photorec (whole space, paranoid) and
tsk_recover -e then recover the card, and each output is scored: byte-identical
to a file on the card, to a fragmented one, or matching no file written (and,
worse, under the name of one). Debian's forensics-samples ext4 image is scored
the same way against its original files.
"""
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import time

from carve_tools import (Loop, Mount, dd_seconds, engine_run, ensure_packages, fresh, photorec_run, run,
                         tsk_recover_run)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "fixtures"))
import carve_samples  # noqa: E402

TOOLS = ["ffmpeg", "testdisk", "sleuthkit", "dosfstools", "mtools", "exfatprogs", "exfat-fuse", "xz-utils"]
CORPUS_PACKAGES = ["plasma-workspace-wallpapers", "mate-backgrounds", "gnome-backgrounds", "oxygen-sounds",
                   "sound-theme-freedesktop", "gnome-audio", "developers-reference", "asymptote-doc",
                   "lilypond-doc-pdf"]
FORENSICS_PACKAGES = ["forensics-samples-ext4", "forensics-samples-files"]
SOURCES = [("/usr/share/wallpapers", (".jpg", ".png")), ("/usr/share/backgrounds", (".jpg", ".png", ".webp", ".svg")),
           ("/usr/share/sounds", (".ogg", ".oga", ".wav")), ("/usr/share/developers-reference", (".pdf",)),
           ("/usr/share/doc/asymptote", (".pdf",)), ("/usr/share/doc/lilypond", (".pdf",))]
# Where a camera or phone keeps each kind, and how it names it.
NAMES = {".jpg": "DCIM/100CANON/IMG_%04d.JPG", ".mp4": "DCIM/100CANON/MVI_%04d.MP4",
         ".avi": "DCIM/100CANON/MVI_%04d.AVI", ".png": "DCIM/Screenshots/Screenshot_%04d.png",
         ".webp": "Download/image_%04d.webp", ".svg": "Download/drawing_%04d.svg", ".ogg": "Music/track_%04d.ogg",
         ".oga": "Music/track_%04d.ogg", ".mp3": "Music/track_%04d.mp3", ".wav": "Recordings/REC_%04d.WAV",
         ".m4a": "Recordings/REC_%04d.m4a", ".pdf": "Documents/manual_%04d.pdf"}
OFFICE = ["docx", "xlsx", "pptx", "odt"]


def sha1(data):
    return hashlib.sha1(data).hexdigest()


def file_sha1(path):
    with open(path, "rb") as f:
        return sha1(f.read())


def package_files():
    """The real files of the corpus packages, each content once."""
    found = {}
    for root, extensions in SOURCES:
        for dirpath, _, files in sorted(os.walk(root)):
            for name in sorted(files):
                path = os.path.join(dirpath, name)
                if name.lower().endswith(extensions) and os.path.isfile(path) and os.path.getsize(path) > 0:
                    found.setdefault(file_sha1(path), path)
    return sorted(found.values())


def ffmpeg(args, out):
    run(["ffmpeg", "-y", "-loglevel", "error", "-threads", "2"] + args + [out])
    return out


def exif_segment(path):
    """The EXIF segment (marker and all) of a JPEG, or b"" when it has none."""
    with open(path, "rb") as f:
        data = f.read(1 << 20)
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF and data[at + 1] not in (0xDA, 0xD9):
        length = int.from_bytes(data[at + 2:at + 4], "big")
        if data[at + 1] == 0xE1 and data[at + 4:at + 10] == b"Exif\0\0":
            return data[at:at + 2 + length]
        at += 2 + length
    return b""


def photo(rng, pictures, out):
    """A camera-like photo: a grainy crop of a wallpaper, re-encoded, carrying that wallpaper's EXIF."""
    picture = rng.choice(pictures)
    w, h, x, y = (rng.uniform(0.6, 1.0) for _ in range(4))
    ffmpeg(["-i", picture, "-vf", "crop=iw*%.2f:ih*%.2f:iw*%.2f*(1-%.2f):ih*%.2f*(1-%.2f),noise=alls=%d:allf=t" % (
        w, h, x, w, y, h, rng.randrange(4, 12)), "-frames:v", "1", "-q:v", str(rng.randrange(2, 5))], out)
    with open(out, "rb") as f:
        data = f.read()
    with open(out, "wb") as f:
        f.write(data[:2] + exif_segment(picture) + data[2:])
    return out


def derived(kind, rng, pictures, sounds, out):
    """A recording made from the corpus: video from a wallpaper with film grain and a looped sound."""
    if kind == ".jpg":
        return photo(rng, [p for p in pictures if exif_segment(p)] or pictures, out)
    picture, sound = rng.choice(pictures), rng.choice(sounds)
    seconds = str(rng.randrange(4, 16))
    grain = "noise=alls=%d:allf=t,format=yuv420p" % rng.randrange(8, 20)
    audio_in = ["-stream_loop", "-1", "-i", sound, "-t", str(rng.randrange(60, 200))]
    if kind == ".mp4":
        return ffmpeg(["-loop", "1", "-i", picture, "-stream_loop", "-1", "-i", sound, "-t", seconds, "-vf",
                       "scale=1280:720," + grain, "-r", "30", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "6M",
                       "-c:a", "aac", "-b:a", "128k"], out)
    if kind == ".avi":
        return ffmpeg(["-loop", "1", "-i", picture, "-stream_loop", "-1", "-i", sound, "-t", seconds, "-vf",
                       "scale=640:480," + grain, "-r", "30", "-c:v", "mjpeg", "-q:v", "4", "-c:a", "pcm_s16le",
                       "-ac", "1", "-ar", "22050"], out)
    if kind == ".mp3":
        return ffmpeg(audio_in + ["-c:a", "libmp3lame", "-b:a", "192k"], out)
    return ffmpeg(audio_in + ["-c:a", "aac", "-b:a", "160k"], out)


def make_corpus(folder, target_bytes, seed):
    """Real files, office documents, then photos and recordings until about target_bytes: [path]. The list is kept
    in the folder, so that a later run with the same folder takes the corpus as it is."""
    manifest = os.path.join(folder, "corpus.txt")
    if os.path.exists(manifest):
        with open(manifest) as f:
            return f.read().splitlines()
    rng = random.Random(seed)
    fresh(folder)
    paths = package_files()
    pictures = [p for p in paths if p.endswith(".jpg")]
    sounds = [p for p in paths if p.endswith((".ogg", ".oga", ".wav"))]
    for i in range(24):
        kind = OFFICE[i % len(OFFICE)]
        data = carve_samples.odt_bytes(rng) if kind == "odt" else carve_samples.office_bytes(rng, kind)
        path = os.path.join(folder, "office%02d.%s" % (i, kind))
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    total = sum(os.path.getsize(p) for p in paths)
    kinds = [".jpg", ".mp4", ".jpg", ".avi", ".jpg", ".mp3", ".jpg", ".m4a", ".jpg", ".mp4"]
    while total < target_bytes:
        path = derived(kinds[len(paths) % len(kinds)], rng, pictures, sounds,
                       os.path.join(folder, "made%04d%s" % (len(paths), kinds[len(paths) % len(kinds)])))
        total += os.path.getsize(path)
        paths.append(path)
    with open(manifest, "w") as f:
        f.write("\n".join(paths) + "\n")
    return paths


def camera_path(source, number):
    ext = os.path.splitext(source)[1].lower()
    return NAMES.get(ext, "Documents/doc_%04d" + ext) % number


class FatWriter:
    """Writes through mtools, as the card's FAT32 driver."""

    def __init__(self, image):
        self.image, self.env, self.folders = image, dict(os.environ, MTOOLS_SKIP_CHECK="1"), set()

    def write(self, source, path):
        folder = os.path.dirname(path)
        for depth in range(1, folder.count("/") + 2):
            part = "/".join(folder.split("/")[:depth])
            if part not in self.folders:
                run(["mmd", "-i", self.image, "::" + part], env=self.env)
                self.folders.add(part)
        return subprocess.run(["mcopy", "-i", self.image, source, "::" + path], env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def delete(self, path):
        run(["mdel", "-i", self.image, "::" + path], env=self.env)


class MountWriter:
    """Writes through a mounted file system (exFAT through exfat-fuse)."""

    def __init__(self, folder):
        self.folder = folder

    def write(self, source, path):
        target = os.path.join(self.folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        try:
            shutil.copyfile(source, target)
            return True
        except OSError:  # the card is full
            if os.path.exists(target):
                os.remove(target)
            return False

    def delete(self, path):
        os.remove(os.path.join(self.folder, path))


def fill(writer, corpus, capacity, cluster, rng):
    """Writes to 70 %, deletes a third, writes on to 95 %: (live {path: source}, every {path: source})."""
    order = corpus[:]
    rng.shuffle(order)
    live, every, used, number = {}, {}, 0, 1
    for limit, deleting in ((0.70, True), (0.95, False)):
        while order and used < limit * capacity:
            source = order.pop()
            path = camera_path(source, number)
            number += 1
            if not writer.write(source, path):
                break
            live[path] = every[path] = source
            used += -(-os.path.getsize(source) // cluster) * cluster
        if deleting:
            for path in rng.sample(sorted(live), len(live) // 3):
                writer.delete(path)
                used -= -(-os.path.getsize(live.pop(path)) // cluster) * cluster
    return live, every


def fragmented_paths(device):
    """Paths of the allocated files that The Sleuth Kit finds in more than one run."""
    listing = run(["fls", "-r", "-p", "-u", "-F", device]).decode(errors="replace")
    out = set()
    for line in listing.splitlines():
        match = re.match(r"r/r (\d+):\t(.*)$", line)
        if match is None or match.group(2).startswith("$"):
            continue
        text = run(["istat", device, match.group(1)]).decode(errors="replace")
        # istat pads the last line of the list with zeros; sector 0 holds no file's data.
        listed = text.split("Sectors:", 1)[1] if "Sectors:" in text else ""
        sectors = [int(s) for s in re.findall(r"\d+", listed) if s != "0"]
        if any(b != a + 1 for a, b in zip(sectors, sectors[1:])):
            out.add(match.group(2))
    return out


def make_card(kind, image, size_mib, corpus, seed, work):
    """The card, filled and quick-formatted: (live, every, fragmented paths, cluster bytes)."""
    rng = random.Random(seed)
    run(["truncate", "-s", "%dM" % size_mib, image])
    capacity = size_mib << 20
    if kind == "fat32":
        # The largest cluster that leaves the card the clusters FAT32 needs, as a camera's format picks.
        cluster = next(c for c in (32768, 16384, 8192, 4096, 2048, 1024, 512) if capacity // c >= 66000)
        fmt = ["mkfs.vfat", "-F", "32", "-s", str(cluster // 512), "-n", "CARD", image]
        run(fmt)
        live, every = fill(FatWriter(image), corpus, capacity, cluster, rng)
        fragmented = fragmented_paths(image)
        run(fmt)
        return live, every, fragmented, cluster
    cluster = 32768
    with Loop(image) as loop:  # exfat-fuse mounts block devices only
        fmt = ["mkfs.exfat", "-c", str(cluster), "-L", "CARD", loop.device]
        run(fmt)
        with Mount(["mount.exfat-fuse"], loop.device, os.path.join(work, "mnt")) as folder:
            live, every = fill(MountWriter(folder), corpus, capacity, cluster, rng)
        fragmented = fragmented_paths(loop.device)
        run(fmt)
    return live, every, fragmented, cluster


def name_key(name):
    """A name as scored: case folded, the free-name number and the first character (a deleted
    FAT entry's) left out."""
    name = re.sub(r" \(\d+\)(\.[^.]*)?$", r"\1", name.lower())
    return name[1:]


class Scorer:
    """Scores output folders against the files written: live (on the card at the format) and every."""

    def __init__(self, live, every, fragmented, near=0):
        self.live = {file_sha1(source): path for path, source in live.items()}
        # Outputs differing from a file written in at most near bytes count as that file (for
        # references that were rewritten after the image was made).
        self.near = {}
        if near:
            for source in every.values():
                with open(source, "rb") as f:
                    self.near.setdefault(os.path.getsize(source), []).append((f.read(), file_sha1(source)))
        self.tolerance = near
        self.every = {file_sha1(source) for source in every.values()}
        self.fragmented = {file_sha1(live[p]) for p in fragmented if p in live}
        self.names = {name_key(os.path.basename(p)) for p in every}

    def real_name(self, name):
        """A written file's name, or the 8.3 alias that FAT gave a long one (IMG_00~1.JPG)."""
        return name_key(name) in self.names or re.match(r"[^.~]{1,6}~\d+(\.[^.]{1,3})?$", name) is not None

    def nearest(self, path):
        """The output's digest, or that of the file written that it is near to."""
        with open(path, "rb") as f:
            data = f.read()
        for reference, digest in self.near.get(len(data), []):
            if sum(a != b for a, b in zip(data, reference)) <= self.tolerance:
                return digest
        return sha1(data)

    def score(self, folder, skip=lambda name: False):
        found, counts = set(), {"outputs": 0, "unmatched": 0, "corrupt": 0}
        for dirpath, _, files in os.walk(folder):
            for name in files:
                path = os.path.join(dirpath, name)
                if skip(name) or os.path.islink(path) or name.endswith(".log"):
                    continue
                counts["outputs"] += 1
                h = self.nearest(path)
                if h in self.live:
                    found.add(h)
                elif h not in self.every:
                    counts["unmatched"] += 1
                    if os.path.getsize(path) > 0 and ".partial." not in name and self.real_name(name):
                        counts["corrupt"] += 1
        counts["identical"] = len(found)
        counts["fragmented"] = len(found & self.fragmented)
        counts["missed"] = sorted(self.live[h] for h in set(self.live) - found)
        return counts


def photorec_thumbnail(name):
    """photorec's own extracts of EXIF thumbnails are named t<number>.jpg."""
    return re.match(r"t\d+\.jpg$", name) is not None


def report_row(label, seconds, size, counts, scorer):
    print("  %-20s %7.2f s %6.0f MB/s  identical %4d/%-4d  fragmented %3d/%-3d  corrupt under real names %3d  "
          "matching nothing %4d" % (label, seconds, size / seconds / 1e6, counts["identical"], len(scorer.live),
                                   counts["fragmented"], len(scorer.fragmented), counts["corrupt"],
                                   counts["unmatched"]))


def compare(build, device_image, size, scorer, work, label):
    """The three recoveries and dd on one image; prints one row each and returns the engine's JSON."""
    with Loop(device_image) as loop:
        limit = dd_seconds(loop.device)
        engine = engine_run(build, loop, os.path.join(work, "engine"))
        engine_counts = scorer.score(os.path.join(work, "engine"))
        pr_seconds, pr_out = photorec_run(loop, work)
        pr_counts = scorer.score(pr_out, photorec_thumbnail)
        tsk_seconds, tsk_out = tsk_recover_run(loop, work)
        tsk_counts = scorer.score(tsk_out)
    for out in (os.path.join(work, "engine"), pr_out, tsk_out):
        shutil.rmtree(out, ignore_errors=True)
    print(label)
    print("  %-20s %7.2f s %6.0f MB/s" % ("dd (page cache)", limit, size / limit / 1e6))
    engine_seconds = engine["scanSeconds"] + engine["recoverSeconds"]
    rows = [("engine", engine_seconds, engine_counts), ("photorec paranoid", pr_seconds, pr_counts),
            ("tsk_recover -e", tsk_seconds, tsk_counts)]
    for name, seconds, counts in rows:
        report_row(name, seconds, size, counts, scorer)
    if len(scorer.live) <= 40:
        for name, _, counts in rows:
            print("    %s missed: %s" % (name, ", ".join(counts["missed"]) or "none"))
    print("  engine: scan %.2f s + recovery %.2f s, %d listed, peak memory %d KiB; %.1f x photorec's speed" % (
        engine["scanSeconds"], engine["recoverSeconds"], engine["listed"], engine["maxRssKiB"],
        pr_seconds / engine_seconds))
    return engine


def camera_cards(build, work, size_mib, seed, corpus_dir=None):
    ensure_packages(TOOLS + CORPUS_PACKAGES)
    start = time.perf_counter()
    corpus_dir = corpus_dir or os.path.join(work, "corpus")
    corpus = make_corpus(corpus_dir, int((size_mib << 20) * 1.35), seed)
    print("corpus: %d files, %.0f MB, in %.0f s" % (len(corpus), sum(map(os.path.getsize, corpus)) / 1e6,
                                                   time.perf_counter() - start))
    for kind in ("fat32", "exfat"):
        image = os.path.join(work, kind + ".img")
        live, every, fragmented, cluster = make_card(kind, image, size_mib, corpus, seed, work)
        scorer = Scorer(live, every, fragmented)
        compare(build, image, size_mib << 20, scorer, work,
                "%s camera card, %d MiB, %d KiB clusters, quick-formatted: %d files on it (%d fragmented), "
                "%d written in all" % (kind, size_mib, cluster // 1024, len(live), len(scorer.fragmented),
                                       len(every)))
        os.remove(image)


def forensics_image(build, work):
    """Debian's forensics-samples ext4 image: its folders ending in 2 were deleted."""
    ensure_packages(TOOLS + FORENSICS_PACKAGES)
    originals = "/usr/share/forensics-samples/original-files"
    image = os.path.join(work, "fs.ext4")
    with open(image, "wb") as out:
        subprocess.run(["xz", "-dc", "/usr/share/forensics-samples/fs.ext4.xz"], stdout=out, check=True)
    every, live = {}, {}
    for dirpath, _, files in os.walk(originals):
        for name in files:
            rel = os.path.relpath(os.path.join(dirpath, name), originals)
            every[rel] = os.path.join(originals, rel)
            if os.path.dirname(rel).endswith("2"):
                live[rel] = every[rel]
    # Debian rewrote the package's PNGs after the image was made: a few header bytes differ.
    scorer = Scorer(live, every, set(), near=16)
    compare(build, image, os.path.getsize(image), scorer, work,
            "forensics-samples ext4 image: %d deleted files of %d" % (len(live), len(every)))
    os.remove(image)
