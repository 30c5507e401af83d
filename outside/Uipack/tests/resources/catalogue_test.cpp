// The compiled Uipack against the catalogue of what the driver's code asks of it: every
// template by name with its control ids and kinds, every string id (with the "%s"/"%d" fields
// the code fills in), icons and bitmaps. Templates are read with the window layer's own reader,
// strings with LoadStringW, as the driver reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <win/uidriver.h>
#include <win/windows.h>

#include "catalogue.h"
#include "user/template.h"

namespace {

using uipack_test::Kind;

std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

Kind KindOf(const winlayer::user::ItemTemplate& item) {
  const std::u16string cls =
      item.className.isId ? winlayer::user::PredefinedClass(item.className.id) : item.className.text;
  std::u16string lower;
  for (char16_t c : cls) lower.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
  const DWORD style = item.style;
  if (lower == u"button") {
    switch (style & BS_TYPEMASK) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE:
        return Kind::Check;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        return Kind::Radio;
      case BS_GROUPBOX:
        return Kind::Group;
      default:
        return Kind::Button;
    }
  }
  if (lower == u"edit") return Kind::Edit;
  if (lower == u"static") {
    switch (style & SS_TYPEMASK) {
      case SS_ICON:
        return Kind::Icon;
      case SS_BITMAP:
        return Kind::Picture;
      default:
        return Kind::Label;
    }
  }
  if (lower == u"listbox") return (style & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) ? Kind::MultiList : Kind::List;
  if (lower == u"combobox") return (style & 0x3) == CBS_DROPDOWNLIST ? Kind::DropList : Kind::Combo;
  if (lower == u"msctls_updown32") return Kind::Spin;
  if (lower == u"msctls_trackbar32") return Kind::Slider;
  if (lower == u"msctls_progress32") return Kind::Progress;
  if (lower == u"scrollbar") return Kind::ScrollBar;
  if (lower == u"systabcontrol32") return Kind::Tab;
  if (lower == u"syslistview32") return Kind::ListView;
  return Kind::Custom;
}

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char16_t* name : {uipack_test::kUipack, uipack_test::kJobstarter}) {
      HMODULE m = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_AS_DATAFILE);
      ASSERT_NE(m, nullptr) << Narrow(name) << ": " << GetLastError();
      modules_[name] = m;
    }
  }
  void TearDown() override {
    for (auto& [name, m] : modules_) FreeLibrary(m);
  }

  HMODULE Module(const std::u16string& name) { return modules_.at(name); }

  std::optional<winlayer::user::DialogTemplate> Template(HMODULE module, const std::u16string& name,
                                                         std::string& why) {
    HRSRC info = FindResourceW(module, name.c_str(), RT_DIALOG);
    if (!info) {
      why = "not in the module";
      return std::nullopt;
    }
    auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, info)));
    return winlayer::user::ParseDialogTemplate(std::span<const BYTE>(bytes, SizeofResource(module, info)), why);
  }

  std::map<std::u16string, HMODULE> modules_;
};

TEST_F(Catalogue, EveryTemplateHasItsControlsWithTheirKinds) {
  for (const auto& t : uipack_test::Templates()) {
    std::string why;
    auto parsed = Template(Module(t.module), t.name, why);
    ASSERT_TRUE(parsed.has_value()) << Narrow(t.name) << ": " << why;
    EXPECT_EQ((parsed->style & WS_CHILD) != 0, t.child) << Narrow(t.name) << ": child or popup";
    std::map<DWORD, Kind> kinds;
    for (const auto& item : parsed->items) kinds.emplace(item.id & 0xFFFF, KindOf(item));
    for (const auto& c : t.controls) {
      auto it = kinds.find(c.id);
      if (it == kinds.end()) {
        ADD_FAILURE() << Narrow(t.name) << ": control " << c.id << " missing";
        continue;
      }
      EXPECT_EQ(it->second, c.kind) << Narrow(t.name) << ": control " << c.id << " is "
                                    << uipack_test::KindName(it->second) << ", wanted "
                                    << uipack_test::KindName(c.kind);
    }
  }
}

// Every template of the module, also those nobody listed: readable, each control id once
// (GetDlgItem finds only the first of a pair), and showable with the layer's own classes or
// classes the code registers before it shows the dialog.
BOOL CALLBACK Collect(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  if (!IS_INTRESOURCE(name)) reinterpret_cast<std::vector<std::u16string>*>(param)->push_back(name);
  return TRUE;
}

