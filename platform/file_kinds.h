// File kinds of a quick-scan file, read from its name: the normalised name
// (LowerExt) and the four extension tables that give a name its kind. Pure
// functions over fixed tables, callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// File kinds as FileRecord::filetype holds them; compared by equality.
constexpr uint32_t kKindPicture = 1;
constexpr uint32_t kKindAudio = 16;
constexpr uint32_t kKindVideo = 256;
constexpr uint32_t kKindOther = 4096;

// The name with its part from the last "." lowered (ASCII A-Z only, no locale);
// a name without a dot is returned unchanged.
std::string LowerExt(const std::string& name);

// True when the name ends with an entry of the table (case-sensitive).
bool IsAudioName(const std::string& name);
bool IsVideoName(const std::string& name);
bool IsImageName(const std::string& name);
bool IsDocumentName(const std::string& name);

struct FileKind {
  uint32_t filetype = kKindOther;
  uint32_t document = 0;
};

// The kind of a name as the quick scan classifies it: audio, then video, then
// picture, else other with the document flag from the document table.
FileKind KindOfName(const std::string& name);

// The four tables in their order: lower-case entries, then the same in upper
// case (the video table keeps its own order, see extensions.cpp).
const std::vector<std::string>& AudioExtensions();
const std::vector<std::string>& VideoExtensions();
const std::vector<std::string>& ImageExtensions();
const std::vector<std::string>& DocumentExtensions();
