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

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool operator==(const Image&) const = default;
};

Image ReadPng(const std::string& path) {
  Image out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

struct HookState {
  HHOOK hook = nullptr;
  std::vector<std::u16string> buttons;  // texts found before renaming, in id order
  std::string picture;
  bool saved = false;
  HWND box = nullptr;
};
thread_local HookState* t_hook = nullptr;

LRESULT CALLBACK RenameButtons(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && t_hook && !t_hook->box) {
    HWND box = reinterpret_cast<HWND>(wParam);
    t_hook->box = box;
    for (int id : {IDYES, IDNO}) {
      WCHAR text[32] = {};
      GetDlgItemTextW(box, id, text, 32);
      t_hook->buttons.push_back(text);
    }
    SetDlgItemTextW(box, IDYES, u"&Replace");
    SetDlgItemTextW(box, IDNO, u"&Keep both");
    t_hook->saved = winlayer::ui::SaveWindowAsPng(
        box, std::u16string(t_hook->picture.begin(), t_hook->picture.end()));
  }
  return CallNextHookEx(t_hook ? t_hook->hook : nullptr, code, wParam, lParam);
}

TEST(MessageBoxTest, ACbtHookOnAWorkerRenamesTheButtonsAndThePictureShowsThem) {
  winlayer::ui::Run(Script().Answer(IDNO));
  HookState state;
  state.picture = ::testing::TempDir() + "messagebox.png";
  int answer = 0;
  std::thread worker([&] {
    t_hook = &state;
    state.hook = SetWindowsHookExW(WH_CBT, RenameButtons, nullptr, GetCurrentThreadId());
    answer = MessageBoxW(nullptr, u"report.pdf already exists.\nDo you want to replace it?", u"Save As",
                         MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    UnhookWindowsHookEx(state.hook);
    t_hook = nullptr;
  });
  worker.join();
  EXPECT_EQ(answer, IDNO);
  EXPECT_EQ(state.buttons, (std::vector<std::u16string>{u"&Yes", u"&No"}));
  EXPECT_FALSE(IsWindow(state.box));
  ASSERT_TRUE(state.saved);
  const Image got = ReadPng(state.picture);
  ASSERT_GT(got.width, 0);
  const Image want = ReadPng(std::string(USER_TEST_DATA) + "/messagebox.png");
  EXPECT_TRUE(got == want) << "the picture differs from the checked-in one; it is at " << state.picture;
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  EXPECT_EQ(record.lines, (std::vector<std::string>{
                              "messagebox \"Save As\" \"report.pdf already exists.\\nDo you want to replace it?\"",
                              "step answer IDNO"}));
  winlayer::ui::Stop();
}

// Buttons of each type under Windows' ids, and the default one answered for a tool.
TEST(MessageBoxTest, EachTypeHasItsButtonsAndDefault) {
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
  static std::vector<int>* found = nullptr;
  static HHOOK hook = nullptr;
  for (const auto& c : cases) {
    std::vector<int> ids;
    found = &ids;
    hook = SetWindowsHookExW(
        WH_CBT,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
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
    EXPECT_EQ(ids, c.ids) << c.type;
  }
  winlayer::ui::TakeRecord();
}

}  // namespace
