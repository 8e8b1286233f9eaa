// How a quick-scan file's stored folder path becomes a full path for the
// application when a volume was targeted: on Windows the drive ("E:") and "/"
// ("E:/DCIM/"), on Linux the volume root itself ("/media/card/DCIM/"), since
// there is no drive letter. Pure; any thread.
#pragma once

#include <string>

// The text put before a stored folder path; volumeRoot is a volume root as
// SetTargetLogicalDisk takes it ("E:\", "/media/card/").
std::string VolumePathPrefix(const std::string& volumeRoot);
