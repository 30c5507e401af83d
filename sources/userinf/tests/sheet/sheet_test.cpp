// The document property sheet's frame: how the caller's settings are taken in, which pages
// show, the registry snapshot behind Cancel, and the entry points' answers without a sheet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/output_settings.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <settings/upload_settings.h>
#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "../installed_printer.h"
#include "sheet/property_sheet.h"

namespace {

std::u16string Text(const std::function<BOOL(const QuorvaneDEVMODE*, LPWSTR, DWORD*)>& get,
                    const QuorvaneDEVMODE* dm) {
  std::vector<WCHAR> buffer(4096, 0);
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
  if (!get(dm, buffer.data(), &size)) return u"<missing>";
  return std::u16string(buffer.data());
}

std::u16string Number(long long v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// A sheet's context as INIT leaves it, for a printer named by the record alone.
std::unique_ptr<PropertySheetContext> ContextFor(const char16_t* printer) {
  auto context = std::make_unique<PropertySheetContext>();
  context->WorkingDevMode = &context->WorkingDevModeStorage;
  const std::u16string name = printer;
  std::copy(name.begin(), name.end(), context->WorkingDevModeStorage.dmPublic.dmDeviceName);
  context->SavedDevMode = context->WorkingDevModeStorage;
  context->BaselineDevMode = context->WorkingDevModeStorage;
  GetValuesSavedInRegistry(context->WorkingDevMode, &context->Snapshot);
  BeginSheetWrites(context->WorkingDevMode, &context->Writes);
  return context;
}

// The registry as the sheet finds it now, as if it had just opened.
void Reopen(PropertySheetContext* context) {
  GetValuesSavedInRegistry(context->WorkingDevMode, &context->Snapshot);
  BeginSheetWrites(context->WorkingDevMode, &context->Writes);
}

// A page's change done: it brings the change state up to date, as every page does.
bool PageChanged(PropertySheetContext* context) {
  UpdatePageChangedState(nullptr, context);
  return context->SettingsChanged != 0;
}

// One kind of snapshot value: how a page writes it, and how it reads back.
struct ValueKind {
  const char* kind;
  std::function<void(QuorvaneDEVMODE*, int)> set;  // writes the value's variant 0, 1 or 2
  std::function<std::u16string(const QuorvaneDEVMODE*)> get;
};

std::vector<ValueKind> Kinds() {
  return {
      {"path text (Watermark)",
       [](QuorvaneDEVMODE* dm, int v) {
         REG_SetWatermarkFirstImage(dm, (u"C:\\img\\" + Number(v) + u".bmp").c_str(), TRUE);
       },
       [](const QuorvaneDEVMODE* dm) {
         return Text([](const QuorvaneDEVMODE* d, LPWSTR b, DWORD* s) { return REG_GetWatermarkFirstImage(d, b, s, TRUE); },
                     dm);
       }},
      {"number (Watermark brightness)",
       [](QuorvaneDEVMODE* dm, int v) { REG_SetWatermarkFirstImageBrightness(dm, 10 + v, FALSE); },
       [](const QuorvaneDEVMODE* dm) { return Number(REG_GetWatermarkFirstImageBrightness(dm, FALSE)); }},
      {"switch (Preview Window)", [](QuorvaneDEVMODE* dm, int v) { REG_SetPostPrintPreviewWindow(dm, v % 2); },
       [](const QuorvaneDEVMODE* dm) { return Number(REG_GetPostPrintPreviewWindow(dm)); }},
      {"password (SharePoint Pass)",
       [](QuorvaneDEVMODE* dm, int v) { REG_SetSharePointPass(dm, (u"secret" + Number(v)).c_str()); },
       [](const QuorvaneDEVMODE* dm) { return Text(REG_GetSharePointPass, dm); }},
      {"long text (Email Body)",
       [](QuorvaneDEVMODE* dm, int v) { REG_SetEmailBody(dm, (std::u16string(1000, u'b') + Number(v)).c_str()); },
       [](const QuorvaneDEVMODE* dm) { return Text(REG_GetEmailBody, dm); }},
      {"page range (Selected Pages)",
       [](QuorvaneDEVMODE* dm, int v) { REG_SetPageSelectedPages(dm, (u"1-3," + Number(5 + v)).c_str()); },
       [](const QuorvaneDEVMODE* dm) { return Text(REG_GetPageSelectedPages, dm); }},
      {"printer list (Printer count, Printer %d)",
       [](QuorvaneDEVMODE* dm, int v) {
         REG_SetRedirectPrinterCount(dm, v + 1);
         for (int i = 0; i <= v; ++i) REG_SetRedirectPrinter(dm, (u"Printer" + Number(v * 10 + i)).c_str(), i);
       },
       [](const QuorvaneDEVMODE* dm) {
         int count = 0;
         REG_GetRedirectPrinterCount(dm, &count);
         std::u16string all = Number(count);
         for (int i = 0; i < count; ++i)
           all += u"," + Text([i](const QuorvaneDEVMODE* d, LPWSTR b, DWORD* s) { return REG_GetRedirectPrinter(d, b, s, i); },
                              dm);
         return all;
       }},
      {"value Cancel formerly left out (Prompt the User)",
       [](QuorvaneDEVMODE* dm, int v) { REG_SetRedirectPromptTheUser(dm, v % 2); },
       [](const QuorvaneDEVMODE* dm) { return Number(REG_GetRedirectPromptTheUser(dm)); }},
      {"value Cancel formerly left out (RegExp File)",
       [](QuorvaneDEVMODE* dm, int v) { REG_SetBarcodeRegExpFile(dm, (u"C:\\re\\" + Number(v)).c_str()); },
       [](const QuorvaneDEVMODE* dm) { return Text(REG_GetBarcodeRegExpFile, dm); }},
      {"value written at once by the Start application page (Enable Cover Page)",
       [](QuorvaneDEVMODE* dm, int v) { REG_SetCoverPageEnableCoverPage(dm, v % 2); },
       [](const QuorvaneDEVMODE* dm) { return Number(REG_GetCoverPageEnableCoverPage(dm)); }},
      {"value written at once by the cover-page dialog (Default Cover Page)",
       [](QuorvaneDEVMODE* dm, int v) { REG_SetCoverPageDefaultCoverPage(dm, (u"C:\\forms\\" + Number(v) + u".pdf").c_str()); },
       [](const QuorvaneDEVMODE* dm) { return Text(REG_GetCoverPageDefaultCoverPage, dm); }},
      {"value written at once by the cover-page dialog (Enable Default Cover Page)",
       [](QuorvaneDEVMODE* dm, int v) { REG_SetCoverPageEnableDefaultCoverPage(dm, v % 2); },
       [](const QuorvaneDEVMODE* dm) { return Number(REG_GetCoverPageEnableDefaultCoverPage(dm)); }},
      {"value written at once by the File generation page (INI File Name)",
       [](QuorvaneDEVMODE* dm, int v) { REG_SetFileGenIniFileName(dm, (u"C:\\names\\" + Number(v) + u".ini").c_str()); },
       [](const QuorvaneDEVMODE* dm) { return Text(REG_GetFileGenIniFileName, dm); }},
      {"value written at once by the File generation page (Reg Key Name)",
       [](QuorvaneDEVMODE* dm, int v) { REG_SetFileGenRegKeyName(dm, (u"HKEY_CURRENT_USER\\Names\\" + Number(v)).c_str()); },
       [](const QuorvaneDEVMODE* dm) { return Text(REG_GetFileGenRegKeyName, dm); }},
      {"switch written at once by the cover-page dialog (Show Cover Page Filler)",
       [](QuorvaneDEVMODE* dm, int v) { REG_SetCoverPageShowCoverPageFiller(dm, v % 2); },
       [](const QuorvaneDEVMODE* dm) { return Number(REG_GetCoverPageShowCoverPageFiller(dm)); }},
      {"machine-wide switch (Use Output Directory from Client)",
       [](QuorvaneDEVMODE* dm, int v) { REG_SetFileGenUseOutputDirectoryFromClient(dm, v % 2); },
       [](const QuorvaneDEVMODE* dm) { return Number(REG_GetFileGenUseOutputDirectoryFromClient(dm)); }},
  };
}

class SnapshotTest : public winlayer::testing::StateRootTest {};

TEST_F(SnapshotTest, CancelRestoresEveryKindOfValue) {
  for (const ValueKind& kind : Kinds()) {
    auto context = ContextFor(u"Snapshot PDF");
    QuorvaneDEVMODE* dm = context->WorkingDevMode;
    kind.set(dm, 0);
    Reopen(context.get());
    const std::u16string before = kind.get(dm);
    EXPECT_FALSE(HaveSettingsChanged(nullptr, context.get())) << kind.kind;
    kind.set(dm, 1);
    ASSERT_NE(kind.get(dm), before) << kind.kind;
    EXPECT_TRUE(PageChanged(context.get())) << kind.kind;
    EXPECT_TRUE(OnCancel(context.get())) << kind.kind;
    EXPECT_EQ(kind.get(dm), before) << kind.kind;
    EXPECT_FALSE(HaveSettingsChanged(nullptr, context.get())) << kind.kind;
  }
}

TEST_F(SnapshotTest, AValueMadeAfterTheSnapshotIsRemovedByCancel) {
  auto context = ContextFor(u"Snapshot PDF");
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  WCHAR text[64] = {};
  DWORD size = sizeof text;
  ASSERT_FALSE(REG_GetEmailTo(dm, text, &size));
  REG_SetEmailTo(dm, u"someone@example.org");
  EXPECT_TRUE(PageChanged(context.get()));
  EXPECT_TRUE(OnCancel(context.get()));
  size = sizeof text;
  EXPECT_FALSE(REG_GetEmailTo(dm, text, &size));
}

TEST_F(SnapshotTest, ApplyThenCancelReturnsToTheAppliedState) {
  auto context = ContextFor(u"Snapshot PDF");
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const auto kinds = Kinds();
  for (const ValueKind& k : kinds) k.set(dm, 0);
  Reopen(context.get());

  for (const ValueKind& k : kinds) k.set(dm, 1);
  PageChanged(context.get());
  dm->dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
  OnApply(nullptr, context.get(), FALSE);
  EXPECT_EQ(context->Applied, 1u);
  EXPECT_EQ(context->Result, 1u);
  std::vector<std::u16string> applied;
  for (const ValueKind& k : kinds) applied.push_back(k.get(dm));
  const QuorvaneDEVMODE appliedRecord = *dm;

  for (const ValueKind& k : kinds) k.set(dm, 2);
  PageChanged(context.get());
  dm->dmPublic.dmOrientation = DMORIENT_PORTRAIT;
  EXPECT_TRUE(OnCancel(context.get()));
  EXPECT_EQ(context->Result, 0u);
  EXPECT_EQ(context->Cancelled, 1u);
  EXPECT_EQ(std::memcmp(dm, &appliedRecord, sizeof appliedRecord), 0);
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(kinds[i].get(dm), applied[i]) << kinds[i].kind;
}

TEST_F(SnapshotTest, ARecordNamingNoPrinterTakesNoSnapshotAndCancelWritesNothing) {
  auto context = ContextFor(u"");
  EXPECT_FALSE(context->Snapshot.taken);
  EXPECT_FALSE(OnCancel(context.get()));
  // Only the record counts for change tracking then.
  EXPECT_FALSE(HaveSettingsChanged(nullptr, context.get()));
  context->WorkingDevMode->dmPublic.dmCopies = 3;
  EXPECT_TRUE(HaveSettingsChanged(nullptr, context.get()));
}

// Cancel puts back what the sheet wrote and nothing else: a value another program set while the
// sheet was open, or set again after the sheet wrote it, is theirs and stays; a key the sheet
// made goes unless another writer put something in it.
TEST_F(SnapshotTest, CancelPutsBackOnlyWhatTheSheetWrote) {
  auto context = ContextFor(u"Snapshot PDF");
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  REG_SetEmailSubject(dm, u"subject before");
  REG_SetEmailBody(dm, u"body before");
  REG_SetFileGenUseOutputDirectoryFromClient(dm, 0);
  Reopen(context.get());
  WCHAR name[260] = {};
  ASSERT_TRUE(GetRegistryNameByPrinterID(dm, name, sizeof name));
  const std::u16string printerKey = u"SOFTWARE\\Quorvane Software LLC\\" + std::u16string(name);
  const auto otherWriter = [](HKEY root, const std::u16string& path, const char16_t* value, const char16_t* text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  };
  // Another program, before the sheet's first change: the machine-wide switch and a value of
  // its own.
  REG_SetFileGenUseOutputDirectoryFromClient(dm, 1);
  // The sheet: a page begins a command, writes subject and body, and a section of its own.
  NoteOthersWrites(dm, &context->Writes);
  REG_SetEmailSubject(dm, u"subject by the sheet");
  REG_SetEmailBody(dm, u"body by the sheet");
  ASSERT_TRUE(REG_SetHeaderText(dm, u"made by the sheet"));
  PageChanged(context.get());
  // Another program again: the body once more, and a value in the header section.
  REG_SetEmailBody(dm, u"body by another program");
  otherWriter(HKEY_CURRENT_USER, printerKey + u"\\Header Settings", u"Another Program", u"kept");
  EXPECT_TRUE(OnCancel(context.get()));
  EXPECT_EQ(Text(REG_GetEmailSubject, dm), u"subject before");
  EXPECT_EQ(Text(REG_GetEmailBody, dm), u"body by another program");
  EXPECT_EQ(REG_GetFileGenUseOutputDirectoryFromClient(dm), 1) << "another program's machine-wide switch";
  EXPECT_EQ(Text(REG_GetHeaderText, dm), u"<missing>");
  HKEY header = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (printerKey + u"\\Header Settings").c_str(), 0, KEY_READ, &header),
            ERROR_SUCCESS)
      << "the key holds another program's value";
  EXPECT_EQ(RegQueryValueExW(header, u"Another Program", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(header);

  // Without another program's value the sections the sheet made go with their values, also
  // those outside the table that change tracking compares (an FTP connection's own key).
  auto second = ContextFor(u"Snapshot PDF");
  ASSERT_TRUE(REG_SetTextStampText(second->WorkingDevMode, u"stamp"));
  ASSERT_TRUE(REG_SetFtpConnectionName(second->WorkingDevMode, 1, u"Loopback"));
  PageChanged(second.get());
  HKEY connection = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (printerKey + u"\\Post Print Settings\\FTP Settings\\1").c_str(), 0,
                          KEY_READ, &connection),
            ERROR_SUCCESS);
  RegCloseKey(connection);
  EXPECT_TRUE(OnCancel(second.get()));
  for (const char16_t* section : {u"\\Text Watermark Stamp Settings", u"\\Post Print Settings\\FTP Settings\\1"}) {
    HKEY made = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (printerKey + section).c_str(), 0, KEY_READ, &made), ERROR_FILE_NOT_FOUND)
        << winlayer::ToUtf8(section);
  }
}

