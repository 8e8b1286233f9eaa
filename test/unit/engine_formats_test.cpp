// Parsers of the audio, video and picture formats that cards and phones hold,
// on real files: damage inside a file, files cut short, files side by side.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/carving/carve_format.h"
#include "test/unit/engine_carving.h"

namespace {

// Offsets at which the four bytes of tag stand in bytes.
std::vector<size_t> Occurrences(const std::vector<uint8_t>& bytes, const char* tag) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], tag, 4) == 0) at.push_back(i);
  return at;
}

// bytes[0, cut) followed by garbage, with one byte flipped at flip (npos: none).
std::vector<uint8_t> Damaged(const std::vector<uint8_t>& bytes, size_t cut, size_t flip) {
  std::vector<uint8_t> image(bytes.begin(), bytes.begin() + cut);
  if (flip < image.size()) image[flip] ^= 0x5A;
  Append(image, Garbage(bytes.size() + 4 * kSector, 11));
  return image;
}

bool FoundAtStart(const std::vector<uint8_t>& image) {
  for (const CarvedFile& f : Carve(image))
    if (f.offset == 0) return true;
  return false;
}

TEST(EngineFormats, DamageInsideAFileThatItsChecksCatchRejectsIt) {
  const std::vector<uint8_t>& ogg = SampleOf("ogg").bytes;
  const std::vector<uint8_t>& flac = SampleOf("flac").bytes;
  const std::vector<uint8_t>& svg = SampleOf("svg").bytes;
  const std::vector<size_t> pages = Occurrences(ogg, "OggS");
  ASSERT_GE(pages.size(), 3u);
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
  } cases[] = {
      {"ogg with a byte of a middle page changed", Damaged(ogg, ogg.size(), pages[pages.size() / 2] + 40)},
      {"ogg without its last page", Damaged(ogg, pages.back(), std::string::npos)},
      {"flac with a byte of a middle frame changed", Damaged(flac, flac.size(), flac.size() / 2)},
      {"flac without its last byte", Damaged(flac, flac.size() - 1, std::string::npos)},
      {"flac with a byte of its last frame changed", Damaged(flac, flac.size(), flac.size() - 5)},
      {"svg whose closing tag was overwritten", Damaged(svg, svg.size() - 4, std::string::npos)},
  };
  for (const Case& c : cases) EXPECT_FALSE(FoundAtStart(c.image)) << c.what;
}

TEST(EngineFormats, AChainedOggIsOneFileUnlessTheNextStreamStartsAtASector) {
  const std::vector<uint8_t>& first = SampleOf("ogg").bytes;
  const std::vector<uint8_t>& second = SampleOf("opus").bytes;
  ASSERT_NE(first.size() % kSector, 0u);
  std::vector<uint8_t> chained = first;
  Append(chained, second);
  Append(chained, std::vector<uint8_t>(kSector));
  std::vector<CarvedFile> files = Carve(chained);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].size, first.size() + second.size());

  std::vector<uint8_t> apart = first;
  apart.resize((first.size() + kSector - 1) / kSector * kSector);
  const size_t secondAt = apart.size();
  Append(apart, second);
  files = Carve(apart);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].size, first.size());
  EXPECT_EQ(files[1].offset, secondAt);
  EXPECT_STREQ(files[1].extension, "opus");
}

