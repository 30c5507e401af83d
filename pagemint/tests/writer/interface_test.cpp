// The flat interface: handles, the error table, argument checks and the one-shot functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <winlayer/state_root_test.h>
#include <win/layer.h>

#include "pagemint.h"
#include "pagemint_class.h"
#include "support.h"

namespace {

// Fixture for tests that touch the host file system: StateRootTest supplies Root(), and HostFile
// joins a name onto it and converts the UTF-8 result to UTF-16, the form the W entry points take.
class Interface : public winlayer::testing::StateRootTest {
 protected:
  std::u16string HostFile(const char* name) { return winlayer::FromUtf8(Root() + "/" + name); }
};

// Codes without a text of their own, such as 12 to 14, 49 and 0xFFFFFFFF, all get the same
// fallback sentence, so the table has gaps and nothing past 48 in these cases has a message.
TEST(ErrorTable, TextsByCode) {
  struct Case {
    DWORD code;
    const char* text;
  } cases[] = {
      {0, "No Error"},
      {2, "Invalid handle value"},
      {3, "File already exists"},
      {11, "The object already exists"},
      {12, "No error message defined for this error."},
      {13, "No error message defined for this error."},
      {14, "No error message defined for this error."},
      {15, "The filter (compression) type currently is not supported"},
      {19, "Invalid TAGOPS.DLL"},
      {21, "Invalid Jpeg DLL"},
      {32, "PDF Object not initialized"},
      {35, "Insufficient buffer"},
      {48, "Error during parsing HOCR data"},
      {49, "No error message defined for this error."},
      {0xFFFFFFFF, "No error message defined for this error."},
  };
  auto pdf = std::make_unique<CCreatePDF>();
  for (const Case& c : cases) {
    char buffer[PDF_ERROR_TEXT_SIZE];
    // Filling the buffer with 'x' first means EXPECT_STREQ passes only if GetLastPDFErrorText
    // writes its own terminator; a text that stopped short would leave trailing 'x's.
    std::memset(buffer, 'x', sizeof buffer);
    // PDF_SetLastError stores the code directly, so every row is reached without provoking the
    // failure that would normally set it.
    pdf->PDF_SetLastError(c.code);
    // The return of 1 means a text was written, for every code here; it is not the stored error
    // code.
    EXPECT_EQ(pdf->GetLastPDFErrorText(buffer), 1) << c.code;
    EXPECT_STREQ(buffer, c.text) << c.code;
  }
}

// Code 1 has no fixed text: the text comes from the system message for the thread's last error at
// the moment of the query.
TEST(ErrorTable, CodeOneIsTheSystemMessageOfTheThreadsLastError) {
  auto pdf = std::make_unique<CCreatePDF>();
  pdf->PDF_SetLastError(1);
  char16_t expected[512] = {};
  // The expected text is built with the same system call and flags, so the test does not depend on
  // the wording or language of the message.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           ERROR_FILE_NOT_FOUND, 0, expected, 512, nullptr);
  ASSERT_GT(n, 0u);
  char buffer[PDF_ERROR_TEXT_SIZE] = {};
  // SetLastError comes just before the query, because any system call in between could overwrite
  // the thread's error and change the text.
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(pdf->GetLastPDFErrorText(buffer), 1);
  EXPECT_EQ(std::string(buffer), winlayer::ToUtf8(std::u16string(expected, n)));
}

// A handle fresh from pdf_Init_PDF already holds code 32, so its first text is that message; a
// null buffer is answered with 0 instead of 1, and the handle can still be released.
TEST(ErrorTable, FlatTextOfANewHandleAndANullBuffer) {
  PDFHANDLE h = 0;
  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  EXPECT_EQ(pdf_PDF_GetLastError(h), 32u);
  char buffer[PDF_ERROR_TEXT_SIZE] = {};
  EXPECT_EQ(pdf_GetLastPDFErrorText(h, buffer), 1u);
  EXPECT_STREQ(buffer, "PDF Object not initialized");
  EXPECT_EQ(pdf_GetLastPDFErrorText(h, nullptr), 0u);
  EXPECT_EQ(pdf_Release_PDF(h), 0u);
}

TEST(Handles, InvalidHandlesAreRefusedWithoutACrash) {
  PDFHANDLE released = 0;
  ASSERT_EQ(pdf_Init_PDF(&released), 0u);
  // Releasing the handle first makes `released` a stale value, so the loop covers reuse after
  // release as well as values never issued.
  ASSERT_EQ(pdf_Release_PDF(released), 0u);
  HGLOBAL dib = pmtest::MakeDib({});
  char text[PDF_ERROR_TEXT_SIZE];
  // Plausible out-arguments (size 10, a null document pointer) make sure a 2 can only come from
  // the handle check.
  DWORD size = 10;
  BYTE* document = nullptr;
  for (PDFHANDLE h : {0u, 0xFFFFFFFFu, 0x7FFF1234u, released}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(pdf_PDF_GetLastError(h), 2u);
    EXPECT_EQ(pdf_GetLastPDFErrorText(h, text), 2u);
    EXPECT_EQ(pdf_CreatePDFW(h, u"x.pdf"), 2u);
    EXPECT_EQ(pdf_CreatePDF(h, "x.pdf"), 2u);
    EXPECT_EQ(pdf_CreatePDFInMemory(h, nullptr, 0), 2u);
    EXPECT_EQ(pdf_SaveDIBAsPDFPageW(h, dib, u"Tagops.dll"), 2u);
    EXPECT_EQ(pdf_SaveDIBAsColorPDFPage(h, dib, "Tagops.dll", 4, 0), 2u);
    EXPECT_EQ(pdf_FinishPDF(h), 2u);
    EXPECT_EQ(pdf_FinishPDFInMemory(h, &document, &size), 2u);
    EXPECT_EQ(pdf_SetTitleW(h, u"t"), 2u);
    EXPECT_EQ(pdf_GetKeywordsA(h, nullptr, &size), 2u);
    EXPECT_EQ(pdf_OpenPDFFileW(h, u"x.pdf"), 2u);
    EXPECT_EQ(pdf_OpenPDFInMemory(h, nullptr, 0), 2u);
    // GetNumberOfPages and LoadImageFromPDF have no error channel, so 0 and null are their answers
    // for a bad handle; ClosePDFInMemory likewise returns 0.
    EXPECT_EQ(pdf_GetNumberOfPages(h), 0u);
    EXPECT_EQ(pdf_LoadImageFromPDF(h, 0), nullptr);
    EXPECT_EQ(pdf_ClosePDFInMemory(h), 0u);
    // ClosePDFFile returns nothing; the test only needs it to come back without crashing.
    pdf_ClosePDFFile(h);
    EXPECT_EQ(pdf_Release_PDF(h), 2u);
  }
  // A null out-pointer for the new handle is refused with the same code 2 as a bad handle.
  EXPECT_EQ(pdf_Init_PDF(nullptr), 2u);
  GlobalFree(dib);
}

TEST(Handles, EachHandleNamesItsOwnDocument) {
  PDFHANDLE a = 0, b = 0;
  ASSERT_EQ(pdf_Init_PDF(&a), 0u);
  ASSERT_EQ(pdf_Init_PDF(&b), 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(a, 0u);
  ASSERT_EQ(pdf_SetTitleW(a, u"first"), 0u);
  DWORD size = 0;
  ASSERT_EQ(pdf_GetTitleW(b, nullptr, &size), 0u);
  // The size query counts the terminator, so 1 means zero characters.
  EXPECT_EQ(size, 1u);  // b's title is still empty
  EXPECT_EQ(pdf_Release_PDF(a), 0u);
  EXPECT_EQ(pdf_Release_PDF(b), 0u);
}

TEST(Exports, FixedValues) {
  EXPECT_EQ(fnCreatePDF(), 42);
  EXPECT_EQ(nCreatePDF, 0);
}

// A null bitmap and INVALID_HANDLE_VALUE are both refused with 2 before a page is added, so the
// page count stays 0.
TEST_F(Interface, NullBitmapsAndPathsAreRefusedBeforeAnythingHappens) {
  PDFHANDLE h = 0;
  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  ASSERT_EQ(pdf_CreatePDFInMemory(h, nullptr, 0), 0u);
  EXPECT_EQ(pdf_SaveDIBAsPDFPageW(h, nullptr, u"Tagops.dll"), 2u);
  EXPECT_EQ(pdf_SaveDIBAsColorPDFPageW(h, INVALID_HANDLE_VALUE, u"Tagops.dll", 0, 0), 2u);
  EXPECT_EQ(pdf_GetNumberOfPages(h), 0u);
  EXPECT_EQ(pdf_Release_PDF(h), 0u);

  HGLOBAL dib = pmtest::MakeDib({});
  // The one-shot forms check the bitmap first: with a null bitmap they return 2 even when the path
  // is valid.
  EXPECT_EQ(pdf_SaveDIBToPDFW(HostFile("a.pdf").c_str(), nullptr, u"", 4, 0), 2u);
  // A null or empty output path, or a null out-pointer in the memory form, returns 7 even with a
  // valid bitmap.
  EXPECT_EQ(pdf_SaveDIBToPDFW(nullptr, dib, u"", 4, 0), 7u);
  EXPECT_EQ(pdf_SaveDIBToPDFW(u"", dib, u"", 4, 0), 7u);
  BYTE* document = nullptr;
  DWORD size = 0;
  EXPECT_EQ(pdf_SaveDIBToPDFInMemory(&document, &size, nullptr, u"", 4, 0), 2u);
  EXPECT_EQ(pdf_SaveDIBToPDFInMemory(nullptr, &size, dib, u"", 4, 0), 7u);
  EXPECT_EQ(pdf_SaveDIBToPDFInMemory(&document, nullptr, dib, u"", 4, 0), 7u);
  // The only call given a real path was refused, and no file appeared there.
  EXPECT_FALSE(std::filesystem::exists(Root() + "/a.pdf"));
  GlobalFree(dib);
}

TEST_F(Interface, OneShotFileAndAnsiForms) {
  HGLOBAL dib = pmtest::MakeDib({.bits = 24});
  std::string path = Root() + "/oneshot.pdf";
  // The ANSI one-shot form writes a 24-bit page with Flate at level 6 in a single call.
  EXPECT_EQ(pdf_SaveDIBToPDF(path.c_str(), dib, "", PDF_COMPRESSION_FLATE, 6), 0u);
  std::string report;
  EXPECT_TRUE(pmtest::QpdfClean(path, &report)) << report;
  GlobalFree(dib);
}

// A one-shot save that fails leaves the path as it was: no stub of a new file, and a file
// it was appending to byte for byte as before.
TEST_F(Interface, OneShotFailureLeavesThePathAsItWas) {
  // An 8-bit bitmap makes the CCITT case fail on depth; code 3 fails as an unknown compression;
  // both give 15.
  HGLOBAL dib = pmtest::MakeDib({.bits = 8});
  struct Case {
    const char* what;
    DWORD compression;
    const char* codec;
    DWORD error;
  } cases[] = {
      {"unknown compression code", 3, "", 15},
      {"CCITT for an 8-bit bitmap", PDF_COMPRESSION_CCITT, "Tagops.dll", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fresh = Root() + "/failed.pdf";
    EXPECT_EQ(pdf_SaveDIBToPDF(fresh.c_str(), dib, c.codec, c.compression, 0), c.error);
    EXPECT_FALSE(std::filesystem::exists(fresh));

    const std::string existing = Root() + "/existing.pdf";
    // Removing the file makes each case start from a fresh one-page document rather than one grown
    // by the previous case.
    std::filesystem::remove(existing);
    ASSERT_EQ(pdf_SaveDIBToPDF(existing.c_str(), dib, "", PDF_COMPRESSION_FLATE, 6), 0u);
    // The bytes are taken before the failing append, so the comparison shows the failure neither
    // truncated nor partly appended.
    const std::vector<std::uint8_t> before = pmtest::ReadHostFile(existing);
    EXPECT_EQ(pdf_SaveDIBToPDF(existing.c_str(), dib, c.codec, c.compression, 0), c.error);
    EXPECT_TRUE(pmtest::ReadHostFile(existing) == before);
    // And the old document still takes a page.
    ASSERT_EQ(pdf_SaveDIBToPDF(existing.c_str(), dib, "", PDF_COMPRESSION_FLATE, 6), 0u);
    std::string report;
    EXPECT_TRUE(pmtest::QpdfClean(existing, &report)) << report;
  }
  GlobalFree(dib);
}

// Loading and unloading the library writes nothing to the host's standard output (a
// console program's data go there); its greeting goes to the debug output when that is on.
TEST(Loading, NothingOnStandardOutput) {
  // /proc/self/exe is this test binary; starting it again loads and unloads the library in a fresh
  // process.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // capture reads the child's standard output through popen until end of file; it returns an empty
  // string if popen fails.
  auto capture = [](const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[4096];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      pclose(p);
    }
    return out;
  };
  // A child process of this program runs no test: only loading and unloading happen.
  const std::string run = "'" + self + "' --gtest_filter=NoSuchTest";
  // 2>/dev/null keeps standard output only: "Running 0 tests" proves the child ran, and the
  // greeting must be absent even with debug output on.
  const std::string stdoutOnly = capture("WINLAYER_DEBUG_OUTPUT=1 " + run + " 2>/dev/null");
  EXPECT_NE(stdoutOnly.find("Running 0 tests"), std::string::npos) << stdoutOnly;
  EXPECT_EQ(stdoutOnly.find("Pagemint DLLMain end"), std::string::npos) << stdoutOnly;
  // Redirections apply left to right: standard error is first joined to the pipe, then standard
  // output is dropped, so only standard error is captured and the greeting must arrive there.
  const std::string debugOnly = capture("WINLAYER_DEBUG_OUTPUT=1 " + run + " 2>&1 >/dev/null");
  EXPECT_NE(debugOnly.find("Pagemint DLLMain end"), std::string::npos) << debugOnly;
  // With the variable set but empty, neither stream carries the greeting.
  const std::string quiet = capture("WINLAYER_DEBUG_OUTPUT= " + run + " 2>&1");
  EXPECT_EQ(quiet.find("Pagemint DLLMain end"), std::string::npos) << quiet;
}

TEST_F(Interface, CreatingOverAnExistingFileNeverTruncatesIt) {
  std::string path = Root() + "/existing.pdf";
  pmtest::WriteHostFile(path, {'k', 'e', 'e', 'p'});
  PDFHANDLE h = 0;
  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  EXPECT_NE(pdf_CreatePDF(h, path.c_str()), 0u);  // not a PDF to append to
  EXPECT_EQ(pdf_Release_PDF(h), 0u);
  // Reading the file back as text shows the refused create left all four bytes in place.
  EXPECT_EQ(pmtest::AsText(pmtest::ReadHostFile(path)), "keep");
}

TEST_F(Interface, FinishingInMemoryHandsOutTheDocumentAndFinishPdfDiscardsIt) {
  PDFHANDLE h = 0;
  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  // The memory document starts with room for 16 bytes and must grow past it.
  ASSERT_EQ(pdf_CreatePDFInMemory(h, nullptr, 16), 0u);
  HGLOBAL page = pmtest::MakeDib({.bits = 24});
  ASSERT_EQ(pdf_SaveDIBAsColorPDFPageW(h, page, u"", 4, 0), 0u);
  GlobalFree(page);
  BYTE* document = nullptr;
  DWORD size = 0;
  ASSERT_EQ(pdf_FinishPDFInMemory(h, &document, &size), 0u);
  ASSERT_NE(document, nullptr);
  std::string text(reinterpret_cast<char*>(document), size);
  // rfind with start position 0 is a starts-with test: the header must be the first bytes of the
  // buffer.
  EXPECT_EQ(text.rfind("%PDF-1.7\n", 0), 0u);
  // A count of 1 shows the page tree holds exactly the page saved.
  EXPECT_NE(text.find("/Type /Pages\n/Count 1\n"), std::string::npos);
  EXPECT_EQ(pdf_FreePDFInMemory(document), 0u);
  // Freeing a null document is accepted and returns 0.
  EXPECT_EQ(pdf_FreePDFInMemory(nullptr), 0u);
  EXPECT_EQ(pdf_Release_PDF(h), 0u);

  // FinishPDF on a memory document frees it (the sanitizer build sees a leak otherwise).
  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  ASSERT_EQ(pdf_CreatePDFInMemory(h, nullptr, 0), 0u);
  page = pmtest::MakeDib({.bits = 24});
  ASSERT_EQ(pdf_SaveDIBAsColorPDFPageW(h, page, u"", 4, 0), 0u);
  GlobalFree(page);
  EXPECT_EQ(pdf_FinishPDF(h), 0u);
  EXPECT_EQ(pdf_Release_PDF(h), 0u);

  // Without a page it is refused (and freed all the same).
  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  ASSERT_EQ(pdf_CreatePDFInMemory(h, nullptr, 0), 0u);
  // Finishing a memory document with no pages is refused with 40.
  EXPECT_EQ(pdf_FinishPDF(h), 40u);
  EXPECT_EQ(pdf_Release_PDF(h), 0u);

  // So does closing it, or releasing the handle with the document open.
  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  ASSERT_EQ(pdf_CreatePDFInMemory(h, nullptr, 0), 0u);
  EXPECT_EQ(pdf_ClosePDFInMemory(h), 0u);
  ASSERT_EQ(pdf_CreatePDFInMemory(h, nullptr, 0), 0u);
  // The second document is left open on purpose: releasing the handle must free it too.
  EXPECT_EQ(pdf_Release_PDF(h), 0u);
}

// SaveDIBAsPDFPage takes no compression argument and always asks for CCITT, so the 24-bit bitmap
// is refused with 15, only the 1-bit one is added, and the page count is 1.
TEST_F(Interface, SaveDibAsPdfPageAlwaysAsksForCcitt) {
  PDFHANDLE h = 0;
  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  ASSERT_EQ(pdf_CreatePDFInMemory(h, nullptr, 0), 0u);
  HGLOBAL color = pmtest::MakeDib({.bits = 24});
  HGLOBAL mono = pmtest::MakeDib({.bits = 1});
  EXPECT_EQ(pdf_SaveDIBAsPDFPage(h, color, "Tagops.dll"), 15u);
  EXPECT_EQ(pdf_SaveDIBAsPDFPage(h, mono, "Tagops.dll"), 0u);
  EXPECT_EQ(pdf_GetNumberOfPages(h), 1u);
  EXPECT_EQ(pdf_Release_PDF(h), 0u);
  GlobalFree(color);
  GlobalFree(mono);
}

}  // namespace

namespace {

TEST_F(Interface, OutputThatCannotBeCreated) {
  PDFHANDLE h = 0;
  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  std::string path = Root() + "/no/such/folder/x.pdf";
  // A path under a missing folder fails with 1, the code whose text is the system message, so the
  // text below is not empty.
  EXPECT_EQ(pdf_CreatePDF(h, path.c_str()), 1u);
  char text[PDF_ERROR_TEXT_SIZE] = {};
  EXPECT_EQ(pdf_GetLastPDFErrorText(h, text), 1u);
  EXPECT_NE(text[0], '\0');  // the system's message for the failed creation
  EXPECT_EQ(pdf_Release_PDF(h), 0u);
}

TEST_F(Interface, ANameThatTurnsOutToExistIsReportedNotTruncated) {
  // A dangling link: no file is there to append to, yet creating the name exclusively fails.
  std::string target = Root() + "/target.pdf";
  std::string link = Root() + "/link.pdf";
  std::filesystem::create_symlink(target, link);
  PDFHANDLE h = 0;
  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  // Exclusive creation meets the link and fails with 3, "File already exists".
  EXPECT_EQ(pdf_CreatePDF(h, link.c_str()), 3u);
  EXPECT_EQ(pdf_Release_PDF(h), 0u);
  // Nothing followed the link, so its target was never created.
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
