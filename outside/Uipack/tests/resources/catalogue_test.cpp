// The compiled Uipack against the catalogue of what the driver's code asks of it: every
// template by name with its control ids and kinds, every string id (with the "%s"/"%d" fields
// the code fills in), icons and bitmaps. Templates are read with the window layer's own reader,
// strings with LoadStringW, as the driver reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <uipack/ids.h>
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

namespace {

class Wording : public Catalogue {
 protected:
  std::optional<std::u16string> ControlTitle(const char16_t* templateName, DWORD control) {
    std::string why;
    auto parsed = Template(Module(uipack_test::kUipack), templateName, why);
    if (!parsed) return std::nullopt;
    for (const auto& item : parsed->items)
      if ((item.id & 0xFFFF) == control && !item.title.isId) return item.title.text;
    return std::nullopt;
  }
};

std::u16string Lower(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) out.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
  return out;
}

// What a text of the library must say: the words of its meaning (letter case aside) and none of
// the words of the meaning it must not have.
struct Meaning {
  UINT id;                        // a string, or 0 for a control's own text
  const char16_t* templateName;   // with the control, when id is 0
  DWORD control;
  std::vector<std::u16string> says;
  std::vector<std::u16string> never;
};

TEST_F(Wording, TextsSayWhatTheirCallersShowThemFor) {
  const Meaning meanings[] = {
      // The annotation page's bad numbers and the caption of its messages.
      {138, nullptr, 0, {u"x offset"}, {u"date"}},
      {139, nullptr, 0, {u"y offset"}, {u"date"}},
      {140, nullptr, 0, {u"rotation", u"-360", u"360"}, {u"year", u"day"}},
      {142, nullptr, 0, {u"annotation"}, {u"clock", u"hour"}},
      // Bates numbering switched off under a file name that uses the Bates number.
      {738, nullptr, 0, {u"bates", u"off"}, {u"stays on"}},
      // The barcode's value file cannot be encoded.
      {712, nullptr, 0, {u"value file"}, {u"regular expression"}},
      // One caption for refused log files, pictures, applications, folders and naming files.
      {87, nullptr, 0, {u"setting"}, {u"log", u"picture", u"folder"}},
      // The balloons beside the output folder, and beside the client's own folder.
      {581, nullptr, 0, {u"output folder"}, {u"email", u"ask"}},
      {580, nullptr, 0, {u"folder"}, {u"email"}},
      {814, nullptr, 0, {u"output folder", u"shared"}, {u"email"}},
      {815, nullptr, 0, {u"output folder", u"server"}, {u"email"}},
      {818, nullptr, 0, {u"output folder", u"this computer"}, {u"email"}},
      {813, nullptr, 0, {u"output folder of the client"}, {u"troubleshooting"}},
      {812, nullptr, 0, {u"output folder", u"administrator"}, {u"troubleshooting"}},
      {816, nullptr, 0, {u"output folder"}, {u"troubleshooting"}},
      {817, nullptr, 0, {u"output folder", u"server"}, {u"troubleshooting"}},
      {819, nullptr, 0, {u"output folder"}, {u"troubleshooting"}},
      {575, nullptr, 0, {u"ask", u"file name"}, {u"output folder"}},
      {574, nullptr, 0, {u"save as"}, {}},
      {583, nullptr, 0, {u"troubleshooting"}, {u"client"}},
      {582, nullptr, 0, {u"debug"}, {u"client"}},
      // Barcode orientations, in the sense the writers turn them.
      {341, nullptr, 0, {u"90", u"clockwise"}, {u"counter"}},
      {342, nullptr, 0, {u"180"}, {}},
      {343, nullptr, 0, {u"270", u"clockwise"}, {u"counter"}},
      {346, nullptr, 0, {u"180"}, {}},
      {347, nullptr, 0, {u"90", u"clockwise"}, {u"counter"}},
      {348, nullptr, 0, {u"270", u"clockwise"}, {u"counter"}},
      // The barcode's value sources 2 and 3.
      {0, u"BARCODE_DIALOG", 1312, {u"regular expression"}, {u"name"}},
      {0, u"BARCODE_DIALOG", 1352, {u"page text"}, {u"name"}},
  };
  for (const Meaning& m : meanings) {
    std::u16string text;
    if (m.id) {
      WCHAR buffer[2048] = {};
      const int n = LoadStringW(Module(uipack_test::kUipack), m.id, buffer, 2048);
      ASSERT_GT(n, 0) << "string " << m.id;
      text.assign(buffer, static_cast<size_t>(n));
    } else {
      const auto title = ControlTitle(m.templateName, m.control);
      ASSERT_TRUE(title.has_value()) << Narrow(m.templateName) << " " << m.control;
      text = *title;
    }
    const std::string where = m.id ? "string " + std::to_string(m.id) : Narrow(m.templateName) + " " + std::to_string(m.control);
    const std::u16string lower = Lower(text);
    for (const auto& word : m.says)
      EXPECT_NE(lower.find(word), std::u16string::npos) << where << " \"" << Narrow(text) << "\" lacks " << Narrow(word);
    for (const auto& word : m.never)
      EXPECT_EQ(lower.find(word), std::u16string::npos) << where << " \"" << Narrow(text) << "\" says " << Narrow(word);
  }
}

