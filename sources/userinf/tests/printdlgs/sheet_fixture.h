// An installed printer of this driver with its record, for the tests of the sheet's lists and
// dialogs, and readers of the messages a dialog showed.
#pragma once
#include <string>
#include <vector>

#include <settings/lifecycle.h>

#include "../installed_printer.h"
#include "fixture.h"

namespace printdlgs_test {

class SheetFixture : public DialogFixture {
 protected:
  void Install(const std::string& dataFile) {
    printer_ = qvtest::InstallTestPrinter(u"Lists PDF", dataFile);
    ASSERT_NE(printer_, nullptr);
    ASSERT_TRUE(LoadPrinterDevMode(printer_, record_.get(), FALSE));
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    DialogFixture::TearDown();
  }
  // The data file without its own resolution list, so that the built-in one applies.
  static std::string WithoutResolutions(const std::string& extra = "") {
    std::string file = qvtest::ShippedDataFile();
    const size_t start = file.find("[Resolutions]");
    const size_t end = file.find("\n[", start + 1);
    file.erase(start, end - start + 1);
    return file + extra;
  }
  std::string Message(UINT id) const {
    WCHAR text[512] = {};
    LoadStringW(resources_, id, text, 512);
    return Narrow(text);
  }
  bool ShowsMessage(const std::vector<std::string>& lines, UINT id) const {
    for (const auto& l : lines)
      if (l.rfind("messagebox ", 0) == 0 && l.find("\"" + Message(id) + "\"") != std::string::npos) return true;
    return false;
  }

  HANDLE printer_ = nullptr;
};

}  // namespace printdlgs_test
