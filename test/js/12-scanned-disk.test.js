// Recovery and preview read the disk that the catalog's scan read: another
// disk targeted since changes nothing, and another disk standing where the
// scanned one stood (a volume root mounted anew, another image attached at the
// loop device) is refused, with nothing written and every file counted failed.
// The quick scan's files on two ext4 volumes of the same layout, one file
// changed on the second; the engine's files on a quick-formatted card, with a
// blank card of the same size as the other disk. Loop devices; each scenario in
// a fresh node process.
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

// Runs in the child: deep-scans disk p.diskseq, targeting p.retarget while the
// quick scan is held by a pause and again after the scan, runs p.swap, and
// recovers the engine's files twice: with the quick scan's through SelectFile
// into p.out, alone through SelectFile_QX into p.outEngine; then previews the
// first of them.
async function deepScanThenRecover(d, p, t) {
  const { execFileSync } = require('child_process');
  d.SetTargetPhysicalDisk(p.diskseq);
  d.SetTargetLogicalDisk('-');
  if (p.retarget) {
    d.Pause();
    d.SetTargetPhysicalDisk(p.retarget);
    d.Restore();
  }
  await t.waitScanEnd(d, 60000);
  const engine = d.GetFiles(100000, 1).files.filter((f) => f.OrphanFile);
  if (p.retarget) d.SetTargetPhysicalDisk(p.retarget);
  for (const [command, ...args] of p.swap || []) execFileSync(command, args);
  d.SelectWholeFile(true);
  const accepted = [d.SetRecoverPath(p.out)];
  d.SelectFile();
  await t.waitFor(() => d.GetRecoverProgress().progress === 100, 60000, 'the end of the recovery');
  const both = d.GetRecoverProgress();
  d.SelectWholeFile_QX(true);
  accepted.push(d.SetRecoverPath(p.outEngine));
  d.SelectFile_QX();
  await t.waitFor(() => d.GetRecoverProgress_QX().progress === 100, 60000, 'the end of the engine recovery');
  const engineOnly = d.GetRecoverProgress_QX();
  const first = engine[0] || { filetype: 0, filenumber: 0 };  // none: the count tells
  d.PreviewFile_QX(first.filetype, first.filenumber);
  await t.waitFor(() => d.GetPreviewFileProgress().progress !== 0, 30000, 'the end of the preview');
  const preview = d.GetPreviewFileProgress().progress;
  // The engine deletes its preview copies when the module goes: they are read here.
  const tmp = process.env.TMPDIR;
  const previewed = fs.readdirSync(tmp, { recursive: true }).map((name) => require('path').join(tmp, name))
    .filter((name) => fs.statSync(name).isFile())
    .map((name) => require('crypto').createHash('sha1').update(fs.readFileSync(name)).digest('hex'));
  return { accepted, count: engine.length, both, engineOnly, preview, previewed };
}

describe('the disk that the deep scan read', { skip }, () => {
  let work;
  let scanned;  // the quick-formatted card
  let blank;    // a card of the same size with nothing on it
  let written;  // the files that were on the scanned card
  before(() => {
    work = images.makeWorkDir('scanned-disk-engine');
    const samplesDir = path.join(work, 'samples');
    scanned = path.join(work, 'card.img');
    written = card.makeCard(scanned, 64, samplesDir, card.makeSamples(samplesDir));
    card.quickFormat(scanned);
    blank = path.join(work, 'blank.img');
    fs.writeFileSync(blank, '');
    fs.truncateSync(blank, 64 * images.MiB);
    card.quickFormat(blank);
  });
  after(() => images.removeWorkDir(work));

  const cases = [
    { name: 'another disk targeted during and after the scan: the deep scan and the recovery read the scanned '
        + 'disk, the engine\'s files come back byte for byte, the preview opens',
      retargetBlank: true, swapped: false },
    { name: 'another image attached at the scanned loop device: refused, nothing written, every file failed',
      retargetBlank: false, swapped: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const [out, outEngine, tmp] = ['out-', 'out-engine-', 'tmp-'].map((tag) => fs.mkdtempSync(path.join(work, tag)));
      try {
        const a = loop.attach(scanned, { readOnly: true });
        const b = c.retargetBlank ? loop.attach(blank, { readOnly: true }) : null;
        const { value, stdout } = await runScenario(deepScanThenRecover, {
          diskseq: a.diskseq, retarget: b && b.diskseq, out, outEngine,
          swap: c.swapped ? [loop.changeBackingCommand(a.device, blank)] : [],
        }, { env: { TMPDIR: tmp } });
        assert.deepStrictEqual(value.accepted, [true, true]);
        assert.strictEqual(value.count, written.length);
        const refused = new RegExp(`refused: ${a.device} is not the disk that was scanned\n`);
        if (c.swapped) {
          assert.deepStrictEqual(value.both, { progress: 100, totalfile: value.count, successfile: 0 });
          assert.deepStrictEqual(value.engineOnly, { progress: 100, totalfile: value.count, successfile: 0 });
          assert.strictEqual(value.preview, 200107);
          assert.match(stdout, refused);
          assert.deepStrictEqual(value.previewed, []);
          for (const dir of [out, outEngine, tmp]) assert.deepStrictEqual(listFiles(dir), [], dir);
        } else {
          assert.deepStrictEqual(value.both, { progress: 100, totalfile: value.count, successfile: value.count });
          assert.deepStrictEqual(value.engineOnly, { progress: 100, totalfile: value.count, successfile: value.count });
          assert.strictEqual(value.preview, 100);
          assert.doesNotMatch(stdout, refused);
          assert.deepStrictEqual(card.digests(out), card.digestsOf(written));
          assert.deepStrictEqual(card.digests(outEngine), card.digestsOf(written));
          assert.strictEqual(value.previewed.length, 1);
          assert.ok(card.digestsOf(written).includes(value.previewed[0]), 'the preview is one of the card\'s files');
        }
      } finally {
        loop.detachLoopsOver([scanned, blank]);
      }
    });
  }
});