// A help icon sits right of the control its balloon describes: that control (or its browse
// button) is the nearest one to the icon's left on the icon's row.
TEST_F(Wording, HelpIconsStandBesideTheControlsTheirBalloonsDescribe) {
  struct Beside {
    const char16_t* templateName;
    DWORD icon;
    std::set<DWORD> controls;
  } const rows[] = {
      {u"FILEGENERATION_DIALOG", 1681, {132, 1132}},  // output folder: balloons 580, 814, 815, 818
      {u"FILEGENERATION_DIALOG", 1683, {1026}},       // the client's folder: 812, 816, 817, 819
      {u"FILEGENERATION_DIALOG", 1678, {1249}},       // ask for the file name: 574
      {u"FILEGENERATION_DIALOG", 1680, {1135}},       // troubleshooting: 582
  };
  for (const Beside& b : rows) {
    std::string why;
    auto parsed = Template(Module(uipack_test::kUipack), b.templateName, why);
    ASSERT_TRUE(parsed.has_value()) << why;
    const auto icon = std::find_if(parsed->items.begin(), parsed->items.end(),
                                   [&](const auto& item) { return (item.id & 0xFFFF) == b.icon; });
    ASSERT_NE(icon, parsed->items.end()) << b.icon;
    DWORD nearest = 0;
    int nearestRight = -1;
    for (const auto& item : parsed->items) {
      const DWORD id = item.id & 0xFFFF;
      if (id == b.icon || id == 0xFFFF || KindOf(item) == Kind::Icon) continue;
      // A drop-down list's height is that of its open list; closed it is one line.
      const bool dropDown = KindOf(item) == Kind::DropList || KindOf(item) == Kind::Combo;
      const int height = dropDown ? 14 : item.cy;
      const bool sameRow = item.y < icon->y + icon->cy && icon->y < item.y + height;
      const int right = item.x + item.cx;
      if (sameRow && right <= icon->x && right > nearestRight) {
        nearestRight = right;
        nearest = id;
      }
    }
    EXPECT_TRUE(b.controls.count(nearest)) << Narrow(b.templateName) << ": icon " << b.icon << " stands beside "
                                            << nearest;
  }
}

