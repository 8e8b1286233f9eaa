// The engine library's deep scan and recovery on real disk images attached as
// loop devices: a quick-formatted FAT32 card, the same card with its boot area
// and FAT zeroed, file systems whose files are present or deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/file_kinds.h"
#include "tavrodisk/catalog/records.h"
#include "test/unit/engine_carving.h"
#include "test/unit/engine_disk_images.h"

namespace {

struct Written {
  std::string path;  // inside the card
  std::vector<uint8_t> bytes;
};

// A 64 MiB FAT32 card: every other sample in DCIM/100TEST (as a camera writes),
// the rest in the root folder, and a second IMG_0001.JPG in DCIM/101TEST.
// Clusters of 2 KiB, nearer a card's than the 512 bytes of a small FAT32 (which
// needs 256 MiB for them): each camera folder stays in one directory cluster, whose entries keep their long names
// once a quick format lost the folder's cluster chain (entries beyond it are
// found with their short names).
const char* const kMakeFat32 = "mkfs.vfat -F 32 -s 4 -n CARD '";
constexpr uint64_t kCardBytes = 256 << 20;

std::vector<Written> MakeCard(const ScratchFolder& scratch, const std::string& image) {
  std::vector<Written> written;
  if (Shell("truncate -s 256M '" + image + "' && " + kMakeFat32 + image + "' >/dev/null") != 0) return {};
  if (Shell("MTOOLS_SKIP_CHECK=1 mmd -i '" + image + "' ::DCIM ::DCIM/100TEST ::DCIM/101TEST") != 0) return {};
  const std::vector<CarveSample>& samples = CarveSamples();
  int jpegs = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    std::string name = samples[i].name;
    std::string folder = i % 2 == 0 ? "DCIM/100TEST/" : "";
    if (samples[i].extension == "jpg" && jpegs < 2)
      name = "IMG_0001.JPG", folder = jpegs++ ? "DCIM/101TEST/" : "DCIM/100TEST/";
    const std::string local = scratch / samples[i].name;
    std::ofstream(local, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples[i].bytes.data()),
               static_cast<std::streamsize>(samples[i].bytes.size()));
    if (Shell("MTOOLS_SKIP_CHECK=1 mcopy -i '" + image + "' '" + local + "' '::" + folder + name + "'") != 0) return {};
    written.push_back({folder + name, samples[i].bytes});
  }
  return written;
}

// Recovers every listed record into folder; the contents written there.
std::vector<std::vector<uint8_t>> RecoverAll(RecoverEngine* engine, const std::string& folder, int32_t& total,
                                             int32_t& successful) {
  engine->SelectFiles(nullptr, -1);
  engine->SetPath(folder.c_str());
  engine->BeginRecover(nullptr);
  engine->GetRecoverResult(&total, &successful);
  return FolderContents(folder);
}

std::multiset<std::vector<uint8_t>> Contents(const std::vector<Written>& written) {
  std::multiset<std::vector<uint8_t>> out;
  for (const Written& w : written) out.insert(w.bytes);
  return out;
}

void ExpectUniqueNamesAndNumbers(const std::vector<Listed>& records, uint64_t deviceSize) {
  std::set<std::string> names;
  std::set<int32_t> numbers;
  for (const Listed& r : records) {
    EXPECT_TRUE(names.insert(r.record.name).second) << "name listed twice: " << r.record.name;
    EXPECT_TRUE(numbers.insert(r.record.filenumber).second) << r.record.name;
    EXPECT_GT(r.record.size, 0);
    EXPECT_LE(static_cast<uint64_t>(r.record.size), deviceSize);
  }
}

// A card made for each test; Scan() attaches it and runs the deep scan.
class EngineScan : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_ROOT();
    SKIP_UNLESS_ENGINE(engine);
    image = scratch / "card.img";
    written = MakeCard(scratch, image);
    ASSERT_FALSE(written.empty());
  }
  void QuickFormat() { ASSERT_EQ(Shell(kMakeFat32 + image + "' >/dev/null"), 0); }
  std::vector<Listed> Scan(int32_t* position = nullptr) {
    if (!loop) loop = std::make_unique<LoopDevice>(image);
    EXPECT_TRUE(loop->Attached());
    if (!loop->Attached()) return {};
    DeepScan(engine.get(), loop->Diskseq());
    return ListedRecords(engine.get(), position);
  }

  EngineInstance engine;
  ScratchFolder scratch;
  std::string image;
  std::vector<Written> written;
  std::unique_ptr<LoopDevice> loop;
};

