// What recovery and preview refuse, and how every run ends: never onto the
// scanned disk (a partition of it, or a loop device over an overlapping range
// of its image), never through a path cut at a NUL, never outside the folder
// when a folder of the run is swapped for a link while a copy waits on a slow
// source, and a run of nothing still reaches its end. Each scenario runs in a
// fresh node process.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const card = require('../../fixtures/carve_card');
const images = require('../../fixtures/images');
const loop = require('../../fixtures/loop');
const { runScenario } = require('../../fixtures/scenario');

const skip = loop.loopSkipReason() || false;

let work;
let disk;  // two partitions: ext4 (16 MiB), then FAT32

before(() => {
  if (skip) return;
  work = images.makeWorkDir('09');
  disk = images.makeDisk(work, 'guards', 'dos', [{ fstype: 'ext4', sizeMiB: 16 }, { fstype: 'fat32', sizeMiB: 40 }]);
});

after(() => {
  if (work) images.removeWorkDir(work);
});

function sha(file) {
  loop.run('sync', []);
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

// In the child: scans the whole disk, selects everything, then tries
// plan.recover as the recovery folder and previews plan.preview with TMPDIR
// as the plan's environment gives it.
async function onDiskRun(d, plan, t) {
  d.SetTargetPhysicalDisk(plan.diskseq);
  d.SetTargetLogicalDisk('-');
  await t.waitQuickScan(d, 30000);
  d.SelectChildAll(0, true);
  const out = { accepted: d.SetRecoverPath(plan.recover) };
  d.SelectFile();
  await t.waitFor(() => d.GetRecoverProgress().progress === 100, 30000, 'the run\'s end');
  out.progress = d.GetRecoverProgress();
  const file = d.GetFiles(100000, 1).files.find((f) => `${f.filepath}${f.filename}` === plan.preview);
  d.PreviewFile(file.filetype, file.filenumber);
  await t.waitFor(() => d.GetPreviewFileProgress().progress !== 0, 30000, 'the preview');
  out.preview = d.GetPreviewFileProgress();
  out.elsewhere = d.SetRecoverPath(plan.elsewhere);
  d.Stop();
  return out;
}

// Ways to reach the first partition of the disk that is scanned: a loop device
// over its byte range of the same image, or the partition device of the
// scanned loop device itself.
const reaches = [
  { what: 'a loop device over an overlapping range of the same image', attachPart: true },
  { what: 'a partition of the scanned disk made by addpart', addpart: true },
];

for (const reach of reaches) {
  test(`no recovery or preview onto the scanned disk: ${reach.what}`, { skip }, async (t) => {
    const [first] = disk.partitions;
    await loop.withLoop(disk.image, {}, async (whole) => {
      let device;
      let part;
      if (reach.attachPart) {
        part = loop.attach(disk.image, { offset: first.offset, size: first.size });
        device = part.device;
      } else {
        try {
          loop.run('addpart', [whole.device, '1', String(first.offset / images.SECTOR), String(first.size / images.SECTOR)]);
        } catch (error) {
          t.skip(`this kernel makes no partition device on a loop device: ${error.stderr || error.message}`);
          return;
        }
        device = `${whole.device}p1`;
      }
      try {
        await loop.withMount(device, work, ['mount', '-t', 'ext4', '-o', 'noatime'], async (mnt) => {
          const out = fs.mkdtempSync(path.join(mnt, 'out-'));
          const tmp = fs.mkdtempSync(path.join(mnt, 'tmp-'));
          const elsewhere = fs.mkdtempSync(path.join(work, 'elsewhere-'));
          const before = sha(disk.image);
          const r = await runScenario(onDiskRun, { diskseq: whole.diskseq, recover: out, elsewhere,
                                                   preview: 'P2/DCIM/100CANON/IMG_0001.jpg' },
                                      { env: { TMPDIR: tmp } });
          assert.strictEqual(r.value.accepted, false);
          assert.match(r.stdout, /SetRecoverPath refused: the folder lies on the disk being recovered\n/);
          assert.match(r.stdout, /SelectFile_TSK refused: no recovery folder was accepted\n/);
          assert.strictEqual(r.value.progress.progress, 100);
          assert.strictEqual(r.value.progress.successfile, 0);
          assert.ok(r.value.progress.totalfile > 0);
          assert.deepStrictEqual(r.value.preview, { progress: 200107, errormsg: 'preview failed' });
          assert.match(r.stdout, /PreviewFileReal refused: the temporary folder lies on the disk being previewed\n/);
          assert.strictEqual(r.value.elsewhere, true, 'a folder on another disk is taken');
          assert.deepStrictEqual(fs.readdirSync(out), []);
          assert.deepStrictEqual(fs.readdirSync(tmp), []);
          assert.strictEqual(sha(disk.image), before, 'the scanned disk is unchanged');
        });
      } finally {
        if (part) part.detach();
        else loop.run('delpart', [whole.device, '1']);
      }
    });
  });
}

// In the child: each path with a NUL inside, where the text before the NUL
// names something real, then runs of nothing.
async function nulAndEmptyRun(d, plan, t) {
  const out = {
    before: [d.GetRecoverProgress(), d.GetRecoverProgress_QX()],
    recoverPath: d.SetRecoverPath(`${plan.folder}\0zzz`),
    target: d.SetTargetLogicalDisk(`${plan.mnt}/\0zzz`),
    temp: d.SetTempPath(`${plan.folder}\0zzz`),
    format: d.FormatDrive('E:\\\0zzz', 'FAT32'),
  };
  await t.sleep(300);
  out.formatProgress = d.GetFormatProgress();
  out.accepted = d.SetRecoverPath(plan.folder);
  d.SelectFile();
  await t.waitFor(() => d.GetRecoverProgress().progress === 100, 10000, 'the end of a run of nothing');
  out.tsk = d.GetRecoverProgress();
  d.SelectFile_QX();
  await t.waitFor(() => d.GetRecoverProgress_QX().progress === 100, 10000, 'the end of an engine run of nothing');
  out.qx = d.GetRecoverProgress_QX();
  return out;
}

test('a path with a NUL inside is refused whole, and a run of nothing reaches its end', { skip }, async () => {
  const [first] = disk.partitions;
  await loop.withLoop(disk.image, { offset: first.offset, size: first.size, readOnly: true }, (volume) =>
    loop.withMount(volume.device, work, ['mount', '-t', 'ext4', '-o', 'ro,noload'], async (mnt) => {
      const folder = fs.mkdtempSync(path.join(work, 'nul-'));
      const r = await runScenario(nulAndEmptyRun, { folder, mnt });
      const zero = { progress: 0, totalfile: 0, successfile: 0 };
      assert.deepStrictEqual(r.value.before, [zero, zero]);
      const refused = [['recoverPath', false, 'SetRecoverPath'], ['target', false, 'SetTargetLogicalDisk'],
                       ['temp', 'world', 'SetTempPath'], ['format', 'world', 'Format']];
      for (const [key, result, logName] of refused) {
        assert.strictEqual(r.value[key], result, key);
        assert.match(r.stdout, new RegExp(`${logName} refused: the path holds a NUL character\n`), key);
      }
      // Nothing was done with the shorter text.
      assert.doesNotMatch(r.stdout, /strAnsiPath= [^\n]*nul-[^\n]*\n[^]*SetTargetLogicalDisk\(\) call/);
      assert.doesNotMatch(r.stdout, /driveletter=/);
      assert.deepStrictEqual(r.value.formatProgress, { progress: 0, errormsg: '' });
      assert.doesNotMatch(r.stdout, /SetTargetLogicalDisk\(\) strLogicalDisk=/);
      assert.strictEqual(r.value.accepted, true);
      const ended = { progress: 100, totalfile: 0, successfile: 0 };
      assert.deepStrictEqual(r.value.tsk, ended);
      assert.deepStrictEqual(r.value.qx, ended);
      assert.deepStrictEqual(fs.readdirSync(folder), []);
    }));
});

// In the child: scans the whole disk, selects everything and recovers it into plan.out.
async function recoverAllRun(d, plan, t) {
  d.SetTargetPhysicalDisk(plan.diskseq);
  d.SetTargetLogicalDisk('-');
  await t.waitScanEnd(d, 60000);
  d.SelectChildAll(0, true);
  const out = { accepted: d.SetRecoverPath(plan.out) };
  if (plan.control) {
    // A slow file's range fails from now on, and nothing read of it stays cached.
    t.slowFile(plan.control, 'fail', plan.device);
  }
  d.SelectFile();
  await t.waitFor(() => d.GetRecoverProgress().progress === 100, 60000, 'the run\'s end');
  out.progress = d.GetRecoverProgress();
  d.Stop();
  return out;
}

test('a size the medium cannot hold costs nothing: copied to the data\'s end, the rest a sparse tail', { skip }, async () => {
  // An ext4 inode with 8 KiB of data claims 4 GiB on a 16 MiB volume.
  const staged = fs.mkdtempSync(path.join(work, 'claims-src-'));
  const files = { 'claims.bin': 8192, 'plain.jpg': 100000 };
  for (const [name, size] of Object.entries(files)) fs.writeFileSync(path.join(staged, name), images.fileContent(name, size));
  const image = path.join(work, 'claims.img');
  fs.writeFileSync(image, '');
  fs.truncateSync(image, 16 * images.MiB);
  loop.run('mkfs.ext4', ['-q', '-d', staged, image]);
  const claimed = 4 * 1024 * images.MiB;
  loop.run('debugfs', ['-w', '-R', `sif /claims.bin size ${claimed}`, image]);
  await loop.withLoop(image, { readOnly: true }, (disk) =>
    loop.withMount('tmpfs', work, ['mount', '-t', 'tmpfs', '-o', 'size=24m'], async (out) => {
      const r = await runScenario(recoverAllRun, { diskseq: disk.diskseq, out });
      // The room check counts at most the volume's 16 MiB for the claim.
      assert.strictEqual(r.value.accepted, true);
      assert.deepStrictEqual(r.value.progress, { progress: 100, totalfile: 2, successfile: 2 });
      const kept = path.join(out, 'claims.bin');
      const st = fs.statSync(kept);
      assert.strictEqual(st.size, claimed, 'the copy keeps the logical length');
      assert.ok(st.blocks * 512 <= 64 * 1024, `${st.blocks} blocks were allocated`);
      const head = Buffer.alloc(files['claims.bin'] + 4096);
      const fd = fs.openSync(kept, 'r');
      try {
        fs.readSync(fd, head, 0, head.length, 0);
      } finally {
        fs.closeSync(fd);
      }
      assert.ok(head.subarray(0, 8192).equals(images.fileContent('claims.bin', 8192)));
      assert.ok(head.subarray(8192).equals(Buffer.alloc(4096)), 'the tail reads as zeros');
      assert.ok(fs.readFileSync(path.join(out, 'plain.jpg')).equals(images.fileContent('plain.jpg', 100000)));
    }));
});

// In the child: scans the disk of the slow file, then recovers its three files
// of DCIM; while the second one's copy waits in a read, the folder the run made
// for them is moved away and a link to plan.outside put in its place.
async function swapRun(d, plan, t) {
  const fs = require('fs');
  d.SetTargetPhysicalDisk(plan.diskseq);
  d.SetTargetLogicalDisk('-');
  // The whole scan ends first: no read of the deep scan waits with the copy's.
  await t.waitScanEnd(d, 60000);
  d.SelectChildAll(0, true);
  const out = { accepted: d.SetRecoverPath(plan.out) };
  // From now on the second file's later bytes wait; nothing read so far stays cached.
  t.slowFile(plan.control, 'arm', plan.device);
  d.SelectFile();
  await t.waitFor(() => fs.existsSync(`${plan.control}/held`), 30000, 'the held read');
  fs.renameSync(`${plan.out}/DCIM`, `${plan.out}/DCIM.moved`);
  fs.symlinkSync(plan.outside, `${plan.out}/DCIM`);
  fs.writeFileSync(`${plan.control}/release`, '');
  await t.waitFor(() => d.GetRecoverProgress().progress === 100, 60000, 'the run\'s end');
  out.progress = d.GetRecoverProgress();
  d.Stop();
  return out;
}

// A FAT32 image of 64 MiB with files ([name, size], made by fileContent) in DCIM.
function fatImage(name, files) {
  const image = path.join(work, `${name}.img`);
  fs.writeFileSync(image, '');
  fs.truncateSync(image, 64 * images.MiB);
  loop.run('mkfs.vfat', ['-F', '32', '-s', '1', image]);
  const staged = fs.mkdtempSync(path.join(work, `${name}-src-`));
  for (const [file, size] of files) fs.writeFileSync(path.join(staged, file), images.fileContent(file, size));
  const env = { ...process.env, MTOOLS_SKIP_CHECK: '1' };
  loop.run('mmd', ['-i', image, '::DCIM'], { env });
  loop.run('mcopy', ['-i', image, ...files.map(([file]) => path.join(staged, file)), '::DCIM'], { env });
  return image;
}

// Three files, the second large enough that its later bytes lie beyond what
// opening the file system reads (The Sleuth Kit's detection reads the first
// MiBs) and the kernel's read-ahead adds to that: reads there come from the
// copy of b.bin, after it began and before c.jpg's.
const slowFiles = [['a.jpg', 20000], ['b.bin', 16 * images.MiB], ['c.jpg', 30000]];

function laterBytesOfB(image) {
  const at = fs.readFileSync(image).indexOf(images.fileContent('b.bin', 4096));
  assert.ok(at > 0);
  // Its last MiB stays out: The Sleuth Kit reads in 64 KiB blocks and the
  // device in pages, and one of them holds c.jpg's first bytes too.
  return { start: at + 12 * images.MiB, end: at + 15 * images.MiB };
}

// Serves image as mountpoint/disk.img through fixtures/slow_file.py, whose reads
// into range wait or fail as the files of control say; body(file) runs while it
// is mounted, and the file system goes afterwards whatever happens.
async function withSlowFile(image, range, control, body) {
  const { spawn } = require('node:child_process');
  const mountpoint = fs.mkdtempSync(path.join(work, 'slow-'));
  const server = spawn('/usr/bin/python3', [path.join(__dirname, '../../fixtures/slow_file.py'), image, mountpoint,
    String(range.start), String(range.end), control], { stdio: 'ignore' });
  try {
    const file = path.join(mountpoint, 'disk.img');
    for (let i = 0; i < 500 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 10));
    assert.ok(fs.existsSync(file), 'the slow file system is up');
    return await body(file);
  } finally {
    try {
      loop.unmount(mountpoint);
    } catch {
      server.kill();
    }
    await new Promise((r) => (server.exitCode !== null ? r() : server.once('exit', r)));
    fs.rmdirSync(mountpoint);
  }
}