TEST_F(Catalogue, EveryTemplateOfTheModulesIsWellFormedAndListed) {
  for (auto& [module, handle] : modules_) {
    std::vector<std::u16string> names;
    ASSERT_TRUE(EnumResourceNamesW(handle, RT_DIALOG, Collect, reinterpret_cast<LONG_PTR>(&names)));
    std::set<std::u16string> listed;
    for (const auto& t : uipack_test::Templates())
      if (t.module == module) listed.insert(t.name);
    for (const auto& name : names) {
      EXPECT_TRUE(listed.count(name)) << Narrow(name) << " is in no catalogue row";
      std::string why;
      auto parsed = Template(handle, name, why);
      ASSERT_TRUE(parsed.has_value()) << Narrow(name) << ": " << why;
      std::set<DWORD> seen;
      for (const auto& item : parsed->items) {
        const DWORD id = item.id & 0xFFFF;
        if (id == 0xFFFF) continue;  // IDC_STATIC
        EXPECT_TRUE(seen.insert(id).second) << Narrow(name) << ": control " << id << " twice";
        if (KindOf(item) == Kind::Custom) {
          EXPECT_TRUE(uipack_test::IsRegisteredByCode(item.className.text))
              << Narrow(name) << ": control " << id << " of unknown class " << Narrow(item.className.text);
        }
      }
    }
    EXPECT_EQ(names.size(), listed.size()) << Narrow(module);
  }
}

// The printf fields of a text in order ("%%" is a percent sign, not a field).
std::string Fields(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'%') continue;
    if (text[i + 1] == u'%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && (text[j] == u'l' || (text[j] >= u'0' && text[j] <= u'9'))) ++j;
    // "(7%)" in a list entry is a percent sign of a text nobody formats.
    if (j < text.size() && ((text[j] >= u'a' && text[j] <= u'z') || (text[j] >= u'A' && text[j] <= u'Z')))
      out += static_cast<char>(text[j]);
  }
  return out;
}

TEST_F(Catalogue, EveryStringIsThereWithTheFieldsItsCallerFills) {
  for (const auto& s : uipack_test::Strings()) {
    WCHAR text[1024];
    const int n = LoadStringW(Module(uipack_test::kUipack), s.id, text, 1024);
    ASSERT_GT(n, 0) << "string " << s.id << " missing";
    const std::u16string_view got(text, static_cast<size_t>(n));
    if (s.exact) {
      EXPECT_EQ(got, s.exact) << "string " << s.id;
    }
    EXPECT_EQ(Fields(got), s.fields) << "string " << s.id << ": " << Narrow(got);
    EXPECT_LT(static_cast<size_t>(n), s.capacity) << "string " << s.id << " does not fit its buffer";
  }
}

TEST_F(Catalogue, IconsAndPicturesLoadAtTheSizesAsked) {
  HMODULE uipack = Module(uipack_test::kUipack);
  HMODULE jobstarter = Module(uipack_test::kJobstarter);
  struct Case {
    HMODULE module;
    LPCWSTR name;
    UINT type;
    int size;  // 0: the picture's own size, which must be 32 x 32 for the preview's buttons
  } cases[] = {
      {uipack, MAKEINTRESOURCEW(146), IMAGE_ICON, 24},     {uipack, MAKEINTRESOURCEW(147), IMAGE_ICON, 32},
      {uipack, MAKEINTRESOURCEW(64065), IMAGE_ICON, 32},
      {uipack, u"ICO_DRIVER", IMAGE_ICON, 32},             {uipack, u"ICO_DRIVER", IMAGE_ICON, 16},
      {uipack, u"ICO_PORTRAIT", IMAGE_ICON, 32},           {uipack, u"ICO_LANDSCAPE", IMAGE_ICON, 32},
      {uipack, u"ICO_LANDSCAPE2", IMAGE_ICON, 32},         {uipack, MAKEINTRESOURCEW(148), IMAGE_BITMAP, -1},
      {uipack, MAKEINTRESOURCEW(101), IMAGE_ICON, 16},     {uipack, MAKEINTRESOURCEW(129), IMAGE_ICON, 16},
      {uipack, MAKEINTRESOURCEW(130), IMAGE_ICON, 16},     {uipack, MAKEINTRESOURCEW(132), IMAGE_ICON, 16},
      {jobstarter, MAKEINTRESOURCEW(101), IMAGE_ICON, 16}, {jobstarter, MAKEINTRESOURCEW(102), IMAGE_ICON, 32},
  };
  for (const auto& c : cases) {
    HANDLE image = LoadImageW(c.module, c.name, c.type, std::max(c.size, 0), std::max(c.size, 0), 0);
    ASSERT_NE(image, nullptr) << (IS_INTRESOURCE(c.name) ? std::to_string(reinterpret_cast<UINT_PTR>(c.name))
                                                          : Narrow(c.name));
    SIZE size{};
    EXPECT_TRUE(winlayer::ui::ImageSize(image, size));
    if (c.size > 0) {
      EXPECT_EQ(size.cx, c.size);
    }
  }
  // The six form pictures are the same size, so that the owner-drawn list lines them up.
  SIZE first{};
  for (int id = 788; id <= 793; ++id) {
    HANDLE bitmap = LoadImageW(uipack, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0);
    ASSERT_NE(bitmap, nullptr) << id;
    SIZE size{};
    ASSERT_TRUE(winlayer::ui::ImageSize(bitmap, size));
    if (id == 788) first = size;
    EXPECT_EQ(size.cx, first.cx) << id;
    EXPECT_EQ(size.cy, first.cy) << id;
  }
  // The preview's image buttons: sixteen PNG pictures, 32 x 32, with an alpha channel.
  for (int id = 104; id <= 119; ++id) {
    HRSRC info = FindResourceW(jobstarter, MAKEINTRESOURCEW(id), u"PNG");
    ASSERT_NE(info, nullptr) << id;
    auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(jobstarter, info)));
    ASSERT_GE(SizeofResource(jobstarter, info), 26u) << id;
    const BYTE ihdr[] = {0, 0, 0, 32, 0, 0, 0, 32, 8, 6};  // width, height, 8 bits, RGBA
    EXPECT_EQ(std::memcmp(bytes + 16, ihdr, sizeof ihdr), 0) << id;
  }
}

}  // namespace