TEST_F(EngineScan, QuickFormattedCardGivesItsFilesBackByNameAndByCarving) {
  QuickFormat();
  int32_t position = 0;
  std::vector<Listed> records = Scan(&position);
  EXPECT_EQ(position, 100);
  ExpectUniqueNamesAndNumbers(records, kCardBytes);

  // The files of the camera folders keep their names and sizes; the two
  // IMG_0001.JPG are told apart.
  std::map<std::string, const EngineFileRecord*> byName;
  for (const Listed& r : records) byName[r.record.name] = &r.record;
  for (const char* name : {"IMG_0001.JPG", "IMG_0001~1.JPG"}) {
    ASSERT_EQ(byName.count(name), 1u) << name;
    EXPECT_EQ(byName[name]->filetype, 1);
    EXPECT_NE(byName[name]->time, 0);
  }
  for (const Written& w : written) {
    if (w.path.rfind("DCIM/100TEST/s", 0) != 0) continue;
    const std::string name = w.path.substr(w.path.rfind('/') + 1);
    ASSERT_EQ(byName.count(name), 1u) << name;
    EXPECT_EQ(byName[name]->size, static_cast<int64_t>(w.bytes.size())) << name;
  }
  // Nothing is listed twice: orphans are not carved again.
  EXPECT_EQ(records.size(), written.size());

  ScratchFolder out;
  int32_t total = 0, successful = 0;
  std::vector<std::vector<uint8_t>> recovered = RecoverAll(engine.get(), out.Path(), total, successful);
  EXPECT_EQ(total, static_cast<int32_t>(records.size()));
  EXPECT_EQ(successful, total);
  EXPECT_EQ(std::multiset<std::vector<uint8_t>>(recovered.begin(), recovered.end()), Contents(written));
}

TEST_F(EngineScan, OrphansAndCarvedFilesTakeTheQuickScansKinds) {
  // Extensions on which the engine once had a table of its own: a file has one
  // kind whichever scan lists it. (Names that need a long FAT entry come back
  // from a formatted card by their short names, "PIC~1.AVI" for "pic.avif".)
  // Names of formats that the parsers check hold real files of that kind: an
  // orphan whose bytes are not what its name says is carved instead of listed.
  const struct {
    const char* name;
    const char* sample;  // extension of the sample it holds; null: filler
  } files[] = {{"clip.wav", "wav"},  {"raw.cr2", "tif"},   {"video.dat", nullptr}, {"tune.mid", nullptr},
               {"snd.aif", nullptr}, {"voice.oga", "ogg"}, {"PHOTO.JPG", "jpg"},   {"plain", nullptr}};
  for (const auto& f : files) {
    const std::string local = scratch / "content.bin";
    const std::vector<uint8_t> filler(3000, 'k');
    const std::vector<uint8_t>& bytes = f.sample != nullptr ? SampleOf(f.sample).bytes : filler;
    std::ofstream(local, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mcopy -i '" + image + "' '" + local + "' '::DCIM/100TEST/" + f.name + "'"), 0);
  }
  QuickFormat();
  const std::vector<Listed> records = Scan();
  std::set<std::string> seen;
  int wavs = 0;
  for (const Listed& r : records) {
    const std::string name = r.record.name;
    const FileRecord quick = MakeQuickScanRecord(name, SharedString(""), r.record.size, 0, 0, 0);
    EXPECT_EQ(static_cast<uint32_t>(r.record.filetype), quick.filetype) << name;
    EXPECT_EQ(static_cast<uint32_t>(r.record.document), quick.document) << name;
    seen.insert(name);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) {
      ++wavs;
      EXPECT_EQ(r.list, 1) << name << " belongs with the videos, as the quick scan has it";
    }
  }
  for (const auto& f : files) EXPECT_EQ(seen.count(f.name), 1u) << f.name;
  EXPECT_GE(wavs, 2) << "the WAV sample and clip.wav";
}

