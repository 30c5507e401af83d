// The cover-page forms: their names in Forms.ini, which forms of the two folders are listed, what
// each use of the list gives its caller, and adding, renaming and deleting forms with and without
// elevation.
#include "fixture.h"

#include <drvui/cover_pages.h>
#include <settings/output_settings.h>
#include <win/commdlg.h>
#include <win/security.h>

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

constexpr int kFormList = 1737, kAddPrivate = 1070, kRename = 1071, kDelete = 1072, kAddCommon = 1073,
              kNameEdit = 1310;

std::string IniText(const std::u16string& folder) {
  std::ifstream in(winlayer::HostPath(folder + u"\\Forms.ini"), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FormsTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    for (const char16_t* file : {u"C:\\forms\\common\\Memo.pdf", u"C:\\forms\\common\\Fax.tif",
                                 u"C:\\forms\\common\\Agenda.PDF", u"C:\\forms\\user\\Mine.pdf",
                                 u"C:\\forms\\user\\Scan.tiff", u"C:\\forms\\user\\notes.txt",
                                 u"C:\\incoming\\Letter.pdf"})
      Place(file);
    ASSERT_TRUE(REG_SetCoverPageCommonFormsDirectory(record_.get(), u"C:\\forms\\common"));
    ASSERT_TRUE(REG_SetCoverPageUserFormsDirectory(record_.get(), u"C:\\forms\\user\\"));
    ASSERT_TRUE(REG_SetCoverPageShowPdfCoverPages(record_.get(), 1));
  }
  static void Place(const std::u16string& file) {
    const std::string host = winlayer::HostPath(file);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream(host) << "form";
  }
  static bool Exists(const std::u16string& file) { return std::filesystem::exists(winlayer::HostPath(file)); }
  static std::u16string DisplayName(const std::u16string& path) {
    WCHAR name[260] = {};
    EXPECT_TRUE(GetFormDisplayName(path.c_str(), name, 260));
    return name;
  }
  std::vector<std::u16string> Names() {
    std::u16string common, user;
    GetFormsFolders(record_.get(), &common, &user);
    std::vector<std::u16string> names;
    for (const auto& f : ListForms(record_.get(), common, user)) names.push_back(f.name + (f.kind ? u"+" : u"-"));
    return names;
  }
  std::string Message(UINT id, const std::u16string& arg = u"") const {
    WCHAR format[512] = {};
    LoadStringW(resources_, id, format, 512);
    WCHAR text[1024] = {};
    wsprintfW(text, format, arg.c_str());
    return Narrow(text);
  }
  // The record quotes a message's text, its own quotes escaped.
  static bool ShowsText(const std::vector<std::string>& lines, const std::string& text) {
    std::string quoted;
    for (char c : text) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    for (const auto& l : lines)
      if (l.rfind("messagebox ", 0) == 0 && l.find("\"" + quoted + "\"") != std::string::npos) return true;
    return false;
  }
};

TEST_F(FormsTest, FormsIniGivesTheDisplayNames) {
  const std::u16string folder = u"C:\\forms\\common";
  std::ofstream(winlayer::HostPath(folder + u"\\Forms.ini"), std::ios::binary)
      << "[Forms]\r\nNumber of Forms=3\r\n"
         "[Form 1]\r\nName=Office memo\r\nFilename=c:\\FORMS\\common\\memo.pdf\r\n"
         "[Form 2]\r\nName=\r\nFilename=C:\\forms\\common\\Fax.tif\r\n"
         "[Form 4]\r\nName=Beyond the count\r\nFilename=C:\\forms\\common\\Agenda.PDF\r\n";
  struct Case {
    const char16_t* path;
    const char16_t* name;
  } const cases[] = {
      {u"C:\\forms\\common\\Memo.pdf", u"Office memo"},  // the file name compares without case
      {u"C:\\forms\\common\\Fax.tif", u"Fax"},           // an empty name shows the file's
      {u"C:\\forms\\common\\Agenda.PDF", u"Agenda"},     // a section beyond the count is not read
      {u"C:\\forms\\common\\Other.pdf", u"Other"},       // not listed
      {u"Plain.pdf", u"Plain"},                          // no folder, no Forms.ini
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayName(c.path), c.name) << Narrow(c.path);

  ASSERT_TRUE(SetFormDisplayName(u"C:\\forms\\common\\Agenda.PDF", u"Weekly agenda"));
  EXPECT_EQ(DisplayName(u"C:\\forms\\common\\Agenda.PDF"), u"Weekly agenda");
  EXPECT_NE(IniText(folder).find("Number of Forms=4"), std::string::npos);
  ASSERT_TRUE(SetFormDisplayName(u"C:\\forms\\common\\MEMO.pdf", u"Memo 2"));
  EXPECT_EQ(DisplayName(u"C:\\forms\\common\\Memo.pdf"), u"Memo 2");
  EXPECT_NE(IniText(folder).find("Number of Forms=4"), std::string::npos) << "a listed form keeps its section";
  EXPECT_FALSE(SetFormDisplayName(u"Plain.pdf", u"x"));
  WCHAR small[4] = {};
  ASSERT_TRUE(GetFormDisplayName(u"C:\\forms\\common\\Memo.pdf", small, 4));
  EXPECT_EQ(std::u16string(small), u"Mem");
}