// A "Printer count" that no list holds costs the snapshot no more reads than a full list: the
// sheet reads it at INIT, at every Apply and after every change.
TEST_F(SnapshotTest, AHugePrinterCountReadsNoMoreThanAFullList) {
  for (const int count : {300, 2000000000}) {
    SCOPED_TRACE(count);
    auto context = ContextFor(u"Snapshot PDF");
    QuorvaneDEVMODE* dm = context->WorkingDevMode;
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(REG_SetRedirectPrinter(dm, (u"Printer" + Number(i)).c_str(), i));
    ASSERT_TRUE(REG_SetRedirectPrinterCount(dm, count));
    Reopen(context.get());
    EXPECT_EQ(context->Snapshot.printers.size(), static_cast<std::size_t>(kMaxRedirectPrinters));
    EXPECT_FALSE(HaveSettingsChanged(nullptr, context.get()));
    REG_SetRedirectPrinter(dm, u"Changed", 0);
    EXPECT_TRUE(PageChanged(context.get()));
    EXPECT_TRUE(OnCancel(context.get()));
    EXPECT_EQ(Text([](const QuorvaneDEVMODE* d, LPWSTR b, DWORD* sz) { return REG_GetRedirectPrinter(d, b, sz, 0); }, dm),
              u"Printer0");
  }
}

