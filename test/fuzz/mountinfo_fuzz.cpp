// libFuzzer target over the mountinfo parser and the lookups on its table. The
// table is the kernel's, but its fields carry whatever names users and FUSE
// file systems gave their mounts: any line must parse or be refused without
// reading past its fields, and the lookups must answer from the table alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform_linux.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<platform::MountEntry> mounts = platform::ParseMountTable(text);
  // The decoded fields never grow: each escape of four bytes gives one.
  for (const platform::MountEntry& entry : mounts) Check(entry.mountPoint.size() + entry.fsType.size() < size);

  // Look up every mount directory and its volume root, and the first line as a path.
  const std::string path = text.substr(0, text.find('\n'));
  for (const std::string& probe : {path, platform::MountRoot(path), platform::MountDirectoryOfRoot(path)}) {
    platform::MountEntry found;
    if (platform::FindMount(mounts, probe, found)) Check(found.mountPoint == probe);
  }
  for (const platform::MountEntry& entry : mounts) {
    platform::MountEntry found;
    Check(platform::FindMount(mounts, entry.mountPoint, found));
  }
  return 0;
}
