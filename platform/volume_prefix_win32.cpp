#include "platform/volume_prefix.h"

// The drive letter and colon of "E:\" (fewer characters for a shorter root).
std::string VolumePathPrefix(const std::string& volumeRoot) { return volumeRoot.substr(0, 2) + "/"; }