// ---- Pages shown ----

struct VisibilityCase {
  const char* why;
  int tabId;
  bool network;
  bool ignoreClient;
  bool switchOff;
  bool ocrLibrary;
  bool shown;
};

TEST_F(SnapshotTest, WhichPagesShow) {
  const VisibilityCase cases[] = {
      {"File format page", 0, false, false, false, false, true},
      {"its switch off", 0, false, false, true, false, false},
      {"Start application on a connection", 2, true, false, false, false, false},
      {"File generation on a connection", 1, true, false, false, false, true},
      {"Annotation on a connection", 4, true, false, false, false, true},
      {"Annotation, client records ignored", 4, true, true, false, false, false},
      {"Bates on a local printer", 5, false, false, false, false, true},
      {"OCR without its library", 9, false, false, false, false, false},
      {"OCR with its library", 9, false, false, false, true, true},
      {"Text output on a connection", 10, true, false, false, false, false},
  };
  const std::string library = winlayer::HostPath(u"C:\\ocr\\QxOCR.dll");
  for (const VisibilityCase& c : cases) {
    auto context = ContextFor(u"Pages PDF");
    QuorvaneDEVMODE* dm = context->WorkingDevMode;
    context->NetworkConnection = c.network;
    context->IgnoreClientDevMode = c.ignoreClient;
    WriteSettingDword(dm, kMakerKey, u"%s\\UI Tabs Settings", UiTabSwitchName(c.tabId), c.switchOff ? 0 : 1);
    if (c.ocrLibrary) qvtest::PlaceFile(u"C:\\ocr\\QxOCR.dll", "library");
    REG_SetOcrQxOcrDll(dm, u"C:\\ocr\\QxOCR.dll");
    const PageTableRow row{u"SOME_PAGE", nullptr, c.tabId, 0};
    EXPECT_EQ(IsPageShown(context.get(), row) != FALSE, c.shown) << c.why;
    const PageTableRow general{u"GENERIC_DIALOG_PDF", nullptr, 0, 4};
    EXPECT_TRUE(IsPageShown(context.get(), general)) << c.why;
    std::remove(library.c_str());
  }
}