// "Number of Forms" is outside data: a negative count is no form and a huge one costs no more
// than the sections the file holds. The names, the lists and the print-time choice come at once.
TEST_F(FormsTest, ADamagedFormCountNamesNoFormsBeyondTheFile) {
  const std::u16string folder = u"C:\\forms\\common";
  struct Case {
    const char* count;
    const char16_t* memo;     // Memo.pdf is "Form 3"
    const char* countAfter;   // after a name is given to Fax.tif
  } const cases[] = {
      {"-1", u"Memo", "Number of Forms=1"},
      {"4294967295", u"Memo", "Number of Forms=1"},
      {"2000000000", u"Office memo", "Number of Forms=100000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::ofstream(winlayer::HostPath(folder + u"\\Forms.ini"), std::ios::binary)
        << "[Forms]\r\nNumber of Forms=" << c.count << "\r\n"
        << "[Form 3]\r\nName=Office memo\r\nFilename=C:\\forms\\common\\Memo.pdf\r\n"
           "[Form 03]\r\nName=Not this spelling\r\nFilename=C:\\forms\\common\\Agenda.PDF\r\n";
    EXPECT_EQ(DisplayName(u"C:\\forms\\common\\Memo.pdf"), c.memo);
    EXPECT_EQ(DisplayName(u"C:\\forms\\common\\Agenda.PDF"), u"Agenda");
    WCHAR path[260] = {};
    Drive(Script().Expect(u"SELECTFORM").Click(IDCANCEL));
    EXPECT_FALSE(ShowFormList(resources_, nullptr, record_.get(), TRUE, FALSE, path));
    Drive(Script().Expect(u"EDITFORMLIST").Click(IDCANCEL));
    ShowFormList(resources_, nullptr, record_.get(), FALSE, TRUE, path);
    EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
    ASSERT_TRUE(SetFormDisplayName(u"C:\\forms\\common\\Fax.tif", u"Fax cover"));
    EXPECT_NE(IniText(folder).find(c.countAfter), std::string::npos) << IniText(folder);
    EXPECT_EQ(DisplayName(u"C:\\forms\\common\\Fax.tif"), u"Fax cover");
  }
}

// Naming a form Forms.ini does not list takes a section no other form holds, whatever the count
// says: the other forms keep their names and files.
TEST_F(FormsTest, NamingAFormNeverTakesAnotherFormsSection) {
  const std::u16string folder = u"C:\\forms\\common";
  const std::u16string ini = folder + u"\\Forms.ini";
  struct Case {
    const char* count;
    std::vector<int> others;  // sections of forms other than Fax.tif
    const char* countAfter;
    const char16_t* faxSection;
  } const cases[] = {
      {"-1", {1}, "Number of Forms=2", u"Form 2"},
      {"1", {1, 2}, "Number of Forms=3", u"Form 3"},         // a form beyond the count
      {"100000", {1, 100000}, "Number of Forms=100000", u"Form 2"},  // no number after the count
      {"3", {1, 2, 4, 5}, "Number of Forms=6", u"Form 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    {
      std::ofstream out(winlayer::HostPath(ini), std::ios::binary);
      out << "[Forms]\r\nNumber of Forms=" << c.count << "\r\n";
      for (int n : c.others)
        out << "[Form " << n << "]\r\nName=Other " << n << "\r\nFilename=C:\\forms\\common\\Other" << n << ".pdf\r\n";
    }
    ASSERT_TRUE(SetFormDisplayName(u"C:\\forms\\common\\Fax.tif", u"Fax cover"));
    EXPECT_NE(IniText(folder).find(c.countAfter), std::string::npos) << IniText(folder);
    EXPECT_EQ(DisplayName(u"C:\\forms\\common\\Fax.tif"), u"Fax cover");
    WCHAR text[260] = {};
    GetPrivateProfileStringW(c.faxSection, u"Filename", u"", text, 260, ini.c_str());
    EXPECT_EQ(std::u16string(text), u"C:\\forms\\common\\Fax.tif");
    for (int n : c.others) {
      const std::string number = std::to_string(n);
      const std::u16string section = u"Form " + std::u16string(number.begin(), number.end());
      GetPrivateProfileStringW(section.c_str(), u"Name", u"", text, 260, ini.c_str());
      EXPECT_EQ(Narrow(text), "Other " + std::to_string(n));
      GetPrivateProfileStringW(section.c_str(), u"Filename", u"", text, 260, ini.c_str());
      EXPECT_EQ(Narrow(text), "C:\\forms\\common\\Other" + std::to_string(n) + ".pdf");
    }
  }
}

TEST_F(FormsTest, TheListHoldsTheFormsOfTheJobsKindCommonFirst) {
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Agenda+", u"Memo+", u"Mine-"}));
  ASSERT_TRUE(REG_SetCoverPageShowPdfCoverPages(record_.get(), 0));
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Fax+", u"Scan-"}));
  ASSERT_TRUE(REG_SetCoverPageUserFormsDirectory(record_.get(), u"<<NO_SUCH_VARIABLE>>\\forms"));
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Fax+"}));
  // Without stored folders the product's own folders are used.
  ASSERT_TRUE(REG_SetCoverPageCommonFormsDirectory(record_.get(), u""));
  std::u16string common;
  GetFormsFolders(record_.get(), &common, nullptr);
  EXPECT_TRUE(lstrcmpiW(common.c_str(), u"c:\\Program Files\\Quorvane Software LLC\\Cover Page Filler 64-bit\\Common Forms\\") == 0)
      << Narrow(common);
}

TEST_F(FormsTest, WhatEachUseGivesTheCaller) {
  WCHAR path[260] = u"untouched";
  Drive(Script().Expect(u"SELECTFORM").Choose(kFormList, u"#1").Click(IDCANCEL));
  EXPECT_FALSE(ShowFormList(resources_, nullptr, record_.get(), TRUE, FALSE, path));
  EXPECT_EQ(std::u16string(path), u"untouched");

  Drive(Script().Expect(u"SELECTFORM").Choose(kFormList, u"#1").Click(IDOK));
  EXPECT_TRUE(ShowFormList(resources_, nullptr, record_.get(), TRUE, FALSE, path));
  EXPECT_EQ(std::u16string(path), u"C:\\forms\\common\\Memo.pdf");

  // A double click chooses at print time; in the list to keep up forms it does nothing.
  Drive(Script().Expect(u"SELECTFORM").Activate(kFormList, u"#2"));
  EXPECT_TRUE(ShowFormList(resources_, nullptr, record_.get(), TRUE, FALSE, path));
  EXPECT_EQ(std::u16string(path), u"C:\\forms\\user\\Mine.pdf");
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);

  // The list to keep up forms returns the path it came with, whichever way it ends.
  Drive(Script().Expect(u"EDITFORMLIST").Activate(kFormList, u"#0").Click(IDCANCEL));
  EXPECT_TRUE(ShowFormList(resources_, nullptr, record_.get(), FALSE, TRUE, path));
  EXPECT_EQ(std::u16string(path), u"C:\\forms\\user\\Mine.pdf");
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);

  // Choosing the default starts at the one given.
  Drive(Script().Expect(u"SELECTDEFAULTFORM").Click(IDOK));
  EXPECT_TRUE(ShowFormList(resources_, nullptr, record_.get(), TRUE, TRUE, path));
  EXPECT_EQ(std::u16string(path), u"C:\\forms\\user\\Mine.pdf");
  EXPECT_FALSE(ShowFormList(nullptr, nullptr, record_.get(), TRUE, FALSE, path));
}