TEST_F(EngineScan, CardWithoutBootAreaOrFatIsCarvedWhole) {
  // Reserved sectors and both FATs: the data area starts after them.
  std::vector<uint8_t> boot = ReadBytes(image);
  const uint32_t reserved = boot[14] | boot[15] << 8;
  const uint32_t fatSectors = boot[36] | boot[37] << 8 | boot[38] << 16 | boot[39] << 24;
  const uint32_t dataStart = reserved + boot[16] * fatSectors;
  ASSERT_EQ(Shell("dd if=/dev/zero of='" + image + "' bs=512 count=" + std::to_string(dataStart) +
                  " conv=notrunc status=none"),
            0);
  std::vector<Listed> records = Scan();
  ExpectUniqueNamesAndNumbers(records, kCardBytes);
  for (const Listed& r : records) EXPECT_EQ(r.record.name[0], 'f') << r.record.name;
  ScratchFolder out;
  int32_t total = 0, successful = 0;
  std::vector<std::vector<uint8_t>> recovered = RecoverAll(engine.get(), out.Path(), total, successful);
  EXPECT_EQ(successful, static_cast<int32_t>(written.size()));
  EXPECT_EQ(std::multiset<std::vector<uint8_t>>(recovered.begin(), recovered.end()), Contents(written));
}

TEST_F(EngineScan, PresentAndNamedDeletedFilesAreNotListedAgain) {
  // One deleted file that the quick scan lists by its name.
  ASSERT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mdel -i '" + image + "' '::" + written.back().path + "'"), 0);
  // (FAT keeps the name but its first character.)
  const std::string deleted = written.back().path.substr(written.back().path.rfind('/') + 2);
  ASSERT_NE(ShellOutput("fls -r -d '" + image + "'").find(deleted), std::string::npos);
  for (const Listed& r : Scan()) ADD_FAILURE() << "listed again: " << r.record.name;
}

// ext4 clears a deleted file's block map: nothing names its blocks, so carving
// is what finds it.
TEST(EngineScanExt4, DeletedExt4FileIsCarved) {
  SKIP_UNLESS_ROOT();
  EngineInstance engine;
  SKIP_UNLESS_ENGINE(engine);
  ScratchFolder scratch;
  const std::string image = scratch / "ext4.img", mount = scratch / "mnt";
  const CarveSample& png = *std::find_if(CarveSamples().begin(), CarveSamples().end(),
                                         [](const CarveSample& s) { return s.extension == "png"; });
  ASSERT_TRUE(MakeExt4Image(image, "32M"));
  ASSERT_EQ(Shell("mkdir '" + mount + "'"), 0);
  {
    LoopDevice loop(image);
    ASSERT_TRUE(loop.Attached());
    if (Shell("mount " + loop.Device() + " '" + mount + "' 2>/dev/null") != 0) GTEST_SKIP() << "cannot mount ext4";
    std::ofstream(mount + "/keep.png", std::ios::binary).write(reinterpret_cast<const char*>(png.bytes.data()), 100);
    std::ofstream(mount + "/gone.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.bytes.data()), static_cast<std::streamsize>(png.bytes.size()));
    Shell("sync && rm '" + mount + "/gone.png' && sync && umount '" + mount + "'");
  }
  LoopDevice loop(image);
  ASSERT_TRUE(loop.Attached());
  DeepScan(engine.get(), loop.Diskseq());
  std::vector<Listed> records = ListedRecords(engine.get());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].record.size, static_cast<int64_t>(png.bytes.size()));
}

