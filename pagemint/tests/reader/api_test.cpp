// The reader through the library's flat functions: round trips of every page kind the writer
// makes, from files and from memory; other producers' JPEG and CCITT images; appending.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <win/windows.h>

#include "image_compare.h"
#include <winlayer/state_root_test.h>

#include "pagemint.h"
#include "pdf_builder.h"
#include "reader/reader_state.h"
#include "reader/document.h"
#include "reader/lexer.h"

using namespace testpdf;

namespace {

// The codec libraries stay loaded for the whole run, so the library's per-call loading never
// unloads them: the leak checker cannot walk the thread-local blocks of a library that was
// unloaded while the process ran.
class PinCodecs : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char16_t* name : {u"Jfifops.dll", u"Tagops.dll", u"TagopsNoOpen.dll", u"JfifopsFileOnly.dll", u"TagopsShortData.dll"})
      LoadLibraryW(name);
  }
};
const auto* const kPinCodecs = ::testing::AddGlobalTestEnvironment(new PinCodecs);

// A packed bitmap with a pattern that changes on every row and column, 200 dpi.
HGLOBAL MakeDib(int w, int h, int bits) {
  const int colours = bits == 1 ? 2 : bits == 8 ? 256 : 0;
  const std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
  const std::size_t size = 40 + colours * 4 + stride * h;
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* p = static_cast<std::uint8_t*>(GlobalLock(g));
  auto put32 = [&](int at, std::uint32_t v) { std::memcpy(p + at, &v, 4); };
  put32(0, 40);
  put32(4, static_cast<std::uint32_t>(w));
  put32(8, static_cast<std::uint32_t>(h));
  p[12] = 1;
  p[14] = static_cast<std::uint8_t>(bits);
  put32(20, static_cast<std::uint32_t>(stride * h));
  put32(24, 7874);
  put32(28, 7874);
  std::uint8_t* pal = p + 40;
  if (bits == 1) {
    std::memset(pal + 4, 255, 3);  // black, white
  } else if (bits == 8) {
    for (int i = 0; i < 256; ++i) {
      pal[4 * i] = static_cast<std::uint8_t>(i);
      pal[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
      pal[4 * i + 2] = static_cast<std::uint8_t>((i * 7) & 255);
    }
  }
  std::uint8_t* rows = pal + colours * 4;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* r = rows + y * stride;
    for (int x = 0; x < w; ++x) {
      if (bits == 1) {
        if ((x * 3 + y * 5) % 7 < 3) r[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      } else if (bits == 8) {
        r[x] = static_cast<std::uint8_t>((x * 5 + y * 3) & 255);
      } else {
        r[3 * x] = static_cast<std::uint8_t>(x * 4);
        r[3 * x + 1] = static_cast<std::uint8_t>(y * 4);
        r[3 * x + 2] = static_cast<std::uint8_t>(x * y);
      }
    }
  }
  GlobalUnlock(g);
  return g;
}

Picture PictureOf(HGLOBAL dib) {
  const auto* p = static_cast<const std::uint8_t*>(GlobalLock(dib));
  Picture pic = FromDib(p, GlobalSize(dib));
  GlobalUnlock(dib);
  return pic;
}

Picture PictureOfBytes(const std::vector<std::uint8_t>& dib) { return FromDib(dib.data(), dib.size()); }

// The JPEG codec's own reading of the first DCT stream of a document.
Picture JpegCodecPicture(const std::string& pdf) {
  std::size_t at = pdf.find("/DCTDecode");
  at = pdf.find("stream", at);
  std::size_t data = at + 6;
  if (pdf[data] == '\r') ++data;
  if (pdf[data] == '\n') ++data;
  std::size_t end = pdf.find("endstream", data);
  HMODULE lib = LoadLibraryW(u"Jfifops.dll");
  if (!lib) return {};
  using Load = HGLOBAL(WINAPI*)(const BYTE*, DWORD);
  auto load = reinterpret_cast<Load>(reinterpret_cast<void*>(GetProcAddress(lib, "LoadJPEGIntoDIBFromMemory")));
  Picture pic;
  if (load) {
    HGLOBAL dib = load(reinterpret_cast<const BYTE*>(pdf.data() + data), static_cast<DWORD>(end - data));
    if (dib) {
      pic = PictureOf(dib);
      GlobalFree(dib);
    }
  }
  FreeLibrary(lib);
  return pic;
}

struct Kind {
  int bits;
  DWORD code;
  const char16_t* codec;
  const char* name;
};

const Kind kKinds[] = {
    {1, 32, u"", "bw_none"},          {1, 512, u"", "bw_flate"},
    {1, 2048, u"Tagops.dll", "bw_ccitt"},
    {8, 32, u"", "pal_none"},         {8, 512, u"", "pal_flate"},
    {8, 1024, u"", "pal_rle"},        {8, 4096, u"Jfifops.dll", "pal_jpeg"},
    {24, 32, u"", "rgb_none"},        {24, 512, u"", "rgb_flate"},
    {24, 4096, u"Jfifops.dll", "rgb_jpeg"},
};

class RoundTrip : public ::testing::TestWithParam<Kind> {};

std::u16string Wide(const std::filesystem::path& p) {
  const std::string s = p.string();
  return std::u16string(s.begin(), s.end());
}

std::filesystem::path TempPdf(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("pm_reader_" + std::to_string(getpid()) + "_" + name + ".pdf");
}

}  // namespace