TEST(EngineFormats, RecordingsBackToBackAreTwoFiles) {
  // Streams with no end marker: the next recording's clock, continuity
  // counters or kind of pack (an MPEG-1 recording, then an MPEG-2 one) tell
  // where it begins.
  for (const char* extension : {"mpg", "mts"}) {
    for (const CarveSample& first : CarveSamples()) {
      for (const CarveSample& second : CarveSamples()) {
        if (first.extension != extension || second.extension != extension) continue;
        ASSERT_EQ(first.bytes.size() % kSector, 0u) << first.name;
        std::vector<uint8_t> image = first.bytes;
        Append(image, second.bytes);
        Append(image, Garbage(4 * kSector, 5));
        std::vector<CarvedFile> files = Carve(image);
        const std::string pair = first.name + " then " + second.name;
        ASSERT_EQ(files.size(), 2u) << pair;
        EXPECT_EQ(files[0].size, first.bytes.size()) << pair;
        EXPECT_EQ(files[1].offset, first.bytes.size()) << pair;
        EXPECT_EQ(files[1].size, second.bytes.size()) << pair;
      }
    }
  }
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(EngineFormats, AScriptEndsWithItsLastLineBeforeWhatCannotBeText) {
  const std::vector<uint8_t>& script = SampleOf("sh").bytes;
  ASSERT_EQ(script.back(), '\n');
  struct Case {
    const char* what;
    std::vector<uint8_t> after;
  } cases[] = {
      {"slack of zeros", std::vector<uint8_t>(kSector)},
      {"stale text without a line break, then binary data", Bytes("echo stale")},
      {"a broken UTF-8 sequence", Bytes("caf\xC3(")},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = script;
    Append(image, c.after);
    Append(image, std::vector<uint8_t>(2 * kSector, 0xFF));
    std::vector<CarvedFile> files = Carve(image);
    ASSERT_EQ(files.size(), 1u) << c.what;
    EXPECT_EQ(files[0].size, script.size()) << c.what;
    EXPECT_STREQ(files[0].extension, "sh") << c.what;
  }
  // Text up to the device's end may go on elsewhere: not reported.
  EXPECT_TRUE(Carve(script).empty());
}

TEST(EngineFormats, AScriptStopsAtASectorThatOpensTheNextAndTakesItsInterpretersExtension) {
  const std::string body = "echo caf\xC3\xA9 \xE2\x82\xAC\n";
  struct Case {
    std::string line;
    const char* extension;  // null: not a script
  } cases[] = {
      {"#!/bin/bash\n", "sh"},        {"#! /usr/bin/python3\n", "py"}, {"#!/usr/bin/env python3 -u\n", "py"},
      {"#!/usr/bin/perl -w\n", "pl"}, {"#!/usr/bin/awk -f\n", "txt"},  {"#!/\n", nullptr},
      {"#!/bin/sh\x01\n", nullptr},   {"#!/bin/sh", nullptr},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = Bytes(c.line + body);
    image.resize(kSector, ' ');
    image.back() = '\n';
    const size_t first = image.size();
    Append(image, Bytes("#!/bin/sh\n" + body));
    const size_t second = image.size() - first;
    Append(image, std::vector<uint8_t>(kSector));
    std::vector<CarvedFile> files = Carve(image);
    if (c.extension == nullptr) {
      ASSERT_EQ(files.size(), 1u) << c.line;
      EXPECT_EQ(files[0].offset, first) << c.line;
      continue;
    }
    ASSERT_EQ(files.size(), 2u) << c.line;
    EXPECT_EQ(files[0].size, first) << c.line;
    EXPECT_STREQ(files[0].extension, c.extension) << c.line;
    EXPECT_EQ(files[1].offset, first) << c.line;
    EXPECT_EQ(files[1].size, second) << c.line;
  }
}

// An image, and whether the file at its start is to be found whole.
struct FoundCase {
  const char* what;
  std::vector<uint8_t> image;
  bool found;
};

// Whether the scanner finds a file of size at the image's start, with other
// data after the image (followed) or with the image ending the medium.
bool FoundWhole(std::vector<uint8_t> image, size_t size, bool followed = true, bool* verified = nullptr) {
  if (followed) Append(image, Garbage(4 * kSector, 13));
  const std::vector<CarvedFile> files = Carve(image);
  const bool whole = !files.empty() && files[0].offset == 0 && files[0].size == size;
  if (verified != nullptr) *verified = whole && files[0].verified;
  return whole;
}

// bytes with up to a cluster (4 KiB) at offset holding other data instead.
std::vector<uint8_t> Spliced(const std::vector<uint8_t>& bytes, size_t offset, const std::vector<uint8_t>& other) {
  std::vector<uint8_t> image = bytes;
  for (size_t i = 0; i < 4096 && i < other.size() && offset + i < image.size(); ++i) image[offset + i] = other[i];
  return image;
}

TEST(EngineFormats, AMovieIsCheckedByItsSampleTableAndItsVideosNalUnits) {
  const std::vector<uint8_t>* h264 = nullptr;  // its header before its media data
  const std::vector<uint8_t>* h265 = nullptr;  // its header after them
  for (const CarveSample& s : CarveSamples()) {
    if (s.extension == "mp4" && s.bytes.size() > 8 && std::memcmp(&s.bytes[4], "ftypisom", 8) == 0 &&
        !Occurrences(s.bytes, "avcC").empty())
      h264 = &s.bytes;
    if (s.extension == "mov" && !Occurrences(s.bytes, "hvcC").empty()) h265 = &s.bytes;
  }
  ASSERT_TRUE(h264 != nullptr && h265 != nullptr);
  const std::vector<uint8_t>& jpeg = SampleOf("jpg").bytes;
  for (const std::vector<uint8_t>* movie : {h264, h265}) {
    const size_t box = Occurrences(*movie, "mdat").front() - 4;
    const size_t mdatEnd = box + LoadBE32(&(*movie)[box]);
    const size_t inside = (box + 8 + 4095) / 4096 * 4096;  // a cluster wholly inside the media data
    ASSERT_LE(inside + 4096, mdatEnd);
    const std::vector<uint8_t> cut(movie->begin(), movie->begin() + static_cast<long>(mdatEnd) - 700);
    const FoundCase cases[] = {
        {"whole", *movie, true},
        {"a JPEG's cluster inside", Spliced(*movie, inside, jpeg), false},
        {"noise inside", Spliced(*movie, inside, Garbage(4096, 21)), false},
        {"cut short in its media data", cut, false},
    };
    for (const FoundCase& c : cases) {
      // What is cut short ends the medium; the others have other data after them.
      bool verified = false;
      const bool whole = FoundWhole(c.image, movie->size(), c.image.size() == movie->size(), &verified);
      EXPECT_EQ(whole, c.found) << c.what << " of " << movie->size();
      EXPECT_EQ(verified, whole) << c.what;
    }
  }
}

std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, std::initializer_list<uint8_t> with) {
  for (uint8_t b : with) bytes.at(at++) = b;
  return bytes;
}