const fusepy = require('node:child_process').spawnSync('/usr/bin/python3', ['-c', 'import fusepy']).status === 0;

test('a folder swapped for a link while a copy is under way leads no write outside the recovery folder',
  { skip: skip || (!fusepy && 'Debian\'s python3-fusepy is not installed') }, async () => {
    const image = fatImage('swap', slowFiles);
    const control = fs.mkdtempSync(path.join(work, 'swap-ctl-'));
    await withSlowFile(image, laterBytesOfB(image), control, (slow) => loop.withLoop(slow, { readOnly: true }, async (disk) => {
      const out = fs.mkdtempSync(path.join(work, 'swap-out-'));
      const outside = fs.mkdtempSync(path.join(work, 'swap-outside-'));
      const r = await runScenario(swapRun, { diskseq: disk.diskseq, device: disk.device, out, outside, control });
      assert.strictEqual(r.value.accepted, true);
      assert.ok(fs.existsSync(path.join(control, 'held')), 'the copy of b.bin was held');
      assert.deepStrictEqual(fs.readdirSync(outside), [], 'nothing was written through the link');
      assert.deepStrictEqual(r.value.progress, { progress: 100, totalfile: 3, successfile: 3 });
      for (const [name, size] of slowFiles)
        assert.ok(fs.readFileSync(path.join(out, 'DCIM.moved', name)).equals(images.fileContent(name, size)), name);
    }));
  });

