// Recovery and preview of quick-scan files from the known-tree images on loop
// devices: every file written byte for byte into its folder chain (present and
// deleted ones, two partitions of one disk, a mounted volume, a partition
// volume read back through the whole disk that its scan walked), taken names, a
// stop in the middle of a large file, the free-space test, the preview copy and
// its opener, and destinations that refuse the copy. Each scenario runs in a
// fresh node process (a fresh addon) whose log is read afterwards.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const images = require('../../fixtures/images');
const loop = require('../../fixtures/loop');
const { runScenario } = require('../../fixtures/scenario');

const skip = loop.loopSkipReason() || false;

// Runs in the child: scans plan.diskseq (plan.volume, or the whole disk),
// selects plan.select (paths as the catalog gives them), then tests recovery
// folders, recovers or previews as the plan says.
async function plannedRun(d, plan, t) {
  const fs = require('fs');
  const { execFileSync } = require('child_process');
  // The run has ended once its progress stays the same for half a second.
  const settled = async (read) => {
    let last = JSON.stringify(read());
    for (let still = 0; still < 25; still++) {
      await t.sleep(20);
      const now = JSON.stringify(read());
      if (now !== last) still = 0;
      last = now;
    }
    return JSON.parse(last);
  };
  const out = {};
  d.SetTargetPhysicalDisk(plan.diskseq);
  out.targeted = d.SetTargetLogicalDisk(plan.volume || '-');
  await t.waitQuickScan(d, 30000);
  const files = d.GetFiles(100000, 1).files;
  const find = (name) => files.find((f) => f.filepath + f.filename === name);
  out.listed = files.filter((f) => !f.OrphanFile).map((f) => f.filepath + f.filename);
  // 'all' selects by filter, a list of paths each record by its number.
  if (plan.select === 'all') d.SelectChildAll(0, true);
  else for (const f of plan.select.map(find)) d.SelectSingleFile(f.filetype, f.filenumber, true);
  out.info = d.GetInfoWhenSelect();
  out.paths = (plan.paths || []).map((p) => d.SetRecoverPath(p));
  if (plan.shrink) {
    fs.truncateSync(plan.shrink.image, 0);
    execFileSync('losetup', ['--set-capacity', plan.shrink.device]);
  }
  if (plan.recover !== undefined) {
    out.accepted = d.SetRecoverPath(plan.recover);
    d.SelectFile();
    if (plan.selectTwice) d.SelectFile();  // while the first run goes on
    // stopWhen: a stop as soon as that file has bytes; removeWhen: the
    // recovery folder removed as soon as that file has bytes.
    const watched = plan.stopWhen || plan.removeWhen;
    if (watched) {
      const until = Date.now() + 30000;
      while (!(fs.existsSync(watched) && fs.statSync(watched).size > 0) && Date.now() < until) await t.sleep(1);
      if (plan.stopWhen) d.RecoverStop();
      else fs.rmSync(plan.recover, { recursive: true });
    }
    // A run whose long copy goes on past the settling time is waited for.
    if (plan.untilEnd) await t.waitFor(() => d.GetRecoverProgress().progress === 100, 60000, 'the run\'s end');
    out.progress = await settled(() => d.GetRecoverProgress());
  }
  if (plan.preview) {
    const f = find(plan.preview);
    for (let i = 0; i < 2; i++) {
      d.PreviewFile(f.filetype, f.filenumber);
      await t.waitFor(() => d.GetPreviewFileProgress().progress !== 0, 30000, 'the preview');
      out.preview = d.GetPreviewFileProgress();
    }
    d.PreviewFile(1, 987654321);
    out.missing = d.GetPreviewFileProgress();
    // The copies as they stand now: the module's private folder goes with the process.
    const tmp = process.env.TMPDIR;
    for (const folder of fs.readdirSync(tmp)) console.log(`private folder mode ${(fs.statSync(`${tmp}/${folder}`).mode & 0o777).toString(8)}`);
    out.copies = Object.fromEntries(fs.readdirSync(tmp, { recursive: true }).map((name) => `${tmp}/${name}`)
      .filter((file) => fs.statSync(file).isFile()).map((file) => [file, fs.readFileSync(file).toString('base64')]));
  }
  d.Stop();
  return out;
}

