// Opening the volume system and the file systems of an image, for the module and
// the engine alike.
//
// The volume system: where The Sleuth Kit refuses a GPT table (one entry that
// lies past the device is enough), it falls back to the protective MBR in front
// of it, whose one entry covers the disk and holds no file system. That is no
// reading of the disk's partitions, and counts as none: the callers then take the
// system's reading of the table.
//
// The file systems: The Sleuth Kit's own detection (TSK_FS_TYPE_DETECT)
// also probes for YAFFS2 and, when nothing is found, measures the entropy of
// the area for an encrypted volume: several megabytes read for every partition
// that holds no file system, which made a table of thousands of empty entries
// cost minutes. YAFFS2 lives on raw NAND with its spare areas, never on a
// block device, so it is not probed, nor APFS, whose volumes the scans do not
// open; the other types are tried one by one, and, as in the library's
// detection, an area that two types claim opens as neither.
// Header only, needing nothing but libtsk's headers; the calling thread's.
#pragma once

#include <tsk/libtsk.h>

#include <cstring>

#include "platform/tsk_handles.h"

// Null when The Sleuth Kit finds no volume system, or only a GPT disk's
// protective MBR.
inline TskVsHandle OpenTskVolumeSystem(TSK_IMG_INFO* image) {
  TskVsHandle vs(tsk_vs_open(image, 0, TSK_VS_TYPE_DETECT));
  if (!vs || vs->vstype != TSK_VS_TYPE_DOS) return vs;
  bool protectiveOnly = false;
  for (const TSK_VS_PART_INFO* part = vs->part_list; part != nullptr; part = part->next) {
    if ((part->flags & TSK_VS_PART_FLAG_ALLOC) == 0) continue;
    if (part->desc == nullptr || std::strstr(part->desc, "(0xee)") == nullptr) return vs;
    protectiveOnly = true;
  }
  if (protectiveOnly) vs.reset();
  return vs;
}

// Null when no file system, or more than one type, is found at offset; the
// thread's Sleuth Kit error then says why, as the library's detection would.
inline TskFsHandle OpenTskFileSystemAt(TSK_IMG_INFO* image, TSK_OFF_T offset) {
  static constexpr TSK_FS_TYPE_ENUM kTypes[] = {TSK_FS_TYPE_NTFS_DETECT, TSK_FS_TYPE_FAT_DETECT,
                                                TSK_FS_TYPE_EXT_DETECT,  TSK_FS_TYPE_FFS_DETECT,
                                                TSK_FS_TYPE_HFS_DETECT,  TSK_FS_TYPE_ISO9660_DETECT};
  TskFsHandle found;
  for (TSK_FS_TYPE_ENUM type : kTypes) {
    TskFsHandle fs(tsk_fs_open_img(image, offset, type));
    tsk_error_reset();
    if (!fs) continue;
    if (found) {
      tsk_error_set_errno(TSK_ERR_FS_UNKTYPE);
      tsk_error_set_errstr("%s or %s", tsk_fs_type_toname(found->ftype), tsk_fs_type_toname(fs->ftype));
      return TskFsHandle();
    }
    found = std::move(fs);
  }
  if (!found) tsk_error_set_errno(TSK_ERR_FS_UNKTYPE);
  return found;
}