TEST_P(RoundTrip, FromMemoryAndFromFile) {
  const Kind k = GetParam();
  HGLOBAL dib = MakeDib(61, 37, k.bits);
  BYTE* doc = nullptr;
  DWORD size = 0;
  ASSERT_EQ(pdf_SaveDIBToPDFInMemory(&doc, &size, dib, k.codec, k.code, 75), 0u);
  const std::string bytes(reinterpret_cast<char*>(doc), size);
  const Picture want = k.code == 4096 ? JpegCodecPicture(bytes) : PictureOf(dib);
  ASSERT_GT(want.width, 0);

  // Memory.
  EXPECT_EQ(GetNumberOfPagesInPDFInMemory(doc, size), 1);
  HGLOBAL got = pdf_LoadPDFIntoDIBInMemory(doc, size, 0);
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(PictureOf(got) == want) << k.name;
  {
    // 200 dpi: 61 pixels on the page width of 61 * 72 / 200 points.
    auto* h = static_cast<const std::uint8_t*>(GlobalLock(got));
    std::int32_t xppm;
    std::memcpy(&xppm, h + 24, 4);
    EXPECT_NEAR(xppm, 7874, 60);
    GlobalUnlock(got);
  }
  GlobalFree(got);

  // File.
  const auto path = TempPdf(k.name);
  std::filesystem::remove(path);
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(doc, 1, size, f);
    std::fclose(f);
  }
  const std::u16string wpath = Wide(path);
  EXPECT_EQ(GetNumberOfPagesInPDFFileW(wpath.c_str()), 1);
  got = pdf_LoadPDFIntoDIBW(wpath.c_str(), 0);
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(PictureOf(got) == want) << k.name;
  GlobalFree(got);
  std::filesystem::remove(path);
  pdf_FreePDFInMemory(doc);
  GlobalFree(dib);
}

INSTANTIATE_TEST_SUITE_P(PageKinds, RoundTrip, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderApi, ArgumentsAndErrors) {
  PDFHANDLE h = 0;
  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  EXPECT_EQ(pdf_OpenPDFInMemory(h, nullptr, 10), 7u);
  const BYTE junk[] = "%PDF-1.4 junk";
  EXPECT_EQ(pdf_OpenPDFInMemory(h, junk, 0), 24u);
  EXPECT_EQ(pdf_OpenPDFFileW(h, nullptr), 2u);
  EXPECT_EQ(pdf_OpenPDFFileW(h, u"/no/such/file.pdf"), 23u);
  EXPECT_NE(pdf_OpenPDFInMemory(h, junk, sizeof junk - 1), 0u);
  // No document: no image, and a code.
  EXPECT_EQ(pdf_LoadImageFromPDF(h, 0), nullptr);
  EXPECT_NE(pdf_PDF_GetLastError(h), 0u);
  EXPECT_EQ(pdf_LoadImageFromPDF(0, 0), nullptr);
  EXPECT_EQ(pdf_GetNumberOfPages(0), 0u);
  pdf_Release_PDF(h);
  EXPECT_EQ(GetNumberOfPagesInPDFFileW(u"/no/such/file.pdf"), -1);
}

