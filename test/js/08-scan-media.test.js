// The scan against what real media hold: the Recycle Bin and other "$" names
// outside the metadata folders, reallocated names, Pause and Restore in both
// phases, and the engine's release while its scan ends. Images are made at test
// time and attached as loop devices; each scenario runs in a fresh node process.
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const images = require('../../fixtures/images');
const loop = require('../../fixtures/loop');
const { runScenario } = require('../../fixtures/scenario');
const card = require('../../fixtures/carve_card');

const skip = loop.loopSkipReason() || false;
const { MiB, PAST } = images;
const key = (r) => `${r.filepath}${r.filename}|${r.filesize}`;

// The quick scan's records of disk diskseq once the walk is complete.
async function quickScan(diskseq) {
  const { value } = await runScenario(async (disk, p, t) => {
    disk.SetTargetPhysicalDisk(p.diskseq);
    disk.SetTargetLogicalDisk('-');
    await t.waitQuickScan(disk);
    const files = disk.GetProgressAndNewFiles().files;
    disk.Stop();
    return files;
  }, { diskseq });
  return value;
}

// Where Windows keeps what a user deleted first: the Recycle Bin's $R (content)
// and $I (its index) pairs, next to a user's own "$" file and the root's.
function recycleTree() {
  const bin = '$RECYCLE.BIN/S-1-5-21-3623811015-3361044348-30300820-1013';
  const doc = [4096, 1], picture = [1, 0];
  return [
    { path: '$root-metadata-like.txt', size: 120, mtime: PAST, kind: doc },
    { path: `${bin}/$RA7K2QX.jpg`, size: 4000, mtime: PAST, kind: picture },
    { path: `${bin}/$IA7K2QX.jpg`, size: 544, mtime: PAST, kind: picture },
    { path: 'Docs/$budget.txt', size: 3000, mtime: PAST, kind: doc },
    { path: 'Docs/plain.txt', size: 200, mtime: PAST, kind: doc },
  ];
}

describe('what the quick scan lists', { skip }, () => {
  let work;
  before(() => { work = images.makeWorkDir('media'); });
  after(() => images.removeWorkDir(work));

  for (const fstype of ['fat32', 'ntfs', 'exfat']) {
    test(`${fstype}: the Recycle Bin and "$" files in folders are listed, the root's metadata names are not`,
      async () => {
        const disk = images.makeVolume(work, `recycle-${fstype}`, fstype, fstype === 'fat32' ? 40 : 16, 'R',
          recycleTree());
        const part = disk.partitions[0];
        const records = await loop.withLoop(disk.image, { readOnly: true }, (l) => quickScan(l.diskseq));
        const listed = new Set(records.map(key));
        for (const name of ['$RA7K2QX.jpg', '$IA7K2QX.jpg', '$budget.txt', 'plain.txt'])
          assert.ok(records.some((r) => r.filename === name), `${name} is listed: ${[...listed].join(', ')}`);
        assert.ok(!records.some((r) => r.filename.startsWith('$root')), 'a root "$" name is metadata');
        assert.ok(!records.some((r) => r.filepath === '' && r.filename.startsWith('$')), 'no root "$" file');
        assert.ok(!records.some((r) => r.filepath.startsWith('$Extend/')), 'nothing under $Extend');
        const expected = images.flsExpectedRecords(disk.image, part).map(key);
        assert.deepStrictEqual([...listed].sort(), [...new Set(expected)].sort());
      });
  }

  test('ext4: a deleted name whose inode another file uses now is left out', async () => {
    const tree = [
      { path: 'a/keep.jpg', size: 3000, mtime: PAST, kind: [1, 0] },
      { path: 'a/old.jpg', size: 5000, mtime: PAST, kind: [1, 0] },
      { path: 'a/after.jpg', size: 3000, mtime: PAST, kind: [1, 0] },
    ];
    const disk = images.makeVolume(work, 'realloc', 'ext4', 16, 'X', tree);
    // The inode of a/old.jpg gets a second name, then a/old.jpg's entry is
    // removed without touching the inode: fls shows "(realloc)".
    loop.withLoop(disk.image, {}, (l) => loop.withMount(l.device, work, ['mount', '-t', 'ext4'], (folder) => {
      fs.mkdirSync(path.join(folder, 'b'));
      fs.linkSync(path.join(folder, 'a/old.jpg'), path.join(folder, 'b/now.jpg'));
    }));
    loop.run('debugfs', ['-w', '-R', 'unlink a/old.jpg', disk.image]);
    const listing = loop.run('fls', ['-r', '-p', disk.image]);
    assert.match(listing, /\(realloc\):\ta\/old\.jpg/);
    const records = await loop.withLoop(disk.image, { readOnly: true }, (l) => quickScan(l.diskseq));
    const names = records.map((r) => r.filepath + r.filename).sort();
    assert.deepStrictEqual(names, ['a/after.jpg', 'a/keep.jpg', 'b/now.jpg']);
  });
});

