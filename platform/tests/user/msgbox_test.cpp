// Message boxes are dialogs: a WH_CBT hook of the showing thread (a worker here) finds the
// buttons at HCBT_ACTIVATE under Windows' ids and renames them, and the box paints as the
// checked-in picture; the UI driver's answer ends it with the button's id.
#include <gtest/gtest.h>

#include <png.h>

#include <string>
#include <thread>
#include <vector>

#include <win/uidriver.h>
#include <win/windows.h>

namespace {

using winlayer::ui::Script;

// A decoded picture; the defaulted == compares width, height and every RGB byte, so one differing
// pixel fails the comparison.
struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool operator==(const Image&) const = default;
};

// Gives an empty Image, width 0, when the file cannot be opened or decoded, so callers check the
// width before reading pixels.
Image ReadPng(const std::string& path) {
  Image out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  // The format is set after the header is read and before PNG_IMAGE_SIZE, so the buffer holds 3
  // bytes per pixel whatever the file stores; a row stride of 0 packs the rows.
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

// Shared by the test thread and the worker: the worker's hook fills it, and the test reads it only
// after join.
struct HookState {
  // Kept so CallNextHookEx is passed the hook being chained.
  HHOOK hook = nullptr;
  std::vector<std::u16string> buttons;  // texts found before renaming, in id order
  std::string picture;
  bool saved = false;
  // Set at the first activation; once set, later activations of the same thread skip the renaming.
  HWND box = nullptr;
};
// Thread-local, so only the worker that set it finds the state; on any other thread the hook just
// chains.
thread_local HookState* t_hook = nullptr;

LRESULT CALLBACK RenameButtons(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && t_hook && !t_hook->box) {
    HWND box = reinterpret_cast<HWND>(wParam);
    t_hook->box = box;
    for (int id : {IDYES, IDNO}) {
      WCHAR text[32] = {};
      // Reads at most 31 characters plus the terminator, the button's text before it is renamed,
      // for example "&Yes".
      GetDlgItemTextW(box, id, text, 32);
      t_hook->buttons.push_back(text);
    }
    SetDlgItemTextW(box, IDYES, u"&Replace");
    SetDlgItemTextW(box, IDNO, u"&Keep both");
    // Saved after the renaming, so the picture shows the new texts; a failed save leaves saved
    // false, which the test asserts on.
    t_hook->saved = winlayer::ui::SaveWindowAsPng(
        box, std::u16string(t_hook->picture.begin(), t_hook->picture.end()));
  }
  return CallNextHookEx(t_hook ? t_hook->hook : nullptr, code, wParam, lParam);
}

TEST(MessageBoxTest, ACbtHookOnAWorkerRenamesTheButtonsAndThePictureShowsThem) {
  // The script answers the box with IDNO, which is what MessageBoxW returns.
  winlayer::ui::Run(Script().Answer(IDNO));
  HookState state;
  state.picture = ::testing::TempDir() + "messagebox.png";
  int answer = 0;
  std::thread worker([&] {
    t_hook = &state;
    // Hooks only the worker's own thread, so the box it shows is the one seen at HCBT_ACTIVATE.
    state.hook = SetWindowsHookExW(WH_CBT, RenameButtons, nullptr, GetCurrentThreadId());
    answer = MessageBoxW(nullptr, u"report.pdf already exists.\nDo you want to replace it?", u"Save As",
                         MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    // Unhooked before t_hook is cleared, so the hook never runs with the state gone.
    UnhookWindowsHookEx(state.hook);
    t_hook = nullptr;
  });
  worker.join();
  EXPECT_EQ(answer, IDNO);
  EXPECT_EQ(state.buttons, (std::vector<std::u16string>{u"&Yes", u"&No"}));
  // By the time MessageBoxW has returned, the box is destroyed.
  EXPECT_FALSE(IsWindow(state.box));
  ASSERT_TRUE(state.saved);
  const Image got = ReadPng(state.picture);
  ASSERT_GT(got.width, 0);
  const Image want = ReadPng(std::string(USER_TEST_DATA) + "/messagebox.png");
  EXPECT_TRUE(got == want) << "the picture differs from the checked-in one; it is at " << state.picture;
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  // The record holds the box's caption and text, with the newline escaped, then the scripted
  // answer.
  EXPECT_EQ(record.lines, (std::vector<std::string>{
                              "messagebox \"Save As\" \"report.pdf already exists.\\nDo you want to replace it?\"",
                              "step answer IDNO"}));
  winlayer::ui::Stop();
}

// Buttons of each type under Windows' ids, and the default one answered for a tool.
TEST(MessageBoxTest, EachTypeHasItsButtonsAndDefault) {
  // With the driver stopped, each box returns its default button at once, as toolAnswer expects.
  winlayer::ui::Stop();
  struct Case {
    UINT type;
    std::vector<int> ids;  // in id order
    int toolAnswer;
  } cases[] = {
      {MB_OK, {IDOK}, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
      {MB_YESNOCANCEL, {IDCANCEL, IDYES, IDNO}, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO},
      {MB_RETRYCANCEL, {IDCANCEL, IDRETRY}, IDRETRY},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCONTINUE},
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES},  // no third button: the first is default
  };
  // Static because a lambda converts to a hook procedure only if it captures nothing.
  static std::vector<int>* found = nullptr;
  static HHOOK hook = nullptr;
  for (const auto& c : cases) {
    std::vector<int> ids;
    // Points at this case's own vector, so ids never carry over from one case to the next.
    found = &ids;
    hook = SetWindowsHookExW(
        WH_CBT,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
          // Scans the ids in ascending order, so MB_YESNOCANCEL records IDCANCEL, IDYES, IDNO in
          // that order rather than in the buttons' screen order.
          if (code == HCBT_ACTIVATE)
            for (int id = IDOK; id <= IDCONTINUE; ++id)
              if (GetDlgItem(reinterpret_cast<HWND>(wParam), id)) found->push_back(id);
          return CallNextHookEx(hook, code, wParam, lParam);
        },
        nullptr, GetCurrentThreadId());
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, u"Text", u"Caption", c.type), c.toolAnswer) << c.type;
    testing::internal::GetCapturedStderr();
    UnhookWindowsHookEx(hook);
    // Compared after unhooking, once the box is gone.
    EXPECT_EQ(ids, c.ids) << c.type;
  }
  winlayer::ui::TakeRecord();
}

