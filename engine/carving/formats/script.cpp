// Scripts: text files that open with an interpreter line ("#!/bin/sh", "#! /usr/bin/python3"). Text
// holds no end marker, so the file is taken to end with the last line break
// before the first byte that cannot be text (a NUL of the cluster's slack, a
// control character, a broken UTF-8 sequence) or before a sector that opens
// another script. Files end with a line break as editors write them; a last line
// without one is left out rather than risking bytes that are not the file's.
#include "engine/carving/carve_format.h"

#include <cstring>

namespace {

constexpr uint64_t kMaxScript = 8 * kMiB;
constexpr size_t kMaxInterpreterLine = 256;

bool IsPathByte(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '/' || b == '_' ||
         b == '.' || b == '-' || b == '+';
}

// Text as scripts hold it: printable ASCII, tabs, line and page breaks, the
// escape of terminal colours, and well-formed UTF-8.
class TextCheck {
 public:
  bool Accept(uint8_t b) {
    if (m_continuations > 0) {
      if ((b & 0xC0) != 0x80) return false;
      --m_continuations;
      return true;
    }
    if (b >= 0x20 && b < 0x7F) return true;
    if ((b >= 0x09 && b <= 0x0D) || b == 0x1B) return true;
    if (b >= 0xC2 && b <= 0xDF)
      m_continuations = 1;
    else if (b >= 0xE0 && b <= 0xEF)
      m_continuations = 2;
    else if (b >= 0xF0 && b <= 0xF4)
      m_continuations = 3;
    else
      return false;
    return true;
  }
  bool InSequence() const { return m_continuations > 0; }

 private:
  unsigned m_continuations = 0;
};

// The interpreter's name: the last path part of the first word, or of the word
// after "env" ("#!/usr/bin/env python3"). The path starts at pathAt.
const char* ExtensionOf(const uint8_t* line, size_t length, size_t pathAt) {
  size_t pathEnd = pathAt;
  while (pathEnd < length && IsPathByte(line[pathEnd])) ++pathEnd;
  size_t nameAt = pathEnd;
  while (nameAt > pathAt && line[nameAt - 1] != '/') --nameAt;
  const char* name = reinterpret_cast<const char*>(line + nameAt);
  size_t nameLength = pathEnd - nameAt;
  if (nameLength == 3 && std::memcmp(name, "env", 3) == 0) {
    size_t wordAt = pathEnd;
    while (wordAt < length && line[wordAt] == ' ') ++wordAt;
    size_t wordEnd = wordAt;
    while (wordEnd < length && IsPathByte(line[wordEnd])) ++wordEnd;
    name = reinterpret_cast<const char*>(line + wordAt);
    nameLength = wordEnd - wordAt;
  }
  auto startsWith = [&](const char* prefix) {
    const size_t n = std::strlen(prefix);
    return nameLength >= n && std::memcmp(name, prefix, n) == 0;
  };
  if (startsWith("python")) return "py";
  if (startsWith("perl")) return "pl";
  for (const char* shell : {"sh", "bash", "dash", "ash", "ksh", "mksh", "zsh"})
    if (nameLength == std::strlen(shell) && std::memcmp(name, shell, nameLength) == 0) return "sh";
  return "txt";
}

// The interpreter line: "#!", an optional space, an absolute path, arguments,
// a line break.
bool InterpreterLine(CandidateReader& reader, const char*& extension) {
  const size_t limit =
      reader.Available() < kMaxInterpreterLine ? static_cast<size_t>(reader.Available()) : kMaxInterpreterLine;
  const uint8_t* data = reader.View(0, limit);
  if (data == nullptr || limit < 5) return false;
  const size_t pathAt = data[2] == ' ' ? 3 : 2;
  size_t end = pathAt;
  while (end < limit && IsPathByte(data[end])) ++end;
  if (data[pathAt] != '/' || end < pathAt + 2) return false;  // "/" and at least one more path byte
  while (end < limit && data[end] >= 0x20 && data[end] < 0x7F) ++end;
  if (end >= limit || data[end] != '\n') return false;
  extension = ExtensionOf(data, end, pathAt);
  return true;
}

// Where the text stops: true with the offset just past the last line break
// before it, false when the text runs on to the region's end or past the
// largest size believed (the end is then unknown).
bool TextEnd(CandidateReader& reader, uint64_t& lastBreak) {
  TextCheck text;
  for (uint64_t pos = 0; pos < kMaxScript;) {
    if (pos > 0 && pos % kSectorSize == 0 && !text.InSequence() && reader.Equals(pos, "#!/", 3)) return true;
    const uint8_t* data = nullptr;
    size_t n = reader.Span(pos, data);
    if (n == 0) return false;
    // Sector by sector, so that a sector opening the next script is seen.
    if (n > kSectorSize - pos % kSectorSize) n = static_cast<size_t>(kSectorSize - pos % kSectorSize);
    for (size_t i = 0; i < n; ++i) {
      if (!text.Accept(data[i])) return true;
      if (data[i] == '\n' && !text.InSequence()) lastBreak = pos + i + 1;
    }
    pos += n;
  }
  return false;
}

bool MeasureScript(CandidateReader& reader, CarveMatch& match) {
  const char* extension = nullptr;
  uint64_t size = 0;
  if (!InterpreterLine(reader, extension) || !TextEnd(reader, size)) return false;
  match.size = size;
  match.extension = extension;
  return true;
}

}  // namespace

extern const CarveFormat kScriptFormat = {"script", "sh", 0, 3, "#!/", kMaxScript, MeasureScript, nullptr};
extern const CarveFormat kSpacedScriptFormat = {"script", "sh", 0, 4, "#! /", kMaxScript, MeasureScript, nullptr};
