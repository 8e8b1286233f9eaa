// The deep scan through the module: the engine's records imported into the
// catalog (GetFiles with type class 7, OrphanFile true), also those of a scan
// shorter than one poll and those found after the last poll, each once despite
// the resets of SetFilter_QX and the counting of GetInfoWhenSelect_QX; engine
// recovery byte for byte; FormatDrive on a loop device by the engine's letter;
// and ReleaseResource. Each scenario runs in a fresh node process.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const images = require('../../fixtures/images');
const loop = require('../../fixtures/loop');
const { runScenario } = require('../../fixtures/scenario');
const card = require('../../fixtures/carve_card');

const skip = loop.loopSkipReason() || false;
const { MiB } = images;

let work;
let samplesDir;
let samples;

before(() => {
  if (skip) return;
  work = images.makeWorkDir('06');
  samplesDir = path.join(work, 'samples');
  samples = card.makeSamples(samplesDir);
});

after(() => {
  images.removeWorkDir(work);
});

// In the child: scans the whole disk, lists the engine's records (type class 7)
// and, when plan.recover names a folder, recovers them all through the engine.
async function scanAndRecover(d, plan, t) {
  d.SetFilter(0, 0, 7, 0, '');
  d.SetTargetPhysicalDisk(plan.diskseq);
  const out = { targeted: d.SetTargetLogicalDisk('-') };
  await t.waitScanEnd(d, 60000);
  out.info = d.GetFileInfo();
  out.files = d.GetFiles(100000, 1).files.map((f) => ({ filename: f.filename, filesize: f.filesize,
    filetype: f.filetype, OrphanFile: f.OrphanFile, filetime: f.filetime }));
  if (plan.recover) {
    d.SetFilter(0, 0, 0, 0, '');  // the whole-list selection takes no list under type class 7
    d.SelectWholeFile_QX(true);
    out.pathOk = d.SetRecoverPath(plan.recover);
    d.SelectFile_QX();
    await t.waitFor(() => d.GetRecoverProgress_QX().progress === 100, 60000, 'engine recovery');
    out.recovered = d.GetRecoverProgress_QX();
  }
  d.Stop();
  return out;
}