// ---- Settings intake and the answers without a sheet ----

class IntakeTest : public winlayer::testing::StateRootTest {
 protected:
  void Install(bool ignoreDpi) {
    std::string ini = qvtest::ShippedDataFile();
    if (ignoreDpi) ini.replace(ini.find("[Default Settings]"), 18, "[Default Settings]\r\nIgnore Application DPI=1");
    printer_ = qvtest::InstallTestPrinter(u"Intake PDF", ini);
    ASSERT_NE(printer_, nullptr);
    stored_ = std::make_unique<QuorvaneDEVMODE>();
    ASSERT_TRUE(LoadPrinterDevMode(printer_, stored_.get(), FALSE));
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    StateRootTest::TearDown();
  }
  DOCUMENTPROPERTYHEADER Header(DEVMODEW* in, DEVMODEW* out, DWORD mode, DWORD cbOut = kDevModeTotalSize) {
    DOCUMENTPROPERTYHEADER h{};
    h.cbSize = sizeof h;
    h.hPrinter = printer_;
    h.pszPrinterName = name_.data();
    h.pdmIn = in;
    h.pdmOut = out;
    h.cbOut = cbOut;
    h.fMode = mode;
    return h;
  }
  std::u16string name_ = u"Intake PDF";
  HANDLE printer_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> stored_;
};

