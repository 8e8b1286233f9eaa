/*
 * Checks how a file name becomes a kind, and how the two record makers use that. The four
 * extension tables are the base: LowerExt lowers a name's extension, and KindOfName looks up the
 * result to give a filetype and a document flag. MakeQuickScanRecord goes through both steps,
 * while MakeEngineFileRecord takes name and kind from the engine unchanged. The Is...Name tests
 * compare suffixes without lowering, so they depend on the tables holding both cases of an
 * extension.
 */
#include "platform/file_kinds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "tavrodisk/catalog/records.h"

namespace {

TEST(ExtensionsTest, TablesHaveTheirSizesAndNoEntryTwice) {
  EXPECT_EQ(AudioExtensions().size(), 54u);
  EXPECT_EQ(VideoExtensions().size(), 92u);
  EXPECT_EQ(ImageExtensions().size(), 118u);
  EXPECT_EQ(DocumentExtensions().size(), 66u);
  // One set for all four tables, so an extension listed under two kinds fails as well as one
  // listed twice in the same table.
  std::set<std::string> seen;
  for (const auto* table : {&AudioExtensions(), &VideoExtensions(), &ImageExtensions(), &DocumentExtensions()})
    for (const std::string& entry : *table) {
      EXPECT_TRUE(seen.insert(entry).second) << entry;
      // The single lookup by the part from the last dot relies on this.
      EXPECT_EQ(entry.rfind('.'), 0u) << entry;
    }
}

// The audio, picture and document tables hold a lower-case half, then the same number of
// upper-case entries: 27 + 27, 59 + 59 and 33 + 33. The video table is 4 entries in pairs, 42
// lower, 42 upper and 4 at the tail, 92 in all, so an entry put in the middle shifts the indexes
// checked here.
TEST(ExtensionsTest, TablesKeepTheirOrder) {
  const auto& audio = AudioExtensions();
  EXPECT_EQ(audio.front(), ".mp3");
  EXPECT_EQ(audio[26], ".wv");
  EXPECT_EQ(audio[27], ".MP3");
  EXPECT_EQ(audio.back(), ".WV");
  const auto& video = VideoExtensions();
  const std::vector<std::string> head(video.begin(), video.begin() + 5);
  EXPECT_EQ(head, (std::vector<std::string>{".braw", ".BRAW", ".wav", ".WAV", ".avi"}));
  EXPECT_EQ(video[45], ".ivf");
  EXPECT_EQ(video[46], ".AVI");
  EXPECT_EQ(video[87], ".IVF");
  const std::vector<std::string> tail(video.end() - 4, video.end());
  EXPECT_EQ(tail, (std::vector<std::string>{".cr2", ".cr3", ".CR2", ".CR3"}));
  EXPECT_EQ(ImageExtensions()[58], ".pnm");
  EXPECT_EQ(ImageExtensions()[59], ".BMP");
  EXPECT_EQ(DocumentExtensions()[32], ".ppsx");
  EXPECT_EQ(DocumentExtensions().back(), ".PPSX");
}

TEST(ExtensionsTest, LowerExtLowersOnlyFromTheLastDot) {
  // '@' and '[' are the ASCII neighbours of 'A' and 'Z', so a range check that is off by one would
  // change them. In ".Profile" the last dot is the first character, so the whole name is lowered.
  const std::pair<std::string, std::string> cases[] = {{"IMG_0001.JPG", "IMG_0001.jpg"},
                                                       {"A.B.TXT", "A.B.txt"},
                                                       {"README", "README"},
                                                       {"NAME.", "NAME."},
                                                       {".Profile", ".profile"},
                                                       {"", ""},
                                                       {"Ab.\xC3\x89X", "Ab.\xC3\x89x"},  // bytes from 0x80 stay
                                                       {"x.A-Z[@", "x.a-z[@"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(LowerExt(in), out) << in;
}

TEST(ExtensionsTest, ClassifiesNamesAfterLowerExt) {
  struct Case {
    const char* name;
    uint32_t filetype;
    uint32_t document;
  };
  // Documents are no filetype of their own but kKindOther with the flag set. ".wav" and the two
  // camera types ".cr2" and ".cr3" count as video because that table lists them. A trailing space
  // belongs to the extension, so "photo.jpg " matches nothing, and in "movie.mp4.txt" only ".txt"
  // counts.
  const Case cases[] = {{"Song.MP3", kKindAudio, 0},
                        {"clip.WAV", kKindVideo, 0},
                        {"IMG_1234.CR3", kKindVideo, 0},
                        {"IMG_1234.CR2", kKindVideo, 0},
                        {"IMG_1234.NEF", kKindPicture, 0},
                        {"Report.PDF", kKindOther, 1},
                        {"notes.Markdown", kKindOther, 1},
                        {"archive.tar.GZ", kKindOther, 0},
                        {"README", kKindOther, 0},
                        {"end.", kKindOther, 0},
                        {"", kKindOther, 0},
                        {"photo.jpg ", kKindOther, 0},
                        {"x.j\xC3\xA9g", kKindOther, 0},
                        {".jpg", kKindPicture, 0},
                        {"movie.mp4.txt", kKindOther, 1}};
  for (const Case& c : cases) {
    const FileKind kind = KindOfName(LowerExt(c.name));
    EXPECT_EQ(kind.filetype, c.filetype) << c.name;
    EXPECT_EQ(kind.document, c.document) << c.name;
  }
}

TEST(ExtensionsTest, NameTestsAreCaseSensitiveSuffixTests) {
  EXPECT_TRUE(IsImageName("a.JPG"));
  EXPECT_TRUE(IsImageName("a.jpg"));
  // The tables hold ".jpg" and ".JPG" but no mixed case, so this name matches only once LowerExt
  // has been applied.
  EXPECT_FALSE(IsImageName("a.Jpg"));
  EXPECT_FALSE(IsImageName("jpg"));
  EXPECT_TRUE(IsVideoName("x.wav"));
  EXPECT_FALSE(IsAudioName("x.wav"));
  EXPECT_TRUE(IsDocumentName("x.onenote"));
  EXPECT_FALSE(IsDocumentName("x.one.note"));
}

TEST(RecordsTest, QuickScanRecordTakesItsKindFromTheLoweredName) {
  const SharedString folder("DCIM/100CANON/");
  // The four numbers all differ, so arguments passed on in the wrong order would show in the
  // checks below.
  const FileRecord record = MakeQuickScanRecord("IMG_0001.JPG", folder, 4096, 1700000000, 77, 1048576);
  EXPECT_EQ(record.filename, "IMG_0001.jpg");
  EXPECT_EQ(record.filepath.str(), "DCIM/100CANON/");
  EXPECT_EQ(record.filesize, 4096);
  EXPECT_EQ(record.filetime, 1700000000);
  EXPECT_EQ(record.filetype, kKindPicture);
  EXPECT_EQ(record.document, 0u);
  EXPECT_EQ(record.filenumber, 77u);
  EXPECT_EQ(record.imgoffset, 1048576);
  EXPECT_FALSE(record.OrphanFile);
}

TEST(RecordsTest, EngineRecordKeepsTheEnginesNameAndKind) {
  EngineFileRecord source{};
  // The upper-case extension must survive here, unlike in the quick scan record, where it is
  // lowered.
  std::snprintf(source.name, sizeof(source.name), "IMG.JPG");
  source.size = 10;
  source.time = 5;
  source.filetype = 4096;
  source.document = 1;
  // Widened with its sign, -1 becomes the highest 64-bit value; a detour through an unsigned
  // 32-bit type would give 4294967295 and fail the check.
  source.filenumber = -1;
  const FileRecord record = MakeEngineFileRecord(source);
  EXPECT_EQ(record.filename, "IMG.JPG");
  EXPECT_EQ(record.filetype, 4096u);
  EXPECT_EQ(record.document, 1u);
  EXPECT_EQ(record.filenumber, UINT64_MAX);
  EXPECT_TRUE(record.OrphanFile);
  EXPECT_TRUE(record.filepath.empty());
  EXPECT_EQ(record.imgoffset, 0);
  // A name field without its NUL is cut at the field's end.
  std::memset(source.name, 'a', sizeof(source.name));
  EXPECT_EQ(MakeEngineFileRecord(source).filename, std::string(24, 'a'));
}

}  // namespace
