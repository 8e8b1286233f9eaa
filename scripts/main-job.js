#!/usr/bin/env node
// The main job: makes a small disk image (an MBR disk with a FAT32 and an NTFS
// partition holding a known tree of files, some of them deleted after writing),
// attaches it as a loop device, scans it through the module from JavaScript as
// the application does, and prints what the scan found: kinds, counts, a page
// of files. The image and its loop device are removed at the end.
//
//   node scripts/main-job.js                      the image above (needs root)
//   node scripts/main-job.js --disk N             a real disk: N is its disk sequence
//                                                 number (cat /sys/block/sdb/diskseq)
//   node scripts/main-job.js --disk N --volume /media/card/
//                                                 one mounted volume of that disk
//   ... --recover DIR                             also recover what the quick scan
//                                                 found into the folder DIR
// The image's files are always recovered into a folder of the work folder.
// A real disk is only read. TAVRODISK_BUILD_DIR names another build folder.
'use strict';
const { modulePath } = require('../fixtures/addon');
const { runScenario } = require('../fixtures/scenario');

const KINDS = { 1: 'picture', 16: 'audio', 256: 'video' };
const kindOf = (f) => KINDS[f.filetype] || (f.document === 1 ? 'document' : 'other');

function parseArgs(argv) {
  const args = { disk: null, volume: '-', recover: null };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--disk') args.disk = Number(argv[++i]);
    else if (argv[i] === '--volume') args.volume = argv[++i];
    else if (argv[i] === '--recover') args.recover = argv[++i];
    else throw new Error(`unknown argument ${argv[i]} (see the top of scripts/main-job.js)`);
  }
  return args;
}

// Targets the disk, waits for both scan phases and reads the catalog.
function scan(diskseq, volume, recoverTo = null) {
  // The free-space test needs the folder itself.
  if (recoverTo) require('fs').mkdirSync(recoverTo, { recursive: true });
  return runScenario(async (disk, p, t) => {
    disk.SetTargetPhysicalDisk(p.diskseq);
    if (!disk.SetTargetLogicalDisk(p.volume)) return { refused: true };
    await t.waitQuickScan(disk, 30 * 60 * 1000);
    const quick = disk.GetProgressAndNewFiles();
    await t.waitScanEnd(disk, 30 * 60 * 1000);
    disk.SetFilter(0, 0, 0, 0, '');
    disk.SortFiles(1);
    const found = { methods: Object.keys(disk).length, quick, info: disk.GetFileInfo(), page: disk.GetFiles(20, 1) };
    if (p.recoverTo) {
      // Every quick-scan file into the folder, as the application's recover button does; the run has ended
      // once its progress stays the same for a second.
      disk.SelectChildAll(0, true);
      found.roomy = disk.SetRecoverPath(p.recoverTo);
      disk.SelectFile();
      let last = '';
      for (let still = 0; still < 50; still++) {
        await t.sleep(20);
        const now = JSON.stringify(disk.GetRecoverProgress());
        if (now !== last) still = 0;
        last = now;
      }
      found.recovered = JSON.parse(last);
    }
    return found;
  }, { diskseq, volume, recoverTo }, { timeoutMs: 60 * 60 * 1000 });
}

// How many files a folder holds, its subfolders included.
function filesUnder(dir) {
  const fs = require('fs');
  const path = require('path');
  if (!fs.existsSync(dir)) return 0;
  return fs.readdirSync(dir, { withFileTypes: true })
    .reduce((n, e) => n + (e.isDirectory() ? filesUnder(path.join(dir, e.name)) : 1), 0);
}

function reportRecovery(result, dir) {
  if (!result.recovered) return;
  const { totalfile, successfile } = result.recovered;
  console.log(`\nrecovered into ${dir}${result.roomy ? '' : ' (its volume has less room than the selection)'}: ` +
    `${successfile} of ${totalfile} selected files written; the folder now holds ${filesUnder(dir)} files`);
}

function report(result, title) {
  const { quick, info, page } = result;
  console.log(`\n== ${title} (module ${modulePath}, ${result.methods} methods)`);
  console.log(`disk size ${info.sizeofdisk} bytes; found ${info.count} files of ${info.totalsize} bytes ` +
    `(${info.countofknown} by the quick scan, ${info.countofunknown} by the deep scan)`);
  console.log(`kinds: ${info.countofimage} pictures, ${info.countofvideo} videos, ${info.countofaudio} audio, ` +
    `${info.countofdoc} documents, ${info.countofother} other`);
  const histogram = (list) => list.map((e) => `${e.name || '(none)'} ${e.num}`).join(', ') || '-';
  console.log(`extensions: video ${histogram(info.result['1'])}; pictures ${histogram(info.result['2'])}; ` +
    `audio ${histogram(info.result['3'])}`);
  console.log(`quick-scan feed: ${quick.count} records in the first batch`);
  console.log(`first page of ${page.countoffilter} files, by name:`);
  for (const f of page.files) {
    const when = f.filetime > 0 ? new Date(f.filetime).toISOString().slice(0, 19).replace('T', ' ') : '-';
    const source = f.OrphanFile ? 'deep' : 'quick';
    console.log(`  ${kindOf(f).padEnd(8)} ${String(f.filesize).padStart(9)}  ${when}  ${source.padEnd(5)} ` +
      `${f.filepath}${f.filename}`);
  }
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  if (args.disk !== null) {
    const { value } = await scan(args.disk, args.volume, args.recover);
    if (value.refused) console.log(`${args.volume} is not a mounted volume of disk ${args.disk}`);
    else report(value, `disk ${args.disk}, target ${args.volume}`);
    reportRecovery(value, args.recover);
    return;
  }
  const loop = require('../fixtures/loop');
  const images = require('../fixtures/images');
  const skip = loop.loopSkipReason();
  if (skip) {
    console.log(`the demonstration image is not scanned: ${skip}`);
    return;
  }
  const work = images.makeWorkDir('main-job');
  let attached = null;
  try {
    const disk = images.builders.mbr(work);
    attached = loop.attach(disk.image, { readOnly: true });
    console.log(`image ${disk.image} (MBR: FAT32 + NTFS) attached as ${attached.device}, disk ${attached.diskseq}`);
    for (const part of disk.partitions) {
      const deleted = part.tree.filter((e) => e.deleted).map((e) => e.path);
      console.log(`  ${part.fstype} at ${part.offset}: ${part.tree.length} files written, deleted afterwards: ` +
        deleted.join(', '));
    }
    const recoverTo = args.recover || require('path').join(work, 'recovered');
    const { value } = await scan(attached.diskseq, '-', recoverTo);
    report(value, `disk ${attached.diskseq} (${attached.device}), whole disk`);
    reportRecovery(value, recoverTo);
    await require('./main-job-deep-scan').deepScanDemo(work, loop);
  } finally {
    if (attached) attached.detach();
    images.removeWorkDir(work);
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