TEST(ReaderApi, OtherProducersJpegAndCcitt) {
  if (!HavePdfImages()) GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
  for (const char* name : {"img2pdf_jpeg.pdf", "tiff2pdf_g4.pdf"}) {
    const std::string bytes = ReadAll(DataDir() / name);
    PDFHANDLE h = 0;
    ASSERT_EQ(pdf_Init_PDF(&h), 0u);
    ASSERT_EQ(pdf_OpenPDFInMemory(h, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())), 0u) << name;
    HGLOBAL got = pdf_LoadImageFromPDF(h, 0);
    ASSERT_NE(got, nullptr) << name << " error " << pdf_PDF_GetLastError(h);
    const auto dir = std::filesystem::temp_directory_path() / ("pm_api_" + std::to_string(getpid()) + name);
    const Picture theirs = PdfImagesPicture(DataDir() / name, 1, dir);
    EXPECT_TRUE(PictureOf(got) == theirs) << name;
    std::filesystem::remove_all(dir);
    GlobalFree(got);
    pdf_Release_PDF(h);
  }
}

namespace {

bool QpdfCheck(const std::filesystem::path& p) {
  const std::string cmd = "qpdf --check '" + p.string() + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

bool HaveQpdf() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

}  // namespace

TEST(Append, KeepsTheOldCatalogAndAddsPagesAfterTheOldOnes) {
  const auto path = TempPdf("append_rich");
  std::filesystem::copy_file(DataDir() / "rich.pdf", path, std::filesystem::copy_options::overwrite_existing);
  const std::u16string wpath = Wide(path);
  HGLOBAL dib = MakeDib(40, 30, 24);
  ASSERT_EQ(pdf_SaveDIBToPDFW(wpath.c_str(), dib, u"", 512, 0), 0u);
  ASSERT_EQ(pdf_SaveDIBToPDFW(wpath.c_str(), dib, u"", 32, 0), 0u);
  const std::string bytes = ReadAll(path);
  // The old bytes are unchanged.
  const std::string old = ReadAll(DataDir() / "rich.pdf");
  EXPECT_EQ(bytes.compare(0, old.size(), old), 0);
  // The update adds no catalog of its own: the old one stays the root.
  EXPECT_EQ(bytes.find("/Type /Catalog", old.size()), std::string::npos);

  TestServices services;
  pmreader::PdfDocument doc;
  ASSERT_EQ(doc.Open(Source(bytes), &services), 1) << doc.lastError;
  EXPECT_EQ(doc.NumberOfPages, 3u);
  ASSERT_EQ(doc.pages.size(), 3u);
  EXPECT_EQ(doc.pages[0], 10u);  // the old page first
  // The catalog still holds what it held, and what it names still loads.
  std::vector<std::uint8_t> cat;
  ASSERT_TRUE(doc.LoadObject(doc.CatalogObjectNr, cat));
  for (const char* key : {"/ViewerPreferences", "/PageLabels 13 0 R", "/Metadata 14 0 R", "/Outlines 2 0 R"})
    EXPECT_NE(pmreader::FindText(cat.data(), cat.size(), key), pmreader::npos) << key;
  std::vector<std::uint8_t> obj;
  EXPECT_TRUE(doc.LoadObject(13, obj));
  EXPECT_TRUE(doc.LoadObject(14, obj));
  ASSERT_TRUE(doc.Title);
  EXPECT_EQ(*doc.Title, u"Rich");
  // New pages read back.
  std::vector<std::uint8_t> img;
  ASSERT_TRUE(doc.LoadImageAndInfo(1, img, nullptr, nullptr)) << doc.lastError;
  EXPECT_TRUE(PictureOfBytes(img) == PictureOf(dib));
  ASSERT_TRUE(doc.LoadImageAndInfo(2, img, nullptr, nullptr)) << doc.lastError;
  EXPECT_TRUE(PictureOfBytes(img) == PictureOf(dib));
  if (HaveQpdf()) {
    EXPECT_TRUE(QpdfCheck(path));
  }
  GlobalFree(dib);
  std::filesystem::remove(path);
}

TEST(Append, InMemoryToTheLibrarysOwnDocument) {
  HGLOBAL dib = MakeDib(20, 10, 8);
  BYTE* doc = nullptr;
  DWORD size = 0;
  ASSERT_EQ(pdf_SaveDIBToPDFInMemory(&doc, &size, dib, u"", 512, 0), 0u);
  BYTE* two = doc;
  DWORD twoSize = size;
  ASSERT_EQ(pdf_SaveDIBToPDFInMemory(&two, &twoSize, dib, u"", 1024, 0), 0u);
  EXPECT_EQ(GetNumberOfPagesInPDFInMemory(two, twoSize), 2);
  for (DWORD page = 0; page < 2; ++page) {
    HGLOBAL got = pdf_LoadPDFIntoDIBInMemory(two, twoSize, page);
    ASSERT_NE(got, nullptr) << page;
    EXPECT_TRUE(PictureOf(got) == PictureOf(dib));
    GlobalFree(got);
  }
  if (HaveQpdf()) {
    const auto path = TempPdf("append_memory");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(two, 1, twoSize, f);
    std::fclose(f);
    EXPECT_TRUE(QpdfCheck(path));
    std::filesystem::remove(path);
  }
  pdf_FreePDFInMemory(doc);
  pdf_FreePDFInMemory(two);
  GlobalFree(dib);
}

TEST(Append, RefusesDocumentsItCannotCarry) {
  struct Case {
    const char* file;
    DWORD error;
  } cases[] = {{"encrypted.pdf", 37}, {"objstm.pdf", 26}};
  HGLOBAL dib = MakeDib(8, 8, 24);
  for (const auto& c : cases) {
    const auto path = TempPdf(std::string("refuse_") + c.file);
    std::filesystem::copy_file(DataDir() / c.file, path, std::filesystem::copy_options::overwrite_existing);
    const std::u16string wpath = Wide(path);
    EXPECT_EQ(pdf_SaveDIBToPDFW(wpath.c_str(), dib, u"", 32, 0), c.error) << c.file;
    EXPECT_EQ(ReadAll(path), ReadAll(DataDir() / c.file)) << c.file << " was changed";
    std::filesystem::remove(path);
  }
  GlobalFree(dib);
}

TEST(ReaderApi, DocumentInformationReadsBack) {
  PDFHANDLE w = 0;
  ASSERT_EQ(pdf_Init_PDF(&w), 0u);
  ASSERT_EQ(pdf_SetTitleW(w, u"Ab\u00e9"), 0u);
  ASSERT_EQ(pdf_SetAuthorW(w, u"Writer"), 0u);
  ASSERT_EQ(pdf_CreatePDFInMemory(w, nullptr, 0), 0u);
  HGLOBAL dib = MakeDib(8, 8, 24);
  ASSERT_EQ(pdf_SaveDIBAsColorPDFPageW(w, dib, u"", 32, 0), 0u);
  BYTE* doc = nullptr;
  DWORD size = 0;
  ASSERT_EQ(pdf_FinishPDFInMemory(w, &doc, &size), 0u);
  pdf_Release_PDF(w);

  PDFHANDLE r = 0;
  ASSERT_EQ(pdf_Init_PDF(&r), 0u);
  ASSERT_EQ(pdf_OpenPDFInMemory(r, doc, size), 0u);
  EXPECT_EQ(pdf_GetNumberOfPages(r), 1u);
  WCHAR text[32] = {};
  DWORD n = 32;
  ASSERT_EQ(pdf_GetTitleW(r, text, &n), 0u);
  EXPECT_EQ(std::u16string(text), u"Ab\u00e9");
  n = 32;
  ASSERT_EQ(pdf_GetAuthorW(r, text, &n), 0u);
  EXPECT_EQ(std::u16string(text), u"Writer");
  // A page beyond the count.
  EXPECT_EQ(pdf_LoadImageFromPDF(r, 1), nullptr);
  EXPECT_EQ(pdf_PDF_GetLastError(r), 31u);
  pdf_Release_PDF(r);
  pdf_FreePDFInMemory(doc);
  GlobalFree(dib);
}

TEST(Append, OtherProducersDocuments) {
  HGLOBAL dib = MakeDib(16, 8, 24);
  for (const char* name : {"classic.pdf", "img2pdf_rgb.pdf", "tiff2pdf_g4.pdf"}) {
    const auto path = TempPdf(std::string("other_") + name);
    std::filesystem::copy_file(DataDir() / name, path, std::filesystem::copy_options::overwrite_existing);
    const std::u16string wpath = Wide(path);
    const int before = GetNumberOfPagesInPDFFileW(wpath.c_str());
    HGLOBAL first = pdf_LoadPDFIntoDIBW(wpath.c_str(), 0);
    ASSERT_NE(first, nullptr) << name;
    ASSERT_EQ(pdf_SaveDIBToPDFW(wpath.c_str(), dib, u"", 512, 0), 0u) << name;
    EXPECT_EQ(GetNumberOfPagesInPDFFileW(wpath.c_str()), before + 1) << name;
    HGLOBAL again = pdf_LoadPDFIntoDIBW(wpath.c_str(), 0);
    ASSERT_NE(again, nullptr) << name;
    EXPECT_TRUE(PictureOf(again) == PictureOf(first)) << name;
    HGLOBAL added = pdf_LoadPDFIntoDIBW(wpath.c_str(), static_cast<DWORD>(before));
    ASSERT_NE(added, nullptr) << name;
    EXPECT_TRUE(PictureOf(added) == PictureOf(dib)) << name;
    if (HaveQpdf()) {
      EXPECT_TRUE(QpdfCheck(path)) << name;
    }
    GlobalFree(first);
    GlobalFree(again);
    GlobalFree(added);
    std::filesystem::remove(path);
  }
  GlobalFree(dib);
}

namespace {

class CodecFallbacks : public winlayer::testing::StateRootTest {
 protected:
  // The first image of a fixture, decoded with the named codec libraries.
  static bool Decode(const char* file, const char16_t* tagops, const char16_t* jfifops,
                     std::vector<std::uint8_t>& dib, std::uint32_t& error) {
    auto services = pmreader::MakeLibraryServices(tagops, jfifops);
    pmreader::PdfDocument doc;
    if (doc.Open(Source(ReadAll(DataDir() / file)), services.get()) != 1) return false;
    const bool ok = doc.LoadImageAndInfo(0, dib, nullptr, nullptr);
    error = doc.lastError;
    return ok;
  }

