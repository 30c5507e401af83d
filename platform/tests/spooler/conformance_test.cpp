// The getters' buffer rules, one table: NULL/0 and one byte short fail with
// ERROR_INSUFFICIENT_BUFFER and the needed size, the exact size succeeds without touching the
// last error or the byte after the buffer, and what comes back points into the buffer.
#include <cstring>
#include <functional>

#include "spooler_fixture.h"

namespace spooler_test {
namespace {

using Getter = std::function<BOOL(LPBYTE buffer, DWORD size, LPDWORD needed)>;
using Check = std::function<void(const BYTE* buffer, DWORD size)>;

// name labels the trace, get calls one getter with a buffer, a size and a needed-size pointer, and
// check inspects a buffer that the getter filled.
struct Case {
  const char* name;
  Getter get;
  Check check;
};

// The range is half-open: the byte at buffer + size counts as outside.
bool Inside(const void* p, const BYTE* buffer, DWORD size) {
  return p >= buffer && p < buffer + size;
}

class ConformanceTest : public SpoolerTest {
 protected:
  // A per-user record with 8 extra bytes is set at level 9, and levels 9 and 2 must hand that
  // record back. A document is then started and left open, so one job is queued. Test Printer is
  // made the default, so level 2 reports the default attribute.
  void SetUp() override {
    SpoolerTest::SetUp();
    // A per-user record and a queued job give levels 9 and the job getters something to answer.
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    dm.dmDriverExtra = 8;
    // Every byte starts as 0x11 and the public part is then copied over, so only the 8 extra bytes
    // keep 0x11.
    std::vector<BYTE> bytes(sizeof dm + 8, 0x11);
    std::memcpy(bytes.data(), &dm, sizeof dm);
    PRINTER_INFO_9W nine{reinterpret_cast<LPDEVMODEW>(bytes.data())};
    ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&nine), 0));
    std::u16string doc = u"conformance";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(job_, 0u);
    ASSERT_TRUE(SetDefaultPrinterW(u"Test Printer"));
  }
  void TearDown() override {
    // The open job is aborted before the base fixture tears down.
    AbortPrinter(printer_);
    SpoolerTest::TearDown();
  }
  DWORD job_ = 0;
};

