// ISO base media files (MP4, MOV, M4A, 3GP, HEIC) and older QuickTime movies:
// a walk over the top-level boxes, each with its size. The walk ends at the
// first box that cannot belong to the same file: an unknown type, or a header
// that opens another file. The major brand of "ftyp" tells the extension.
#include "engine/carving/carve_format.h"
#include "engine/carving/iso_samples.h"

#include <cstring>

namespace {

constexpr unsigned kMaxBoxes = 1 << 20;

bool IsTopLevelBox(const uint8_t* type) {
  static const char kTypes[][5] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "meta", "pnot", "pdin",
                                   "moof", "mfra", "styp", "sidx", "ssix", "prft", "emsg", "udta", "junk"};
  for (const char* t : kTypes)
    if (std::memcmp(type, t, 4) == 0) return true;
  return false;
}

struct Walk {
  uint64_t end = 0;
  bool moov = false, mdat = false, meta = false;
  MovieBoxes boxes;
};

// Where the box at pos, of the given size and header, keeps its payload.
void NoteBox(Walk& walk, const char* type, uint64_t pos, uint64_t header, uint64_t size) {
  const BoxSpan payload{pos + header, pos + size};
  if (std::memcmp(type, "moov", 4) == 0) walk.boxes.moov = payload;
  if (std::memcmp(type, "mdat", 4) != 0) return;
  if (walk.boxes.mdatCount < MovieBoxes::kMaxMdat)
    walk.boxes.mdat[walk.boxes.mdatCount++] = payload;
  else
    walk.boxes.tooManyMdat = true;
}

// False when a box that belongs to the file cannot be measured (size 0, "to the
// end of the file") or runs past the region: the file is then not whole there,
// and in the second case match.brokenAt says so (it may go on elsewhere).
bool WalkBoxes(CandidateReader& reader, Walk& walk, CarveMatch& match) {
  uint64_t pos = 0;
  const char* previous = "";
  for (unsigned box = 0; box < kMaxBoxes; ++box) {
    const uint8_t* h = reader.View(pos, 8);
    if (h == nullptr || !IsTopLevelBox(h + 4)) break;
    char type[5] = {};
    std::memcpy(type, h + 4, 4);
    uint64_t size = LoadBE32(h);
    bool opensFile =
        box > 0 && (std::memcmp(type, "ftyp", 4) == 0 || (walk.moov && std::memcmp(type, "moov", 4) == 0) ||
                    (walk.moov && walk.mdat && std::memcmp(type, "wide", 4) == 0));
    if (opensFile ||
        (walk.moov && walk.mdat && std::memcmp(type, "mdat", 4) == 0 && std::strcmp(previous, "moof") != 0))
      break;
    uint64_t header = 8;
    if (size == 1) {
      if (!reader.U64BE(pos + 8, size)) return false;
      header = 16;
    }
    if (size == 0) return false;
    if (size < header) break;
    if (size > reader.Available() - pos) {
      match.brokenAt = reader.Available();
      return false;
    }
    NoteBox(walk, type, pos, header, size);
    walk.moov = walk.moov || std::memcmp(type, "moov", 4) == 0;
    walk.mdat = walk.mdat || std::memcmp(type, "mdat", 4) == 0;
    walk.meta = walk.meta || std::memcmp(type, "meta", 4) == 0;
    previous = std::memcmp(type, "moof", 4) == 0 ? "moof" : "";
    pos += size;
  }
  walk.end = pos;
  return true;
}

// Where a file's media lies: a movie's in "moov" (and "mdat"), a still image's
// in "meta" and "mdat" with no "moov"; an image sequence holds a track and may
// hold a still (its cover) as well.
enum class Holds { kMovie, kStill, kEither };

struct Brand {
  const char* brand;
  const char* extension;
  Holds holds;
};