struct IntakeCase {
  const char* why;
  int input;  // 0 none, 1 own, 2 foreign
  bool ignoreApp;
  bool ignoreDpi;
  bool takesPublic;
  bool takesPrivate;
  bool takesDpi;
};

const IntakeCase kIntakeCases[] = {
    {"no input", 0, false, false, false, false, false},
    {"no input, both switches", 0, true, true, false, false, false},
    {"own record", 1, false, false, true, true, true},
    {"own record, DPI switch alone", 1, false, true, true, true, true},
    {"own record, Ignore Application Devmode", 1, true, false, true, false, true},
    {"own record, both switches", 1, true, true, true, false, false},
    {"foreign record", 2, false, false, false, false, false},
    {"foreign record, both switches", 2, true, true, false, false, false},
};

class IntakeTable : public IntakeTest, public ::testing::WithParamInterface<IntakeCase> {};

TEST_P(IntakeTable, SettingsTakenIn) {
  const IntakeCase& c = GetParam();
  Install(c.ignoreDpi);
  REG_SetTroubleshootingIgnoreApplicationDevmode(stored_.get(), c.ignoreApp ? 1 : 0);
  auto input = std::make_unique<QuorvaneDEVMODE>(*stored_);
  input->dmPublic.dmOrientation =
      stored_->dmPublic.dmOrientation == DMORIENT_LANDSCAPE ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
  input->dmPublic.dmPrintQuality = stored_->dmPublic.dmPrintQuality == 600 ? 300 : 600;
  input->dmPublic.dmYResolution = input->dmPublic.dmPrintQuality;
  const DWORD otherFormat = DEVMODE_GetFileFormat(stored_.get()) == 36 ? 16 : 36;
  DEVMODE_SetFileFormat(input.get(), otherFormat);
  input->dmPublic.dmDriverVersion = 0x0101;
  if (c.input == 2) {
    // Another driver's record: its own size and name.
    std::memset(input->dmPublic.dmDeviceName, 0, sizeof input->dmPublic.dmDeviceName);
    std::memcpy(input->dmPublic.dmDeviceName, u"Other", 10);
    input->dmPublic.dmDriverExtra = 16;
  }
  const QuorvaneDEVMODE callerCopy = *input;
  auto taken = std::make_unique<QuorvaneDEVMODE>();
  const DOCUMENTPROPERTYHEADER h = Header(c.input ? &input->dmPublic : nullptr, nullptr, DM_IN_BUFFER);
  ASSERT_TRUE(TakeSettingsIn(h, taken.get()));
  EXPECT_EQ(taken->dmPublic.dmOrientation == input->dmPublic.dmOrientation, c.takesPublic);
  EXPECT_EQ(DEVMODE_GetFileFormat(taken.get()) == otherFormat, c.takesPrivate);
  EXPECT_EQ(taken->dmPublic.dmPrintQuality == input->dmPublic.dmPrintQuality, c.takesDpi);
  if (c.input == 2) {
    EXPECT_EQ(std::memcmp(input.get(), &callerCopy, sizeof callerCopy), 0) << "a foreign record is not written";
  }
  if (c.input == 1) { EXPECT_EQ(input->dmPublic.dmDriverVersion, kDevModeDriverVersion); }
}

