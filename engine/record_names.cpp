#include "engine/record_names.h"

#include <cctype>
#include <cstdio>

#include "engine/carving/carve_format.h"

namespace {

// Extensions longer than this are not worth keeping at the expense of the stem.
constexpr size_t kMaxKeptExtension = 10;

size_t Utf8Cut(const std::string& text, size_t length) {
  if (length >= text.size()) return text.size();
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

void SplitExtension(const std::string& name, std::string& stem, std::string& extension) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot > kMaxKeptExtension + 1) {
    stem = name;
    extension.clear();
  } else {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
}

std::string Compose(const std::string& stem, const std::string& suffix, const std::string& extension) {
  const size_t used = suffix.size() + extension.size();
  const size_t room = used < kRecordNameBytes ? kRecordNameBytes - used : 0;
  return stem.substr(0, Utf8Cut(stem, room)) + suffix + extension;
}

std::string LowerExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

bool InList(const std::string& extension, const char* const* list) {
  for (; *list != nullptr; ++list)
    if (extension == *list) return true;
  return false;
}

}  // namespace

std::string FitRecordName(const std::string& name) {
  if (name.size() <= kRecordNameBytes) return name;
  std::string stem, extension;
  SplitExtension(name, stem, extension);
  return Compose(stem, "", extension);
}

std::string CarvedFileName(uint64_t sector, const char* extension) {
  char text[48];
  std::snprintf(text, sizeof(text), "f%07llu.%s", static_cast<unsigned long long>(sector), extension);
  return FitRecordName(text);
}

void KindOfName(const std::string& name, int32_t& filetype, int32_t& document) {
  static const char* const kPictures[] = {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif",
                                          "avif", "dng", "cr2", "cr3", "nef", "arw", "orf", "rw2", "raf", "srw",
                                          "pef", "raw", "psd", "ico", "svg", nullptr};
  static const char* const kAudio[] = {"mp3", "wav", "m4a", "aac", "flac", "ogg", "oga", "opus", "wma", "amr",
                                       "aif", "aiff", "ape", "mid", "midi", nullptr};
  static const char* const kVideo[] = {"mp4", "mov", "avi", "mkv", "m4v", "3gp", "3g2", "mts", "m2ts", "ts",
                                       "wmv", "flv", "mpg", "mpeg", "webm", "vob", "asf", nullptr};
  static const char* const kDocuments[] = {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp",
                                           "rtf", "txt", "csv", "epub", "md", nullptr};
  const std::string extension = LowerExtension(name);
  document = 0;
  if (InList(extension, kPictures)) {
    filetype = kKindPicture;
  } else if (InList(extension, kAudio)) {
    filetype = kKindAudio;
  } else if (InList(extension, kVideo)) {
    filetype = kKindVideo;
  } else {
    filetype = kKindOther;
    document = InList(extension, kDocuments) ? 1 : 0;
  }
}

std::string RecordNameBook::Claim(const std::string& name) {
  std::string fitted = FitRecordName(name);
  if (m_taken.insert(fitted).second) return fitted;
  std::string stem, extension;
  SplitExtension(fitted, stem, extension);
  for (unsigned long n = 1;; ++n) {
    std::string candidate = Compose(stem, "~" + std::to_string(n), extension);
    if (m_taken.insert(candidate).second) return candidate;
  }
}
