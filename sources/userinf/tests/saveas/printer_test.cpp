// The Save As dialog on a printer installed in the spooler: the type list the data file allows,
// and "do not show again" remembered in the user's default record for the next documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <drvui/print_time.h>
#include <drvui/saveas.h>
#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/paper_list.h>
#include <settings/saveas_options.h>
#include <win/layer.h>
#include <win/uidriver.h>
#include <win/winspool.h>
#include <winlayer/state_root_test.h>

#include "../installed_printer.h"

namespace {

using winlayer::ui::Script;
namespace ids = saveas_ids;
constexpr DWORD kJob = 31;



class SaveAsPrinterTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    FreeCachedPaperLists();
    std::string data = qvtest::ShippedDataFile();
    // The data file hides one variant from the type list.
    const std::string section = "[UI FileFormats]";
    data.replace(data.find(section), section.size(), section + "\r\nPDF/A Document=0");
    printer_ = qvtest::InstallTestPrinter(name_, data);
    ASSERT_NE(printer_, nullptr);
    record_ = std::make_unique<QuorvaneDEVMODE>();
    ASSERT_TRUE(LoadPrinterDevMode(printer_, record_.get(), FALSE));
    DEVMODE_SetSaveAsOptionEnabled(record_.get());
    DEVMODE_SetFileFormat(record_.get(), 36);
    DEVMODE_SetColorModeFormat(record_.get(), 3);
    DEVMODE_SetAppendImageEnabled(record_.get());
    DEVMODE_SetFileGenerationMethod(record_.get(), 6);
    ASSERT_TRUE(DEVMODE_SetOutputDirectory(record_.get(), u"C:\\Out"));
    std::filesystem::create_directories(winlayer::HostPath(u"C:\\Out"));
    std::filesystem::create_directories(winlayer::HostPath(u"C:\\Kept"));
    PRINTER_INFO_9W user{reinterpret_cast<DEVMODEW*>(record_.get())};
    ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&user), 0));
    resources_ = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(resources_, nullptr);
  }
  void TearDown() override {
    winlayer::ui::Stop();
    if (resources_) FreeLibrary(resources_);
    if (printer_) ClosePrinter(printer_);
    FreeCachedPaperLists();
    StateRootTest::TearDown();
  }
  std::u16string Text(UINT id) {
    WCHAR buffer[200] = {};
    LoadStringW(resources_, id, buffer, 200);
    return buffer;
  }
  std::vector<BYTE> UserDefault() {
    DWORD needed = 0;
    GetPrinterW(printer_, 9, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (needed == 0 || !GetPrinterW(printer_, 9, buffer.data(), needed, &needed)) return {};
    return buffer;
  }

  std::u16string name_ = u"SaveAs Spooler PDF";
  HANDLE printer_ = nullptr;
  HMODULE resources_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> record_;
};

TEST_F(SaveAsPrinterTest, TypeListLeavesOutWhatTheDataFileHides) {
  std::u16string filter;
  int selected = -1;
  SaveAsFormatList formats;
  ASSERT_TRUE(GetFileFormats(printer_, record_.get(), resources_, filter, selected, formats));
  std::vector<DWORD> codes;
  for (const auto& f : formats) codes.push_back(f.code);
  EXPECT_EQ(codes, (std::vector<DWORD>{36, 40, 41, 20, 35}));
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(filter.substr(0, Text(178).size() + 7), Text(178) + std::u16string(u"\0*.pdf\0", 7));
  EXPECT_EQ(filter.find(Text(291)), std::u16string::npos);
}

TEST_F(SaveAsPrinterTest, DoNotShowAgainIsRememberedForTheNextDocuments) {
  winlayer::ui::Run(Script()
                        .Choose(ids::kTypeCombo, Text(132))
                        .Choose(ids::kColourDepth, Text(243))
                        .Type(ids::kFileNameCombo, u"C:\\Kept\\Minutes")
                        .Check(ids::kSeparatePages)
                        .Check(ids::kDoNotShowAgain)
                        .Click(ids::kOk));
  ASSERT_EQ(ShowSaveAsDialog(printer_, record_.get(), kJob, u"Minutes", resources_), 1);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);

  const std::vector<BYTE> stored = UserDefault();
  ASSERT_FALSE(stored.empty());
  const auto* user = reinterpret_cast<const QuorvaneDEVMODE*>(reinterpret_cast<const PRINTER_INFO_9W*>(stored.data())->pDevMode);
  for (const QuorvaneDEVMODE* dm : {static_cast<const QuorvaneDEVMODE*>(record_.get()), user}) {
    EXPECT_FALSE(DEVMODE_IsSaveAsOptionEnabled(dm));
    EXPECT_EQ(DEVMODE_GetFileFormat(dm), 20u);
    EXPECT_EQ(DEVMODE_GetColorModeFormat(dm), 0u);
    EXPECT_FALSE(DEVMODE_IsMultipageImageEnabled(dm));
    EXPECT_EQ(std::u16string(DEVMODE_GetOutputDirectory(const_cast<QuorvaneDEVMODE*>(dm))), u"C:\\Kept");
  }

  // The next document goes straight to the remembered folder, format and depth.
  REG_DeleteSaveAsJobOptions(record_.get(), kJob + 1);
  winlayer::ui::Run(Script());
  EXPECT_EQ(ShowSaveAsDialog(printer_, record_.get(), kJob + 1, u"Agenda.doc", resources_), 1);
  EXPECT_TRUE(winlayer::ui::TakeRecord().lines.empty());
  int format = 0;
  ASSERT_TRUE(REG_GetSaveAsJobInt(record_.get(), kSaveAsIntFileFormat, kJob + 1, &format));
  EXPECT_EQ(format, 20);
  WCHAR text[300] = {};
  DWORD size = sizeof(text) - sizeof(WCHAR);
  ASSERT_TRUE(REG_GetSaveAsJobText(record_.get(), kSaveAsTextFilename, kJob + 1, text, &size));
  EXPECT_EQ(std::u16string(text), u"Agenda doc.pdf");
  size = sizeof(text) - sizeof(WCHAR);
  ASSERT_TRUE(REG_GetSaveAsJobText(record_.get(), kSaveAsTextOutputPath, kJob + 1, text, &size));
  EXPECT_EQ(std::u16string(text), u"C:\\Kept");
}

}  // namespace
