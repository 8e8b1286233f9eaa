// Disk images made at test time, each with a known tree of files: upper-case
// extensions, nested folders, names starting with "$", empty files, and files
// deleted after writing. The builders return the image, its partitions and, for
// each partition, the tree written there; fileContent() gives any file's bytes
// again (a seeded generator), and the staged originals stay in the work folder
// until it is removed, so a recovery can be compared byte for byte.
//
// FAT is written with mtools, NTFS through ntfs-3g, exFAT through exfat-fuse and
// ext4 through a native mount; partitions are reached as loop devices of their
// own byte range. Needs root (see loop.js).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run, withLoop, withMount } = require('./loop');

const MiB = 1024 * 1024;
const SECTOR = 512;

// A fixed moment in the past, and moments relative to the build for the time
// classes; all even seconds, as FAT keeps them.
const PAST = Date.UTC(2021, 5, 15, 10, 0, 0) / 1000;
function recentTimes(now = Math.floor(Date.now() / 1000)) {
  const even = (t) => t - (t % 2);
  const lastYear = new Date(new Date(now * 1000).getFullYear() - 1, 5, 15, 12, 0, 0).getTime() / 1000;
  return { today: even(now), yesterday: even(now - 86400), lastYear };
}

// The tree of one partition, below a top folder of its own and with root names
// of its own (so that the files of two partitions of one disk differ by path). Sizes cover the size classes
// 1, 2 and 3.
function knownTree(top) {
  const t = recentTimes();
  // kind: the [filetype, document] that the catalog gives the file.
  const picture = [1, 0], audio = [16, 0], video = [256, 0], doc = [4096, 1], other = [4096, 0];
  return [
    { path: `README${top}`, size: 300, mtime: PAST, kind: other },
    { path: `$dollar${top}.txt`, size: 120, mtime: PAST, kind: doc },
    { path: `${top}/DCIM/100CANON/IMG_0001.JPG`, size: 30000, mtime: t.today, kind: picture },
    { path: `${top}/DCIM/100CANON/IMG_0002.JPG`, size: 41000, mtime: PAST, deleted: true, kind: picture },
    { path: `${top}/DCIM/100CANON/MVI_0003.MOV`, size: 600 * 1024, mtime: t.yesterday, kind: video },
    { path: `${top}/DCIM/100CANON/IMG_0004.CR2`, size: 5000, mtime: PAST, kind: video },
    { path: `${top}/DCIM/$thumbs.JPG`, size: 900, mtime: PAST, kind: picture },
    { path: `${top}/Music/Song.MP3`, size: 1100 * 1024, mtime: t.lastYear, kind: audio },
    { path: `${top}/Music/clip.WAV`, size: 7000, mtime: PAST, kind: video },
    { path: `${top}/Music/gone.MP3`, size: 9000, mtime: PAST, deleted: true, kind: audio },
    { path: `${top}/Docs/Report.PDF`, size: 12000, mtime: PAST, kind: doc },
    { path: `${top}/Docs/notes.Markdown`, size: 700, mtime: PAST, kind: doc },
    { path: `${top}/Docs/empty.TXT`, size: 0, mtime: PAST, kind: doc },
    { path: `${top}/Docs/Deep/Deeper/Deepest/archive.tar.GZ`, size: 2500, mtime: PAST, kind: other },
    { path: `${top}/Docs/Deep/old.DOCX`, size: 6000, mtime: PAST, deleted: true, kind: doc },
    { path: `${top}/one.BIN`, size: 1, mtime: PAST, deleted: true, kind: other },
  ];
}

// The bytes of a file of the tree: a xorshift stream seeded by its path.
function fileContent(relPath, size) {
  let seed = 2166136261;
  for (const c of Buffer.from(relPath)) seed = Math.imul(seed ^ c, 16777619) >>> 0;
  let x = seed || 1;
  const out = Buffer.alloc(size);
  for (let i = 0; i < size; i++) {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    out[i] = x & 0xff;
  }
  return out;
}

// Writes the tree's files (deleted ones too) under folder with their times.
function stage(folder, tree) {
  for (const entry of tree) {
    const file = path.join(folder, entry.path);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, fileContent(entry.path, entry.size));
    fs.utimesSync(file, entry.mtime, entry.mtime);
  }
}

const mtoolsEnv = { ...process.env, MTOOLS_SKIP_CHECK: '1' };