// The pages' named controls are the template controls of those numbers and kinds.
TEST_F(Wording, TheNamedControlsOfThePagesAreInTheirTemplates) {
  struct Named {
    const char16_t* templateName;
    DWORD id;
    Kind kind;
  } const names[] = {
      {u"FILEFORMAT_PDF_DIALOG", IDC_FILEFORMAT, Kind::DropList},
      {u"FILEFORMAT_PDF_DIALOG", IDC_1BIT, Kind::Radio},
      {u"FILEFORMAT_PDF_DIALOG", IDC_1BITgray, Kind::Radio},
      {u"FILEFORMAT_PDF_DIALOG", IDC_8BIT, Kind::Radio},
      {u"FILEFORMAT_PDF_DIALOG", IDC_24BIT, Kind::Radio},
      {u"FILEFORMAT_PDF_DIALOG", IDR_DISABLEDITHERING, Kind::Radio},
      {u"FILEFORMAT_PDF_DIALOG", IDR_FS4, Kind::Radio},
      {u"FILEFORMAT_PDF_DIALOG", IDR_JJN, Kind::Radio},
      {u"FILEFORMAT_PDF_DIALOG", IDR_SMOOTH, Kind::Radio},
      {u"FILEFORMAT_PDF_DIALOG", IDR_SHARP, Kind::Radio},
      {u"FILEFORMAT_PDF_DIALOG", IDR_STUCKI, Kind::Radio},
      {u"FILEFORMAT_PDF_DIALOG", IDR_THRESHOLD, Kind::Radio},
      {u"FILEFORMAT_PDF_DIALOG", IDR_CLUSTERED, Kind::Radio},
      {u"FILEFORMAT_PDF_DIALOG", IDR_FS4_HQ, Kind::Radio},
      {u"FILEFORMAT_PDF_DIALOG", IDR_JJN_HQ, Kind::Radio},
      {u"FILEFORMAT_PDF_DIALOG", IDC_MULTIPAGEIMAGE, Kind::Check},
      {u"FILEFORMAT_PDF_DIALOG", IDC_EASTERNCHARSUPPORT, Kind::Check},
      {u"FILEFORMAT_PDF_DIALOG", IDC_DISABLEIMAGE, Kind::Check},
      {u"FILEFORMAT_PDF_DIALOG", IDC_MEMIMAGE, Kind::Check},
      {u"FILEFORMAT_PDF_DIALOG", IDC_SKIPBLANK, Kind::Check},
      {u"FILEGENERATION_DIALOG", IDC_NAMECOMBO, Kind::DropList},
      {u"FILEGENERATION_DIALOG", IDC_ENABLEGROUPFILE, Kind::Check},
      {u"FILEGENERATION_DIALOG", IDC_DELETEGROUPFILE, Kind::Check},
      {u"FILEGENERATION_DIALOG", IDC_SET_DIR_ON_CLIENT, Kind::Check},
      {u"PROFILE_MANAGER", IDC_CREATE_INI, Kind::Button},
  };
  const std::pair<DWORD, DWORD> numbers[] = {
      {IDC_FILEFORMAT, 101},   {IDC_1BIT, 1030},         {IDC_1BITgray, 1021},   {IDC_8BIT, 1007},
      {IDC_24BIT, 1006},       {IDR_DISABLEDITHERING, 1022}, {IDR_FS4, 1011},   {IDR_JJN, 1015},
      {IDR_SMOOTH, 1012},      {IDR_SHARP, 1016},        {IDR_STUCKI, 1017},     {IDR_THRESHOLD, 1131},
      {IDR_CLUSTERED, 1018},   {IDR_FS4_HQ, 1762},       {IDR_JJN_HQ, 1763},     {IDC_MULTIPAGEIMAGE, 1023},
      {IDC_EASTERNCHARSUPPORT, 1024}, {IDC_DISABLEIMAGE, 1029}, {IDC_MEMIMAGE, 1032}, {IDC_SKIPBLANK, 1235},
      {IDC_NAMECOMBO, 1032},   {IDC_ENABLEGROUPFILE, 1022}, {IDC_DELETEGROUPFILE, 1025},
      {IDC_SET_DIR_ON_CLIENT, 1026}, {IDC_CREATE_INI, 1092},
  };
  for (const auto& [name, number] : numbers) EXPECT_EQ(name, number);
  for (const Named& n : names) {
    std::string why;
    auto parsed = Template(Module(uipack_test::kUipack), n.templateName, why);
    ASSERT_TRUE(parsed.has_value()) << why;
    const auto item = std::find_if(parsed->items.begin(), parsed->items.end(),
                                   [&](const auto& i) { return (i.id & 0xFFFF) == n.id; });
    ASSERT_NE(item, parsed->items.end()) << Narrow(n.templateName) << " " << n.id;
    EXPECT_EQ(KindOf(*item), n.kind) << Narrow(n.templateName) << " " << n.id;
  }
}

}  // namespace
