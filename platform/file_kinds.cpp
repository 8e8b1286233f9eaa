#include "platform/file_kinds.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> Upper(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const std::string& entry : entries) {
    std::string upper = entry;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.push_back(std::move(upper));
  }
  return out;
}

// Each table is its lower-case entries followed by the same entries in upper case.
std::vector<std::string> LowerThenUpper(std::vector<std::string> lower) {
  std::vector<std::string> upper = Upper(lower);
  lower.insert(lower.end(), upper.begin(), upper.end());
  return lower;
}

enum class Table : uint8_t { Audio, Video, Image, Document };

// An extension's bytes after its ".", packed into a number: no entry has more
// than eight, and a name holds no NUL, so equal numbers mean equal texts. 0
// for a text that is empty or longer than any entry.
constexpr size_t kPackedBytes = 8;
uint64_t PackedExtension(std::string_view text) {
  if (text.empty() || text.size() > kPackedBytes) return 0;
  uint64_t key = 0;
  for (unsigned char byte : text) key = (key << 8) | byte;
  return key;
}

// Every entry starts with its only ".", so a name ends with an entry exactly when
// its part from the last "." is that entry: one lookup replaces the walk over
// the tables, with the same answer. The lookup is an open-addressed table of
// the packed entries, as the quick scan asks it once per file.
class EntryTable {
 public:
  EntryTable() {
    const std::pair<const std::vector<std::string>*, Table> tables[] = {{&AudioExtensions(), Table::Audio},
                                                                        {&VideoExtensions(), Table::Video},
                                                                        {&ImageExtensions(), Table::Image},
                                                                        {&DocumentExtensions(), Table::Document}};
    for (const auto& [entries, table] : tables)
      for (const std::string& entry : *entries) Insert(PackedExtension(std::string_view(entry).substr(1)), table);
  }
  const Table* Find(uint64_t key) const {
    if (key == 0) return nullptr;
    for (size_t slot = SlotOf(key);; slot = (slot + 1) % kSlots) {
      if (m_keys[slot] == key) return &m_tables[slot];
      if (m_keys[slot] == 0) return nullptr;
    }
  }

 private:
  // Room for about four times the entries, so that a search ends within a probe or two.
  static constexpr size_t kSlotBits = 11;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  static size_t SlotOf(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)); }
  // The first table that names an entry keeps it.
  void Insert(uint64_t key, Table table) {
    size_t slot = SlotOf(key);
    while (m_keys[slot] != 0 && m_keys[slot] != key) slot = (slot + 1) % kSlots;
    if (m_keys[slot] == key) return;
    m_keys[slot] = key;
    m_tables[slot] = table;
  }
  std::array<uint64_t, kSlots> m_keys{};
  std::array<Table, kSlots> m_tables{};
};

// The table whose entry the name ends with, or null.
const Table* FindTable(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return nullptr;
  static const EntryTable table;
  return table.Find(PackedExtension(std::string_view(name).substr(dot + 1)));
}

bool InTable(const std::string& name, Table wanted) {
  const Table* table = FindTable(name);
  return table != nullptr && *table == wanted;
}

}  // namespace

const std::vector<std::string>& AudioExtensions() {
  static const std::vector<std::string> table =
      LowerThenUpper({".mp3", ".flac", ".aac", ".ogg",  ".m4a", ".wma", ".alac", ".amr", ".aiff",
                      ".ape", ".dff",  ".dsd", ".opus", ".qcp", ".vqf", ".ac3",  ".dts", ".caf",
                      ".mp2", ".ra",   ".ram", ".spx",  ".au",  ".vox", ".sid",  ".tta", ".wv"});
  return table;
}

const std::vector<std::string>& VideoExtensions() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> built = {".braw", ".BRAW", ".wav", ".WAV"};
    const std::vector<std::string> middle =
        LowerThenUpper({".avi",  ".mp4", ".mkv", ".flv",  ".wmv",  ".mov", ".3gp",   ".3g2",  ".m4v", ".mpg", ".mpeg",
                        ".vob",  ".dat", ".asf", ".rm",   ".rmvb", ".ts",  ".m2ts",  ".webm", ".f4v", ".mxf", ".divx",
                        ".xvid", ".ogv", ".ogm", ".h264", ".hevc", ".vp9", ".avchd", ".mod",  ".mts", ".m2t", ".evo",
                        ".vro",  ".nut", ".vid", ".trp",  ".thp",  ".avs", ".swf",   ".amv",  ".ivf"});
    built.insert(built.end(), middle.begin(), middle.end());
    for (const char* raw : {".cr2", ".cr3", ".CR2", ".CR3"}) built.emplace_back(raw);
    return built;
  }();
  return table;
}

const std::vector<std::string>& ImageExtensions() {
  static const std::vector<std::string> table = LowerThenUpper(
      {".bmp", ".jpg",  ".jpeg", ".gif", ".png", ".tiff", ".tif", ".webp", ".svg", ".ico", ".psd", ".raw",
       ".dng", ".heic", ".heif", ".xcf", ".nef", ".arw",  ".crw", ".orf",  ".raf", ".mrw", ".pef", ".sr2",
       ".srw", ".x3f",  ".erf",  ".rw2", ".dcr", ".mfw",  ".rwl", ".kdc",  ".mef", ".mos", ".qti", ".rti",
       ".rwz", ".thm",  ".3fr",  ".ari", ".iiq", ".k25",  ".dcx", ".hdr",  ".jp2", ".jpc", ".j2k", ".j2c",
       ".jpt", ".jpx",  ".jxr",  ".pcx", ".pic", ".pbm",  ".pgm", ".ppm",  ".pam", ".pfm", ".pnm"});
  return table;
}

const std::vector<std::string>& DocumentExtensions() {
  static const std::vector<std::string> table = LowerThenUpper(
      {".doc",     ".docx", ".pdf",      ".txt",   ".xls", ".xlsx", ".ppt",  ".pptx", ".odt",  ".odp", ".ods",
       ".rtf",     ".wpd",  ".wps",      ".pages", ".csv", ".tsv",  ".epub", ".mobi", ".djvu", ".pst", ".one",
       ".onenote", ".md",   ".markdown", ".tex",   ".lyx", ".fb2",  ".odg",  ".pot",  ".potx", ".pps", ".ppsx"});
  return table;
}

std::string LowerExt(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  std::string out = name;
  for (size_t i = dot; i < out.size(); ++i)
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  return out;
}

bool IsAudioName(const std::string& name) { return InTable(name, Table::Audio); }
bool IsVideoName(const std::string& name) { return InTable(name, Table::Video); }
bool IsImageName(const std::string& name) { return InTable(name, Table::Image); }
bool IsDocumentName(const std::string& name) { return InTable(name, Table::Document); }

FileKind KindOfName(const std::string& name) {
  // One lookup gives the table; testing audio, video and picture in turn would
  // give the same kind, since no entry stands in two tables.
  FileKind kind;
  const Table* table = FindTable(name);
  if (table == nullptr) return kind;
  switch (*table) {
    case Table::Audio: kind.filetype = kKindAudio; break;
    case Table::Video: kind.filetype = kKindVideo; break;
    case Table::Image: kind.filetype = kKindPicture; break;
    case Table::Document: kind.document = 1; break;
  }
  return kind;
}