TEST_F(ConformanceTest, GettersFollowTheBufferRules) {
  HANDLE h = printer_;
  const DWORD job = job_;
  // Builds a Getter for one level of GetPrinterW on the fixture's handle.
  auto printerLevel = [h](DWORD level) {
    return [h, level](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterW(h, level, b, n, need); };
  };
  // A returned name must point inside the filled buffer and read Test Printer.
  auto name = [](const BYTE* b, DWORD n, LPWSTR p) {
    EXPECT_TRUE(Inside(p, b, n));
    EXPECT_EQ(std::u16string(p), u"Test Printer");
  };
  const Case cases[] = {
      {"GetPrinterW 1", printerLevel(1),
       [&](const BYTE* b, DWORD n) { name(b, n, reinterpret_cast<const PRINTER_INFO_1W*>(b)->pName); }},
      {"GetPrinterW 2", printerLevel(2),
       [&](const BYTE* b, DWORD n) {
         const auto* i = reinterpret_cast<const PRINTER_INFO_2W*>(b);
         name(b, n, i->pPrinterName);
         EXPECT_EQ(std::u16string(i->pPortName), u"REC:");
         EXPECT_EQ(std::u16string(i->pDriverName), u"Test Driver");
         ASSERT_TRUE(Inside(i->pDevMode, b, n));
         EXPECT_EQ(i->pDevMode->dmDriverExtra, 8);  // the user's own record
         EXPECT_LE(reinterpret_cast<const BYTE*>(i->pDevMode) + 228, b + n);
         EXPECT_TRUE(i->Attributes & PRINTER_ATTRIBUTE_DEFAULT);
         EXPECT_EQ(i->cJobs, 1u);
       }},
      {"GetPrinterW 4", printerLevel(4),
       [&](const BYTE* b, DWORD n) { name(b, n, reinterpret_cast<const PRINTER_INFO_4W*>(b)->pPrinterName); }},
      {"GetPrinterW 8", printerLevel(8),
       [&](const BYTE* b, DWORD n) {
         const auto* dm = reinterpret_cast<const PRINTER_INFO_8W*>(b)->pDevMode;
         ASSERT_TRUE(Inside(dm, b, n));
         EXPECT_EQ(dm->dmSize, sizeof(DEVMODEW));
       }},
      {"GetPrinterW 9", printerLevel(9),
       [&](const BYTE* b, DWORD n) {
         const auto* dm = reinterpret_cast<const PRINTER_INFO_9W*>(b)->pDevMode;
         ASSERT_TRUE(Inside(dm, b, n));
         // The last of the 8 extra bytes still holds 0x11, so the private part of the record was
         // copied back too.
         EXPECT_EQ(reinterpret_cast<const BYTE*>(dm)[sizeof(DEVMODEW) + 7], 0x11);
       }},
      {"GetPrinterDriverW 2",
       [h](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterDriverW(h, nullptr, 2, b, n, need); },
       [&](const BYTE* b, DWORD n) {
         const auto* d = reinterpret_cast<const DRIVER_INFO_2W*>(b);
         EXPECT_EQ(d->cVersion, 3u);
         EXPECT_EQ(std::u16string(d->pName), u"Test Driver");
         EXPECT_EQ(std::u16string(d->pEnvironment), u"Windows NT x86");
         EXPECT_EQ(std::u16string(d->pDataFile), u"C:\\Windows\\system32\\spool\\drivers\\W32X86\\3\\TEST.INI");
         EXPECT_EQ(std::u16string(d->pConfigFile), u"C:\\Windows\\system32\\spool\\drivers\\W32X86\\3\\TestUi.dll");
         EXPECT_TRUE(Inside(d->pDriverPath, b, n));
       }},
      {"GetPrinterDriverDirectoryW",
       [](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, b, n, need); },
       [](const BYTE* b, DWORD n) {
         EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(b)), u"C:\\Windows\\system32\\spool\\drivers\\W32X86");
         // The needed size is in bytes: the path's characters plus the terminator, times two.
         EXPECT_EQ(n, (std::u16string(u"C:\\Windows\\system32\\spool\\drivers\\W32X86").size() + 1) * 2);
       }},
      {"GetJobW 2", [h, job](LPBYTE b, DWORD n, LPDWORD need) { return GetJobW(h, job, 2, b, n, need); },
       [&](const BYTE* b, DWORD n) {
         const auto* j = reinterpret_cast<const JOB_INFO_2W*>(b);
         EXPECT_EQ(j->JobId, job);
         name(b, n, j->pPrinterName);
         EXPECT_EQ(std::u16string(j->pDocument), u"conformance");
         ASSERT_TRUE(Inside(j->pDevMode, b, n));
       }},
      {"EnumPrintersW 2",
       [](LPBYTE b, DWORD n, LPDWORD need) {
         DWORD count = 0;
         return EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, b, n, need, &count);
       },
       [&](const BYTE* b, DWORD n) { name(b, n, reinterpret_cast<const PRINTER_INFO_2W*>(b)->pPrinterName); }},
      {"EnumJobsW 1",
       [h](LPBYTE b, DWORD n, LPDWORD need) {
         DWORD count = 0;
         // Asks for up to 5 jobs starting at the first, at level 1.
         return EnumJobsW(h, 0, 5, 1, b, n, need, &count);
       },
       [&](const BYTE* b, DWORD n) { EXPECT_EQ(reinterpret_cast<const JOB_INFO_1W*>(b)->JobId, job); }},
  };
  // Each getter is tried three times. First with no buffer, to learn the needed size. Then with
  // one byte less, which must fail, report the same size and leave every byte at 0xCC. Then with
  // the exact size, which must succeed, leave the last error alone and not touch the extra guard
  // byte at buffer[size].
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD needed = kSentinel;
    SetLastError(kSentinel);
    EXPECT_FALSE(c.get(nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    const DWORD size = needed;
    // needed must have been written, and the size must be non-zero.
    ASSERT_NE(size, kSentinel);
    ASSERT_GT(size, 0u);

    std::vector<BYTE> buffer(size + 1, 0xCC);
    needed = kSentinel;
    SetLastError(kSentinel);
    EXPECT_FALSE(c.get(buffer.data(), size - 1, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, size);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](BYTE b) { return b == 0xCC; }));

    needed = kSentinel;
    SetLastError(kSentinel);
    ASSERT_TRUE(c.get(buffer.data(), size, &needed));
    EXPECT_EQ(GetLastError(), kSentinel);
    EXPECT_EQ(needed, size);
    EXPECT_EQ(buffer[size], 0xCC) << "guard byte";
    c.check(buffer.data(), size);
  }
}

