// MP3 with an ID3v2 tag: the tag's stated size, then MPEG audio frames as long
// as each next header is valid and agrees with the first (version, layer, rate),
// then an optional ID3v1 tag. The stream's end as the encoder's Info frame
// states it, or the ID3v1 tag, confirms the last frame. A chain that breaks
// before the stated end is looked for again in two pieces: the frames of the
// rest must chain on from the last frame of the first to that end.
#include "engine/carving/carve_format.h"
#include "engine/carving/split_search.h"

namespace {

constexpr unsigned kMaxFrames = 1 << 24;

struct FrameHeader {
  unsigned version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  unsigned layer = 0;    // 3 layer I, 2 layer II, 1 layer III
  unsigned rateIndex = 0;
  uint32_t length = 0;
};

bool ParseFrame(const uint8_t* h, FrameHeader& frame) {
  static const uint16_t kBitrates[5][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};         // MPEG-2 layers II, III
  static const uint32_t kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  frame.version = (h[1] >> 3) & 3;
  frame.layer = (h[1] >> 1) & 3;
  const unsigned bitrateIndex = h[2] >> 4;
  frame.rateIndex = (h[2] >> 2) & 3;
  const unsigned padding = (h[2] >> 1) & 1;
  if (frame.version == 1 || frame.layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || frame.rateIndex == 3 ||
      (h[3] & 3) == 2)
    return false;
  const bool mpeg1 = frame.version == 3;
  const unsigned table = mpeg1 ? 3 - frame.layer : (frame.layer == 3 ? 3 : 4);
  const uint32_t bitrate = kBitrates[table][bitrateIndex] * 1000u;
  const uint32_t rate = kRates[frame.version][frame.rateIndex];
  if (frame.layer == 3)
    frame.length = (12 * bitrate / rate + padding) * 4;
  else
    frame.length = ((frame.layer == 1 && !mpeg1) ? 72 : 144) * bitrate / rate + padding;
  return frame.length >= 4;
}

// The end of the audio stream as the encoder's Xing or Info frame (the first
// frame) states it, or 0 when it states none.
uint64_t StatedStreamEnd(CandidateReader& reader, uint64_t stream) {
  for (uint64_t at : {13, 21, 36}) {  // after the side information of each channel mode
    if (!reader.Equals(stream + at, "Xing", 4) && !reader.Equals(stream + at, "Info", 4)) continue;
    uint32_t flags = 0, bytes = 0;
    if (!reader.U32BE(stream + at + 4, flags) || !(flags & 2)) return 0;
    return reader.U32BE(stream + at + ((flags & 1) ? 12 : 8), bytes) ? stream + bytes : 0;
  }
  return 0;
}

// Without a stated end or an ID3v1 tag, nothing marks the end of the last frame. It is believed when it ends the
// region, or when its last byte is not zero and only zeros follow it to the
// next sector start (the slack of a file's last sector on fresh media). A frame
// whose end lies in other data, or in zeros that began inside it, is dropped:
// that is what a file cut short looks like.
bool LastFrameEndsTheFile(CandidateReader& reader, uint64_t end) {
  if (end == reader.Available()) return true;
  uint8_t last = 0;
  if (!reader.U8(end - 1, last) || last == 0) return false;
  const uint64_t boundary = (end + kSectorSize - 1) / kSectorSize * kSectorSize;
  const uint8_t* slack = reader.View(end, static_cast<size_t>(boundary - end));
  if (slack == nullptr) return false;
  for (uint64_t i = 0; i < boundary - end; ++i)
    if (slack[i] != 0) return false;
  return true;
}

bool MeasureMp3(CandidateReader& reader, CarveMatch& match) {
  const uint8_t* tag = reader.View(0, 10);
  if (tag == nullptr || tag[3] < 2 || tag[3] > 4 || tag[4] == 0xFF) return false;
  uint64_t pos = 10;
  for (int i = 6; i < 10; ++i) {
    if (tag[i] & 0x80) return false;
    pos += static_cast<uint64_t>(tag[i]) << (7 * (9 - i));
  }
  if (tag[3] == 4 && (tag[5] & 0x10)) pos += 10;  // footer
  FrameHeader first;
  unsigned frames = 0;
  uint64_t lastFrame = pos;
  bool cutOff = false;  // the last frame runs past the region
  const uint64_t statedEnd = StatedStreamEnd(reader, pos);
  for (; frames < kMaxFrames && pos != statedEnd; ++frames) {
    const uint8_t* h = reader.View(pos, 4);
    FrameHeader frame;
    if (h == nullptr || !ParseFrame(h, frame)) break;
    if (frames == 0) first = frame;
    if (frame.version != first.version || frame.layer != first.layer || frame.rateIndex != first.rateIndex) break;
    if (frame.length > reader.Available() - pos) {  // a frame cut off is not part of the file
      cutOff = true;
      break;
    }
    lastFrame = pos;
    pos += frame.length;
  }
  const bool tagged = reader.Equals(pos, "TAG", 3) && reader.Available() - pos >= 128;
  if (statedEnd != 0 && pos != statedEnd && !tagged) {
    // The chain broke before the end that the encoder stated: other data (a
    // file written in pieces, or one cut short) begins in the last frame read.
    match.brokenAt = cutOff ? reader.Available() : pos;
    match.checkedUntil = lastFrame;
    return false;
  }
  if (tagged) pos += 128;
  if (!tagged && pos != statedEnd && frames > 0 && !LastFrameEndsTheFile(reader, pos)) {
    pos = lastFrame;  // nothing confirms the last frame: it may be the cut-off start of one
    --frames;
  }
  if (frames < 2) return false;
  match.size = pos;
  match.verified = true;
  return true;
}

bool ReassembleMp3(SplitSearch& search, const CarveMatch& contiguous, CarveMatch& match) {
  return ReassembleBySplit(search, contiguous, match);
}

}  // namespace

extern const CarveFormat kMp3Format = {"mp3", "mp3", 0, 3, "ID3", 1 * kGiB, MeasureMp3, ReassembleMp3};
