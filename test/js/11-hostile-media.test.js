// Media whose numbers lie: a partition table with one bad entry, a GPT entry at
// 2^63, an extended chain of 5,000 entries, an exFAT boot sector claiming
// 2^60 sectors, and a FAT32 tree deeper than The Sleuth Kit walks. Every scan
// ends, and what lies inside the device is still found. Images are made at test
// time from real file systems; each scenario runs in a fresh node process. A
// sample of the survival run of scripts/survive.js closes the file.
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const images = require('../../fixtures/images');
const loop = require('../../fixtures/loop');
const hostile = require('../../fixtures/hostile');
const card = require('../../fixtures/carve_card');
const { runScenario } = require('../../fixtures/scenario');

const skip = loop.loopSkipReason() || false;
const { MiB, SECTOR } = images;
const key = (r) => `${r.filepath}${r.filename}|${r.filenumber}|${r.filesize}`;
const mtools = { env: { ...process.env, MTOOLS_SKIP_CHECK: '1' } };

// Both phases of a scan of image, bounded by limitMs: the quick scan's records,
// the engine's names, the time it took and the module's standard error.
async function scanBoth(image, limitMs = 60000) {
  return loop.withLoop(image, { readOnly: true }, async (l) => {
    const { value, stderr } = await runScenario(async (d, p, t) => {
      const started = Date.now();
      d.SetTargetPhysicalDisk(p.diskseq);
      d.SetTargetLogicalDisk('-');
      await t.waitQuickScan(d, p.limitMs);
      const quick = d.GetProgressAndNewFiles().files;
      await t.waitScanEnd(d, p.limitMs);
      const engine = d.GetFiles(1000000, 1).files.filter((f) => f.OrphanFile).map((f) => f.filename);
      return { quick, engine, ms: Date.now() - started };
    }, { diskseq: l.diskseq, limitMs }, { timeoutMs: limitMs + 30000 });
    return { ...value, stderr };
  });
}