TEST_F(ConformanceTest, TextGettersFollowTheirOwnRules) {
  // GetDefaultPrinterW counts characters with the terminator.
  DWORD chars = 0;
  SetLastError(kSentinel);
  EXPECT_FALSE(GetDefaultPrinterW(nullptr, &chars));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Test Printer is 12 characters, so 13 is reported with the terminator.
  EXPECT_EQ(chars, 13u);
  // name[13] is a guard just past the 13 characters the call may write.
  WCHAR name[14];
  name[13] = u'#';
  chars = 12;
  // A count of 12 is one short, so the call fails and raises the count to 13; the next call then
  // succeeds with that count.
  EXPECT_FALSE(GetDefaultPrinterW(name, &chars));
  EXPECT_EQ(chars, 13u);
  SetLastError(kSentinel);
  ASSERT_TRUE(GetDefaultPrinterW(name, &chars));
  EXPECT_EQ(GetLastError(), kSentinel);
  EXPECT_EQ(std::u16string(name), u"Test Printer");
  EXPECT_EQ(name[13], u'#');

  // Printer data answers with its result code: ERROR_MORE_DATA and the size when short.
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE admin = nullptr;
  std::u16string printer = u"Test Printer";
  ASSERT_TRUE(OpenPrinterW(printer.data(), &admin, &all));
  std::u16string value = u"Value";
  const BYTE data[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(SetPrinterDataW(admin, value.data(), REG_BINARY, const_cast<BYTE*>(data), 5), ERROR_SUCCESS);
  DWORD type = kSentinel, needed = kSentinel;
  EXPECT_EQ(GetPrinterDataW(printer_, value.data(), &type, nullptr, 0, &needed), ERROR_MORE_DATA);
  EXPECT_EQ(needed, 5u);
  BYTE out[6] = {0, 0, 0, 0, 0, 0xCC};
  // Four bytes are short of five, so ERROR_MORE_DATA is returned; out[5] stays a guard through the
  // exact-size call.
  EXPECT_EQ(GetPrinterDataW(printer_, value.data(), &type, out, 4, &needed), ERROR_MORE_DATA);
  EXPECT_EQ(GetPrinterDataW(printer_, value.data(), &type, out, 5, &needed), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::memcmp(out, data, 5), 0);
  EXPECT_EQ(out[5], 0xCC);
  std::u16string missing = u"Missing";
  // An unknown value name gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetPrinterDataW(printer_, missing.data(), &type, out, 5, &needed), ERROR_FILE_NOT_FOUND);
  // Only an administering handle changes the printer's data.
  HANDLE user = nullptr;
  ASSERT_TRUE(OpenPrinterW(printer.data(), &user, nullptr));
  EXPECT_EQ(SetPrinterDataW(user, value.data(), REG_BINARY, const_cast<BYTE*>(data), 5), ERROR_ACCESS_DENIED);
  ClosePrinter(user);
  ClosePrinter(admin);
}

// Each bad call must return FALSE and set exactly the listed last error. A null handle counts as
// an invalid handle, and a missing needed pointer is refused before any buffer is filled.
TEST_F(ConformanceTest, GettersRefuseBadArguments) {
  BYTE buffer[64];
  DWORD needed = kSentinel;
  struct Bad {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  };
  HANDLE h = printer_;
  const Bad cases[] = {
      {"unknown handle", [&] { return GetPrinterW(reinterpret_cast<HANDLE>(0x1234), 2, buffer, 64, &needed); },
       ERROR_INVALID_HANDLE},
      {"closed handle", [&] { return GetPrinterW(nullptr, 2, buffer, 64, &needed); }, ERROR_INVALID_HANDLE},
      {"level 3", [&] { return GetPrinterW(h, 3, buffer, 64, &needed); }, ERROR_INVALID_LEVEL},
      {"no size out", [&] { return GetPrinterW(h, 2, buffer, 64, nullptr); }, ERROR_INVALID_PARAMETER},
      {"driver level 1", [&] { return GetPrinterDriverW(h, nullptr, 1, buffer, 64, &needed); }, ERROR_INVALID_LEVEL},
      {"foreign environment",
       [&] {
         std::u16string env = u"Windows x64";
         // Only the driver environment this spooler reports, Windows NT x86, is accepted here.
         return GetPrinterDriverDirectoryW(nullptr, env.data(), 1, buffer, 64, &needed);
       },
       ERROR_INVALID_ENVIRONMENT},
      {"unknown job", [&] { return GetJobW(h, 999999, 1, buffer, 64, &needed); }, ERROR_INVALID_PARAMETER},
      {"enum level 3",
       [&] {
         DWORD count = 0;
         return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 3, buffer, 64, &needed, &count);
       },
       ERROR_INVALID_LEVEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(kSentinel);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
  }
}

}  // namespace
}  // namespace spooler_test
