#include "tavrodisk/catalog/display_paths.h"

#include <algorithm>

#include "platform/volume_prefix.h"

const std::string& DisplayPrefixes::For(int64_t imgoffset) const {
  static const std::string kNone;
  if (!perPartition) return all;
  for (const auto& [offset, prefix] : byOffset)
    if (offset == imgoffset) return prefix;
  return kNone;
}

DisplayPrefixes TargetPrefixes(const std::string& volumeRoot) {
  DisplayPrefixes prefixes;
  if (volumeRoot != "-") prefixes.all = VolumePathPrefix(volumeRoot);
  return prefixes;
}

DisplayPrefixes RetryPrefixes(const std::string& volumeRoot, const std::vector<platform::MountedVolume>& mounted) {
  DisplayPrefixes prefixes;
  prefixes.perPartition = true;
  const auto known = [&prefixes](int64_t offset) {
    return std::any_of(prefixes.byOffset.begin(), prefixes.byOffset.end(),
                       [offset](const auto& entry) { return entry.first == offset; });
  };
  // The target first: a partition mounted at several places shows under the
  // one that was targeted.
  for (const platform::MountedVolume& volume : mounted)
    if (volume.root == volumeRoot && !known(static_cast<int64_t>(volume.offset)))
      prefixes.byOffset.emplace_back(static_cast<int64_t>(volume.offset), VolumePathPrefix(volumeRoot));
  for (const platform::MountedVolume& volume : mounted)
    if (!known(static_cast<int64_t>(volume.offset)))
      prefixes.byOffset.emplace_back(static_cast<int64_t>(volume.offset), VolumePathPrefix(volume.root));
  return prefixes;
}
