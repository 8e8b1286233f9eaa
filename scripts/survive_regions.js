// Where the file systems of the survival run's images keep their structure, read
// from their own boot sectors and superblocks (fsstat would do, but loops for
// ever on some exFAT volumes): the byte range [begin, end) of the image that a
// damage of one place goes to.
'use strict';
const { readAt, SECTOR } = require('../fixtures/hostile');

// table: the partition table (MBR, or GPT header and entries); boot: the boot
// sector or superblock; meta: the FATs, the MFT's first entries, the group
// descriptors and inode table; dirs: the root folder's blocks.
const PLACES = ['table', 'boot', 'meta', 'dirs'];

function fatRegions(boot, at) {
  const bytes = boot.readUInt16LE(11);
  const cluster = bytes * boot[13];
  const reserved = boot.readUInt16LE(14) * bytes;
  const fatSize = (boot.readUInt16LE(22) || boot.readUInt32LE(36)) * bytes;
  const data = reserved + boot[16] * fatSize;
  const rootEntries = boot.readUInt16LE(17);
  // FAT16 keeps its root folder before the data area; FAT32's is a cluster chain.
  const dirs = rootEntries > 0 ? [data, data + rootEntries * 32]
    : [data + (boot.readUInt32LE(44) - 2) * cluster, data + (boot.readUInt32LE(44) + 14) * cluster];
  return { boot: [at, at + reserved], meta: [at + reserved, at + data], dirs: [at + dirs[0], at + dirs[1]] };
}

function exfatRegions(boot, at) {
  const bytes = 2 ** boot[108];
  const cluster = bytes * 2 ** boot[109];
  const fat = boot.readUInt32LE(80) * bytes;
  const heap = boot.readUInt32LE(88) * bytes;
  const root = heap + (boot.readUInt32LE(96) - 2) * cluster;
  return { boot: [at, at + 12 * bytes], meta: [at + fat, at + fat + boot.readUInt32LE(84) * bytes],
    dirs: [at + root, at + root + cluster] };
}

function ntfsRegions(boot, at) {
  const cluster = boot.readUInt16LE(11) * boot[13];
  const mft = Number(boot.readBigUInt64LE(48)) * cluster;
  // Entries 0-15 are the file system's own; the root folder is entry 5, and
  // the entries from 16 on hold the user's files and folders.
  return { boot: [at, at + SECTOR], meta: [at + mft, at + mft + 16 * 1024], dirs: [at + mft + 5 * 1024, at + mft + 64 * 1024] };
}

function extRegions(image, at) {
  const sb = readAt(image, at + 1024, 1024);
  const block = 1024 * 2 ** sb.readUInt32LE(24);
  const descriptors = (sb.readUInt32LE(20) + 1) * block;
  const inodeSize = sb.readUInt16LE(88);
  const table = readAt(image, at + descriptors, 64).readUInt32LE(8) * block;
  // The root folder is inode 2; with extents its first block is in the first leaf.
  const root = readAt(image, at + table + inodeSize, inodeSize);
  const firstBlock = root.readUInt16LE(40) === 0xf30a ? root.readUInt32LE(40 + 12 + 8) : root.readUInt32LE(40);
  return { boot: [at + 1024, at + 2048],
    meta: [at + descriptors, at + table + Math.min(sb.readUInt32LE(40) * inodeSize, 256 * 1024)],
    dirs: [at + firstBlock * block, at + (firstBlock + 4) * block] };
}

function tableRegion(image, label) {
  if (label === 'gpt') return [SECTOR, 34 * SECTOR];
  if (label === 'dos') return [0, SECTOR];
  return [0, SECTOR];  // a volume's own first sector: its boot sector
}

// The range of image that a damage of place on partition part of base goes to.
function regionOf(image, base, part, place) {
  if (place === 'table') return tableRegion(image, base.label);
  const boot = readAt(image, part.offset, SECTOR);
  const regions = part.fstype === 'ext4' ? extRegions(image, part.offset)
    : part.fstype === 'ntfs' ? ntfsRegions(boot, part.offset)
      : part.fstype === 'exfat' ? exfatRegions(boot, part.offset) : fatRegions(boot, part.offset);
  const [begin, end] = regions[place];
  const partEnd = part.offset + part.size;
  return [Math.min(begin, partEnd - 1), Math.min(Math.max(end, begin + 1), partEnd)];
}

module.exports = { regionOf, PLACES };
