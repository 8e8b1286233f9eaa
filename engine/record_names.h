// Names of the records that the engine hands out. A record's name
// field holds 23 bytes and a NUL; names are unique across a scan's four lists,
// since the module keys selected records by name. Pure functions and a plain
// set; the scan thread uses them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

constexpr size_t kRecordNameBytes = 23;

// The name cut to fit the record (extension kept, never inside a UTF-8 sequence).
std::string FitRecordName(const std::string& name);

// "f" and the start sector in at least seven digits, then the extension:
// f0012345.jpg.
std::string CarvedFileName(uint64_t sector, const char* extension);

// The names given out so far. Claim() makes a name unique by inserting "~1",
// "~2", ... before the extension, still within the record's field.
class RecordNameBook {
 public:
  std::string Claim(const std::string& name);

 private:
  std::unordered_set<std::string> m_taken;
};