TEST(EngineFormats, PictureAndRecordingHeadersMustDescribeTheirData) {
  std::vector<const std::vector<uint8_t>*> webp;
  for (const CarveSample& s : CarveSamples())
    if (s.extension == "webp") webp.push_back(&s.bytes);
  ASSERT_EQ(webp.size(), 3u);  // lossy, lossless, animated
  const std::vector<uint8_t>& lossy = *webp[0];
  const std::vector<uint8_t>& lossless = *webp[1];
  const std::vector<uint8_t>& animated = *webp[2];
  const std::vector<uint8_t>& wav = SampleOf("wav").bytes;
  const std::vector<size_t> frames = Occurrences(animated, "ANMF");
  ASSERT_EQ(frames.size(), 2u);
  const FoundCase cases[] = {
      {"lossy", lossy, true},
      {"lossless", lossless, true},
      {"animated", animated, true},
      {"recording", wav, true},
      {"lossy, its first partition longer than its chunk", Patched(lossy, 20, {0xF0, 0xFF, 0xFF}), false},
      {"lossy, no start code", Patched(lossy, 23, {0, 0, 0}), false},
      {"lossless, of a later version", Patched(lossless, 24, {0xE0}), false},
      {"animated, a frame outside the canvas", Patched(animated, frames[1] + 14, {0xFF, 0xFF, 0xFF}), false},
      {"animated, a frame header overwritten", Spliced(animated, frames[1] & ~size_t{511}, Garbage(512, 4)), false},
      {"recording, a block that is not one sample", Patched(wav, 32, {3, 0}), false},
      {"recording without channels", Patched(wav, 22, {0, 0}), false},
  };
  for (const FoundCase& c : cases) {
    EXPECT_EQ(FoundWhole(c.image, c.image.size()), c.found) << c.what;
  }
}

TEST(EngineFormats, AProgramStreamsPacketsKeepTheirTimeStampsInOrder) {
  const std::vector<uint8_t>* mpeg2 = nullptr;
  for (const CarveSample& s : CarveSamples())
    if (s.extension == "mpg" && (s.bytes[4] & 0xC4) == 0x44) mpeg2 = &s.bytes;
  ASSERT_NE(mpeg2, nullptr);
  // The last audio packet that carries a presentation time (MPEG-2: at 9).
  size_t audio = 0;
  for (size_t at : Occurrences(*mpeg2, "\0\0\1\xC0"))
    if (((*mpeg2)[at + 7] >> 6) == 2) audio = at;
  ASSERT_GT(audio, 2048u);
  const FoundCase cases[] = {
      {"whole", *mpeg2, true},
      {"an audio time back at 0", Patched(*mpeg2, audio + 9, {0x21, 0, 1, 0, 1}), false},
      {"an audio time without its marker bit", Patched(*mpeg2, audio + 13, {0}), false},
  };
  for (const FoundCase& c : cases) {
    EXPECT_EQ(FoundWhole(c.image, mpeg2->size()), c.found) << c.what;
  }
}

TEST(EngineFormats, HeifImagesAndImageSequencesGoByTheirBrands) {
  // A still image under the major brands of stills and of image sequences
  // (which may hold a still beside their track).
  const std::vector<uint8_t>& heic = SampleOf("heic").bytes;
  ASSERT_EQ(std::memcmp(&heic[4], "ftypheic", 8), 0);
  for (const char* brand : {"heic", "heix", "mif1", "msf1", "hevc", "hevs", "avcs"}) {
    std::vector<uint8_t> image = heic;
    std::memcpy(&image[8], brand, 4);
    Append(image, Garbage(4 * kSector, 23));
    const std::vector<CarvedFile> files = Carve(image);
    ASSERT_FALSE(files.empty()) << brand;
    EXPECT_EQ(files[0].size, heic.size()) << brand;
    EXPECT_STREQ(files[0].extension, "heic") << brand;
  }
}

}  // namespace
