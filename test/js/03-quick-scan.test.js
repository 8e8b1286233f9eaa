// The quick scan from JavaScript on real disk images attached as loop devices:
// what it catalogs (against the known tree and against Debian's fls on the same
// partitions), the pages, the filter classes, the sorts, the incremental feed,
// the scan controls, volume targets and bad input. Each scenario runs in a
// fresh node process, so each has its own addon and its own log.
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const images = require('../../fixtures/images');
const loop = require('../../fixtures/loop');
const { runScenario } = require('../../fixtures/scenario');

const skip = loop.loopSkipReason();
const key = (r) => `${r.filepath}|${r.filename}|${r.filenumber}|${r.filesize}`;
const sortedKeys = (records) => records.map(key).sort();

// Scans disk `diskseq` ("-" target) and returns the feed of the quick scan, and
// once the engine phase has ended too (the catalog is then stable) the summary
// and every record of the filtered list; `extra` (a function source) may add
// more steps.
async function scanDisk(diskseq, extra = null, params = {}) {
  return runScenario(async (disk, p, t) => {
    disk.SetTargetPhysicalDisk(p.diskseq);
    const targeted = disk.SetTargetLogicalDisk(p.volume || '-');
    await t.waitQuickScan(disk);
    const feed = disk.GetProgressAndNewFiles();
    await t.waitScanEnd(disk);
    const info = disk.GetFileInfo();
    const all = disk.GetFiles(1000000, 1);
    const more = p.extra ? await eval(`(${p.extra})`)(disk, p, t) : null;
    return { targeted, feed, info, all, more };
  }, { diskseq, extra: extra && extra.toString(), ...params });
}

// The quick scan's records of a list (the engine's may stand beside them).
const quickOnly = (files) => files.filter((f) => !f.OrphanFile);

