// The engine's disk list and its format letters, over the platform's listing
// (platform/disk_listing.h).
#include "engine/disk_directory.h"

#include <sstream>
#include <vector>

using platform::DiskInfo;
using platform::VolumeInfo;

namespace {

void JsonText(std::ostringstream& out, const std::string& text) {
  out << '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\')
      out << '\\' << c;
    else if (c < 0x20)
      out << "\\u00"
          << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
    else
      out << c;
  }
  out << '"';
}

std::string Json(const std::vector<DiskInfo>& disks) {
  std::ostringstream out;
  out << "{\"disks\":[";
  for (size_t d = 0; d < disks.size(); ++d) {
    const DiskInfo& disk = disks[d];
    out << (d ? "," : "") << "{\"number\":" << disk.number << ",\"name\":";
    JsonText(out, disk.name);
    out << ",\"device\":";
    JsonText(out, disk.device);
    out << ",\"size\":" << disk.size << ",\"system\":" << (disk.system ? "true" : "false") << ",\"volumes\":[";
    for (size_t v = 0; v < disk.volumes.size(); ++v) {
      const VolumeInfo& volume = disk.volumes[v];
      out << (v ? "," : "") << "{\"device\":";
      JsonText(out, volume.id.device);
      out << ",\"root\":";
      JsonText(out, volume.root);
      out << ",\"filesystem\":";
      JsonText(out, volume.filesystem);
      out << ",\"letter\":";
      JsonText(out, volume.letter ? std::string(1, volume.letter) : "");
      out << "}";
    }
    out << "]}";
  }
  out << "]}";
  return out.str();
}

bool Formattable(const DiskInfo& disk, const VolumeInfo& volume) { return !disk.system && volume.formattable; }

}  // namespace

std::string DiskDirectory::Refresh() {
  std::vector<DiskInfo> disks = platform::ListDisks();
  MutexLock lock(m_mutex);
  std::map<char, VolumeIdentity> letters;
  // Only the volumes that may be formatted show a letter; one that the system
  // lettered keeps it.
  for (DiskInfo& disk : disks) {
    for (VolumeInfo& volume : disk.volumes) {
      if (!Formattable(disk, volume))
        volume.letter = 0;
      else if (volume.letter != 0)
        letters[volume.letter] = volume.id;
    }
  }
  // Elsewhere a volume keeps the letter it had; new volumes take the first free ones.
  for (int pass = 0; pass < 2; ++pass) {
    for (DiskInfo& disk : disks) {
      for (VolumeInfo& volume : disk.volumes) {
        if (!Formattable(disk, volume) || volume.letter != 0) continue;
        for (char letter = 'D'; letter <= 'Z'; ++letter) {
          auto old = m_letters.find(letter);
          bool own = old != m_letters.end() && old->second == volume.id;
          if (letters.count(letter) != 0 || (pass == 0 && !own)) continue;
          volume.letter = letter;
          letters[letter] = volume.id;
          break;
        }
      }
    }
  }
  m_letters = letters;
  return Json(disks);
}

bool DiskDirectory::Resolve(uint32_t code, VolumeIdentity& volume) {
  const char letter = static_cast<char>(code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code);
  if (code > 0x7F || letter < 'A' || letter > 'Z') return false;
  bool given = false;
  {
    MutexLock lock(m_mutex);
    auto found = m_letters.find(letter);
    given = found != m_letters.end();
    if (given) volume = found->second;
  }
  // A letter given out must still name the same device, which must still be
  // one that may be formatted; where the system letters the volumes, a letter
  // not listed yet names the volume that has it now.
  for (const DiskInfo& disk : platform::ListDisks()) {
    for (const VolumeInfo& v : disk.volumes) {
      if (!Formattable(disk, v) || !(given ? v.id == volume : v.letter != 0 && v.letter == letter)) continue;
      volume = v.id;
      return true;
    }
  }
  return false;
}