async function run(plan, env = {}) {
  const { value, stdout, stderr } = await runScenario(plannedRun, plan, { env });
  return { ...value, stdout, stderr };
}

let work;
const disks = {};
let mbr;
let rootFile;  // the tree entry of a file in the first partition's root
const big = { content: null };

// A FAT32 volume (no partition table) holding a large file and a small one
// after it, written with mtools.
function makeBigVolume() {
  const image = path.join(work, 'big.img');
  fs.writeFileSync(image, '');
  fs.truncateSync(image, 200 * images.MiB);
  loop.run('mkfs.vfat', ['-F', '32', '-s', '1', image]);
  big.content = images.fileContent('big.bin', 160 * images.MiB);
  const env = { ...process.env, MTOOLS_SKIP_CHECK: '1' };
  const staged = path.join(work, 'big.bin');
  fs.writeFileSync(staged, big.content);
  fs.writeFileSync(path.join(work, 'tail.txt'), 'after\n');
  loop.run('mcopy', ['-i', image, staged, path.join(work, 'tail.txt'), '::'], { env });
  return image;
}

before(() => {
  if (skip) return;
  work = images.makeWorkDir('05');
  mbr = images.builders.mbr(work);
  rootFile = mbr.partitions[0].tree.find((e) => !e.path.includes('/') && !e.path.startsWith('$') && !e.deleted);
  disks.mbr = loop.attach(mbr.image, { readOnly: true });
  disks.big = loop.attach(makeBigVolume(), { readOnly: true });
});

after(() => {
  for (const disk of Object.values(disks)) disk.detach();
  images.removeWorkDir(work);
});

// Every file under dir, as relative paths.
function listFiles(dir, prefix = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? listFiles(path.join(dir, e.name), `${prefix}${e.name}/`) : [`${prefix}${e.name}`]);
}

function freshFolder(name) {
  const folder = path.join(work, name);
  fs.mkdirSync(folder);
  return folder;
}

// Kinds whose bytes the recovery checks against a deleted file's name.
const CHECKED = /\.(jpe?g|png|gif|bmp|tiff?|pdf|zip|docx|xlsx|pptx|odt|mp3|wav|avi|mp4|mov|m4a|ogg|flac|webp|svg|mpg)$/i;

// The records of a partition with the bytes each must recover to: a present
// file its own, a deleted one (whose clusters nothing reused) the file of the
// same folder and size that was deleted. The tree's files hold filler, not
// files of their kinds: a deleted one of a checked kind is kept as
// name.partial.ext and counted failed.
function expectedFiles(image, part) {
  return images.flsExpectedRecords(image, part).map((r) => {
    const entry = part.tree.find((e) => images.folderPath(e.path) === r.filepath && e.size === r.filesize &&
      Boolean(e.deleted) === r.deleted && (r.deleted || images.lowerExt(path.posix.basename(e.path)) === r.filename));
    const damaged = r.deleted && CHECKED.test(r.filename);
    const name = damaged ? r.filename.replace(/(\.[^.]+)$/, '.partial$1') : r.filename;
    return { name: r.filepath + name, content: images.fileContent(entry.path, entry.size), deleted: r.deleted, damaged };
  });
}

function sameBytes(file, content) {
  return fs.readFileSync(file).equals(content);
}

// Every expected file, and nothing else, was recovered under out byte for byte.
function assertAllRecovered(r, out, expected) {
  const whole = expected.filter((e) => !e.damaged).length;
  assert.deepStrictEqual(r.progress, { progress: 100, totalfile: expected.length, successfile: whole });
  assert.deepStrictEqual(listFiles(out).sort(), expected.map((e) => e.name).sort());
  for (const e of expected) assert.ok(sameBytes(path.join(out, e.name), e.content), e.name);
}

// A stand-in for the desktop's opener that notes each path it is asked to open;
// env points the module's temporary folder and the opener's search path at it.
// opened(count) waits for count paths (the opener runs on its own, not waited
// for) and returns those noted.
function fakeOpener(tag) {
  const tmp = freshFolder(`${tag}-tmp`);
  const bin = freshFolder(`${tag}-bin`);
  const record = path.join(work, `${tag}-opened.txt`);
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const noted = () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').trim().split('\n') : []);
  const opened = (count) => {
    for (let i = 0; i < 200 && noted().length < count; i++) spawnSync('sleep', ['0.05']);
    return noted();
  };
  return { tmp, env: { TMPDIR: tmp, PATH: `${bin}:${process.env.PATH}` }, opened };
}

