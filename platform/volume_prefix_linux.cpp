#include "platform/volume_prefix.h"

// Volume roots are mount directories that already end in "/".
std::string VolumePathPrefix(const std::string& volumeRoot) { return volumeRoot; }