// ext2 keeps a deleted file's data as it was, with its block maps among the
// data (mkfs.ext2 -d lays a file out so, as a camera's file system driver
// does): the indirect block after the 12th data block, and in a longer file
// the double-indirect block with its first indirect block after the next
// block's worth of numbers, then an indirect block before each further run.
// Carving leaves those blocks out and the file comes back whole.
TEST(EngineScanExt2, ADeletedFileWithBlockMapsAmongItsDataIsCarvedWhole) {
  SKIP_UNLESS_ROOT();
  EngineInstance engine;
  SKIP_UNLESS_ENGINE(engine);
  struct Case {
    const char* name;
    int blockSize;
    int payloadKiB;  // random bytes stored in the document, checked by their CRC
    const char* imageSize;
  };
  const Case cases[] = {
      {"one indirect block", 1024, 200, "8M"},
      {"double-indirect block and three indirect blocks", 1024, 700, "8M"},
      {"double-indirect block with 4 KiB blocks", 4096, 4600, "16M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const std::string image = scratch / "ext2.img", tree = scratch / "tree", mount = scratch / "mnt";
    ASSERT_EQ(Shell("mkdir '" + tree + "' '" + mount +
                    "' && python3 -c \"import zipfile, random; r = random.Random(5); "
                    "z = zipfile.ZipFile('" +
                    tree +
                    "/report.docx', 'w', zipfile.ZIP_STORED); "
                    "z.writestr('[Content_Types].xml', '<Types/>'); "
                    "z.writestr('word/media/image1.bin', r.randbytes(" +
                    std::to_string(c.payloadKiB * 1024) + ")); z.close()\""),
              0);
    const std::vector<uint8_t> docx = ReadBytes(tree + "/report.docx");
    ASSERT_GT(docx.size(), static_cast<size_t>(c.payloadKiB) * 1024);
    ASSERT_EQ(Shell("truncate -s " + std::string(c.imageSize) + " '" + image + "' && mkfs.ext2 -q -b " +
                    std::to_string(c.blockSize) + " -d '" + tree + "' '" + image + "'"),
              0);
    {
      LoopDevice loop(image);
      ASSERT_TRUE(loop.Attached());
      if (Shell("mount " + loop.Device() + " '" + mount + "' 2>/dev/null") != 0) GTEST_SKIP() << "cannot mount ext2";
      Shell("rm '" + mount + "/report.docx' && sync && umount '" + mount + "'");
    }
    LoopDevice loop(image);
    ASSERT_TRUE(loop.Attached());
    DeepScan(engine.get(), loop.Diskseq());
    ScratchFolder out;
    int32_t total = 0, successful = 0;
    const std::vector<std::vector<uint8_t>> recovered = RecoverAll(engine.get(), out.Path(), total, successful);
    EXPECT_EQ(std::count(recovered.begin(), recovered.end(), docx), 1);
  }
}

int32_t g_previewProgress = 0;
void OnPreviewProgress(int32_t, int32_t b) { g_previewProgress = b; }

// A second scan keeps the first one's records recoverable under their own
// numbers; recovery never writes over a file; a preview copy is the file's
// bytes and goes with DeletePreviewFile.
TEST_F(EngineScan, RecordsOfEveryScanStayRecoverableAndNothingIsOverwritten) {
  QuickFormat();
  const std::vector<Listed> first = Scan();
  const std::vector<Listed> second = Scan();
  ASSERT_EQ(first.size(), second.size());
  std::set<int32_t> numbers;
  for (const Listed& r : first) numbers.insert(r.record.filenumber);
  for (const Listed& r : second) EXPECT_EQ(numbers.count(r.record.filenumber), 0u) << r.record.name;

  // A record of the first scan, recovered twice into a folder that already has its name.
  const EngineFileRecord& picked = first.front().record;
  const Written& original = *std::find_if(written.begin(), written.end(), [&](const Written& w) {
    return static_cast<int64_t>(w.bytes.size()) == picked.size;
  });
  ScratchFolder out;
  std::ofstream(out / picked.name) << "already here";
  EngineFileKey key{picked.filetype, picked.filenumber};
  engine->SelectFiles(&key, 1);
  engine->SetPath(out.Path().c_str());
  engine->BeginRecover(nullptr);
  engine->BeginRecover(nullptr);
  int32_t total = 0, successful = 0;
  engine->GetRecoverResult(&total, &successful);
  EXPECT_EQ(total, 1);
  EXPECT_EQ(successful, 1);
  EXPECT_EQ(ShellOutput("cat '" + (out / picked.name) + "'"), "already here");
  std::string name = picked.name, stem = name.substr(0, name.rfind('.')), ext = name.substr(name.rfind('.'));
  EXPECT_EQ(ReadBytes(out / (stem + " (1)" + ext)), original.bytes);
  EXPECT_EQ(ReadBytes(out / (stem + " (2)" + ext)), original.bytes);

  // A preview copy in the temporary folder (made in this scratch folder), then gone.
  ScratchFolder temp;
  setenv("TMPDIR", temp.Path().c_str(), 1);
  g_previewProgress = 0;
  engine->StartPreview(picked.filetype, picked.filenumber, OnPreviewProgress);
  EXPECT_EQ(g_previewProgress, 100);
  const std::string copy = ShellOutput("find '" + temp.Path() + "' -name '" + std::string(picked.name) + "'");
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(ReadBytes(copy), original.bytes);
  engine->DeletePreviewFile();
  EXPECT_NE(access(copy.c_str(), F_OK), 0);
  // A record that no scan listed, or listed with another kind, is no preview.
  engine->StartPreview(picked.filetype, 987654321, OnPreviewProgress);
  EXPECT_EQ(g_previewProgress, 200107);
  engine->StartPreview(picked.filetype == 1 ? 16 : 1, picked.filenumber, OnPreviewProgress);
  EXPECT_EQ(g_previewProgress, 200107);
}

}  // namespace

