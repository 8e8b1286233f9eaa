// Recovery and preview read the disk that the catalog's scan read: another
// disk targeted since changes nothing, and another disk standing where the
// scanned one stood (a volume root mounted anew) is refused, with nothing
// written and every file counted failed. Two ext4 volumes of the same layout,
// one file changed on the second, on loop devices; each scenario in a fresh
// node process.
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const images = require('../../fixtures/images');
const loop = require('../../fixtures/loop');
const { runScenario } = require('../../fixtures/scenario');

const skip = loop.loopSkipReason() || false;

// Runs in the child: scans p.scan (disk and volume), then targets p.retarget,
// runs p.swap, recovers everything into p.out and, with p.preview, previews the
// first file.
async function scanThenRecover(d, p, t) {
  const { execFileSync } = require('child_process');
  d.SetTargetPhysicalDisk(p.scan.diskseq);
  const targeted = d.SetTargetLogicalDisk(p.scan.volume);
  await t.waitScanEnd(d, 60000);
  const files = d.GetFiles(100000, 1).files.filter((f) => !f.OrphanFile);
  if (p.retarget) d.SetTargetPhysicalDisk(p.retarget);
  for (const [command, ...args] of p.swap || []) execFileSync(command, args);
  d.SelectWholeFile(true);
  const accepted = d.SetRecoverPath(p.out);
  d.SelectFile();
  await t.waitFor(() => d.GetRecoverProgress().progress === 100, 30000, 'the end of the recovery');
  const out = { targeted, accepted, progress: d.GetRecoverProgress(), count: files.length };
  if (p.preview) {
    d.PreviewFile(files[0].filetype, files[0].filenumber);
    await t.waitFor(() => d.GetPreviewFileProgress().progress !== 0, 30000, 'the end of the preview');
    out.preview = d.GetPreviewFileProgress().progress;
  }
  return out;
}

function listFiles(dir) {
  return fs.readdirSync(dir, { recursive: true }).filter((name) => fs.statSync(path.join(dir, name)).isFile());
}

describe('the disk that was scanned', { skip }, () => {
  let work;
  let volume;   // the first volume, as built
  let other;    // its copy with one file's bytes changed
  let changed;  // the tree entry of that file
  before(() => {
    work = images.makeWorkDir('scanned-disk');
    volume = images.builders.ext4(work);
    changed = volume.partitions[0].tree.find((e) => e.path.endsWith('Report.PDF'));
    other = path.join(work, 'other.img');
    fs.copyFileSync(volume.image, other);
    loop.withLoop(other, {}, (l) => loop.withMount(l.device, work, ['mount', '-t', 'ext4'], (mnt) => {
      const fd = fs.openSync(path.join(mnt, changed.path), 'r+');
      fs.writeSync(fd, Buffer.alloc(changed.size, 0x5a), 0, changed.size, 0);
      fs.closeSync(fd);
    }));
  });
  after(() => images.removeWorkDir(work));

  test('another disk targeted after the scan: recovery still reads the scanned one, byte for byte', async () => {
    await loop.withLoop(volume.image, { readOnly: true }, (a) => loop.withLoop(other, { readOnly: true }, async (b) => {
      const out = fs.mkdtempSync(path.join(work, 'out-'));
      const { value } = await runScenario(scanThenRecover,
        { scan: { diskseq: a.diskseq, volume: '-' }, retarget: b.diskseq, out });
      assert.strictEqual(value.accepted, true);
      assert.deepStrictEqual(value.progress, { progress: 100, totalfile: value.count, successfile: value.count });
      const recovered = fs.readFileSync(path.join(out, images.folderPath(changed.path), images.lowerExt(path.posix.basename(changed.path))));
      assert.ok(recovered.equals(images.fileContent(changed.path, changed.size)), 'the scanned disk\'s bytes');
    }));
  });

  test('another disk mounted where the scanned volume was: refused, nothing written, every file failed', async () => {
    await loop.withLoop(volume.image, { readOnly: true }, (a) => loop.withLoop(other, { readOnly: true }, async (b) => {
      const out = fs.mkdtempSync(path.join(work, 'out-'));
      const tmp = fs.mkdtempSync(path.join(work, 'tmp-'));
      const mnt = fs.mkdtempSync(path.join(work, 'mnt-'));
      loop.run('mount', ['-o', 'ro', '-t', 'ext4', a.device, mnt]);
      try {
        const { value, stdout } = await runScenario(scanThenRecover, {
          scan: { diskseq: a.diskseq, volume: `${mnt}/` }, out, preview: true,
          swap: [['umount', mnt], ['mount', '-o', 'ro', '-t', 'ext4', b.device, mnt]],
        }, { env: { TMPDIR: tmp } });
        assert.strictEqual(value.targeted, true);
        assert.ok(value.count > 0);
        assert.deepStrictEqual(value.progress, { progress: 100, totalfile: value.count, successfile: 0 });
        assert.strictEqual(value.preview, 200107);
        assert.match(stdout, new RegExp(`refused: ${b.device} is not the disk that was scanned\n`));
        assert.deepStrictEqual(listFiles(out), []);
        assert.deepStrictEqual(listFiles(tmp), []);
      } finally {
        loop.unmount(mnt);
        fs.rmdirSync(mnt);
      }
    }));
  });
});