test('every file of both partitions, deleted ones included, is recovered byte for byte in its chain', { skip }, async () => {
  const out = freshFolder('all');
  const r = await run({ diskseq: disks.mbr.diskseq, select: 'all', recover: out });
  const expected = mbr.partitions.flatMap((part) => expectedFiles(mbr.image, part));
  assert.ok(expected.some((e) => e.deleted) && expected.some((e) => e.name.startsWith('P2/')));
  assertAllRecovered(r, out, expected);
  assert.match(r.stdout, new RegExp(`ThreadBeginRecover_TSK new_temp_file=${out}/P2/Music/Song.mp3\n`));
});

test('a file of the second of two FAT32 partitions is selected, recovered and previewed as itself', { skip }, async () => {
  // The two file systems are made alike, so the file's metadata address is
  // that of the same file in the first partition, whose bytes differ.
  const twins = images.makeDisk(work, 'twins', 'dos', [{ fstype: 'fat32', sizeMiB: 40 }, { fstype: 'fat32', sizeMiB: 40 }]);
  const [first, second] = twins.partitions.map((part) => images.flsExpectedRecords(twins.image, part)
    .find((r) => r.filepath.endsWith('/Docs/') && r.filename === 'Report.pdf'));
  assert.strictEqual(second.filenumber, first.filenumber, 'the two records share their metadata address');
  const content = images.fileContent('P2/Docs/Report.PDF', 12000);
  assert.ok(!content.equals(images.fileContent('P1/Docs/Report.PDF', 12000)));
  await loop.withLoop(twins.image, { readOnly: true }, async (disk) => {
    const out = freshFolder('twins');
    const opener = fakeOpener('twins');
    const r = await run({ diskseq: disk.diskseq, select: ['P2/Docs/Report.pdf'], recover: out,
                          preview: 'P2/Docs/Report.pdf' }, opener.env);
    assert.deepStrictEqual([r.info.countofselected, r.info.sizeofselected], [1, 12000]);
    assert.deepStrictEqual(r.progress, { progress: 100, totalfile: 1, successfile: 1 });
    assert.deepStrictEqual(listFiles(out), ['P2/Docs/Report.pdf']);
    assert.ok(sameBytes(path.join(out, 'P2/Docs/Report.pdf'), content), 'the second partition\'s bytes');
    assert.deepStrictEqual(r.preview, { progress: 100, errormsg: '' });
    const [copy] = opener.opened(1);
    assert.ok(Buffer.from(r.copies[copy], 'base64').equals(content), 'the preview copy is the second partition\'s file');
  });
});

test('a mounted volume is read at offset 0 and recovered byte for byte', { skip }, async () => {
  const volume = images.builders.ext4(work);
  await loop.withLoop(volume.image, {}, (disk) => loop.withMount(disk.device, work, ['mount', '-t', 'ext4'], async (mnt) => {
    const out = freshFolder('volume');
    const r = await run({ diskseq: disk.diskseq, volume: `${mnt}/`, select: 'all', recover: out });
    assert.strictEqual(r.targeted, true);
    assert.match(r.stdout, new RegExp(`isClickLogicalDisk = 1\ndestdisk = ${disk.device}\n`));
    const present = images.expectedPresent(volume.partitions[0]);
    assert.strictEqual(r.progress.successfile, r.progress.totalfile);
    for (const e of present) {
      const source = volume.partitions[0].tree.find((t) => images.folderPath(t.path) === e.filepath && t.size === e.filesize);
      assert.ok(sameBytes(path.join(out, e.filepath, e.filename), images.fileContent(source.path, source.size)), e.filename);
    }
  }));
});