describe('Pause and Restore', { skip }, () => {
  let work;
  before(() => { work = images.makeWorkDir('pause'); });
  after(() => images.removeWorkDir(work));

  test('in the quick scan: the walk holds, then goes on to the deep phase and the end', async () => {
    const disk = images.builders.mbr(work);
    const expected = disk.partitions.flatMap((part) => images.flsExpectedRecords(disk.image, part)).length;
    const { value } = await loop.withLoop(disk.image, { readOnly: true }, (l) => runScenario(async (d, p, t) => {
      d.SetTargetPhysicalDisk(p.diskseq);
      d.SetTargetLogicalDisk('-');
      d.Pause();
      await t.sleep(300);
      const held = { info: d.GetFileInfo(), running: d.IsRunning(), paused: d.GetPauseSatus() };
      await t.sleep(700);
      held.later = d.GetFileInfo();
      d.Pause();  // a second Pause changes nothing
      d.Restore();
      const resumed = { running: d.IsRunning(), paused: d.GetPauseSatus() };
      await t.waitScanEnd(d, 60000);
      return { held, resumed, end: d.GetFileInfo() };
    }, { diskseq: l.diskseq }));
    const { held, resumed, end } = value;
    assert.deepStrictEqual([held.info.rapid_scan, held.info.deep_scan], [1, 0]);
    assert.strictEqual(held.running, false);
    assert.strictEqual(held.paused, true, 'GetPauseSatus in the quick phase');
    assert.ok(held.info.countofknown < expected, `the walk went on while paused: ${held.info.countofknown}`);
    assert.strictEqual(held.later.countofknown, held.info.countofknown, 'nothing is added while paused');
    assert.deepStrictEqual(resumed, { running: true, paused: false });
    assert.strictEqual(end.countofknown, expected);
    assert.deepStrictEqual([end.rapid_scan, end.deep_scan, end.progress], [0, 1, 100]);
  });

  test('a Stop ends a paused quick scan at once', async () => {
    const disk = images.builders.exfat(work);
    const { value } = await loop.withLoop(disk.image, { readOnly: true }, (l) => runScenario(async (d, p, t) => {
      d.SetTargetPhysicalDisk(p.diskseq);
      d.SetTargetLogicalDisk('-');
      d.Pause();
      await t.sleep(200);
      d.Stop();
      await t.sleep(300);
      // The scan thread has ended: a new target is taken at once.
      d.SetTargetPhysicalDisk(p.diskseq);
      const again = d.SetTargetLogicalDisk('-');
      await t.waitScanEnd(d, 60000);
      return { again, info: d.GetFileInfo() };
    }, { diskseq: l.diskseq }));
    assert.strictEqual(value.again, true);
    assert.ok(value.info.countofknown > 0);
  });

  test('in a long deep scan: the engine holds, IsRunning comes back, the poll imports before the end', async () => {
    // A sparse image with no file system: the engine carves all of it, and finds
    // the JPEG near its end only after several polls.
    const image = path.join(work, 'long.img');
    fs.writeFileSync(image, '');
    fs.truncateSync(image, 6 * 1024 * MiB);
    const jpeg = card.makeSamples(path.join(work, 'samples')).find((s) => s.name.endsWith('.jpg')).bytes;
    const fd = fs.openSync(image, 'r+');
    try {
      fs.writeSync(fd, jpeg, 0, jpeg.length, 64 * MiB);
    } finally {
      fs.closeSync(fd);
    }
    const { value } = await loop.withLoop(image, { readOnly: true }, (l) => runScenario(async (d, p, t) => {
      d.SetFilter(0, 0, 7, 0, '');
      d.SetTargetPhysicalDisk(p.diskseq);
      d.SetTargetLogicalDisk('-');
      await t.waitQuickScan(d);
      d.Pause();
      const paused = { running: d.IsRunning(), paused: d.GetPauseSatus(), at: d.GetFileInfo().progress };
      await t.sleep(1500);
      paused.later = d.GetFileInfo().progress;
      d.Restore();
      const resumed = { running: d.IsRunning(), paused: d.GetPauseSatus() };
      // The poll runs every 5 s: with the scan running again, it takes the JPEG in.
      await t.waitFor(() => d.GetFileInfo().countofunknown > 0 || d.GetFileInfo().progress === 100, 120000);
      const beforeEnd = d.GetFileInfo().progress < 100;
      await t.waitScanEnd(d, 300000);
      return { paused, resumed, beforeEnd, end: d.GetFileInfo() };
    }, { diskseq: l.diskseq }, { timeoutMs: 400000 }));
    assert.deepStrictEqual([value.paused.running, value.paused.paused], [false, true]);
    assert.strictEqual(value.paused.later, value.paused.at, 'the engine held while paused');
    assert.deepStrictEqual(value.resumed, { running: true, paused: false });
    assert.strictEqual(value.beforeEnd, true, 'the poll imported while the scan ran');
    assert.strictEqual(value.end.countofunknown, 1);
  });

  test('ReleaseResource while the deep scan ends says "still in use" only when it is', async () => {
    const disk = images.builders.ext4(work);
    const { stdout } = await loop.withLoop(disk.image, { readOnly: true }, (l) => runScenario(async (d, p, t) => {
      d.SetTargetPhysicalDisk(p.diskseq);
      d.SetTargetLogicalDisk('-');
      await t.waitQuickScan(d);
      d.ReleaseResource();  // the scan thread is inside the engine, told to stop
      await t.sleep(300);
      return d.GetFileInfo();
    }, { diskseq: l.diskseq }));
    assert.match(stdout, /RealThreadDoScan\n/);
    assert.doesNotMatch(stdout, /the engine is still in use/);
  });
});