// FAT with mtools on the byte range of the partition inside the image: the
// staged tree in one recursive copy (times kept), then the deletions.
function writeFat(image, offset, staged, tree) {
  const target = `${image}@@${offset}`;
  const m = (cmd, args) => run(cmd, ['-i', target, ...args], { env: mtoolsEnv, maxBuffer: 64 * MiB });
  const top = fs.readdirSync(staged).map((name) => path.join(staged, name));
  m('mcopy', ['-s', '-m', '-Q', ...top, '::/']);
  const deleted = tree.filter((e) => e.deleted).map((e) => `::/${e.path}`);
  for (let i = 0; i < deleted.length; i += 500) m('mdel', deleted.slice(i, i + 500));
}

// Any other file system through a mount of its loop device.
function writeMounted(device, workDir, mountCommand, staged, tree) {
  withMount(device, workDir, mountCommand, (folder) => {
    fs.cpSync(staged, folder, { recursive: true, preserveTimestamps: true });
    run('sync', []);
    for (const entry of tree.filter((e) => e.deleted)) fs.rmSync(path.join(folder, entry.path));
  });
}

const MOUNT = { ntfs: ['ntfs-3g'], exfat: ['mount.exfat-fuse'], ext4: ['mount', '-t', 'ext4'] };

// Makes the file system `fstype` on the partition { offset, size } of image and
// writes tree to it.
function fillPartition(workDir, image, part, tree) {
  const staged = fs.mkdtempSync(path.join(workDir, `src-${part.fstype}-`));
  stage(staged, tree);
  part.staged = staged;
  const sectors = part.size / SECTOR;
  if (part.fstype === 'fat32' || part.fstype === 'fat16') {
    const bits = part.fstype === 'fat32' ? '32' : '16';
    run('mkfs.vfat', ['-F', bits, '-s', '1', '-n', part.fstype.toUpperCase(), '--offset', String(part.offset / SECTOR),
      image, String(sectors / 2)]);
    writeFat(image, part.offset, staged, tree);
    return;
  }
  withLoop(image, { offset: part.offset, size: part.size }, (loop) => {
    if (part.fstype === 'ntfs') run('mkfs.ntfs', ['-F', '-Q', '-q', loop.device]);
    else if (part.fstype === 'exfat') run('mkfs.exfat', [loop.device]);
    else if (part.fstype === 'ext4') run('mkfs.ext4', ['-q', '-F', '-b', '1024', loop.device]);
    else throw new Error(`no builder for ${part.fstype}`);
    writeMounted(loop.device, workDir, MOUNT[part.fstype], staged, tree);
  });
}

// A partitioned disk: label 'dos' or 'gpt', partitions [{ fstype, sizeMiB, top?, tree? }]
// (the known tree unless a tree is given).
function makeDisk(workDir, name, label, layout) {
  const image = path.join(workDir, `${name}.img`);
  let next = 1 * MiB;
  const partitions = layout.map((p, i) => {
    const part = { index: i + 1, fstype: p.fstype, offset: next, size: p.sizeMiB * MiB, top: p.top || `P${i + 1}` };
    next += part.size;
    return part;
  });
  fs.writeFileSync(image, '');
  fs.truncateSync(image, next + MiB);  // room for the backup GPT
  const typeOf = { dos: { fat32: 'c', fat16: '6', ntfs: '7', exfat: '7', ext4: '83' },
    gpt: { fat32: 'EBD0A0A2-B9E5-4433-87C0-68B6B72699C7', fat16: 'EBD0A0A2-B9E5-4433-87C0-68B6B72699C7',
      ntfs: 'EBD0A0A2-B9E5-4433-87C0-68B6B72699C7', exfat: 'EBD0A0A2-B9E5-4433-87C0-68B6B72699C7',
      ext4: '0FC63DAF-8483-4772-8E79-3D69D8477DE4' } }[label];
  const script = [`label: ${label}`, ...partitions.map((p) =>
    `start=${p.offset / SECTOR}, size=${p.size / SECTOR}, type=${typeOf[p.fstype]}`)].join('\n') + '\n';
  run('sfdisk', ['--quiet', image], { input: script });
  partitions.forEach((part, i) => {
    part.tree = layout[i].tree || knownTree(part.top);
    fillPartition(workDir, image, part, part.tree);
  });
  return { image, label, partitions };
}

// A volume without a partition table: its file system starts at offset 0.
function makeVolume(workDir, name, fstype, sizeMiB, top = 'V', tree = knownTree(top)) {
  const image = path.join(workDir, `${name}.img`);
  fs.writeFileSync(image, '');
  fs.truncateSync(image, sizeMiB * MiB);
  const part = { index: 0, fstype, offset: 0, size: sizeMiB * MiB, top, tree };
  fillPartition(workDir, image, part, part.tree);
  return { image, label: null, partitions: [part] };
}

