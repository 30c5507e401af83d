// Documents of other producers read to the same pictures that pdfimages extracts.
#include <gtest/gtest.h>

#include <unistd.h>

#include "image_compare.h"
#include "pdf_builder.h"
#include "reader/document.h"

using namespace pmreader;
using namespace testpdf;

namespace {

class Producers : public ::testing::TestWithParam<const char*> {};

TEST_P(Producers, SameImagesAsPdfImages) {
  if (!HavePdfImages()) GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
  const auto pdf = DataDir() / GetParam();
  TestServices services;
  PdfDocument doc;
  ASSERT_EQ(doc.Open(Source(ReadAll(pdf)), &services), 1) << doc.lastError;
  ASSERT_GE(doc.NumberOfPages, 1u);
  const auto dir = std::filesystem::temp_directory_path() /
                   ("pm_producers_" + std::to_string(getpid()) + "_" + GetParam());
  for (std::uint32_t page = 0; page < doc.NumberOfPages; ++page) {
    std::vector<std::uint8_t> dib;
    ASSERT_TRUE(doc.LoadImageAndInfo(page, dib, nullptr, nullptr)) << "page " << page << " error " << doc.lastError;
    Picture mine = FromDib(dib.data(), dib.size());
    Picture theirs = PdfImagesPicture(pdf, static_cast<int>(page) + 1, dir / std::to_string(page));
    ASSERT_GT(theirs.width, 0);
    EXPECT_EQ(mine.width, theirs.width);
    EXPECT_EQ(mine.height, theirs.height);
    EXPECT_TRUE(mine.rgb == theirs.rgb) << GetParam() << " page " << page;
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, Producers,
                         ::testing::Values("classic.pdf", "objstm.pdf", "img2pdf_rgb.pdf",
                                           "img2pdf_gray.pdf"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (auto& c : n) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST(ProducerStructure, ObjectStreamDocument) {
  TestServices services;
  PdfDocument doc;
  ASSERT_EQ(doc.Open(Source(ReadAll(DataDir() / "objstm.pdf")), &services), 1);
  EXPECT_EQ(doc.ctx.UsesXrefStream, 1u);
  EXPECT_EQ(doc.NumberOfPages, 2u);
  ASSERT_TRUE(doc.Title);
  EXPECT_EQ(*doc.Title, u"Fixture");
  ASSERT_TRUE(doc.Author);
  EXPECT_EQ(*doc.Author, u"Ab");
  // Objects stored in the object stream are type 2 rows.
  bool compressed = false;
  for (std::uint32_t i = 0; i < doc.ObjectCount; ++i) compressed = compressed || doc.table[i].type == 2;
  EXPECT_TRUE(compressed);
}

}  // namespace