  // Files of the temporary folder whose names start with "~tm".
  static int TempFiles() {
    WCHAR dir[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, dir);
    std::u16string pattern = std::u16string(dir) + u"~tm*";
    WIN32_FIND_DATAW data;
    HANDLE f = FindFirstFileW(pattern.c_str(), &data);
    if (f == INVALID_HANDLE_VALUE) return 0;
    int n = 1;
    while (FindNextFileW(f, &data)) ++n;
    FindClose(f);
    return n;
  }
};

}  // namespace

TEST_F(CodecFallbacks, TemporaryFileWhenTheMemoryFormsAreMissing) {
  const int before = TempFiles();
  for (const char* file : {"tiff2pdf_g4.pdf", "img2pdf_jpeg.pdf"}) {
    std::vector<std::uint8_t> direct, viaFile;
    std::uint32_t error = 0;
    ASSERT_TRUE(Decode(file, u"Tagops.dll", u"Jfifops.dll", direct, error)) << file << " " << error;
    ASSERT_TRUE(Decode(file, u"TagopsNoOpen.dll", u"JfifopsFileOnly.dll", viaFile, error)) << file << " " << error;
    EXPECT_TRUE(PictureOfBytes(direct) == PictureOfBytes(viaFile)) << file;
  }
  EXPECT_EQ(TempFiles(), before);  // no "~tm" file remains

  std::vector<std::uint8_t> dib;
  std::uint32_t error = 0;
  EXPECT_FALSE(Decode("img2pdf_jpeg.pdf", u"Tagops.dll", u"NoSuchCodec.dll", dib, error));
  EXPECT_EQ(error, 21u);
  EXPECT_FALSE(Decode("tiff2pdf_g4.pdf", u"NoSuchCodec.dll", u"Jfifops.dll", dib, error));
  EXPECT_EQ(error, 19u);
}

TEST_F(CodecFallbacks, ShortCcittDataKeepsTheDecodedRowsWithoutADecodePerMissingRow) {
  // The codec's data end after 3 rows of a 1000-row image. The rows decoded are kept and the
  // rest stay palette entry 0; the codec is asked again for the rows it delivered, not once
  // for every row missing (a hostile height would make that a hang).
  HMODULE codec = LoadLibraryW(u"TagopsShortData.dll");
  ASSERT_NE(codec, nullptr);
  using Count = int(WINAPI*)();
  auto decodes = reinterpret_cast<Count>(reinterpret_cast<void*>(GetProcAddress(codec, "DecodeCount")));
  ASSERT_NE(decodes, nullptr);
  const int before = decodes();

  auto services = pmreader::MakeLibraryServices(u"TagopsShortData.dll", u"Jfifops.dll");
  pmreader::PdfDocument doc;
  ASSERT_EQ(doc.Open(Source(OnePage("/Width 8 /Height 1000 /BitsPerComponent 1 /ColorSpace /DeviceGray "
                                    "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 >>",
                                    "data")),
                     services.get()),
            1);
  std::vector<std::uint8_t> dib;
  ASSERT_TRUE(doc.LoadImageAndInfo(0, dib, nullptr, nullptr)) << doc.lastError;
  EXPECT_LE(decodes() - before, 2);
  pmreader::DibInfo info;
  ASSERT_TRUE(pmreader::ReadDibInfo(dib.data(), dib.size(), info));
  EXPECT_EQ(info.height, 1000);
  for (int top = 0; top < 1000; ++top) {
    const std::uint8_t got = dib[info.bitsOffset + static_cast<std::size_t>(999 - top) * info.stride];
    EXPECT_EQ(got, top < 3 ? 0xA5 : 0) << "row " << top;
  }
  FreeLibrary(codec);
}

TEST(Append, RefusesAPageTreeWhoseKidsArrayIsIndirect) {
  // The new pages go into the root's own /Kids array; a root that names its array by
  // reference cannot take them, and the file is left as it was.
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  b.Object(3, "<< /Type /Pages /Kids 4 0 R /Count 1 /MediaBox [0 0 612 792] >>");
  b.Object(4, "[ 7 0 R ]");
  b.Object(7, "<< /Type /Page /Parent 3 0 R >>");
  b.Xref("");
  const auto path = TempPdf("append_indirect_kids");
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.bytes().data(), 1, b.bytes().size(), f);
    std::fclose(f);
  }
  HGLOBAL dib = MakeDib(8, 8, 24);
  const std::u16string wpath = Wide(path);
  EXPECT_EQ(pdf_SaveDIBToPDFW(wpath.c_str(), dib, u"", 32, 0), 26u);
  EXPECT_EQ(ReadAll(path), b.bytes());
  GlobalFree(dib);
  std::filesystem::remove(path);
}