const Brand* FindBrand(const uint8_t* major) {
  constexpr Holds kMovie = Holds::kMovie, kStill = Holds::kStill, kEither = Holds::kEither;
  static const Brand kBrands[] = {
      {"qt  ", "mov", kMovie},   {"M4A ", "m4a", kMovie},   {"M4B ", "m4a", kMovie},   {"M4V ", "m4v", kMovie},
      {"3gp4", "3gp", kMovie},   {"3gp5", "3gp", kMovie},   {"3gp6", "3gp", kMovie},   {"3g2a", "3g2", kMovie},
      {"heic", "heic", kStill},  {"heix", "heic", kStill},  {"heim", "heic", kStill},  {"heis", "heic", kStill},
      {"mif1", "heic", kStill},  {"avci", "heic", kStill},  {"avif", "avif", kStill},  {"msf1", "heic", kEither},
      {"hevc", "heic", kEither}, {"hevx", "heic", kEither}, {"hevm", "heic", kEither}, {"hevs", "heic", kEither},
      {"avcs", "heic", kEither}, {"avis", "avif", kEither}, {"crx ", "cr3", kMovie},
  };
  for (const Brand& b : kBrands)
    if (std::memcmp(major, b.brand, 4) == 0) return &b;
  return nullptr;
}

// Box sizes tile the file from its first byte to its last, but say nothing of
// what the boxes hold: a movie written in pieces tiles as well, its "mdat" over
// other files' clusters. The sample tables say where each sample lies, and
// video samples show whether they are video; a movie without them (a still
// image, a table too large to hold) stands on its stated lengths.
bool Samples(CandidateReader& reader, const Walk& walk, CarveMatch& match) {
  const SamplesResult samples = walk.moov ? CheckMovieSamples(reader, walk.boxes, walk.end) : SamplesResult();
  if (samples.verdict == SamplesVerdict::kBroken) {
    match.brokenAt = samples.brokenAt;
    match.checkedUntil = samples.checkedUntil;
    return false;
  }
  match.size = walk.end;
  match.verified = samples.verdict == SamplesVerdict::kChecked;
  return true;
}

bool MeasureFtyp(CandidateReader& reader, CarveMatch& match) {
  uint32_t ftypSize = 0;
  uint8_t major[4];
  const uint8_t* h = reader.View(0, 12);
  if (h == nullptr) return false;
  ftypSize = LoadBE32(h);
  std::memcpy(major, h + 8, 4);
  if (ftypSize < 16 || ftypSize > 4096) return false;
  const Brand* brand = FindBrand(major);
  Walk walk;
  if (!WalkBoxes(reader, walk, match)) return false;
  const Holds holds = brand != nullptr ? brand->holds : Holds::kMovie;
  const bool still = walk.meta && walk.mdat;
  if (holds == Holds::kStill ? !still : holds == Holds::kMovie ? !walk.moov : !(still || walk.moov)) {
    // Its header boxes are missing where the walk stopped: they may lie
    // elsewhere, after other files.
    match.brokenAt = walk.end;
    return false;
  }
  if (brand != nullptr) match.extension = brand->extension;
  return Samples(reader, walk, match);
}

// A QuickTime movie without "ftyp" opens with one of its other boxes.
bool MeasureQuickTime(CandidateReader& reader, CarveMatch& match) {
  Walk walk;
  if (!WalkBoxes(reader, walk, match) || !walk.moov || !walk.mdat) return false;
  return Samples(reader, walk, match);
}

}  // namespace

extern const CarveFormat kMp4Format = {"mp4", "mp4", 4, 4, "ftyp", 64 * kGiB, MeasureFtyp, nullptr};
extern const CarveFormat kMovMoovFormat = {"mov", "mov", 4, 4, "moov", 64 * kGiB, MeasureQuickTime, nullptr};
extern const CarveFormat kMovMdatFormat = {"mov", "mov", 4, 4, "mdat", 64 * kGiB, MeasureQuickTime, nullptr};
extern const CarveFormat kMovWideFormat = {"mov", "mov", 4, 4, "wide", 64 * kGiB, MeasureQuickTime, nullptr};
