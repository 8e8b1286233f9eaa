// Linux: the pure pieces of the layer (mount table lines, geometry numbers),
// kept apart from the calls that feed them so that tests can give them any input.
#include <numeric>
#include <vector>

#include "platform/decimal.h"
#include "platform/platform_linux.h"

namespace platform {
namespace {

// The highest digit is a parameter because an escape's first digit may be at most 3: "\377" is
// 255, the largest value that fits a byte.
bool IsOctal(char c, char highest) { return c >= '0' && c <= highest; }

bool ParseNumber(const std::string& text, uint32_t& value) {
  uint64_t parsed = 0;
  if (!ParseDecimal(text, UINT32_MAX, parsed)) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

// The space-separated fields of one mountinfo line. The kernel escapes blanks
// inside fields, so each space ends one; two in a row frame an empty field.
std::vector<std::string> SplitFields(const std::string& line) {
  // A run of two spaces gives an empty field, so "a  b" splits into "a", "" and "b". A space at
  // the very end adds no empty field after it.
  std::vector<std::string> fields;
  size_t start = 0;
  while (start < line.size()) {
    size_t space = line.find(' ', start);
    if (space == std::string::npos) space = line.size();
    fields.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  return fields;
}

}  // namespace

std::string DecodeMountField(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // All three digits must lie inside the field, so a backslash with fewer characters after it is
    // copied as it is.
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1], '3') && IsOctal(field[i + 2], '7') &&
        IsOctal(field[i + 3], '7')) {
      // Each octal digit holds three bits: "\134" is 64 + 24 + 4 = 92, the backslash.
      out.push_back(
          static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
      // Skips the digits only, as the loop steps over the backslash. The decoded character is not
      // examined again, so "\134040" becomes the text "\040" and not a space.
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

std::string MountRoot(const std::string& dir) {
  // An empty directory has no "/" to keep and becomes "/".
  if (!dir.empty() && dir.back() == '/') return dir;
  return dir + "/";
}

bool ParseMountLine(const std::string& line, MountEntry& entry) {
  // id parent major:minor root mount-point options [optional fields...] - type source super-options
  const std::vector<std::string> fields = SplitFields(line);
  // Six fixed fields come first (0 to 5), so a "-" among them is never taken for the separator.
  // With no optional field the separator is field 6, with one it is field 7.
  size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  const size_t colon = fields.size() > 2 ? fields[2].find(':') : std::string::npos;
  // When no "-" was found, dash equals the field count and this test fails too. Past it, fields 4,
  // dash + 1 and dash + 2 all exist. A bad minor number is noticed after entry.major is written,
  // so entry means nothing on false.
  if (dash + 2 >= fields.size() || colon == std::string::npos ||
      !ParseNumber(fields[2].substr(0, colon), entry.major) || !ParseNumber(fields[2].substr(colon + 1), entry.minor))
    return false;
  // Decoding has to follow the split, or a decoded space would cut the mount point in two.
  entry.mountPoint = DecodeMountField(fields[4]);
  entry.fsType = DecodeMountField(fields[dash + 1]);
  entry.source = DecodeMountField(fields[dash + 2]);
  return true;
}

std::vector<MountEntry> ParseMountTable(const std::string& mountinfo) {
  std::vector<MountEntry> mounts;
  size_t start = 0;
  while (start < mountinfo.size()) {
    size_t end = mountinfo.find('\n', start);
    // The last line counts even without a newline.
    if (end == std::string::npos) end = mountinfo.size();
    // A new entry for each line, so that nothing from a rejected line reaches the next.
    MountEntry entry;
    if (ParseMountLine(mountinfo.substr(start, end - start), entry)) mounts.push_back(std::move(entry));
    start = end + 1;
  }
  return mounts;
}

bool FindMount(const std::vector<MountEntry>& mounts, const std::string& dir, MountEntry& entry) {
  // Walks from the newest mount back, so the first match is the one on top. The comparison is
  // exact: dir must come without a trailing "/", as MountDirectoryOfRoot gives it. On false, entry
  // is left as it was.
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
    if (it->mountPoint != dir) continue;
    entry = *it;
    return true;
  }
  return false;
}

DiskGeometry GeometryFromSize(uint64_t size, uint32_t logicalSectorSize) {
  if (logicalSectorSize == 0) logicalSectorSize = 512;
  DiskGeometry geometry;
  // The divisor is never larger than the sector size, so it fits 32 bits. For 1000 bytes and
  // 512-byte sectors it is 8, which gives 125 cylinders of 8 bytes.
  geometry.bytesPerSector =
      size == 0 ? logicalSectorSize : static_cast<uint32_t>(std::gcd<uint64_t>(size, logicalSectorSize));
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
  // Widened before multiplying, since the product can pass 32 bits. With 512 bytes, 255 heads and
  // 63 sectors a cylinder is 8225280 bytes, so a disk of 10000000 bytes has one cylinder and the
  // rest is not counted.
  const uint64_t cylinderBytes = uint64_t{logicalSectorSize} * heads * sectorsPerTrack;
  // Zero heads or sectors give zero cylinders instead of a division by zero.
  geometry.cylinders = cylinderBytes == 0 ? 0 : static_cast<int64_t>(size / cylinderBytes);
  return geometry;
}

}  // namespace platform