// The standard icons as Windows draws them, not a placeholder square: the body's colour inside
// the icon, the mark's colour on the mark, and the dialog's face at the corners the shape leaves.
TEST(MessageBoxTest, EachStandardIconShowsItsShapeAndMark) {
  winlayer::ui::Stop();
  using Colour = bool (*)(const unsigned char* rgb);
  const Colour yellow = [](const unsigned char* c) { return c[0] > 200 && c[1] > 150 && c[2] < 80; };
  const Colour red = [](const unsigned char* c) { return c[0] > 180 && c[1] < 80 && c[2] < 80; };
  const Colour blue = [](const unsigned char* c) { return c[2] > 150 && c[0] < 80; };
  const Colour white = [](const unsigned char* c) { return c[0] > 220 && c[1] > 220 && c[2] > 220; };
  const Colour dark = [](const unsigned char* c) { return c[0] < 64 && c[1] < 64 && c[2] < 64; };
  struct Case {
    UINT type;
    const char* name;
    Colour body;
    // at() scales by side/32: with a 48-pixel icon, {10, 26} reads pixel (15, 39).
    POINT bodyAt;  // in 32nds of the icon's side, as are the marks
    Colour mark;
    std::vector<POINT> markAt;
  } const cases[] = {
      {MB_ICONWARNING, "warning", yellow, {10, 26}, dark, {{16, 12}, {16, 19}, {16, 24}}},  // the "!" bar and dot
      {MB_ICONERROR, "error", red, {16, 5}, white, {{16, 16}, {11, 11}, {21, 21}, {21, 11}}},  // the cross
      {MB_ICONINFORMATION, "information", blue, {6, 16}, white, {{16, 9}, {16, 16}, {16, 23}}},  // the "i"
      {MB_ICONQUESTION, "question", blue, {6, 16}, white, {{16, 8}, {15, 22}}},  // the "?": its top and its dot
  };
  static std::string* picture = nullptr;
  static HHOOK hook = nullptr;
  // Used for both axes, so the icon is taken to be square.
  const int side = GetSystemMetrics(SM_CXICON);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (const Case& c : cases) {
    std::string path = ::testing::TempDir() + "icon-" + c.name + ".png";
    picture = &path;
    hook = SetWindowsHookExW(
        WH_CBT,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
          if (code == HCBT_ACTIVATE) {
            // Saves the dialog's item with id 20, the control whose picture the checks below read.
            EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(GetDlgItem(reinterpret_cast<HWND>(wParam), 20),
                                                      std::u16string(picture->begin(), picture->end())));
          }
          return CallNextHookEx(hook, code, wParam, lParam);
        },
        nullptr, GetCurrentThreadId());
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, u"Text", u"Caption", MB_OK | c.type), IDOK);
    testing::internal::GetCapturedStderr();
    UnhookWindowsHookEx(hook);
    const Image got = ReadPng(path);
    // These asserts keep every at() index inside the picture.
    ASSERT_GE(got.width, side) << c.name;
    ASSERT_GE(got.height, side) << c.name;
    const auto at = [&](POINT p) {
      // Three bytes per pixel in packed rows: the index is 3 × (row × width + column).
      return &got.rgb[3 * (static_cast<size_t>(p.y * side / 32) * got.width + p.x * side / 32)];
    };
    EXPECT_TRUE(c.body(at(c.bodyAt))) << c.name << ": the body's colour, picture at " << path;
    for (POINT p : c.markAt) EXPECT_TRUE(c.mark(at(p))) << c.name << ": the mark at " << p.x << "," << p.y;
    // The top-left and top-right corners in 32nds must show the dialog's face colour.
    for (POINT corner : {POINT{0, 0}, POINT{31, 0}}) {
      const unsigned char* px = at(corner);
      EXPECT_EQ(RGB(px[0], px[1], px[2]), face) << c.name << ": the corner " << corner.x << "," << corner.y;
    }
  }
  winlayer::ui::TakeRecord();
}

}  // namespace