// An encrypted document's strings and streams are ciphertext: every road that reads it
// refuses it with the code the append path gives, never reads it as garbage.
TEST(ReaderApi, EncryptedDocumentsAreRefusedOnEveryReadRoad) {
  std::vector<std::string> files = {ReadAll(DataDir() / "encrypted.pdf")};
  // The same with its cross-reference data in a stream, made here when qpdf is at hand.
  const auto dir = std::filesystem::temp_directory_path() / ("pm_encrypted_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string objstm = (dir / "objstm.pdf").string();
  const std::string cmd = "qpdf --encrypt u o 256 -- --object-streams=generate '" + (DataDir() / "classic.pdf").string() +
                          "' '" + objstm + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) == 0) files.push_back(ReadAll(objstm));
  std::filesystem::remove_all(dir);
  for (const std::string& bytes : files) {
    const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
    const DWORD size = static_cast<DWORD>(bytes.size());
    PDFHANDLE h = 0;
    ASSERT_EQ(pdf_Init_PDF(&h), 0u);
    EXPECT_EQ(pdf_OpenPDFInMemory(h, data, size), 37u);
    EXPECT_EQ(pdf_LoadImageFromPDF(h, 0), nullptr);
    EXPECT_EQ(pdf_Release_PDF(h), 0u);
    EXPECT_EQ(GetNumberOfPagesInPDFInMemory(data, size), -1);
    EXPECT_EQ(pdf_LoadPDFIntoDIBInMemory(data, size, 0), nullptr);
    // Damaged cross-reference data do not get round it: the rebuilt document is refused too.
    std::string shifted = bytes;
    shifted.insert(9, "%%\n");
    ASSERT_EQ(pdf_Init_PDF(&h), 0u);
    EXPECT_EQ(pdf_OpenPDFInMemory(h, reinterpret_cast<const BYTE*>(shifted.data()), static_cast<DWORD>(shifted.size())), 37u);
    EXPECT_EQ(pdf_Release_PDF(h), 0u);
  }
}