TEST_F(FormsTest, CommonFormsAreKeptUpOnlyWhenElevated) {
  struct Case {
    bool elevated;
  } const cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elevated ? "elevated" : "not elevated");
    ASSERT_TRUE(winlayer::SetUserAdministrator(winlayer::CurrentUserName(), c.elevated));
    Place(u"C:\\forms\\common\\Memo.pdf");
    Script rename = Script().Expect(u"SELECTDEFAULTFORM").Choose(kFormList, u"#1").Click(kRename);
    // The list is filled again after a new name; the form is chosen once more.
    if (c.elevated)
      rename.Expect(u"EDITFORM").Type(kNameEdit, u"\b\b\b\b").Type(kNameEdit, u"Office memo").Click(IDOK)
          .Choose(kFormList, u"#1");
    else
      rename.Answer(IDOK);
    rename.Click(kDelete).Answer(IDOK).Click(IDCANCEL);
    Drive(std::move(rename));
    WCHAR path[260] = {};
    EXPECT_TRUE(ShowFormList(resources_, nullptr, record_.get(), TRUE, TRUE, path));
    const auto record = winlayer::ui::TakeRecord();
    std::string all;
    for (const auto& l : record.lines) all += l + "\n";
    EXPECT_FALSE(record.failed) << all;
    if (c.elevated) {
      EXPECT_FALSE(Exists(u"C:\\forms\\common\\Memo.pdf"));
      EXPECT_TRUE(ShowsText(record.lines, Message(788, u"Office memo")));
      // The deleted form's section stays, its name emptied.
      EXPECT_NE(IniText(u"C:\\forms\\common").find("Name=\r\n"), std::string::npos);
    } else {
      EXPECT_TRUE(Exists(u"C:\\forms\\common\\Memo.pdf"));
      EXPECT_TRUE(ShowsText(record.lines, Message(792)));
      EXPECT_TRUE(ShowsText(record.lines, Message(789, u"Memo")));
    }
  }
}