test('a volume scanned through the retry on its whole disk recovers, previews and shows each file where it is', { skip }, async (t) => {
  // The volume is the first partition of a disk, reached through its own
  // partition device. The DOS table in its first sector makes the scan walk the
  // whole disk instead, so the records carry offsets inside the disk, and the
  // other partitions are found only by that walk: the second one mounted
  // nowhere, the third one mounted at a folder of its own.
  const disk = images.makeDisk(work, 'retry', 'dos',
    [{ fstype: 'ext4', sizeMiB: 16 }, { fstype: 'fat32', sizeMiB: 40 }, { fstype: 'ext4', sizeMiB: 16 }]);
  const [volume, other, third] = disk.partitions;
  images.writeVolumeTable(disk.image, volume.offset, volume.size);
  const expected = disk.partitions.flatMap((part) => expectedFiles(disk.image, part));
  assert.ok(expected.some((e) => e.name.startsWith('P1/')) && expected.some((e) => e.name.startsWith('P2/')));
  const shown = images.flsExpectedRecords(disk.image, other).find((f) => !f.deleted && f.filesize > 1000);
  const shownContent = expected.find((e) => e.name === shown.filepath + shown.filename).content;
  await loop.withLoop(disk.image, { readOnly: true }, async (whole) => {
    try {
      for (const p of [volume, third]) {
        loop.run('addpart', [whole.device, String(p.index), ...[p.offset, p.size].map((n) => String(n / images.SECTOR))]);
      }
    } catch (error) {
      t.skip(`this kernel makes no partition device on a loop device: ${error.stderr || error.message}`);
      return;
    }
    const part = `${whole.device}p1`;
    const ro = ['mount', '-t', 'ext4', '-o', 'ro,noload'];
    await loop.withMount(part, work, ro, (mnt) => loop.withMount(`${whole.device}p3`, work, ro, async (mnt3) => {
      const out = freshFolder('retry');
      const opener = fakeOpener('retry');
      const r = await run({ diskseq: whole.diskseq, volume: `${mnt}/`, select: 'all', recover: out,
                            preview: `${shown.filepath}${shown.filename}` }, opener.env);
      assert.strictEqual(r.targeted, true);
      assert.match(r.stdout, new RegExp(`ScanReal ${part}\n[^]*Ret=1\nbOpenFlag=0\ndestdisk=${whole.device}\n`));
      assert.match(r.stdout, new RegExp(`isClickLogicalDisk = 0\ndestdisk = ${whole.device}\n`));
      assertAllRecovered(r, out, expected);
      // The targeted volume's files under its root, the third partition's under
      // its own mount, the unmounted second partition's with no prefix.
      const prefixOf = { [volume.index]: `${mnt}/`, [other.index]: '', [third.index]: `${mnt3}/` };
      const shownPaths = disk.partitions.flatMap((p) => images.flsExpectedRecords(disk.image, p)
        .map((f) => prefixOf[p.index] + f.filepath + f.filename));
      assert.deepStrictEqual(r.listed.sort(), shownPaths.sort());
      assert.deepStrictEqual(r.preview, { progress: 100, errormsg: '' });
      const [copy] = opener.opened(2);
      assert.strictEqual(path.basename(copy), shown.filename);
      assert.ok(Buffer.from(r.copies[copy], 'base64').equals(shownContent), 'the preview copy is the file');
    }));
  });
});

test('a taken name gives "name (n).ext" and the files already there stay as they were', { skip }, async () => {
  const out = freshFolder('taken');
  const docs = path.join(out, 'P1', 'Docs');
  fs.mkdirSync(docs, { recursive: true });
  fs.writeFileSync(path.join(docs, 'Report.pdf'), 'mine');
  fs.writeFileSync(path.join(docs, 'Report (1).pdf'), 'mine too');
  const r = await run({ diskseq: disks.mbr.diskseq, select: ['P1/Docs/Report.pdf', rootFile.path], recover: out });
  assert.strictEqual(r.progress.successfile, 2);
  assert.strictEqual(fs.readFileSync(path.join(docs, 'Report.pdf'), 'utf8'), 'mine');
  assert.strictEqual(fs.readFileSync(path.join(docs, 'Report (1).pdf'), 'utf8'), 'mine too');
  assert.ok(sameBytes(path.join(docs, 'Report (2).pdf'), images.fileContent('P1/Docs/Report.PDF', 12000)));
  assert.ok(sameBytes(path.join(out, rootFile.path), images.fileContent(rootFile.path, rootFile.size)));
});