// Information texts given when appending reach the document: a new information object holds
// them, and the old document's texts that were not replaced read back as they were.
TEST(Append, InformationSetWhenAppendingReachesTheDocument) {
  HGLOBAL dib = MakeDib(20, 10, 8);
  BYTE* doc = nullptr;
  DWORD size = 0;
  ASSERT_EQ(pdf_SaveDIBToPDFInMemory(&doc, &size, dib, u"", 512, 0), 0u);
  PDFHANDLE h = 0;
  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  ASSERT_EQ(pdf_SetAuthorW(h, u"Me"), 0u);
  ASSERT_EQ(pdf_CreatePDFInMemory(h, doc, size), 0u);
  ASSERT_EQ(pdf_SetSubjectW(h, u"Later"), 0u);
  ASSERT_EQ(pdf_SaveDIBAsColorPDFPageW(h, dib, u"", 512, 0), 0u);
  BYTE* two = nullptr;
  DWORD twoSize = 0;
  ASSERT_EQ(pdf_FinishPDFInMemory(h, &two, &twoSize), 0u);
  ASSERT_EQ(pdf_Release_PDF(h), 0u);

  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  ASSERT_EQ(pdf_OpenPDFInMemory(h, two, twoSize), 0u);
  WCHAR text[32];
  DWORD n = 32;
  ASSERT_EQ(pdf_GetAuthorW(h, text, &n), 0u);
  EXPECT_EQ(std::u16string(text), u"Me");
  n = 32;
  ASSERT_EQ(pdf_GetSubjectW(h, text, &n), 0u);
  EXPECT_EQ(std::u16string(text), u"Later");
  n = 32;
  ASSERT_EQ(pdf_GetTitleW(h, text, &n), 0u);
  EXPECT_EQ(std::u16string(text), u"Converted Document");
  EXPECT_EQ(pdf_GetNumberOfPages(h), 2u);
  ASSERT_EQ(pdf_Release_PDF(h), 0u);
  if (HaveQpdf()) {
    const auto path = TempPdf("append_info");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(two, 1, twoSize, f);
    std::fclose(f);
    EXPECT_TRUE(QpdfCheck(path));
    std::filesystem::remove(path);
  }
  pdf_FreePDFInMemory(doc);
  pdf_FreePDFInMemory(two);
  GlobalFree(dib);
}