TEST_F(FormsTest, APrivateFormIsCopiedInOnceAndDeletedAfterTheQuestion) {
  ASSERT_TRUE(winlayer::SetUserAdministrator(winlayer::CurrentUserName(), false));
  const auto addLetter = [] {
    return Script()
        .Click(kAddPrivate)
        .Expect(u"GetOpenFileName")
        .Pick(u"C:\\incoming")
        .Choose(lst1, u"Letter.pdf")
        .Click(IDOK);
  };
  Drive(addLetter().Click(IDCANCEL));
  ASSERT_FALSE(ShowFormList(resources_, nullptr, record_.get(), TRUE, FALSE, nullptr));
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_TRUE(Exists(u"C:\\forms\\user\\Letter.pdf"));

  Drive(Script().Expect(u"SELECTFORM").Click(kAddPrivate).Expect(u"GetOpenFileName").Pick(u"C:\\incoming")
            .Choose(lst1, u"Letter.pdf").Click(IDOK).Answer(IDOK).Click(IDCANCEL));
  ShowFormList(resources_, nullptr, record_.get(), TRUE, FALSE, nullptr);
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << ::testing::PrintToString(record.lines);
  EXPECT_TRUE(ShowsText(record.lines, Message(795)));

  // The user's own form: Cancel at the question keeps it, OK deletes it.
  // The list is filled again after each delete command.
  Drive(Script().Expect(u"EDITFORMLIST").Choose(kFormList, u"#2").Click(kDelete).Answer(IDCANCEL)
            .Choose(kFormList, u"#2").Click(kDelete).Answer(IDOK).Click(IDCANCEL));
  EXPECT_TRUE(ShowFormList(resources_, nullptr, record_.get(), FALSE, TRUE, nullptr));
  record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << ::testing::PrintToString(record.lines);
  EXPECT_TRUE(ShowsText(record.lines, Message(796, u"Letter")));
  EXPECT_FALSE(Exists(u"C:\\forms\\user\\Letter.pdf"));
  EXPECT_TRUE(Exists(u"C:\\forms\\user\\Mine.pdf"));
}

TEST_F(FormsTest, AFormNeedsANameAndTheListIsPictured) {
  WCHAR name[260] = u"Memo";
  Drive(Script().Expect(u"EDITFORM").Type(kNameEdit, u"\b\b\b\b").Click(IDOK).Answer(IDOK).Type(kNameEdit, u"Notes")
            .Click(IDOK));
  EXPECT_TRUE(EditFormName(resources_, nullptr, name));
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_TRUE(ShowsText(record.lines, Message(793)));
  EXPECT_EQ(std::u16string(name), u"Notes");

  // The list as the cover-page dialog shows it to a user who is not an administrator, its
  // default marked.
  ASSERT_TRUE(winlayer::SetUserAdministrator(winlayer::CurrentUserName(), false));
  FormListState state;
  state.resources = resources_;
  state.devmode = record_.get();
  state.selectByDoubleClick = TRUE;
  state.listMode = TRUE;
  lstrcpynW(state.path, u"C:\\forms\\common\\Memo.pdf", 260);
  GetFormsFolders(record_.get(), &state.commonFolder, &state.userFolder);
  HWND dialog = CreateDialogParamW(resources_, u"SELECTDEFAULTFORM", nullptr, FormListDlgProc,
                                   reinterpret_cast<LPARAM>(&state));
  ASSERT_NE(dialog, nullptr);
  HWND list = GetDlgItem(dialog, kFormList);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), 106);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kRename)));
  EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, kAddCommon)) != FALSE, false) << "not elevated";
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(PicturePath("form_list.png"))));
  DestroyWindow(dialog);
  EXPECT_TRUE(state.items.empty()) << "the dialog frees its forms";
}

}  // namespace
}  // namespace printdlgs_test
