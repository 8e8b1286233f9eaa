// Whether a folder lies on the disk that a recovery reads: a copy written there
// could overwrite the very files being recovered. Compared by the block devices
// that hold the two, whatever path reaches them: any partition of the disk
// counts, and on Linux a loop device over a range of the same backing file that
// overlaps the disk's counts as the same disk. Any thread.
#pragma once

#include <string>

namespace platform {

// True when the file system holding folder (links followed) lies on the disk of
// device: a whole disk or one of its partitions (for a partition, its whole
// disk counts). False when they differ or when either cannot be told (no such
// folder or device).
bool FolderOnDisk(const std::wstring& folder, const std::string& device);

// The folder that the private temporary folder is made in ($TMPDIR, else /tmp;
// on Windows the temporary folder itself), so that it can be tested before
// anything is made there.
std::wstring TempFolderParent();

}  // namespace platform