namespace {

// A child template shown inside a frame control of another: its size and every control of it
// must stay inside that frame, or the panel paints over its neighbours.
struct Fit {
  const char16_t* panel;
  const char16_t* host;
  DWORD frame;
};

class TemplateLayout : public Catalogue {};

TEST_F(TemplateLayout, PanelsAndTabsFitTheFramesTheyAreShownIn) {
  const Fit fits[] = {
      {u"IDD_FGEN_PREFIXANDEXTENSION", u"FILEGENERATION_DIALOG", 1303},
      {u"IDD_FGEN_INI_REGISTRY", u"FILEGENERATION_DIALOG", 1303},
      {u"IDD_FGEN_CUSTOM", u"FILEGENERATION_DIALOG", 1303},
      {u"IDD_FGEN_DOCUMENTNAME", u"FILEGENERATION_DIALOG", 1303},
      {u"IDD_FGEN_CONTENTBASED", u"FILEGENERATION_DIALOG", 1303},
      {u"FTP_CONNECTION_SETTINGS_TAB", u"FTP_CONNECTION_SETTINGS_DIALOG", 1632},
      {u"FTP_PROXY_SETTINGS_TAB", u"FTP_CONNECTION_SETTINGS_DIALOG", 1632},
      {u"FTP_UPLOAD_SETTINGS_TAB", u"FTP_CONNECTION_SETTINGS_DIALOG", 1632},
      {u"FTP_ADVANCED_SETTINGS_TAB", u"FTP_CONNECTION_SETTINGS_DIALOG", 1632},
  };
  HMODULE uipack = Module(uipack_test::kUipack);
  for (const auto& f : fits) {
    std::string why;
    auto host = Template(uipack, f.host, why);
    ASSERT_TRUE(host.has_value()) << Narrow(f.host) << ": " << why;
    auto panel = Template(uipack, f.panel, why);
    ASSERT_TRUE(panel.has_value()) << Narrow(f.panel) << ": " << why;
    auto frame = std::find_if(host->items.begin(), host->items.end(),
                              [&](const auto& item) { return (item.id & 0xFFFF) == f.frame; });
    ASSERT_NE(frame, host->items.end()) << Narrow(f.host) << ": frame " << f.frame;
    EXPECT_LE(panel->cx, frame->cx) << Narrow(f.panel) << " is wider than its frame";
    EXPECT_LE(panel->cy, frame->cy) << Narrow(f.panel) << " is taller than its frame";
    for (const auto& item : panel->items) {
      // A drop-down list's height is that of its open list, not of the box.
      const bool dropDown = KindOf(item) == Kind::DropList || KindOf(item) == Kind::Combo;
      EXPECT_LE(item.x + item.cx, panel->cx) << Narrow(f.panel) << ": control " << (item.id & 0xFFFF);
      if (!dropDown) {
        EXPECT_LE(item.y + item.cy, panel->cy) << Narrow(f.panel) << ": control " << (item.id & 0xFFFF);
      }
    }
  }
}

// The help icon 1260 is handled by the page's own mouse messages; a notifying static would
// take the click before the page sees it.
TEST_F(TemplateLayout, HelpIconsOfTheSheetDoNotNotify) {
  HMODULE uipack = Module(uipack_test::kUipack);
  int seen = 0;
  for (const auto& t : uipack_test::Templates()) {
    if (t.module != uipack_test::kUipack) continue;
    std::string why;
    auto parsed = Template(uipack, t.name, why);
    ASSERT_TRUE(parsed.has_value()) << Narrow(t.name) << ": " << why;
    for (const auto& item : parsed->items) {
      if ((item.id & 0xFFFF) != 1260 || KindOf(item) != Kind::Icon) continue;
      ++seen;
      EXPECT_EQ(item.style & SS_NOTIFY, 0u) << Narrow(t.name);
    }
  }
  EXPECT_GT(seen, 20);
}

}  // namespace
