// The progress window's tick, as a table over what the spooler and the preview event say.
#include <gtest/gtest.h>

#include <string>

#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "progress.h"

namespace {

using jobstarter::ProgressSnapshot;

TEST(ProgressTick, Table) {
  const std::u16string waiting = u"Waiting for another print job to finish printing.";
  struct Case {
    int line;
    ProgressSnapshot snapshot;
    DWORD storedBefore;
    const char16_t* title;
    bool close;
    DWORD page, stored;
    std::u16string status, caption;
  } cases[] = {
      {__LINE__, {true, 2, 5, u"", 0x10, 1, false}, 0, u"", false, 2, 5, u"Printing page 2 of 5...", u"Office"},
      {__LINE__, {true, 0, 0, u"", 0, 1, false}, 0, u"", false, 1, 0, u"Printing page 1...", u"Office"},
      // Two jobs, this one not printing yet, no status text: it waits, on page 1.
      {__LINE__, {true, 0, 3, u"", 0, 2, false}, 0, u"", false, 1, 3, waiting, u"Office"},
      // The printing bit among others still means printing.
      {__LINE__, {true, 0, 3, u"", 0x10 | 0x2000, 2, false}, 0, u"", false, 1, 3, u"Printing page 1 of 3...", u"Office"},
      {__LINE__, {true, 0, 3, u"Printing", 0, 2, false}, 0, u"", false, 1, 3, u"Printing page 1 of 3...", u"Office"},
      // The spooler's total drops from 10 to 4 after 6 pages: 6 + 4.
      {__LINE__, {true, 6, 4, u"", 0x10, 1, false}, 10, u"", false, 6, 10, u"Printing page 6 of 10...", u"Office"},
      {__LINE__, {true, 1, 1, u"", 0x10, 1, false}, 0, u"report.pdf", false, 1, 1, u"Printing page 1 of 1...",
       u"Office - report.pdf"},
      {__LINE__, {true, 1, 1, u"", 0x10, 1, true}, 0, u"", true, 1, 1, u"Printing page 1 of 1...", u"Office"},
      {__LINE__, {false, 0, 0, u"", 0, 0, false}, 7, u"", true, 0, 7, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto view = jobstarter::ProgressTick(c.snapshot, c.storedBefore, u"Office", c.title);
    EXPECT_EQ(view.close, c.close);
    EXPECT_EQ(view.page, c.page);
    EXPECT_EQ(view.storedTotal, c.stored);
    EXPECT_EQ(view.statusLine, c.status);
    EXPECT_EQ(view.caption, c.caption);
  }
}

class PreviewEventTest : public winlayer::testing::StateRootTest {};

TEST_F(PreviewEventTest, NameAndPresence) {
  EXPECT_EQ(jobstarter::PreviewEventName(u"Office Printer (2)", 7), u"Global\\QX_PREVIEW_7_Office_Printer__2_");
  EXPECT_FALSE(jobstarter::IsPreviewRunning(u"Office Printer (2)", 7));
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"Global\\QX_PREVIEW_7_Office_Printer__2_");
  EXPECT_TRUE(jobstarter::IsPreviewRunning(u"Office Printer (2)", 7));
  CloseHandle(event);
}

}  // namespace