describe('quick scan of disk images', { skip: skip || false }, () => {
  let work;
  const disks = {};
  const loops = {};

  before(() => {
    work = images.makeWorkDir('scan');
    for (const name of Object.keys(images.builders)) {
      disks[name] = images.builders[name](work);
      loops[name] = loop.attach(disks[name].image, { readOnly: true });
    }
  });

  after(() => {
    for (const l of Object.values(loops)) l.detach();
    images.removeWorkDir(work);
  });

  for (const name of ['mbr', 'gpt', 'exfat', 'ext4']) {
    test(`${name}: the catalog holds what fls lists and the known tree`, async () => {
      const { value, stdout } = await scanDisk(loops[name].diskseq);
      const disk = disks[name];
      assert.strictEqual(value.targeted, true);
      const records = value.feed.files;
      assert.strictEqual(value.feed.count, records.length);
      assert.deepStrictEqual(sortedKeys(quickOnly(value.all.files)), sortedKeys(records));

      // Against fls: the same regular files, deleted names included, per partition offset;
      // a record's number is its metadata address plus its file system's ordinal times 2^40.
      const expected = disk.partitions.flatMap((part, ordinal) => images.flsExpectedRecords(disk.image, part)
        .map((r) => ({ ...r, filenumber: r.filenumber + ordinal * 2 ** 40 })));
      assert.deepStrictEqual(sortedKeys(records), sortedKeys(expected));
      assert.strictEqual(new Set(records.map((r) => r.filenumber)).size, records.length, 'numbers are unique');
      for (const part of disk.partitions) assert.match(stdout, new RegExp(`procFs start=${part.offset}\\n`));
      assert.match(stdout, /Ret=0\n/);
      assert.match(stdout, /bOpenFlag=1\n/);
      assert.match(stdout, new RegExp(`ScanReal ${loops[name].device}\\n`));

      // Against the known tree: present files with name, folder, size, time and kind.
      for (const part of disk.partitions) {
        for (const file of images.expectedPresent(part)) {
          const found = records.filter((r) => r.filepath === file.filepath && r.filename === file.filename);
          assert.strictEqual(found.length, 1, `${part.fstype}: ${file.filepath}${file.filename}`);
          assert.strictEqual(found[0].filesize, file.filesize);
          assert.strictEqual(found[0].filetime, file.mtime * 1000, `${file.filename} time`);
          assert.deepStrictEqual([found[0].filetype, found[0].document], file.kind, file.filename);
          assert.strictEqual(found[0].OrphanFile, false);
          assert.strictEqual(found[0].uniqueid, `${found[0].filename}${found[0].filenumber}`);
        }
        // ext4 drops a deleted file's name; the other file systems keep it (FAT
        // without its first character).
        if (part.fstype === 'ext4') continue;
        for (const gone of part.tree.filter((e) => e.deleted)) {
          const name = images.lowerExt(path.posix.basename(gone.path));
          const hit = records.find((r) => r.filepath === images.folderPath(gone.path) && r.filesize === gone.size &&
            r.filename.slice(1) === name.slice(1));
          assert.ok(hit, `${part.fstype}: deleted ${gone.path}`);
        }
      }
      assert.ok(!records.some((r) => r.filesize <= 0), 'no empty file');
      const dollar = records.filter((r) => r.filename.startsWith('$'));
      if (name === 'ext4') assert.strictEqual(dollar.length, 2, 'ext4 keeps "$" names');
      // Elsewhere "$" names are metadata only in the root folder.
      else if (name === 'gpt') assert.deepStrictEqual(dollar.map((r) => r.filepath).sort(), ['', 'P1/DCIM/', 'P2/DCIM/']);
      else assert.deepStrictEqual(dollar.map((r) => r.filepath), disk.partitions.map((p) => `${p.top}/DCIM/`));

      // The summary agrees with the records (and the engine's, if it found any).
      const info = value.info;
      assert.strictEqual(info.countofknown, records.length);
      const kinds = { countofvideo: 0, countofaudio: 0, countofimage: 0, countofdoc: 0, countofother: 0 };
      for (const r of records) {
        if (r.filetype === 256) kinds.countofvideo++;
        else if (r.filetype === 16) kinds.countofaudio++;
        else if (r.filetype === 1) kinds.countofimage++;
        else if (r.document === 1) kinds.countofdoc++;
        else kinds.countofother++;
      }
      for (const [k, n] of Object.entries(kinds)) {
        assert.strictEqual(value.feed[k], n, k);
        if (info.countofunknown === 0) assert.strictEqual(info[k], n, k);
      }
      assert.strictEqual(value.feed.totalsize, records.reduce((s, r) => s + r.filesize, 0));
      assert.strictEqual(info.sizeofdisk, fs.statSync(disk.image).size);
    });
  }

  test('pages of the filtered list', async () => {
    const { value } = await scanDisk(loops.mbr.diskseq, async (disk) => {
      const pages = [];
      for (let i = 1; i <= 4; i++) pages.push(disk.GetFiles(10, i));
      return {
        pages,
        zero: disk.GetFiles(50, 0),
        negative: disk.GetFiles(-5, 1),
        none: disk.GetFiles(0, 1),
        beyond: disk.GetFiles(50, 3),
        again: [disk.GetFiles(5, 1), disk.GetFiles(5, 1)],
        huge: disk.GetFiles(2147483647, 2147483647),
      };
    });
    const all = value.all.files;
    const n = all.length;
    assert.ok(n >= value.feed.count && n > 20, `${n} records`);
    const paged = value.more.pages.flatMap((p) => p.files);
    assert.deepStrictEqual(paged.map(key), all.map(key), 'pages of 10 cover the list in order');
    assert.strictEqual(value.more.pages[2].files.length, n - 20);
    assert.strictEqual(value.more.pages[3].files.length, 0);
    for (const page of [value.more.zero, value.more.negative, value.more.none, value.more.beyond, value.more.huge]) {
      assert.deepStrictEqual(page.files, []);
      assert.strictEqual(page.countoffilter, n);
      assert.strictEqual(page.localdisk, '-');
    }
    const [a, b] = value.more.again;
    assert.deepStrictEqual(a.files.map(key), b.files.map(key));
    for (let i = 0; i < a.files.length; i++) {
      const stable = `${a.files[i].filename}${a.files[i].filenumber}`;
      assert.match(a.files[i].uniqueid, new RegExp(`^${stable.replace(/[$.]/g, '\\$&')}[0-9A-Za-z]{5}$`));
      assert.strictEqual(a.files[i].uniqueid.slice(0, -5), b.files[i].uniqueid.slice(0, -5));
    }
    assert.ok(a.files.some((f, i) => f.uniqueid !== b.files[i].uniqueid), 'fresh random tails');
    assert.deepStrictEqual(Object.keys(all[0]), ['filename', 'filepath', 'filesize', 'filetime', 'filetype',
      'filenumber', 'document', 'selected', 'OrphanFile', 'uniqueid']);
    assert.deepStrictEqual(Object.keys(value.all), ['files', 'localdisk', 'countoffilter']);
  });

  test('filter classes: type, suffix, size, time and out of range', async () => {
    const cases = [];
    for (let type = 0; type <= 8; type++) cases.push([0, type, 0, '']);
    for (let size = 0; size <= 6; size++) cases.push([0, 0, size, '']);
    for (let time = 0; time <= 8; time++) cases.push([time, 0, 0, '']);
    cases.push([0, 2, 0, '.jpg'], [0, 2, 0, '.JPG'], [0, 1, 0, '.mov'], [0, 4, 0, '.mov'], [-1, 0, 0, '']);
    const { value } = await scanDisk(loops.mbr.diskseq, async (disk, p) => {
      const out = [];
      for (const [time, type, size, suffix] of p.cases) {
        disk.SetFilter(0, time, type, size, suffix);
        const page = disk.GetFiles(1000000, 1);
        out.push({ files: page.files, count: page.countoffilter, info: disk.GetFileInfo().countoffilter });
      }
      return { out, now: Date.now() };
    }, { cases });
    const all = value.all.files;
    const sameKeys = (got, want) => assert.deepStrictEqual(got.map(key), want.map(key));
    // A local date as [year, whole calendar days since 1970] (Date.UTC counts no clock changes).
    const dayOf = (ms) => {
      const d = new Date(ms);
      return [d.getFullYear(), Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86400000];
    };
    const [year, today] = dayOf(value.more.now);
    const typeTest = [() => true, (r) => r.filetype === 256, (r) => r.filetype === 1, (r) => r.filetype === 16,
      (r) => r.filetype === 4096 && r.document === 1, (r) => r.filetype === 4096 && r.document === 0,
      (r) => !r.OrphanFile, (r) => r.OrphanFile, () => false];
    const limits = [0, 524288, 1048576, 536870912, 1073741824, Infinity];
    const sizeTest = (c) => (r) => c === 0 || (c <= 5 && r.filesize >= limits[c - 1] && r.filesize < limits[c]);
    const timeTest = (c) => (r) => {
      if (c === 0) return true;
      if (c === 7) return r.filetime === 0;
      if (c > 7 || c < 0 || r.filetime <= 0) return false;
      const [y, d] = dayOf(r.filetime);
      if (c === 6) return y === year - 1;
      const back = today - d;
      return back >= 0 && [null, back === 0, back === 1, back <= 7, back <= 30, back <= 90][c];
    };
    cases.forEach(([time, type, size, suffix], i) => {
      const got = value.more.out[i];
      const want = all.filter((r) => typeTest[type](r) && sizeTest(size)(r) && timeTest(time)(r) &&
        (type < 1 || type > 3 || r.filename.endsWith(suffix)));
      sameKeys(got.files, want);
      assert.strictEqual(got.count, want.length);
      assert.strictEqual(got.info, want.length);
    });
    // The tree spreads over the classes, so each of these tests selects something and not everything.
    const sizes = (i) => value.more.out[i].files.length;
    for (const i of [2, 3, 4, 10, 11, 12]) assert.ok(sizes(i) > 0 && sizes(i) < all.length, `case ${i}`);
    assert.strictEqual(value.more.out[cases.length - 4].files.length, 0, 'the suffix is case-sensitive');
    assert.strictEqual(value.more.out[cases.length - 2].files.length, value.more.out[4].files.length,
      'class 4 ignores the suffix');
  });

  test('the six sorts order the filtered list; other types leave it', async () => {
    const { value } = await scanDisk(loops.mbr.diskseq, async (disk) => {
      const out = {};
      for (const type of [1, 2, 3, 4, 5, 6, 0, 7]) {
        out[type] = { ret: disk.SortFiles(type), files: disk.GetFiles(1000000, 1).files };
      }
      return out;
    });
    const bytes = (s) => Buffer.from(s, 'utf8');
    const orders = {
      1: (a, b) => Buffer.compare(bytes(a.filename), bytes(b.filename)) <= 0,
      2: (a, b) => Buffer.compare(bytes(a.filename), bytes(b.filename)) >= 0,
      3: (a, b) => a.filetime <= b.filetime,
      4: (a, b) => a.filetime >= b.filetime,
      5: (a, b) => a.filesize <= b.filesize,
      6: (a, b) => a.filesize >= b.filesize,
    };
    for (const [type, inOrder] of Object.entries(orders)) {
      const { ret, files } = value.more[type];
      assert.strictEqual(ret, 'SortFiles');
      assert.deepStrictEqual(sortedKeys(files), sortedKeys(value.all.files));
      for (let i = 1; i < files.length; i++) assert.ok(inOrder(files[i - 1], files[i]), `sort ${type} at ${i}`);
    }
    for (const type of [0, 7]) {
      assert.strictEqual(value.more[type].ret, 'SortFiles');
      assert.deepStrictEqual(value.more[type].files.map(key), value.more[6].files.map(key));
    }
  });

  test('the incremental feed hands each record out once until SetFilter_QX resets it', async () => {
    const { value, stdout } = await scanDisk(loops.gpt.diskseq, async (disk) => {
      const second = disk.GetProgressAndNewFiles();
      disk.SetFilter_QX(0, 0, 0, 0);  // the first one after the engine phase began only clears the guard
      const afterGuard = disk.GetProgressAndNewFiles();
      disk.SetFilter(0, 0, 2, 0, '');
      disk.SetFilter_QX(0, 0, 2, 0);
      const pictures = disk.GetProgressAndNewFiles();
      const filtered = disk.GetFiles(0, 1).countoffilter;
      disk.SetFilter_QX(0, 0, 0, 0);
      return { second, afterGuard, pictures, filtered, unchanged: disk.GetFiles(0, 1).countoffilter };
    });
    const { second, afterGuard, pictures } = value.more;
    const n = value.feed.count;
    assert.ok(n > 0);
    for (const batch of [second, afterGuard]) {
      assert.strictEqual(batch.count, 0);
      assert.deepStrictEqual(batch.files, []);
      assert.strictEqual(batch.totalsize, value.feed.totalsize, 'totalsize keeps its value');
    }
    assert.strictEqual(pictures.count, n, 'after the reset every record again');
    assert.strictEqual(pictures.totalsize, value.feed.totalsize, 'the running total restarted');
    assert.deepStrictEqual(sortedKeys(pictures.files), sortedKeys(value.feed.files.filter((f) => f.filetype === 1)));
    assert.strictEqual(pictures.countofimage, value.feed.countofimage, 'failing records still counted');
    assert.strictEqual(pictures.count_of_known, n);
    assert.strictEqual(value.more.unchanged, value.more.filtered, 'SetFilter_QX leaves the filtered list');
    assert.ok(value.more.filtered >= pictures.files.length && value.more.filtered < value.info.count);
    assert.deepStrictEqual(Object.keys(value.feed), ['progress', 'first_progress', 'count', 'totalsize', 'files',
      'countofvideo', 'countofaudio', 'countofimage', 'countofdoc', 'countofother', 'countofselected',
      'sizeofselected', 'count_of_known', 'count_of_unknown']);
    assert.match(stdout, /count_of_image_TSK=\d+\ncount_of_doc_TSK=\d+\ncount_of_other_TSK=\d+\n/);
  });

  test('scan controls: Stop and Pause right after targeting, Stop after the scan', async () => {
    const diskseq = loops.mbr.diskseq;
    const stopped = await runScenario(async (disk, p, t) => {
      disk.SetTargetPhysicalDisk(p.diskseq);
      disk.SetTargetLogicalDisk('-');
      disk.Stop();
      await t.sleep(500);
      return { info: disk.GetFileInfo(), running: disk.IsRunning() };
    }, { diskseq });
    assert.strictEqual(stopped.value.info.rapid_scan, 1);
    assert.strictEqual(stopped.value.info.deep_scan, 0);
    assert.strictEqual(stopped.value.info.count, 0);
    assert.strictEqual(stopped.value.running, false);
    assert.doesNotMatch(stopped.stdout, /RealThreadDoScan/);

    const expected = disks.mbr.partitions.flatMap((part) => images.flsExpectedRecords(disks.mbr.image, part)).length;
    const paused = await runScenario(async (disk, p, t) => {
      disk.SetTargetPhysicalDisk(p.diskseq);
      disk.SetTargetLogicalDisk('-');
      disk.Pause();
      await t.sleep(1000);
      const out = { info: disk.GetFileInfo(), running: disk.IsRunning(), paused: disk.GetPauseSatus(),
        feed: disk.GetProgressAndNewFiles() };
      disk.Stop();
      return out;
    }, { diskseq, expected });
    const { info } = paused.value;
    assert.deepStrictEqual([info.rapid_scan, info.deep_scan, info.progress, paused.value.feed.progress], [1, 0, 0, 0]);
    assert.ok(info.countofknown < expected, 'a Pause holds the walk');
    assert.strictEqual(paused.value.running, false);
    assert.strictEqual(paused.value.paused, true);
    assert.doesNotMatch(paused.stdout, /RealThreadDoScan/);

    const finished = await runScenario(async (disk, p, t) => {
      disk.SetTargetPhysicalDisk(p.diskseq);
      disk.SetTargetLogicalDisk('-');
      await t.waitScanEnd(disk);
      const running = disk.IsRunning();
      const before = disk.GetFileInfo().count;
      disk.Stop();
      return { running, before, info: disk.GetFileInfo(), page: disk.GetFiles(50, 1), afterStop: disk.IsRunning() };
    }, { diskseq });
    assert.strictEqual(finished.value.running, true, 'a finished scan still answers IsRunning true');
    assert.ok(finished.value.before > 0);
    for (const k of ['count', 'countofknown', 'countofunknown', 'countoffilter', 'countofimage', 'countofother'])
      assert.strictEqual(finished.value.info[k], 0, k);
    assert.deepStrictEqual(finished.value.page.files, []);
    assert.strictEqual(finished.value.afterStop, false);
    assert.strictEqual(finished.value.info.deep_scan, 1);
    assert.strictEqual(finished.stdout.match(/stop_timer\n/g).length, 2, 'by the scan thread and by Stop');
  });

  test('a second target while a scan runs replaces it without doubling the quick-scan list', async () => {
    const { value } = await runScenario(async (disk, p, t) => {
      disk.SetTargetPhysicalDisk(p.first);
      disk.SetTargetLogicalDisk('-');
      disk.SetTargetPhysicalDisk(p.second);
      const second = disk.SetTargetLogicalDisk('-');
      await t.waitScanEnd(disk);
      return { second, info: disk.GetFileInfo(), feed: disk.GetProgressAndNewFiles() };
    }, { first: loops.mbr.diskseq, second: loops.ext4.diskseq });
    const ext4 = images.flsExpectedRecords(disks.ext4.image, disks.ext4.partitions[0]);
    assert.strictEqual(value.second, true);
    assert.deepStrictEqual(sortedKeys(value.feed.files), sortedKeys(ext4));
    assert.strictEqual(value.info.countofknown, ext4.length);
  });

  test('a new scan starts a fresh catalog: every list holds the new disk\'s records alone', async () => {
    const summary = (info) => Object.fromEntries(['count', 'totalsize', 'countofvideo', 'countofaudio', 'countofimage',
      'countofdoc', 'countofother', 'countofknown', 'countofunknown', 'countoffilter'].map((k) => [k, info[k]]));
    const alone = await scanDisk(loops.ext4.diskseq);
    const { value } = await runScenario(async (disk, p, t) => {
      const lists = () => [0, 1, 2, 3, 4, 5, 6, 7].map((type) => {
        disk.SetFilter(0, 0, type, 0, '');
        return disk.GetFiles(1000000, 1).files.map((f) => `${f.filepath}|${f.filename}|${f.filenumber}`).sort();
      });
      disk.SetTargetPhysicalDisk(p.first);
      disk.SetTargetLogicalDisk('-');
      await t.waitScanEnd(disk);
      const first = disk.GetFileInfo().count;
      disk.SetTargetPhysicalDisk(p.second);
      disk.SetTargetLogicalDisk('-');
      await t.waitScanEnd(disk);
      const info = disk.GetFileInfo();
      return { first, info, lists: lists() };
    }, { first: loops.mbr.diskseq, second: loops.ext4.diskseq });
    assert.ok(value.first > alone.value.info.count, 'the first disk has records of its own');
    assert.deepStrictEqual(summary(value.info), summary(alone.value.info));
    const all = value.lists[0];
    assert.deepStrictEqual(all, alone.value.all.files.map((f) => `${f.filepath}|${f.filename}|${f.filenumber}`).sort());
    // The kind lists and the two sides' lists split the same records.
    assert.deepStrictEqual(value.lists.slice(1, 6).flat().sort(), all);
    assert.deepStrictEqual(value.lists.slice(6).flat().sort(), all);
  });

  test('volume targets: a mounted volume of the targeted disk, with and without a volume system', async () => {
    // A copy of the ext4 volume with a DOS partition table in its unused first sector.
    const withTable = path.join(work, 'ext4-table.img');
    fs.copyFileSync(disks.ext4.image, withTable);
    images.writeVolumeTable(withTable, 0, disks.ext4.partitions[0].size);

    const targets = [
      { image: disks.exfat.image, mount: ['mount.exfat-fuse', '-o', 'ro'], fstype: 'exfat', table: false },
      { image: disks.ext4.image, mount: ['mount', '-t', 'ext4', '-o', 'ro,noload'], fstype: 'ext4', table: false },
      { image: withTable, mount: ['mount', '-t', 'ext4', '-o', 'ro,noload'], fstype: 'ext4', table: true },
    ];
    for (const target of targets) {
      const l = loop.attach(target.image, { readOnly: true });
      try {
        await loop.withMount(l.device, work, target.mount, async (folder) => {
          const root = `${folder}/`;
          const { value, stdout, stderr } = await scanDisk(l.diskseq, async (disk, p) => {
            disk.SetTargetPhysicalDisk(p.other);
            return { elsewhere: disk.SetTargetLogicalDisk(p.volume) };
          }, { volume: root, other: loops.mbr.diskseq });
          assert.strictEqual(value.targeted, true, target.image);
          assert.match(stdout, new RegExp(`driveExists item${root}\n`));
          assert.strictEqual(value.info.sizeofdisk, Number(fs.statfsSync(folder).blocks) * fs.statfsSync(folder).bsize);
          const expected = images.flsExpectedRecords(target.image, { ...disks.ext4.partitions[0], fstype: target.fstype });
          assert.deepStrictEqual(sortedKeys(value.feed.files), sortedKeys(expected));
          assert.strictEqual(value.all.localdisk, root);
          for (const f of quickOnly(value.all.files)) {
            const stored = value.feed.files.find((r) => r.filenumber === f.filenumber && r.filename === f.filename);
            assert.strictEqual(f.filepath, root + stored.filepath, 'the volume root leads the stored path');
          }
          if (target.table) {
            assert.match(stderr, /Volume system open, examining each\n/);
            assert.match(stdout, new RegExp(`Ret=1\nbOpenFlag=0\ndestdisk=${l.device}\n`));
            assert.match(stdout, /procVs2 start=0\n/);
          } else {
            assert.match(stdout, /Ret=0\nbOpenFlag=1\n/);
          }
          assert.strictEqual(value.more.elsewhere, false, 'a volume of another disk is refused');
          assert.match(stdout, new RegExp(`${root} not exist\n`));
        });
      } finally {
        l.detach();
      }
    }
  });

  test('bad input: no such disk, no such volume, no file system, corrupt file systems', async () => {
    const none = await runScenario(async (disk, p, t) => {
      disk.SetTargetPhysicalDisk(2000000000);
      const ok = disk.SetTargetLogicalDisk('-');
      await t.waitScanEnd(disk);
      const refused = disk.SetTargetLogicalDisk('/no/such/volume/');
      return { ok, refused, info: disk.GetFileInfo(), page: disk.GetFiles(50, 1) };
    });
    assert.strictEqual(none.value.ok, true);
    assert.strictEqual(none.value.info.sizeofdisk, 1, 'the size by geometry fails with 1');
    assert.strictEqual(none.value.info.count, 0);
    assert.match(none.stderr, /Error opening physical drive: \d+\n/);
    assert.match(none.stderr, /Error opening file\n/);
    assert.match(none.stdout, /RealThreadDoScan\n/, 'the engine phase follows a failed open');
    assert.strictEqual(none.value.refused, false);
    assert.match(none.stdout, /\/no\/such\/volume\/ not exist\n/);
    assert.strictEqual(none.value.page.localdisk, '-', 'a refused volume changes nothing');

    // A blank disk, and a copy of the MBR disk with random bytes over the FAT
    // boot sector and over the NTFS MFT from its root folder on.
    const blank = path.join(work, 'blank.img');
    fs.writeFileSync(blank, Buffer.alloc(4 * images.MiB));
    const corrupt = path.join(work, 'corrupt.img');
    fs.copyFileSync(disks.mbr.image, corrupt);
    const [fat, ntfs] = disks.mbr.partitions;
    const fd = fs.openSync(corrupt, 'r+');
    try {
      fs.writeSync(fd, images.fileContent('noise-boot', 512), 0, 512, fat.offset);
      const boot = Buffer.alloc(512);
      fs.readSync(fd, boot, 0, 512, ntfs.offset);
      const cluster = boot.readUInt16LE(11) * boot[13];
      const mft = ntfs.offset + Number(boot.readBigUInt64LE(48)) * cluster;
      fs.writeSync(fd, images.fileContent('noise-mft', 64 * 1024), 0, 64 * 1024, mft + 5 * 1024);
    } finally {
      fs.closeSync(fd);
    }
    for (const [image, retried] of [[blank, true], [corrupt, false]]) {
      const l = loop.attach(image, { readOnly: true });
      try {
        const { value, stdout, stderr } = await runScenario(async (disk, p, t) => {
          disk.SetTargetPhysicalDisk(p.diskseq);
          disk.SetTargetLogicalDisk('-');
          await t.waitScanEnd(disk);
          return disk.GetFileInfo();
        }, { diskseq: l.diskseq });
        assert.strictEqual(value.countofknown, 0, image);
        assert.ok(stderr.length > 0, 'the Sleuth Kit errors are printed');
        if (retried) {
          assert.match(stdout, /Ret=1\nbOpenFlag=0\ndestdisk=\/dev\/loop\d+\n/);
          assert.strictEqual(stderr.match(/Error procVs file\n/g).length, 2);
        } else {
          assert.match(stdout, /Ret=0\nbOpenFlag=1\n/);
        }
      } finally {
        l.detach();
      }
    }
  });
});