INSTANTIATE_TEST_SUITE_P(Cases, IntakeTable, ::testing::ValuesIn(kIntakeCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(IntakeTest, AnswersWithoutASheet) {
  Install(false);
  auto header = Header(nullptr, nullptr, 0, 0);
  EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), 6879);
  EXPECT_EQ(header.cbOut, 6879u);
  EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, name_.data(), nullptr, nullptr, 0), 6879);

  // An output buffer that says it is smaller than a record is refused, not overrun.
  std::vector<BYTE> small(1000, 0xAB);
  header = Header(nullptr, reinterpret_cast<DEVMODEW*>(small.data()), DM_OUT_BUFFER, 1000);
  EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), -1);
  EXPECT_EQ(small, std::vector<BYTE>(1000, 0xAB));

  auto out = std::make_unique<QuorvaneDEVMODE>();
  header = Header(nullptr, &out->dmPublic, DM_OUT_BUFFER);
  EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), 1);
  EXPECT_EQ(std::memcmp(out.get(), stored_.get(), sizeof *out), 0);

  EXPECT_EQ(DrvDocumentPropertySheets(nullptr, 0), -1);
}

// ---- The whole sheet, as the user sees it ----

// Every value below the maker's key of the current user, by path: what a sheet may have written.
using RegistryTree = std::map<std::u16string, std::pair<DWORD, std::vector<BYTE>>>;
void ReadTree(HKEY parent, const std::u16string& path, RegistryTree& tree) {
  HKEY key = nullptr;
  if (path.empty()) key = parent;
  else if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    WCHAR name[512] = {};
    DWORD chars = 512, type = 0, size = 0;
    if (RegEnumValueW(key, i, name, &chars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(size);
    chars = 512;
    RegEnumValueW(key, i, name, &chars, nullptr, &type, data.empty() ? nullptr : data.data(), &size);
    tree[path + u"|" + name] = {type, data};
  }
  std::vector<std::u16string> subKeys;
  for (DWORD i = 0;; ++i) {
    WCHAR name[512] = {};
    DWORD chars = 512;
    if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subKeys.emplace_back(name, chars);
  }
  if (key != parent) RegCloseKey(key);
  for (const auto& sub : subKeys) ReadTree(parent, path.empty() ? sub : path + u"\\" + sub, tree);
}
RegistryTree UserSettings() {
  RegistryTree tree;
  ReadTree(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvane Software LLC", tree);
  return tree;
}
// Every key and value of the user's and the machine's registry.
RegistryTree WholeRegistry() {
  RegistryTree tree;
  for (const auto& [root, name] : {std::pair{HKEY_CURRENT_USER, u"HKCU\\"}, std::pair{HKEY_LOCAL_MACHINE, u"HKLM\\"},
                                   std::pair{HKEY_USERS, u"HKU\\"}}) {
    RegistryTree part;
    ReadTree(root, u"", part);
    for (auto& [path, value] : part) tree[name + path] = std::move(value);
  }
  return tree;
}
void ExpectSameRegistry(const RegistryTree& before, const RegistryTree& after) {
  for (const auto& [path, value] : after)
    EXPECT_TRUE(before.count(path) && before.at(path) == value) << "written: " << winlayer::ToUtf8(path);
  for (const auto& [path, value] : before) EXPECT_TRUE(after.count(path)) << "deleted: " << winlayer::ToUtf8(path);
}

// The pages' controls a user could reach as the sheet closes (shown and enabled, in shown and
// enabled windows up to their page), found by a hook that sees the sheet go with its pages.
struct ClosingSheet {
  static inline std::vector<std::string> reachable;
  static inline std::vector<std::string> pages;
  // Another program's write, done once while the sheet is open (after INIT).
  static inline std::function<void()> otherWriter;
  // Apply, once, as the sheet first gives a control the focus (the sheet shows no Apply button).
  static inline bool applyOnce = false;
  static std::string Narrow(const WCHAR* text) {
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text < 0x80 ? *text : '?');
    return out;
  }
  static bool Reachable(HWND control, HWND page) {
    for (HWND w = control; w && w != page; w = GetParent(w))
      if (!(GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) || !IsWindowEnabled(w)) return false;
    return true;
  }
  static void Walk(HWND window, HWND page, const std::string& name) {
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      if (Reachable(c, page)) reachable.push_back(name + ": " + std::to_string(GetDlgCtrlID(c)));
      Walk(c, page, name);
    }
  }
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    HWND sheet = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_CREATEWND && otherWriter) std::exchange(otherWriter, nullptr)();
    if (code == HCBT_SETFOCUS && applyOnce)
      for (HWND w = sheet; w; w = GetParent(w))
        if (GetDlgItem(w, 12320)) {
          applyOnce = false;
          SendMessageW(w, PSM_APPLY, 0, 0);
          break;
        }
    if (code == HCBT_DESTROYWND && GetDlgItem(sheet, 12320)) {
      for (HWND page = GetWindow(sheet, GW_CHILD); page; page = GetWindow(page, GW_HWNDNEXT)) {
        WCHAR cls[32] = {}, title[128] = {};
        GetClassNameW(page, cls, 32);
        if (std::u16string(cls) != u"#32770") continue;
        GetWindowTextW(page, title, 128);
        pages.push_back(Narrow(title));
        Walk(page, page, Narrow(title));
      }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
};