test('RecoverStop during a large file keeps it as a partial copy, not counted, and begins no other', { skip }, async () => {
  const out = freshFolder('stop');
  const file = path.join(out, 'big.bin');
  const r = await run({ diskseq: disks.big.diskseq, select: ['big.bin', 'tail.txt'], recover: out, stopWhen: file,
                        selectTwice: true });
  assert.deepStrictEqual(r.progress, { progress: 50, totalfile: 2, successfile: 0 });
  assert.match(r.stdout, /SelectFile_TSK call\nSelectFile_TSK refused: the previous recovery is still running\n/);
  assert.strictEqual(r.stdout.split('ThreadBeginRecover_TSK call').length, 2, 'one run only');
  assert.deepStrictEqual(listFiles(out), ['big.partial.bin']);
  const written = fs.readFileSync(path.join(out, 'big.partial.bin'));
  assert.ok(written.length > 0 && written.length < big.content.length, `${written.length} bytes written`);
  assert.ok(written.equals(big.content.subarray(0, written.length)), 'the part written is the start of the file');
});

test('a recovery folder removed during the run is not made again: its files fail, told, and the run ends', { skip }, async () => {
  const parent = freshFolder('removed');
  const out = path.join(parent, 'out');
  fs.mkdirSync(out);
  const r = await run({ diskseq: disks.big.diskseq, select: ['big.bin', 'tail.txt'], recover: out,
                        removeWhen: path.join(out, 'big.bin'), untilEnd: true });
  assert.deepStrictEqual(r.progress, { progress: 100, totalfile: 2, successfile: 0 });
  assert.match(r.stderr, /Error writing file\n/);
  assert.match(r.stderr, /Error creating destination file\n/);
  assert.deepStrictEqual(fs.readdirSync(parent), []);
  // One pair of log lines for each record, also for one whose create failed.
  assert.strictEqual(r.stdout.split('ThreadBeginRecover_TSK temp_file=').length - 1, 2);
  assert.strictEqual(r.stdout.split('ThreadBeginRecover_TSK new_temp_file=').length - 1, 2);
});

test('SetRecoverPath is true only where the free space exceeds the selection', { skip }, async () => {
  const image = path.join(work, 'small.img');
  fs.writeFileSync(image, '');
  fs.truncateSync(image, 8 * images.MiB);
  loop.run('mkfs.ext4', ['-q', '-m', '0', image]);
  await loop.withLoop(image, {}, (small) => loop.withMount(small.device, work, ['mount'], async (mnt) => {
    // Leave less room than the two selected files need.
    const { bavail, bsize } = fs.statfsSync(mnt);
    fs.writeFileSync(path.join(mnt, 'filler'), Buffer.alloc(bavail * bsize - images.MiB));
    const select = ['P1/Music/Song.mp3', 'P1/DCIM/100CANON/MVI_0003.mov'];
    const r = await run({ diskseq: disks.mbr.diskseq, select, paths: [mnt, work, path.join(work, 'no', 'such')] });
    assert.strictEqual(r.info.countofselected, 2);
    assert.strictEqual(r.info.sizeofselected, (1100 + 600) * 1024);
    assert.deepStrictEqual(r.paths, [false, true, false]);
    assert.match(r.stdout, /sizeofselected 1740800\n/);
  }));
});

test('preview copies the file into a private folder under TMPDIR and asks the desktop to open it', { skip }, async () => {
  const opener = fakeOpener('preview');
  const r = await run({ diskseq: disks.mbr.diskseq, select: [], preview: 'P1/DCIM/100CANON/IMG_0001.jpg' }, opener.env);
  assert.deepStrictEqual(r.preview, { progress: 100, errormsg: '' });
  assert.deepStrictEqual(r.missing, { progress: 200107, errormsg: 'preview failed' });
  const [first, second] = opener.opened(2);
  assert.strictEqual(second, first, 'each preview opens its copy, the second one replacing the first');
  assert.strictEqual(path.basename(first), 'IMG_0001.jpg');
  assert.strictEqual(path.dirname(path.dirname(first)), opener.tmp);
  assert.deepStrictEqual(Object.keys(r.copies), [first]);
  assert.ok(Buffer.from(r.copies[first], 'base64').equals(images.fileContent('P1/DCIM/100CANON/IMG_0001.JPG', 30000)));
  assert.match(r.stdout, /private folder mode 700\n/);
  // Nothing is left behind once the process and its addon are gone.
  assert.deepStrictEqual(fs.readdirSync(opener.tmp), []);
});