test('a device whose reads fail in a range: the file there is kept as partial, counted failed, and the run goes on',
  { skip: skip || (!fusepy && 'Debian\'s python3-fusepy is not installed') }, async () => {
    // Two pages inside a.jpg fail; it is read in one piece, which The Sleuth
    // Kit answers with zeros where the device failed.
    const image = fatImage('failing', slowFiles);
    const at = fs.readFileSync(image).indexOf(images.fileContent('a.jpg', 4096));
    assert.ok(at > 0);
    const range = { start: at + 8192, end: at + 16384 };
    const control = fs.mkdtempSync(path.join(work, 'failing-ctl-'));
    await withSlowFile(image, range, control, (slow) => loop.withLoop(slow, { readOnly: true }, async (disk) => {
      const out = fs.mkdtempSync(path.join(work, 'failing-out-'));
      const r = await runScenario(recoverAllRun, { diskseq: disk.diskseq, device: disk.device, out, control });
      assert.deepStrictEqual(r.value.progress, { progress: 100, totalfile: 3, successfile: 2 });
      assert.match(r.stderr, /Error reading file\n/);
      assert.deepStrictEqual(fs.readdirSync(path.join(out, 'DCIM')).sort(), ['a.partial.jpg', 'b.bin', 'c.jpg']);
      assert.ok(fs.readFileSync(path.join(out, 'DCIM', 'a.partial.jpg')).length < 20000);
      for (const [name, size] of slowFiles.slice(1))
        assert.ok(fs.readFileSync(path.join(out, 'DCIM', name)).equals(images.fileContent(name, size)), name);
    }));
  });