namespace {

int32_t g_recoverProgress = -1;
void OnRecoverProgress(int32_t, int32_t b) { g_recoverProgress = b; }

// The names under folder.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const std::string& line : {ShellOutput("ls -A '" + folder + "'")}) {
    size_t start = 0;
    while (start < line.size()) {
      size_t end = line.find('\n', start);
      if (end == std::string::npos) end = line.size();
      if (end > start) names.insert(line.substr(start, end - start));
      start = end + 1;
    }
  }
  return names;
}

TEST_F(EngineScan, WithoutAFolderNothingIsWrittenAndTheRunEnds) {
  QuickFormat();
  const std::vector<Listed> records = Scan();
  ASSERT_FALSE(records.empty());
  ScratchFolder cwd;
  const std::string previous = ShellOutput("pwd");
  ASSERT_EQ(chdir(cwd.Path().c_str()), 0);
  engine->SelectFiles(nullptr, -1);
  engine->SetPath("");
  g_recoverProgress = -1;
  engine->BeginRecover(OnRecoverProgress);
  ASSERT_EQ(chdir(previous.c_str()), 0);
  int32_t total = 0, successful = 0;
  engine->GetRecoverResult(&total, &successful);
  EXPECT_EQ(total, static_cast<int32_t>(records.size()));
  EXPECT_EQ(successful, 0);
  EXPECT_EQ(g_recoverProgress, 100);
  EXPECT_TRUE(NamesIn(cwd.Path()).empty());
}

TEST_F(EngineScan, AFileCutShortIsCountedFailedAndKeptUnderAPartialName) {
  QuickFormat();
  const std::vector<Listed> records = Scan();
  ASSERT_FALSE(records.empty());
  // The card loses its last used sectors: the files that lie there read short.
  const std::vector<uint8_t> bytes = ReadBytes(image);
  size_t used = bytes.size();
  while (used > 0 && bytes[used - 1] == 0) --used;
  const size_t cut = (used - 8192) / 512 * 512;
  ASSERT_EQ(
      Shell("truncate -s " + std::to_string(cut) + " '" + image + "' && losetup --set-capacity " + loop->Device()), 0);
  ScratchFolder out;
  engine->SelectFiles(nullptr, -1);
  engine->SetPath(out.Path().c_str());
  g_recoverProgress = -1;
  engine->BeginRecover(OnRecoverProgress);
  int32_t total = 0, successful = 0;
  engine->GetRecoverResult(&total, &successful);
  EXPECT_EQ(total, static_cast<int32_t>(records.size()));
  EXPECT_LT(successful, total);
  EXPECT_GT(successful, 0);
  EXPECT_EQ(g_recoverProgress, 100);
  // A whole copy bears its name; what was cut short says so in its name.
  std::multiset<std::vector<uint8_t>> originals = Contents(written);
  int partial = 0;
  for (const std::string& name : NamesIn(out.Path())) {
    if (name.find(".partial") != std::string::npos) {
      ++partial;
      continue;
    }
    EXPECT_EQ(originals.count(ReadBytes(out / name)), 1u) << name << " is no whole file";
  }
  EXPECT_EQ(partial, total - successful);
}

}  // namespace