describe('hostile partition tables and file systems', { skip }, () => {
  let work;
  before(() => { work = images.makeWorkDir('hostile'); });
  after(() => images.removeWorkDir(work));

  test('an MBR whose second partition starts past the end: the first is still scanned, in both scans', async () => {
    // A quick-formatted FAT32 first partition: its files are orphans, which the
    // deep scan names only when it opens that file system.
    const image = path.join(work, 'cut.img');
    fs.writeFileSync(image, '');
    fs.truncateSync(image, 80 * MiB);
    loop.run('sfdisk', ['--quiet', image], { input: 'label: dos\nstart=2048, size=81920, type=c\nstart=90112, type=7\n' });
    const samples = card.makeSamples(path.join(work, 'samples')).filter((s) => /\.(jpg|png|pdf)$/.test(s.name));
    const format = () => loop.run('mkfs.vfat', ['-F', '32', '-s', '1', '--offset', '2048', image, '40960']);
    format();
    // In a folder: the new root folder of the format overwrites the old one.
    loop.run('mmd', ['-i', `${image}@@${MiB}`, '::/DCIM'], mtools);
    for (const s of samples)
      loop.run('mcopy', ['-i', `${image}@@${MiB}`, path.join(work, 'samples', s.name), `::/DCIM/${s.name}`], mtools);
    format();
    fs.truncateSync(image, 42 * MiB);  // the second partition now starts past the end
    const part = { offset: MiB, fstype: 'fat32' };
    assert.throws(() => loop.run('mmls', [image]), 'The Sleuth Kit refuses the table');
    const { quick, engine, stderr } = await scanBoth(image);
    assert.deepStrictEqual(quick.map(key).sort(), images.flsExpectedRecords(image, part).map(key).sort());
    assert.match(stderr, /Partition table refused by The Sleuth Kit; 1 partitions from the system's reading\n/);
    const named = samples.filter((s) => engine.includes(s.name));
    assert.ok(named.length >= samples.length / 2, `orphans named by the deep scan: ${engine.join(', ')}`);
  });

  test('a GPT entry at 2^63 is passed over; the other partitions are scanned', async () => {
    const disk = images.builders.gpt(work);
    const image = path.join(work, 'gpt-2e63.img');
    fs.copyFileSync(disk.image, image);
    hostile.setGptEntry(image, 2, 2n ** 63n, 2n ** 63n + 2047n);
    const { quick } = await scanBoth(image);
    const expected = images.flsExpectedRecords(image, disk.partitions[0]).map(key).sort();
    assert.ok(expected.length > 0);
    assert.deepStrictEqual(quick.map(key).sort(), expected);
  });

  test('an exFAT boot sector claiming 2^60 sectors: both scans end, the files are listed', async () => {
    const disk = images.builders.exfat(work);
    const image = path.join(work, 'exfat-2e60.img');
    fs.copyFileSync(disk.image, image);
    hostile.setExfatVolumeLength(image, 0, 2n ** 60n);
    const { quick, ms } = await scanBoth(image, 60000);
    assert.ok(quick.length > 0, 'the quick scan lists the files');
    assert.ok(ms < 30000, `the scan took ${ms} ms`);
  });

  test('5,000 logical partitions cost little, and the file system in the last one is found by both scans', async () => {
    const count = 5000;
    const image = path.join(work, 'chain.img');
    const last = hostile.makeExtendedChain(image, count, { stride: 128, last: 8192 });
    const part = { offset: last.offset, fstype: 'fat16' };
    const at = `${image}@@${part.offset}`;
    const format = () => loop.run('mkfs.vfat', ['-F', '16', '-s', '1', '--offset', String(part.offset / SECTOR), image,
      String(last.length / 1024)]);
    // Files in a folder, then a quick format: they are orphans, which the deep
    // scan names only when it opens this file system. The first cluster goes to
    // a file that the live one takes again after the format.
    format();
    const samples = card.makeSamples(path.join(work, 'chain-samples')).filter((s) => /\.(jpg|png|pdf)$/.test(s.name));
    const file = path.join(work, 'last.txt');
    fs.writeFileSync(file, 'the last partition\n');
    loop.run('mcopy', ['-i', at, file, '::/PAD.TXT'], mtools);
    loop.run('mmd', ['-i', at, '::/DCIM'], mtools);
    for (const s of samples) loop.run('mcopy', ['-i', at, path.join(work, 'chain-samples', s.name), `::/DCIM/${s.name}`], mtools);
    format();
    loop.run('mcopy', ['-i', at, file, '::/LAST.TXT'], mtools);
    const { quick, engine, ms } = await scanBoth(image, 60000);
    const expected = images.flsExpectedRecords(image, part);
    assert.deepStrictEqual(expected.map((r) => r.filename), ['LAST.txt']);
    assert.deepStrictEqual(quick.map(key), expected.map(key));
    const named = samples.filter((s) => engine.includes(s.name));
    assert.ok(named.length >= samples.length / 2, `orphans named by the deep scan: ${engine.join(', ')}`);
    // Minutes before; bench/hostile-bench.js gives the ratio to a single entry.
    assert.ok(ms < 20000, `the scan of ${count} entries took ${ms} ms`);
  });

  test('a FAT32 tree deeper than The Sleuth Kit walks is told once', async () => {
    const image = path.join(work, 'deep.img');
    fs.writeFileSync(image, '');
    fs.truncateSync(image, 40 * MiB);
    loop.run('mkfs.vfat', ['-F', '32', image]);
    const folders = [];
    for (let i = 1, p = ''; i <= 135; i++) folders.push(`::${(p += '/d')}`);
    loop.run('mmd', ['-i', image, ...folders], mtools);
    const file = path.join(work, 'leaf.txt');
    fs.writeFileSync(file, 'leaf\n');
    for (const depth of [100, 131, 133]) loop.run('mcopy', ['-i', image, file, `${folders[depth - 1]}/leaf${depth}.txt`], mtools);
    const { quick, stderr } = await scanBoth(image);
    assert.deepStrictEqual(quick.map((r) => r.filename), ['leaf100.txt']);
    assert.strictEqual(stderr.match(/folders more than 128 levels deep are not walked/g).length, 1, stderr);
  });
});

test('a sample of the survival run: every run ends, nothing crashes, changes the source or is told wrongly', { skip }, async () => {
  // The hostile tables, then each fixture damaged in each place once; the
  // full run of scripts/survive.js takes a thousand images.
  const { survive } = require('../../scripts/survive');
  const summary = await survive({ count: 20, firstSeed: 1 });
  assert.strictEqual(summary.images, 20);
  assert.deepStrictEqual(summary.failed, []);
  assert.deepStrictEqual([summary.crashes, summary.hangs, summary.changed, summary.outside, summary.toldAsSuccess],
    [0, 0, 0, 0, 0]);
});