// In the child: scans the whole disk, then makes the slow file's range fail and
// has the engine recover every file it found.
async function engineFailingRun(d, plan, t) {
  d.SetTargetPhysicalDisk(plan.diskseq);
  d.SetTargetLogicalDisk('-');
  await t.waitScanEnd(d, 60000);
  d.SetFilter(0, 0, 0, 0, '');
  d.SelectWholeFile_QX(true);
  const out = { accepted: d.SetRecoverPath(plan.out) };
  t.slowFile(plan.control, 'fail', plan.device);
  d.SelectFile_QX();
  await t.waitFor(() => d.GetRecoverProgress_QX().progress === 100, 60000, 'the engine\'s recovery');
  out.progress = d.GetRecoverProgress_QX();
  d.Stop();
  return out;
}

test('the engine\'s copy over a failing page is kept as partial and counted failed, never as a success',
  { skip: skip || (!fusepy && 'Debian\'s python3-fusepy is not installed') }, async () => {
    // A card without boot area and FAT: every file is carved.
    const samplesDir = fs.mkdtempSync(path.join(work, 'samples-'));
    const samples = card.makeSamples(samplesDir);
    const image = path.join(work, 'carved.img');
    const written = card.makeCard(image, 64, samplesDir, samples);
    card.zeroBootAndFat(image);
    const victim = written.reduce((a, b) => (b.bytes.length > a.bytes.length ? b : a));
    assert.ok(victim.bytes.length >= 20000, 'a sample of 20 KB');
    const at = fs.readFileSync(image).indexOf(victim.bytes);
    assert.ok(at > 0);
    const control = fs.mkdtempSync(path.join(work, 'carved-ctl-'));
    await withSlowFile(image, { start: at + 8192, end: at + 8193 }, control, (slow) =>
      loop.withLoop(slow, { readOnly: true }, async (disk) => {
        const out = fs.mkdtempSync(path.join(work, 'carved-out-'));
        const r = await runScenario(engineFailingRun, { diskseq: disk.diskseq, device: disk.device, out, control });
        assert.strictEqual(r.value.accepted, true);
        const { progress, totalfile, successfile } = r.value.progress;
        assert.deepStrictEqual([progress, totalfile, successfile], [100, written.length, written.length - 1]);
        const partial = fs.readdirSync(out).filter((name) => name.includes('.partial'));
        assert.strictEqual(partial.length, 1);
        const kept = fs.readFileSync(path.join(out, partial[0]));
        assert.ok(kept.length < victim.bytes.length && kept.equals(victim.bytes.subarray(0, kept.length)));
      }));
  });

