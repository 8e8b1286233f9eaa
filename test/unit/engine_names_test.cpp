// Names and kinds of the engine's records.
#include "engine/record_names.h"

#include <gtest/gtest.h>

TEST(EngineNames, LongNamesAreCutKeepingTheExtensionAndWholeCharacters) {
  EXPECT_EQ(FitRecordName("IMG_0001.JPG"), "IMG_0001.JPG");
  EXPECT_EQ(FitRecordName("A very long holiday picture name.jpeg"), "A very long holida.jpeg");
  EXPECT_EQ(FitRecordName("A very long holiday picture name.jpeg").size(), kRecordNameBytes);
  // 11 two-byte characters and ".jpg": the cut may not split a character.
  std::string name;
  for (int i = 0; i < 11; ++i) name += "\xC3\xA9";
  EXPECT_EQ(FitRecordName(name + ".jpg"), name.substr(0, 18) + ".jpg");
  // An extension too long to keep is cut with the rest.
  EXPECT_EQ(FitRecordName("short.averyveryverylongextension"), "short.averyveryverylong");
}

TEST(EngineNames, ClaimMakesNamesUniqueWithinTheField) {
  RecordNameBook book;
  EXPECT_EQ(book.Claim("IMG_0001.JPG"), "IMG_0001.JPG");
  EXPECT_EQ(book.Claim("IMG_0001.JPG"), "IMG_0001~1.JPG");
  EXPECT_EQ(book.Claim("IMG_0001.JPG"), "IMG_0001~2.JPG");
  EXPECT_EQ(book.Claim("IMG_0001~1.JPG"), "IMG_0001~1~1.JPG");
  const std::string longName = "A very long holiday picture name.jpeg";
  EXPECT_EQ(book.Claim(longName), "A very long holida.jpeg");
  std::string second = book.Claim(longName);
  EXPECT_EQ(second, "A very long holi~1.jpeg");
  EXPECT_LE(second.size(), kRecordNameBytes);
  for (int i = 0; i < 200; ++i) EXPECT_LE(book.Claim(longName).size(), kRecordNameBytes);
}

TEST(EngineNames, CarvedNamesCarryTheStartSector) {
  EXPECT_EQ(CarvedFileName(12345, "jpg"), "f0012345.jpg");
  EXPECT_EQ(CarvedFileName(0, "docx"), "f0000000.docx");
  EXPECT_EQ(CarvedFileName(4294967296ull * 8, "mp4"), "f34359738368.mp4");
}