class WholeSheetTest : public IntakeTest {
 protected:
  // Runs the sheet with the script; the record's lines.
  std::vector<std::string> RunSheet(DWORD mode, winlayer::ui::Script script) {
    auto in = std::make_unique<QuorvaneDEVMODE>(*stored_);
    auto out = std::make_unique<QuorvaneDEVMODE>();
    ClosingSheet::reachable.clear();
    ClosingSheet::pages.clear();
    HHOOK hook = SetWindowsHookExW(WH_CBT, ClosingSheet::Hook, nullptr, GetCurrentThreadId());
    winlayer::ui::Run(std::move(script));
    DrvDocumentProperties(nullptr, printer_, name_.data(), &out->dmPublic, &in->dmPublic, mode);
    UnhookWindowsHookEx(hook);
    auto record = winlayer::ui::TakeRecord();
    winlayer::ui::Stop();
    EXPECT_FALSE(record.failed) << [&] { std::string all; for (const auto& l : record.lines) all += l + "\n"; return all; }();
    return record.lines;
  }
  // Every page, then the first again.
  static winlayer::ui::Script EveryPage() {
    winlayer::ui::Script script;
    for (const char16_t* title : {u"File Format", u"Filename Generation", u"Start Application", u"Watermark",
                                  u"Annotation", u"Bates Numbering", u"Profile Manager", u"Redirect Printing",
                                  u"Barcode", u"OCR", u"Text Output", u"Device Settings"})
      script.Choose(12320, title);
    return script;
  }
  void ShowTheOcrPage() {
    const std::u16string library = qvtest::PlaceFile(u"C:\\ocr\\QxOCR.dll", "ocr engine");
    ASSERT_TRUE(REG_SetOcrQxOcrDll(stored_.get(), library.c_str()));
  }
};

// A caller without the right to change the settings (DM_NOPERMISSION) gets a sheet whose every
// page shows the settings with no control a user could change, whichever pages were shown and
// whatever the page's own rules enable, and neither OK, Apply nor Cancel writes anything: not
// the start-up check of the uploads (without the framework they need), and not the snapshot
// over a value another program changed while the sheet was open.
TEST_F(WholeSheetTest, AReadOnlySheetEnablesNoControlOnAnyPageAndWritesNothing) {
  Install(false);
  ShowTheOcrPage();
  REG_SetHeaderEnable(stored_.get(), 1);
  REG_SetHeaderText(stored_.get(), u"Header");
  REG_SetPostPrintFtpUpload(stored_.get(), TRUE);
  ASSERT_TRUE(REG_SetPostPrintSendInEmail(stored_.get(), TRUE));
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4"), ERROR_SUCCESS);
  WCHAR name[260] = {};
  ASSERT_TRUE(GetRegistryNameByPrinterID(stored_.get(), name, sizeof name));
  const std::u16string machineKey =
      u".DEFAULT\\SOFTWARE\\Quorvane Software LLC\\" + std::u16string(name) + u"\\Filename Generation Settings";
  struct Case {
    const char* why;
    bool apply;
    int button;
  };
  const Case cases[] = {{"OK", false, IDOK}, {"Apply, then Cancel", true, IDCANCEL}, {"Cancel", false, IDCANCEL}};
  DWORD otherValue = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Another program turns the machine-wide switch over while the sheet is open.
    ClosingSheet::otherWriter = [&] {
      otherValue ^= 1;
      REG_SetFileGenUseOutputDirectoryFromClient(stored_.get(), otherValue);
    };
    RegistryTree before = WholeRegistry();
    auto storedBefore = std::make_unique<QuorvaneDEVMODE>();
    ASSERT_TRUE(LoadPrinterDevMode(printer_, storedBefore.get(), FALSE));
    ClosingSheet::applyOnce = c.apply;
    RunSheet(DM_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER | DM_USER_DEFAULT | DM_NOPERMISSION, EveryPage().Click(c.button));
    EXPECT_FALSE(ClosingSheet::applyOnce) << "the sheet was never applied";
    EXPECT_EQ(ClosingSheet::pages.size(), 12u);
    EXPECT_EQ(ClosingSheet::reachable, std::vector<std::string>{});
    EXPECT_EQ(ClosingSheet::otherWriter, nullptr) << "the other program never wrote";
    EXPECT_EQ(REG_GetFileGenUseOutputDirectoryFromClient(stored_.get()), otherValue) << "the other program's value stays";
    // Apart from the other program's value, the registry is as it was.
    const RegistryTree after = WholeRegistry();
    const std::u16string otherPath = u"HKU\\" + machineKey + u"|Use Output Directory from Client";
    if (after.count(otherPath)) before[otherPath] = after.at(otherPath);
    ExpectSameRegistry(before, after);
    auto storedAfter = std::make_unique<QuorvaneDEVMODE>();
    ASSERT_TRUE(LoadPrinterDevMode(printer_, storedAfter.get(), FALSE));
    EXPECT_EQ(std::memcmp(storedBefore.get(), storedAfter.get(), sizeof *storedAfter), 0);
  }
}