// The sectors of a FAT32 image's two tables and its data area, from fsstat.
function fatLayout(image) {
  const text = loop.run('fsstat', [image]);
  const fats = [...text.matchAll(/\* FAT \d+: (\d+) - /g)].map((m) => Number(m[1]));
  const data = Number(/\* Data Area: (\d+) - /.exec(text)[1]);
  return { fats, data };
}

test('a cluster chain cut short on the medium gives a partial copy counted failed, never a success', { skip }, async () => {
  // Each damaged file's fifth cluster leads where its data does not go on.
  const cases = [
    { name: 'badmark.bin', next: 0x0ffffff7, what: 'a bad-cluster mark' },
    { name: 'intoroot.bin', next: 2, what: 'the root folder\'s cluster' },
  ];
  const files = [['whole.jpg', 20000], ...cases.map((c) => [c.name, 20000])];
  const image = fatImage('chains', files);
  const { fats, data } = fatLayout(image);
  const bytes = fs.readFileSync(image);
  const fd = fs.openSync(image, 'r+');
  try {
    for (const c of cases) {
      const cluster = bytes.indexOf(images.fileContent(c.name, 4096)) / images.SECTOR - data + 2;
      const entry = Buffer.alloc(4);
      entry.writeUInt32LE(c.next);
      for (const fat of fats) fs.writeSync(fd, entry, 0, 4, fat * images.SECTOR + 4 * (cluster + 4));
    }
  } finally {
    fs.closeSync(fd);
  }
  await loop.withLoop(image, { readOnly: true }, async (disk) => {
    const out = fs.mkdtempSync(path.join(work, 'chains-out-'));
    const r = await runScenario(recoverAllRun, { diskseq: disk.diskseq, out });
    assert.deepStrictEqual(r.value.progress, { progress: 100, totalfile: 3, successfile: 1 });
    const kept = fs.readdirSync(path.join(out, 'DCIM')).sort();
    assert.deepStrictEqual(kept, ['badmark.partial.bin', 'intoroot.partial.bin', 'whole.jpg']);
    for (const c of cases) {
      const partial = fs.readFileSync(path.join(out, 'DCIM', c.name.replace('.bin', '.partial.bin')));
      assert.ok(partial.length < 20000, c.what);
    }
    assert.ok(fs.readFileSync(path.join(out, 'DCIM', 'whole.jpg')).equals(images.fileContent('whole.jpg', 20000)));
  });
});
