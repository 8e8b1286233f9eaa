// What recovery and preview refuse, and how every run ends: never onto the
// scanned disk (a partition of it, or a loop device over an overlapping range
// of its image), never through a path cut at a NUL, and a run of nothing still
// reaches its end. Each scenario runs in a fresh node process.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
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