test('folders that cannot take the copy are refused and never written to, and links inside are never followed', { skip }, async () => {
  const select = ['P1/DCIM/100CANON/IMG_0001.jpg'];
  // No recovery folder at all: nothing goes to the root of the file system or
  // the working directory; the run ends with its file failed.
  let r = await run({ diskseq: disks.mbr.diskseq, select, recover: '' });
  assert.strictEqual(r.accepted, false);
  assert.match(r.stdout, /SetRecoverPath refused: the folder does not exist\n/);
  assert.match(r.stdout, /SelectFile_TSK refused: no recovery folder was accepted\n/);
  assert.deepStrictEqual(r.progress, { progress: 100, totalfile: 1, successfile: 0 });

  // A file where a folder of the recovery folder's own chain should be, a
  // regular file, a device.
  const blocker = path.join(work, 'blocker');
  fs.writeFileSync(blocker, 'x');
  for (const [folder, why] of [[path.join(blocker, 'out'), 'the folder does not exist'],
                               [blocker, 'the path is not a folder'], ['/dev/null', 'the path is not a folder']]) {
    r = await run({ diskseq: disks.mbr.diskseq, select, recover: folder });
    assert.strictEqual(r.accepted, false, folder);
    assert.match(r.stdout, new RegExp(`SetRecoverPath refused: ${why}\n`), folder);
    assert.deepStrictEqual(r.progress, { progress: 100, totalfile: 1, successfile: 0 }, folder);
  }
  assert.strictEqual(fs.readFileSync(blocker, 'utf8'), 'x');

  // Links inside the recovery folder are never followed, for a folder or a
  // name: the copy takes the next free name beside them.
  const out = freshFolder('links');
  const outside = freshFolder('outside');
  fs.mkdirSync(path.join(outside, 'DCIM', '100CANON'), { recursive: true });
  fs.symlinkSync(outside, path.join(out, 'P1'));
  fs.writeFileSync(path.join(outside, 'victim'), 'keep');
  fs.symlinkSync(path.join(outside, 'victim'), path.join(out, rootFile.path));
  r = await run({ diskseq: disks.mbr.diskseq, select: [...select, rootFile.path], recover: out });
  assert.deepStrictEqual(r.progress, { progress: 100, totalfile: 2, successfile: 2 });
  assert.ok(sameBytes(path.join(out, 'P1 (1)', 'DCIM', '100CANON', 'IMG_0001.jpg'),
                      images.fileContent('P1/DCIM/100CANON/IMG_0001.JPG', 30000)));
  assert.ok(sameBytes(path.join(out, `${rootFile.path} (1)`), images.fileContent(rootFile.path, rootFile.size)));
  assert.deepStrictEqual(listFiles(outside), ['victim']);
  assert.strictEqual(fs.readFileSync(path.join(outside, 'victim'), 'utf8'), 'keep');

  // A read-only volume.
  const image = path.join(work, 'ro.img');
  fs.writeFileSync(image, '');
  fs.truncateSync(image, 8 * images.MiB);
  loop.run('mkfs.ext4', ['-q', image]);
  await loop.withLoop(image, { readOnly: true }, (ro) => loop.withMount(ro.device, work, ['mount', '-o', 'ro'], async (mnt) => {
    r = await run({ diskseq: disks.mbr.diskseq, select, recover: mnt });
    assert.strictEqual(r.accepted, false);
    assert.match(r.stdout, /SetRecoverPath refused: the folder lies on a read-only volume\n/);
    assert.deepStrictEqual(r.progress, { progress: 100, totalfile: 1, successfile: 0 });
  }));
});

test('a disk that vanishes after the scan ends the run with the message and its file failed', { skip }, async () => {
  const image = path.join(work, 'vanish.img');
  fs.copyFileSync(mbr.image, image);
  await loop.withLoop(image, {}, async (disk) => {
    const out = freshFolder('vanish');
    const r = await run({ diskseq: disk.diskseq, select: [rootFile.path], recover: out,
                          shrink: { image, device: disk.device } });
    assert.match(r.stdout, /failed to tsk_(img_open_utf8_sing|fs_open_img)\n/);
    assert.deepStrictEqual(r.progress, { progress: 100, totalfile: 1, successfile: 0 });
    assert.deepStrictEqual(listFiles(out), []);
  });
});
