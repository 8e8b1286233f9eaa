// The deep-scan part of the main job: a memory card holding real files of every
// format that the engine carves (most in camera folders, some in the root) is
// quick-formatted, attached read-only and scanned through the module. The quick
// scan finds nothing on the empty new file system; the engine's deep scan lists
// the files of the folders by name (orphans) and carves the rest. All of them
// are then recovered through the engine and compared with the originals.
'use strict';
const fs = require('fs');
const path = require('path');
const { runScenario } = require('../fixtures/scenario');
const card = require('../fixtures/carve_card');

function scanAndRecover(diskseq, recoverTo) {
  return runScenario(async (disk, p, t) => {
    disk.SetFilter(0, 0, 7, 0, '');  // type class 7: the engine's records
    disk.SetTargetPhysicalDisk(p.diskseq);
    disk.SetTargetLogicalDisk('-');
    await t.waitScanEnd(disk, 10 * 60 * 1000);
    const found = { info: disk.GetFileInfo(), files: disk.GetFiles(100000, 1).files };
    disk.SetFilter(0, 0, 0, 0, '');
    disk.SelectWholeFile_QX(true);
    found.roomy = disk.SetRecoverPath(p.recoverTo);
    disk.SelectFile_QX();
    await t.waitFor(() => disk.GetRecoverProgress_QX().progress === 100, 10 * 60 * 1000, 'engine recovery');
    found.recovered = disk.GetRecoverProgress_QX();
    return found;
  }, { diskseq, recoverTo }, { timeoutMs: 30 * 60 * 1000 });
}

async function deepScanDemo(work, loop) {
  const samplesDir = path.join(work, 'deep-samples');
  const samples = card.makeSamples(samplesDir);
  const image = path.join(work, 'card.img');
  const written = card.makeCard(image, 64, samplesDir, samples);
  card.quickFormat(image);
  const recoverTo = path.join(work, 'deep-recovered');
  fs.mkdirSync(recoverTo);
  await loop.withLoop(image, { readOnly: true }, async (attached) => {
    console.log(`\n== deep scan: a 64 MiB FAT32 card with ${written.length} files of every carved format, ` +
      `quick-formatted, attached as ${attached.device}, disk ${attached.diskseq}`);
    const { value } = await scanAndRecover(attached.diskseq, recoverTo);
    const named = value.files.filter((f) => !/^f\d{7,}\./.test(f.filename));
    console.log(`found ${value.info.countofunknown} files by the deep scan (${value.info.countofknown} by the quick ` +
      `scan): ${named.length} orphans with their names, ${value.files.length - named.length} carved`);
    for (const f of value.files) {
      console.log(`  ${String(f.filetype).padStart(4)} ${String(f.filesize).padStart(8)}  ${f.filename}`);
    }
    const want = card.digestsOf(written);
    const got = card.digests(recoverTo);
    const identical = want.filter((d) => got.includes(d)).length;
    console.log(`recovered through the engine: ${value.recovered.successfile} of ${value.recovered.totalfile}; ` +
      `${identical} of ${written.length} written files back byte for byte`);
  });
}

module.exports = { deepScanDemo };