test('a quick-formatted card comes back whole: orphans by name, the rest carved, all byte for byte', { skip }, async () => {
  const image = path.join(work, 'formatted.img');
  const written = card.makeCard(image, 64, samplesDir, samples);
  card.quickFormat(image);
  const recover = fs.mkdtempSync(path.join(work, 'recovered-'));
  const r = await loop.withLoop(image, {}, (disk) => runScenario(scanAndRecover, { diskseq: disk.diskseq, recover }));
  const { files } = r.value;
  assert.strictEqual(r.value.targeted, true);
  assert.strictEqual(r.value.pathOk, true);
  assert.strictEqual(r.value.info.progress, 100);
  // Every written file is listed once, as an engine record.
  assert.strictEqual(files.length, written.length);
  assert.ok(files.every((f) => f.OrphanFile === true));
  const names = files.map((f) => f.filename);
  assert.strictEqual(new Set(names).size, names.length);
  // The orphans, named as The Sleuth Kit reads their directory entries (a long
  // name cut by the end of a directory cluster leaves its short name).
  const orphans = execFileSync('fls', ['-r', '-p', image], { encoding: 'utf8' }).split('\n')
    .filter((l) => /^[r-]\/r \* \d+:\t\$OrphanFiles\//.test(l)).map((l) => path.posix.basename(l.split('\t')[1]));
  assert.ok(orphans.length > written.length / 2);
  for (const name of orphans.filter((n) => n !== 'IMG_0001.JPG')) {
    const f = files.find((x) => x.filename === name);
    assert.ok(f, name);
    const w = written.find((x) => x.name === name);
    if (w) assert.strictEqual(f.filesize, w.bytes.length, name);
    assert.notStrictEqual(f.filetime, 0, name);
  }
  assert.ok(names.includes('IMG_0001.JPG') && names.includes('IMG_0001~1.JPG'));
  assert.ok(files.filter((f) => f.filename === 'IMG_0001.JPG' || f.filename === 'IMG_0001~1.JPG')
    .every((f) => f.filetype === 1));
  // Root files lost their directory to the format and are carved: named after their sector, time 0.
  assert.ok(files.some((f) => /^f\d{7,}\.\w+$/.test(f.filename) && f.filetime === 0));
  assert.match(r.stdout, /End RealThreadDoScan\n/);
  assert.deepStrictEqual(r.value.recovered, { progress: 100, totalfile: written.length, successfile: written.length });
  assert.deepStrictEqual(card.digests(recover), card.digestsOf(written));
});

test('records found after the last poll are imported once, whatever the resets did meanwhile', { skip }, async (t) => {
  // A 64 MiB quick-formatted card at the start of a large disk, and more files
  // near its end: the orphans come at once, the carved files only when the scan
  // has read the disk through, which takes more than one poll period.
  const image = path.join(work, 'large.img');
  const written = card.makeCard(image, 64, samplesDir, samples);
  card.quickFormat(image);
  const size = 8 * 1024 * MiB;
  fs.truncateSync(image, size);
  let at = size - 64 * MiB;
  const tail = samples.slice(0, 8);
  for (const s of tail) {
    card.writeAt(image, at, s.bytes);
    at += Math.ceil(s.bytes.length / MiB + 1) * MiB;
  }
  const r = await loop.withLoop(image, {}, (disk) => runScenario(async (d, plan, t) => {
    d.SetFilter(0, 0, 7, 0, '');
    d.SetTargetPhysicalDisk(plan.diskseq);
    d.SetTargetLogicalDisk('-');
    await t.waitQuickScan(d, 30000);
    // The selection count takes the first records before the poll does: the
    // poll must still import them.
    await t.waitFor(() => d.GetInfoWhenSelect_QX().count > 0, 30000, 'the first engine records');
    await t.waitFor(() => d.GetFileInfo().countofunknown > 0, 60000, 'the first import');
    const first = d.GetFileInfo();
    // The guard takes the first reset; after the second one the next import
    // must not take everything again.
    d.SetFilter_QX(0, 0, 7, 0);
    d.SetFilter_QX(0, 0, 7, 0);
    d.SetFilter(0, 0, 7, 0, '');
    await t.waitScanEnd(d, 120000);
    const names = d.GetFiles(100000, 1).files.map((f) => f.filename);
    const info = d.GetFileInfo();
    d.Stop();
    return { firstProgress: first.progress, firstCount: first.countofunknown, names, unknown: info.countofunknown };
  }, { diskseq: disk.diskseq }, { timeoutMs: 180000 }));
  const { names } = r.value;
  assert.strictEqual(new Set(names).size, names.length, 'a record was imported twice');
  assert.strictEqual(names.length, written.length + tail.length);
  assert.strictEqual(r.value.unknown, names.length);
  t.diagnostic(`first import at engine position ${r.value.firstProgress} with ${r.value.firstCount} records`);
  // On a machine that reads the disk within one poll only the final import is seen.
  if (r.value.firstProgress !== 100) assert.ok(r.value.firstCount < names.length);
});

test('a card without boot area and FAT is carved; a scan shorter than a poll still fills the catalog', { skip }, async () => {
  const image = path.join(work, 'zeroed.img');
  const written = card.makeCard(image, 64, samplesDir, samples);
  card.zeroBootAndFat(image);
  const recover = fs.mkdtempSync(path.join(work, 'carved-'));
  const started = Date.now();
  const r = await loop.withLoop(image, {}, (disk) => runScenario(scanAndRecover, { diskseq: disk.diskseq, recover }));
  assert.ok(Date.now() - started < 30000);
  assert.strictEqual(r.value.files.length, written.length);
  assert.ok(r.value.files.every((f) => /^f\d{7,}\.\w+$/.test(f.filename)));
  assert.deepStrictEqual(card.digests(recover), card.digestsOf(written));
  // The periodic poll never ran: the scan was over before it.
  assert.doesNotMatch(r.stdout, /timer_get_qx_file /);
});

test('the room check counts the engine\'s selection, whatever summary was asked for before it', { skip }, async () => {
  const image = path.join(work, 'room.img');
  const written = card.makeCard(image, 64, samplesDir, samples);
  card.quickFormat(image);
  const bytes = written.reduce((sum, w) => sum + w.bytes.length, 0);
  assert.ok(bytes > 384 * 1024, `${bytes} bytes written`);
  await loop.withMount('tmpfs', work, ['mount', '-t', 'tmpfs', '-o', 'size=256k'], async (tiny) => {
    const r = await loop.withLoop(image, {}, (disk) => runScenario(async (d, plan, t) => {
      d.SetTargetPhysicalDisk(plan.diskseq);
      d.SetTargetLogicalDisk('-');
      await t.waitScanEnd(d, 60000);
      d.SelectWholeFile_QX(true);
      const selected = d.GetInfoWhenSelect_QX();
      // The quick-scan side's summary, which once replaced the selected bytes with its own.
      const info = d.GetFileInfo();
      const out = { selected, info, tiny: d.SetRecoverPath(plan.tiny), roomy: d.SetRecoverPath(plan.roomy) };
      d.Stop();
      return out;
    }, { diskseq: disk.diskseq, tiny, roomy: work }));
    const { countofselected, sizeofselected } = r.value.selected;
    assert.deepStrictEqual([countofselected, sizeofselected], [written.length, bytes]);
    assert.strictEqual(r.value.info.countofselected, 0, 'no quick-scan record is selected');
    assert.deepStrictEqual([r.value.tiny, r.value.roomy], [false, true]);
    assert.match(r.stdout, new RegExp(`sizeofselected ${bytes}\n`));
  });
});

function blkidType(device) {
  try {
    return execFileSync('blkid', ['-p', '-o', 'value', '-s', 'TYPE', device], { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}

test('FormatDrive formats the volume that the engine lettered, and nothing for other letters', { skip }, async () => {
  const image = path.join(work, 'volume.img');
  fs.writeFileSync(image, '');
  fs.truncateSync(image, 64 * MiB);
  execFileSync('mkfs.ext4', ['-q', image]);
  await loop.withLoop(image, {}, async (disk) => {
    const r = await runScenario(async (d, plan, t) => {
      const list = JSON.parse(d.GetDiskListInfo());
      const volume = list.disks.flatMap((x) => x.volumes).find((v) => v.device === plan.device);
      const out = { letter: volume && volume.letter, systemLetters: list.disks.filter((x) => x.system)
        .flatMap((x) => x.volumes).filter((v) => v.letter).length, before: d.GetFormatProgress() };
      const type = () => {
        try {
          return require('child_process').execFileSync('blkid', ['-p', '-o', 'value', '-s', 'TYPE', plan.device],
            { encoding: 'utf8' }).trim();
        } catch {
          return '';
        }
      };
      const unused = 'DEFGHIJKLMNOPQRSTUVWXYZ'.split('').find((l) => !JSON.stringify(list).includes(`"letter":"${l}"`));
      // A format does not reset the progress: a refused one (a letter that names
      // no volume) sets it to -1 first, so that 100 afterwards is the next one's.
      const refuse = async () => {
        d.FormatDrive(`${unused}:\\`, 'FAT32');
        await t.waitFor(() => d.GetFormatProgress().progress === -1, 30000, 'the refusal');
        return type();
      };
      const format = async (drive, name) => {
        await refuse();
        d.FormatDrive(drive, name);
        await t.waitFor(() => d.GetFormatProgress().progress === 100, 30000, `format ${drive} ${name}`);
        return type();
      };
      out.fat32 = await format(`${out.letter}:\\`, 'FAT32');
      out.exfat = await format(`${out.letter}:\\`, 'EXFAT');
      // Names compare exactly: "exFAT" is no known name and gives NTFS.
      out.ntfs = await format(`${out.letter}:\\`, 'exFAT');
      out.other = await refuse();
      out.after = d.GetFormatProgress();
      return out;
    }, { device: disk.device });
    const v = r.value;
    assert.match(v.letter, /^[D-Z]$/);
    assert.strictEqual(v.systemLetters, 0);
    assert.deepStrictEqual(v.before, { progress: 0, errormsg: '' });
    assert.strictEqual(v.fat32, 'vfat');
    assert.strictEqual(v.exfat, 'exfat');
    assert.strictEqual(v.ntfs, 'ntfs');
    assert.strictEqual(v.other, 'ntfs');  // untouched
    assert.deepStrictEqual(v.after, { progress: -1, errormsg: '' });
    assert.match(r.stdout, new RegExp(`driveletter=${v.letter} ifilesystem=1\n`));
    assert.match(r.stdout, new RegExp(`driveletter=${v.letter} ifilesystem=0\n`));
    assert.match(r.stdout, /strWstrFileSystem= exFAT\n/);
    assert.strictEqual(blkidType(disk.device), 'ntfs');
  });
});

test('after ReleaseResource no engine is called and every engine method answers safely', { skip }, async () => {
  const image = path.join(work, 'released.img');
  card.makeCard(image, 64, samplesDir, samples);
  card.quickFormat(image);
  const r = await loop.withLoop(image, {}, (disk) => runScenario(async (d, plan, t) => {
    d.SetTargetPhysicalDisk(plan.diskseq);
    d.SetTargetLogicalDisk('-');
    await t.waitQuickScan(d, 30000);
    const during = d.ReleaseResource();  // while the deep scan may still run
    await t.waitScanEnd(d, 60000);
    const out = { during, list: d.GetDiskListInfo(), again: d.ReleaseResource() };
    d.SetTempPath('/tmp');
    d.FormatDrive('E:\\', 'FAT32');
    d.SelectWholeFile_QX(true);
    out.select = d.GetInfoWhenSelect_QX();
    d.PreviewFile_QX(1, 1);
    await t.waitFor(() => d.GetPreviewFileProgress().progress !== 0, 10000, 'the preview\'s end');
    out.preview = d.GetPreviewFileProgress();
    d.SelectFile_QX();
    out.recover = d.GetRecoverProgress_QX();
    d.SetTargetLogicalDisk('-');
    await t.waitScanEnd(d, 60000);
    await t.sleep(200);
    out.format = d.GetFormatProgress();
    return out;
  }, { diskseq: disk.diskseq }));
  assert.strictEqual(r.value.during, 'world');
  assert.strictEqual(r.value.list, '');
  // Each run ends with its failure value: the preview's, a refused recovery
  // of nothing at its end, the format's.
  assert.deepStrictEqual(r.value.preview, { progress: 200107, errormsg: 'preview failed' });
  assert.deepStrictEqual(r.value.recover, { progress: 100, totalfile: 0, successfile: 0 });
  assert.deepStrictEqual(r.value.format, { progress: -1, errormsg: '' });
});