// The fixtures of the tests: an MBR disk with FAT32 and NTFS, a GPT disk with
// FAT16 and ext4, an exFAT volume and an ext4 volume.
const builders = {
  mbr: (dir) => makeDisk(dir, 'mbr', 'dos', [{ fstype: 'fat32', sizeMiB: 40 }, { fstype: 'ntfs', sizeMiB: 16 }]),
  gpt: (dir) => makeDisk(dir, 'gpt', 'gpt', [{ fstype: 'fat16', sizeMiB: 16 }, { fstype: 'ext4', sizeMiB: 16 }]),
  exfat: (dir) => makeVolume(dir, 'exfat', 'exfat', 16),
  ext4: (dir) => makeVolume(dir, 'ext4', 'ext4', 16),
};

// Writes a DOS partition table with one partition over the whole volume into
// the unused first sector of the ext4 volume at offset of image: the kernel
// still mounts the volume as ext4, but The Sleuth Kit sees a volume system on
// the volume's own device.
function writeVolumeTable(image, offset, size) {
  const mbr = Buffer.alloc(SECTOR);
  mbr[446 + 4] = 0x83;
  mbr.writeUInt32LE(0, 446 + 8);
  mbr.writeUInt32LE(size / SECTOR, 446 + 12);
  mbr.writeUInt16LE(0xaa55, 510);
  const fd = fs.openSync(image, 'r+');
  try {
    fs.writeSync(fd, mbr, 0, SECTOR, offset);
  } finally {
    fs.closeSync(fd);
  }
}

function makeWorkDir(tag) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `tavrodisk-${tag}-`));
}

function removeWorkDir(dir) {
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
}

// What the quick scan must catalog of a partition's tree among the files still
// present. Deleted files are compared against the Sleuth Kit's own listing
// instead (see flsListing).
function expectedPresent(part) {
  return part.tree
    .filter((e) => !e.deleted && cataloged(part.fstype, e.path, e.size))
    .map((e) => ({ filename: lowerExt(path.posix.basename(e.path)), filepath: folderPath(e.path), filesize: e.size,
      mtime: e.mtime, kind: e.kind }));
}

// Whether the quick scan catalogs a regular file: a size above 0, and on the
// file systems with "$" metadata names (all here but ext4) no "$" at the start.
function cataloged(fstype, relPath, size) {
  return size > 0 && !(fstype !== 'ext4' && path.posix.basename(relPath).startsWith('$'));
}

function folderPath(relPath) {
  const dir = path.posix.dirname(relPath);
  return dir === '.' ? '' : `${dir}/`;
}

function lowerExt(name) {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? name : name.slice(0, dot) + name.slice(dot).replace(/[A-Z]/g, (c) => c.toLowerCase());
}

// Debian's `fls -r -p -l` on one partition: regular files with their path,
// size, metadata address and whether the name is deleted; the virtual orphan
// folder and alternate streams left out.
function flsListing(image, part) {
  const out = run('fls', ['-r', '-p', '-l', '-o', String(part.offset / SECTOR), image], { maxBuffer: 256 * MiB });
  const files = [];
  for (const line of out.split('\n')) {
    const match = /^(\S)\/(\S)\s+(\*\s+)?(\d+)(?:-\d+-\d+)?(?:\(realloc\))?:\t(.*)$/.exec(line);
    if (!match) continue;
    const [, , metaType, star, addr, rest] = match;
    const fields = rest.split('\t');
    const full = fields[0];
    if (metaType !== 'r' || full.startsWith('$OrphanFiles/') || full.includes(':')) continue;
    files.push({ path: full, addr: Number(addr), size: Number(fields[5]), deleted: Boolean(star) });
  }
  return files;
}

// The records that the quick scan must make of a partition, from fls.
function flsExpectedRecords(image, part) {
  return flsListing(image, part)
    .filter((f) => cataloged(part.fstype, f.path, f.size))
    .map((f) => ({ filename: lowerExt(path.posix.basename(f.path)), filepath: folderPath(f.path), filenumber: f.addr,
      filesize: f.size, deleted: f.deleted }));
}

module.exports = {
  flsExpectedRecords,
  MiB, SECTOR, PAST, recentTimes, knownTree, fileContent, stage, builders, makeDisk, makeVolume, makeWorkDir,
  removeWorkDir, expectedPresent, flsListing, lowerExt, folderPath, writeVolumeTable,
};
