// Linux: the pure pieces of the layer (mount table lines, geometry numbers),
// kept apart from the calls that feed them so that tests can give them any input.
#include <numeric>
#include <vector>

#include "platform/platform_linux.h"

namespace platform {
namespace {

bool IsOctal(char c, char highest) { return c >= '0' && c <= highest; }

// The space-separated fields of one mountinfo line.
std::vector<std::string> SplitFields(const std::string& text, size_t start, size_t end) {
  std::vector<std::string> fields;
  while (start < end) {
    size_t space = text.find(' ', start);
    if (space == std::string::npos || space > end) space = end;
    fields.push_back(text.substr(start, space - start));
    start = space + 1;
  }
  return fields;
}

}  // namespace

std::string DecodeMountField(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1], '3') && IsOctal(field[i + 2], '7') &&
        IsOctal(field[i + 3], '7')) {
      out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::string MountDirectoryOfRoot(const std::string& root) {
  if (root.size() > 1 && root.back() == '/') return root.substr(0, root.size() - 1);
  return root;
}

bool FindMount(const std::string& mountinfo, const std::string& dir, MountEntry& entry) {
  bool found = false;
  size_t start = 0;
  while (start < mountinfo.size()) {
    size_t end = mountinfo.find('\n', start);
    if (end == std::string::npos) end = mountinfo.size();
    // id parent major:minor root mount-point options [optional fields...] - type source super-options
    const std::vector<std::string> fields = SplitFields(mountinfo, start, end);
    start = end + 1;
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 2 >= fields.size() || DecodeMountField(fields[4]) != dir) continue;
    entry.majorMinor = fields[2];
    entry.mountPoint = DecodeMountField(fields[4]);
    entry.fsType = DecodeMountField(fields[dash + 1]);
    entry.source = DecodeMountField(fields[dash + 2]);
    found = true;  // a later line for the same directory is a mount on top of this one
  }
  return found;
}

DiskGeometry GeometryFromSize(uint64_t size, uint32_t logicalSectorSize) {
  if (logicalSectorSize == 0) logicalSectorSize = 512;
  DiskGeometry geometry;
  geometry.bytesPerSector = size == 0 ? logicalSectorSize : static_cast<uint32_t>(std::gcd<uint64_t>(size, logicalSectorSize));
  geometry.sectorsPerTrack = 1;
  geometry.tracksPerCylinder = 1;
  geometry.cylinders = static_cast<int64_t>(size / geometry.bytesPerSector);
  return geometry;
}

DiskGeometry GeometryFromHeads(uint64_t size, uint32_t logicalSectorSize, uint32_t heads, uint32_t sectorsPerTrack) {
  if (logicalSectorSize == 0) logicalSectorSize = 512;
  DiskGeometry geometry;
  geometry.bytesPerSector = logicalSectorSize;
  geometry.sectorsPerTrack = sectorsPerTrack;
  geometry.tracksPerCylinder = heads;
  const uint64_t cylinderBytes = uint64_t{logicalSectorSize} * heads * sectorsPerTrack;
  geometry.cylinders = cylinderBytes == 0 ? 0 : static_cast<int64_t>(size / cylinderBytes);
  return geometry;
}

}  // namespace platform
