// The password prompt under the UI driver, and a picture of it.
#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "utilities/password_dialog.h"

namespace {

using winlayer::ui::Script;

// Drives PasswordDialog through the winlayer UI driver. Run queues a script of the expected
// caption, typed text and button clicks, which the driver replays when a dialog opens; TakeRecord
// returns the log of what happened. TearDown stops the driver and takes any pending record before
// the state root goes, so steps a test leaves unused do not carry over to the next test. The tests
// cover the OK and Cancel results, a null or zero-sized buffer, truncation into small buffers, and
// rendered pictures in which the password edit must mask its text.
class PasswordDialogTest : public winlayer::testing::StateRootTest {
 protected:
  void TearDown() override {
    winlayer::ui::Stop();
    winlayer::ui::TakeRecord();
    StateRootTest::TearDown();
  }
};

TEST_F(PasswordDialogTest, OkCopiesTheTextAndCancelGivesTwo) {
  WCHAR buffer[32] = u"old";
  // The typed text includes a non-ASCII character, so the copy must keep UTF-16 units intact.
  winlayer::ui::Run(Script().Expect(u"PDF Password").Type(pagemint::kPasswordEdit, u"s3cr\u00E9t").Click(IDOK));
  EXPECT_EQ(pagemint::PasswordDialog(nullptr, nullptr, buffer, 32), IDOK);
  EXPECT_EQ(std::u16string(buffer), u"s3cr\u00E9t");
  winlayer::ui::Run(Script().Expect(u"#103").Type(pagemint::kPasswordEdit, u"abc").Click(IDCANCEL));
  EXPECT_EQ(pagemint::PasswordDialog(nullptr, nullptr, buffer, 32), IDCANCEL);
  EXPECT_EQ(std::u16string(buffer), u"");  // emptied, and Cancel copies nothing
  const winlayer::ui::Record record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  // The driver's log must never contain the typed password.
  for (const std::string& line : record.lines) EXPECT_EQ(line.find("s3cr"), std::string::npos) << line;
}

TEST_F(PasswordDialogTest, NoBufferShowsNothing) {
  WCHAR buffer[4] = u"abc";
  // This script is queued but must stay unused: with a null buffer or a size of 0, PasswordDialog
  // returns 0 before any window opens.
  winlayer::ui::Run(Script().Expect(u"PDF Password").Click(IDOK));
  EXPECT_EQ(pagemint::PasswordDialog(nullptr, nullptr, nullptr, 32), 0);
  EXPECT_EQ(pagemint::PasswordDialog(nullptr, nullptr, buffer, 0), 0);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_EQ(winlayer::ui::StepsLeft(), 2u);  // no dialog came
}

TEST_F(PasswordDialogTest, ATooSmallBufferGetsAShortenedTerminatedCopy) {
  // Four characters of room and a guard behind them.
  WCHAR buffer[6] = {u'x', u'x', u'x', u'x', u'G', u'G'};
  winlayer::ui::Run(Script().Expect(u"PDF Password").Type(pagemint::kPasswordEdit, u"longer secret").Click(IDOK));
  // A size of 4 leaves room for three characters and the terminator, giving "lon". The guard at
  // index 4 shows nothing is written past the given size.
  EXPECT_EQ(pagemint::PasswordDialog(nullptr, nullptr, buffer, 4), IDOK);
  EXPECT_EQ(std::u16string(buffer), u"lon");
  EXPECT_EQ(buffer[4], u'G');
  WCHAR one[2] = {u'x', u'G'};
  winlayer::ui::Run(Script().Expect(u"PDF Password").Type(pagemint::kPasswordEdit, u"abc").Click(IDOK));
  // A size of 1 holds only the terminator, so the copy is empty.
  EXPECT_EQ(pagemint::PasswordDialog(nullptr, nullptr, one, 1), IDOK);
  EXPECT_EQ(one[0], u'\0');
  EXPECT_EQ(one[1], u'G');
}

// Uses libpng's simplified API to decode into packed 8-bit RGB. On failure it returns an empty
// vector and leaves width and height untouched.
std::vector<unsigned char> ReadPng(const std::string& path, unsigned& width, unsigned& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return rgb;
}

TEST_F(PasswordDialogTest, APictureShowsTheMaskedText) {
  WCHAR buffer[32] = {};
  pagemint::PromptTarget target{buffer, 32};
  // Opens the dialog modelessly with PasswordDialogProc and the PromptTarget as lParam, without
  // going through PasswordDialog, so the window stays open to be pictured and then closed by a
  // message.
  HWND dialog = CreateDialogParamW(GetModuleHandleW(u"Pagemint.dll"), MAKEINTRESOURCEW(pagemint::kPasswordDialog),
                                   nullptr, pagemint::PasswordDialogProc, reinterpret_cast<LPARAM>(&target));
  ASSERT_NE(dialog, nullptr);
  WCHAR caption[32] = {};
  GetWindowTextW(dialog, caption, 32);
  EXPECT_EQ(std::u16string(caption), u"PDF Password");
  EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog, pagemint::kPasswordEdit), GWL_STYLE) & ES_PASSWORD);
  std::filesystem::create_directories(QV_PICTURE_DIR);
  const std::string first = std::string(QV_PICTURE_DIR) + "/password_dialog.png";
  // The first picture is kept in QV_PICTURE_DIR. The second goes under the per-test root, which is
  // discarded.
  const std::string second = Root() + "/password_dialog_2.png";
  SetDlgItemTextW(dialog, pagemint::kPasswordEdit, u"secret1");
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, winlayer::FromUtf8(first)));
  SetDlgItemTextW(dialog, pagemint::kPasswordEdit, u"zz99%%q");
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, winlayer::FromUtf8(second)));
  unsigned w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  const auto a = ReadPng(first, w1, h1), b = ReadPng(second, w2, h2);
  EXPECT_GT(w1, 200u);
  EXPECT_GT(h1, 80u);
  // Both texts are seven characters long, so with masking the two pictures must match byte for
  // byte.
  EXPECT_EQ(a, b);  // two passwords of one length look alike
  // Sends the same WM_COMMAND that clicking OK would, which makes the procedure copy the edit text
  // into the target buffer.
  SendMessageW(dialog, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  EXPECT_EQ(std::u16string(buffer), u"zz99%%q");
  DestroyWindow(dialog);
}

}  // namespace
