// Documents of other producers read to the same pictures that pdfimages extracts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "image_compare.h"
#include "pdf_builder.h"
#include "reader/document.h"
#include "reader/reader_state.h"

using namespace pmreader;
using namespace testpdf;

namespace {

// Reads image PDFs with PdfDocument and compares each page's picture with the one pdfimages
// extracts from the same file. The parameterised suite runs over fixture files in the data folder.
// MadeOnTheMachine first makes source pictures with GraphicsMagick. It then converts them to PDF
// with whichever producer tools are installed and counts each page as exact, refused or wrong. A
// refusal must carry an error code other than 0 and 1, and any wrong picture fails the test.
class Producers : public ::testing::TestWithParam<const char*> {};

TEST_P(Producers, SameImagesAsPdfImages) {
  // Without pdfimages there is no reference picture, so the test is skipped rather than failed.
  if (!HavePdfImages()) GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
  const auto pdf = DataDir() / GetParam();
  TestServices services;
  PdfDocument doc;
  // TestServices refuses JPEG and CCITT data, so these fixtures must be readable without any
  // codec.
  ASSERT_EQ(doc.Open(Source(ReadAll(pdf)), &services), 1) << doc.lastError;
  ASSERT_GE(doc.NumberOfPages, 1u);
  // The process id and the file name keep parallel runs and the different parameters from sharing
  // pdfimages output.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("pm_producers_" + std::to_string(getpid()) + "_" + GetParam());
  for (std::uint32_t page = 0; page < doc.NumberOfPages; ++page) {
    std::vector<std::uint8_t> dib;
    // Pages are counted from 0 here; PdfImagesPicture takes the page number from 1, hence page + 1
    // below.
    ASSERT_TRUE(doc.LoadImageAndInfo(page, dib, nullptr, nullptr)) << "page " << page << " error " << doc.lastError;
    Picture mine = FromDib(dib.data(), dib.size());
    Picture theirs = PdfImagesPicture(pdf, static_cast<int>(page) + 1, dir / std::to_string(page));
    ASSERT_GT(theirs.width, 0);
    EXPECT_EQ(mine.width, theirs.width);
    EXPECT_EQ(mine.height, theirs.height);
    // Beyond equal sizes, every byte of the RGB data must match.
    EXPECT_TRUE(mine.rgb == theirs.rgb) << GetParam() << " page " << page;
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, Producers,
                         ::testing::Values("classic.pdf", "objstm.pdf", "shifted.pdf", "img2pdf_rgb.pdf",
                                           "img2pdf_gray.pdf"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "img2pdf_rgb.pdf" becomes "img2pdf_rgb_pdf".
                           std::string n = info.param;
                           for (auto& c : n) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST(ProducerStructure, ObjectStreamDocument) {
  TestServices services;
  PdfDocument doc;
  ASSERT_EQ(doc.Open(Source(ReadAll(DataDir() / "objstm.pdf")), &services), 1);
  // 1 here means the document's cross-reference is a stream, not a classic table.
  EXPECT_EQ(doc.ctx.UsesXrefStream, 1u);
  EXPECT_EQ(doc.NumberOfPages, 2u);
  ASSERT_TRUE(doc.Title);
  EXPECT_EQ(*doc.Title, u"Fixture");
  ASSERT_TRUE(doc.Author);
  EXPECT_EQ(*doc.Author, u"Ab");
  // Objects stored in the object stream are type 2 rows.
  bool compressed = false;
  // The table has ObjectCount rows, and a row of type 2 is an object kept inside an object stream;
  // one such row is enough.
  for (std::uint32_t i = 0; i < doc.ObjectCount; ++i) compressed = compressed || doc.table[i].type == 2;
  EXPECT_TRUE(compressed);
}

// Image PDFs made on this machine by the producers a user meets, from pictures made by
// GraphicsMagick, each page read against pdfimages: a page is read exactly or refused with a
// code, never read as another picture.
class MadeOnTheMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs in separate work folders.
    dir_ = std::filesystem::temp_directory_path() / ("pm_made_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  // TearDown runs even after a failed ASSERT, so the folder is always removed.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static bool Have(const char* probe) {
    // The probe runs in the shell with its output discarded, and exit status 0 counts as the tool
    // being present.
    return std::system((std::string(probe) + " >/dev/null 2>&1").c_str()) == 0;
  }
  // Runs a command in the work folder; true when it made the file.
  bool Make(const std::string& command, const std::string& output) {
    // Commands use relative file names, so they run inside the work folder. Success needs both
    // exit status 0 and the output file, since a tool may exit cleanly without writing anything.
    const std::string line = "cd '" + dir_.string() + "' && " + command + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0 && std::filesystem::exists(dir_ / output);
  }

  // pdfimages gives a constant picture for a Flate inline image (poppler's extractor does not
  // decode it), so such pages have no reference to compare with.
  bool InlineImage(const std::filesystem::path& pdf, int page) {
    const std::string list = (dir_ / "images.list").string();
    const std::string cmd = "pdfimages -list -f " + std::to_string(page) + " -l " + std::to_string(page) +
                            " '" + pdf.string() + "' > '" + list + "' 2>/dev/null";
    // The listing covers only the one page, and an "[inline]" entry in it marks an inline image.
    return std::system(cmd.c_str()) == 0 && ReadAll(list).find("[inline]") != std::string::npos;
  }

  std::filesystem::path dir_;
};

TEST_F(MadeOnTheMachine, ReadExactlyOrRefusedNeverWrong) {
  if (!HavePdfImages()) GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
  // GraphicsMagick makes every source picture, so it is required, unlike the producers.
  if (!Have("gm version")) GTEST_SKIP() << "GraphicsMagick is not installed";
  // Source pictures: colour, grey, palette, bilevel, JPEG and TIFF forms of them.
  const char* sources[] = {
      "gm convert -size 61x37 plasma:fractal -depth 8 rgb.png",
      "gm convert -size 53x29 gradient:white-black -type Grayscale -depth 8 gray.png",
      "gm convert rgb.png -colors 16 PNG8:pal.png",
      "gm convert rgb.png -colors 4 PNG8:pal4.png",
      "gm convert gray.png -monochrome mono.png",
      "gm convert mono.png -compress Group4 mono_g4.tif",
      "gm convert rgb.png -depth 8 -compress LZW rgb_lzw.tif",
      "gm convert gray.png -depth 8 -compress Zip gray_zip.tif",
      "gm convert rgb.png -quality 92 rgb.jpg",
      "gm convert gray.png -quality 92 gray.jpg",
  };
  // Each source must be made, because the producer runs read these files as input.
  for (const char* s : sources) ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && " + s).c_str()), 0) << s;

  struct Producer {
    const char* probe;
    std::vector<std::pair<std::string, std::string>> runs;  // command, output
  };
  // Pillow picks the output format from the file extension, so saving to a .pdf name writes a PDF.
  const std::string py = "/usr/bin/python3 -c \"from PIL import Image; import sys; Image.open(sys.argv[1]).save(sys.argv[2])\"";
  // Order matters: the gs, pdftocairo, qpdf and mutool runs read PDFs made by the img2pdf and gm
  // runs earlier in this list. If those runs did not happen, Make finds no input and the run is
  // only reported.
  std::vector<Producer> producers = {
      {"img2pdf --version",
       {{"img2pdf rgb.png -o i_rgb.pdf", "i_rgb.pdf"}, {"img2pdf gray.png -o i_gray.pdf", "i_gray.pdf"},
        {"img2pdf pal.png -o i_pal.pdf", "i_pal.pdf"}, {"img2pdf pal4.png -o i_pal4.pdf", "i_pal4.pdf"},
        {"img2pdf mono.png -o i_mono.pdf", "i_mono.pdf"}, {"img2pdf rgb.jpg -o i_jpg.pdf", "i_jpg.pdf"},
        {"img2pdf gray.jpg -o i_gjpg.pdf", "i_gjpg.pdf"}, {"img2pdf mono_g4.tif -o i_g4.pdf", "i_g4.pdf"},
        {"img2pdf rgb.png gray.png pal.png mono.png -o i_multi.pdf", "i_multi.pdf"}}},
      {"tiff2pdf -h; test -x /usr/bin/tiff2pdf",
       {{"tiff2pdf -o t_g4.pdf mono_g4.tif", "t_g4.pdf"}, {"tiff2pdf -o t_rgb.pdf rgb_lzw.tif", "t_rgb.pdf"},
        {"tiff2pdf -z -o t_rgbz.pdf rgb_lzw.tif", "t_rgbz.pdf"}, {"tiff2pdf -z -o t_grayz.pdf gray_zip.tif", "t_grayz.pdf"},
        {"tiff2pdf -j -o t_jpeg.pdf rgb_lzw.tif", "t_jpeg.pdf"}}},
      {"gm version",
       {{"gm convert rgb.png g_rgb.pdf", "g_rgb.pdf"}, {"gm convert gray.png g_gray.pdf", "g_gray.pdf"},
        {"gm convert mono.png g_mono.pdf", "g_mono.pdf"}, {"gm convert pal.png g_pal.pdf", "g_pal.pdf"},
        {"gm convert rgb.jpg g_jpg.pdf", "g_jpg.pdf"}, {"gm convert rgb.png -compress Zip g_zip.pdf", "g_zip.pdf"},
        {"gm convert gray.png -compress LZW g_lzw.pdf", "g_lzw.pdf"}}},
      {"/usr/bin/python3 -c 'import PIL'",
       {{py + " rgb.png p_rgb.pdf", "p_rgb.pdf"}, {py + " gray.png p_gray.pdf", "p_gray.pdf"},
        {py + " pal.png p_pal.pdf", "p_pal.pdf"}, {py + " mono.png p_mono.pdf", "p_mono.pdf"},
        {py + " rgb.jpg p_jpg.pdf", "p_jpg.pdf"}}},
      {"gs --version",
       {{"gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o s_rgb.pdf i_rgb.pdf", "s_rgb.pdf"},
        {"gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o s_gray.pdf i_gray.pdf", "s_gray.pdf"},
        {"gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o s_pal.pdf i_pal.pdf", "s_pal.pdf"},
        {"gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o s_mono.pdf i_mono.pdf", "s_mono.pdf"},
        {"gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o s_multi.pdf i_multi.pdf", "s_multi.pdf"}}},
      {"pdftocairo -v",
       {{"pdftocairo -pdf i_rgb.pdf c_rgb.pdf", "c_rgb.pdf"}, {"pdftocairo -pdf i_gray.pdf c_gray.pdf", "c_gray.pdf"},
        {"pdftocairo -pdf i_multi.pdf c_multi.pdf", "c_multi.pdf"}}},
      {"qpdf --version",
       {{"qpdf --object-streams=generate i_multi.pdf q_objstm.pdf", "q_objstm.pdf"},
        {"qpdf --stream-data=uncompress i_multi.pdf q_plain.pdf", "q_plain.pdf"},
        {"qpdf --object-streams=generate --compress-streams=y --recompress-flate g_pal.pdf q_gpal.pdf", "q_gpal.pdf"}}},
      {"mutool -v",
       {{"mutool clean -d i_multi.pdf m_plain.pdf", "m_plain.pdf"}, {"mutool clean -z i_multi.pdf m_z.pdf", "m_z.pdf"},
        {"mutool clean -gggg i_multi.pdf m_gc.pdf", "m_gc.pdf"}}},
  };

  // refused counts unopened documents as well as refused pages, so it is not a share of pagesSeen.
  // unverified pages are taken back out of pagesSeen.
  int exact = 0, refused = 0, pagesSeen = 0, unverified = 0;
  std::vector<std::string> wrong;
  for (const auto& p : producers) {
    // A producer that cannot be run is left out; setup installs every one of them.
    if (!Have(p.probe)) {
      std::printf("producer not available: %s\n", p.probe);
      continue;
    }
    for (const auto& [command, output] : p.runs) {
      if (!Make(command, output)) {
        std::printf("producer did not make %s\n", output.c_str());
        continue;
      }
      const auto pdf = dir_ / output;
      // Each document gets its own services object, made before Open and kept alive for the whole
      // page loop.
      auto services = pmreader::MakeLibraryServices();
      PdfDocument doc;
      if (doc.Open(Source(ReadAll(pdf)), services.get()) != 1) {
        // A refusal must name a cause: 0 is no code at all, and 1 is the value Open returns on
        // success.
        EXPECT_NE(doc.lastError, 0u) << output;
        EXPECT_NE(doc.lastError, 1u) << output;
        ++refused;
        std::printf("%s: not opened, error %u\n", output.c_str(), doc.lastError);
        continue;
      }
      for (std::uint32_t page = 0; page < doc.NumberOfPages; ++page) {
        ++pagesSeen;
        std::vector<std::uint8_t> dib;
        const bool read = doc.LoadImageAndInfo(page, dib, nullptr, nullptr);
        if (!read) {
          EXPECT_NE(doc.lastError, 0u) << output;
          EXPECT_NE(doc.lastError, 1u) << output;
          ++refused;
          std::printf("%s page %u: refused, error %u\n", output.c_str(), page, doc.lastError);
          continue;
        }
        Picture mine = FromDib(dib.data(), dib.size());
        Picture theirs;
        // For an inline image, theirs keeps its default value and is treated below as having no
        // picture.
        if (!InlineImage(pdf, static_cast<int>(page) + 1))
          theirs = PdfImagesPicture(pdf, static_cast<int>(page) + 1, dir_ / (output + std::to_string(page)));
        if (theirs.width == 0) {
          // pdfimages itself refuses the image: nothing to compare with.
          --pagesSeen;
          ++unverified;
          std::printf("%s page %u: no pdfimages picture to compare with\n", output.c_str(), page);
        } else if (mine == theirs) {
          ++exact;
        } else {
          wrong.push_back(output + " page " + std::to_string(page));
        }
      }
    }
  }
  std::printf("producer pages: %d, exact %d, refused %d, wrong %zu; without a pdfimages picture %d\n",
              pagesSeen, exact, refused, wrong.size(), unverified);
  // At least one page must be compared; otherwise a machine with no producers would pass without
  // checking anything.
  ASSERT_GT(pagesSeen, 0);
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
  // Integer form of exact / pagesSeen >= 85%. For example, 34 exact out of 40 gives 3400 >= 3400
  // and passes, while 33 gives 3300 and fails.
  EXPECT_GE(exact * 100, 85 * pagesSeen) << "exact " << exact << " of " << pagesSeen;
}

}  // namespace