// Cancel takes back what a dialog of a page wrote at once: the cover-page dialog's choices
// (among them "Do not show the filler") are back as they were, and the registry holds nothing
// the sheet wrote.
TEST_F(WholeSheetTest, CancelTakesBackWhatTheCoverPageDialogWrote) {
  Install(false);
  qvtest::PlaceFile(u"C:\\forms\\common\\Fax Cover - Blank.pdf", "form");
  ASSERT_TRUE(REG_SetCoverPageCommonFormsDirectory(stored_.get(), u"C:\\forms\\common"));
  ASSERT_TRUE(REG_SetCoverPageDefaultCoverPage(stored_.get(), u"C:\\forms\\common\\Fax Cover - Blank.pdf"));
  ASSERT_TRUE(REG_SetCoverPageShowCoverPageFiller(stored_.get(), 1));
  ASSERT_TRUE(REG_SetCoverPageEnableCoverPage(stored_.get(), 1));
  ASSERT_TRUE(REG_SetCoverPageEnableDefaultCoverPage(stored_.get(), 0));
  const RegistryTree before = WholeRegistry();
  RunSheet(DM_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER | DM_USER_DEFAULT,
           winlayer::ui::Script()
               .Choose(12320, u"Start Application")
               .Click(1302)
               .Expect(u"COVERPAGE_FILLER_DIALOG")
               .Check(1233)
               .Check(1310)
               .Click(IDOK)
               .Click(IDCANCEL));
  EXPECT_EQ(REG_GetCoverPageShowCoverPageFiller(stored_.get()), 1);
  EXPECT_EQ(REG_GetCoverPageEnableDefaultCoverPage(stored_.get()), 0);
  ExpectSameRegistry(before, WholeRegistry());
}

// A "Printer count" that no list holds neither holds the sheet up nor stands for a list.
TEST_F(WholeSheetTest, AHugePrinterCountOpensAndClosesTheSheet) {
  Install(false);
  ShowTheOcrPage();
  ASSERT_TRUE(REG_SetRedirectPrinter(stored_.get(), u"Office", 0));
  ASSERT_TRUE(REG_SetRedirectPrinterCount(stored_.get(), 2000000000));
  // The File generation page may be left only with an output folder.
  std::filesystem::create_directories(winlayer::HostPath(u"C:\\Output"));
  DEVMODE_SetOutputDirectory(stored_.get(), u"C:\\Output");
  RunSheet(DM_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER, EveryPage().Click(IDCANCEL));
  EXPECT_EQ(ClosingSheet::pages.size(), 12u);
  int count = 0;
  REG_GetRedirectPrinterCount(stored_.get(), &count);
  EXPECT_EQ(count, 2000000000) << "a cancelled sheet leaves the count as it was";
}

// A sheet whose resource library cannot be loaded fails its INIT and keeps nothing.
TEST_F(IntakeTest, AMissingResourceLibraryFailsTheSheet) {
  Install(false);
  setenv(WINLAYER_HIDDEN_MODULES_VARIABLE, "Uipack.dll", 1);
  struct Sheet {
    static LONG_PTR CALLBACK Callback(HANDLE, UINT, LPARAM, LPARAM) { return 1; }
  };
  auto header = Header(nullptr, nullptr, DM_PROMPT);
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  info.Reason = PROPSHEETUI_REASON_INIT;
  info.pfnComPropSheet = Sheet::Callback;
  info.lParamInit = reinterpret_cast<LPARAM>(&header);
  winlayer::ui::Run(winlayer::ui::Script().Answer(IDOK));
  EXPECT_EQ(DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&header)), -1);
  unsetenv(WINLAYER_HIDDEN_MODULES_VARIABLE);
  const auto record = winlayer::ui::TakeRecord();
  bool toldUser = false;
  for (const auto& line : record.lines) toldUser = toldUser || line.find("Can't find resource DLL") != std::string::npos;
  EXPECT_TRUE(toldUser);
  EXPECT_EQ(info.UserData, 0u);
  // DESTROY after a failed INIT has nothing to free.
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  EXPECT_EQ(DrvDocumentPropertySheets(&info, 0), 1);
}

}  // namespace
