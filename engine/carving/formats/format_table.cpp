// The one list of carvable formats. Formats whose signatures could both match
// at one sector come in the order in which they are tried.
#include "engine/carving/carve_format.h"

extern const CarveFormat kJpegFormat, kPngFormat, kGifFormat, kBmpFormat, kTiffLEFormat, kTiffBEFormat, kPdfFormat,
    kZipFormat, kMp3Format, kWavFormat, kAviFormat, kMp4Format, kMovMoovFormat, kMovMdatFormat, kMovWideFormat,
    kOggFormat, kFlacFormat, kWebpFormat, kSvgXmlFormat, kSvgFormat, kMpegPsFormat, kMpegTsFormat, kM2tsFormat,
    kScriptFormat, kSpacedScriptFormat;

namespace {

const CarveFormat* const kFormats[] = {
    &kJpegFormat,   &kPngFormat,    &kGifFormat,     &kBmpFormat,     &kTiffLEFormat,
    &kTiffBEFormat, &kPdfFormat,    &kZipFormat,     &kMp3Format,     &kWavFormat,
    &kAviFormat,    &kMp4Format,    &kMovMoovFormat, &kMovMdatFormat, &kMovWideFormat,
    &kOggFormat,    &kFlacFormat,   &kWebpFormat,    &kSvgXmlFormat,  &kSvgFormat,
    &kMpegPsFormat, &kMpegTsFormat, &kM2tsFormat,    &kScriptFormat,  &kSpacedScriptFormat,
};

}  // namespace

CarveFormatList CarveFormats() { return {kFormats, sizeof(kFormats) / sizeof(kFormats[0])}; }
