// The printer's resolution list: the registry's, else the data file's, else the seven built-in
// entries with the names of the resource library or the English texts, hidden as the data file
// says and never user-defined.
#include <string>

#include <drvui/services.h>
#include <settings/paper_list.h>
#include <settings/settings.h>

#include "sheet/general_page.h"
#include "sheet_fixture.h"

namespace printdlgs_test {
namespace {

using ResolutionListTest = SheetFixture;

TEST_F(ResolutionListTest, BuiltInResolutionsInOrderNoneUserDefined) {
  std::string file = WithoutResolutions();
  file.replace(file.find("Draft Resolution=1"), 18, "Draft Resolution=0");
  Install(file);
  const char16_t* plain[] = {u"Standard FAX Resolution   (204 x 98 DPI)",
                             u"Fine FAX Resolution          (204 x 196 DPI)",
                             u"Draft Resolution                 (100 x 100 DPI)",
                             u"Low Resolution                  (200 x 200 DPI)",
                             u"Medium Resolution            (300 x 300 DPI)",
                             u"High Resolution                 (600 x 600 DPI)",
                             u"CUSTOM Resolution (max. 3000 x 3000 DPI)"};
  const UINT strings[] = {69, 70, 65, 66, 67, 68, 71};
  const int codes[] = {-5, -6, -1, -2, -3, -4, -7};
  for (HMODULE library : {static_cast<HMODULE>(nullptr), resources_}) {
    ResolutionList list;
    EXPECT_TRUE(BuildResolutionList(library, record_.get(), printer_, &list));
    ASSERT_EQ(list.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
      const std::u16string name = list[i].Name;
      if (library) {
        WCHAR expected[256] = {};
        LoadStringW(resources_, strings[i], expected, 256);
        EXPECT_EQ(name, std::u16string(expected)) << i;
      } else {
        EXPECT_EQ(name, plain[i]) << i;
      }
      EXPECT_EQ(list[i].Code, codes[i]) << i;
      EXPECT_EQ(list[i].Custom, 0u) << i;
      EXPECT_EQ(list[i].Visible, i == 2 ? 0u : 1u) << i;  // the data file hides the draft entry
    }
    EXPECT_EQ(list[6].DpiX, -1);
    EXPECT_EQ(list[6].DpiY, -1);
  }
  EXPECT_TRUE(IsResolutionShown(nullptr, u"C:\\install\\QUORVANE.INI"));
  EXPECT_TRUE(IsResolutionShown(u"Low Resolution", u"C:\\install\\QUORVANE.INI"));
  EXPECT_FALSE(IsResolutionShown(u"Draft Resolution", u"C:\\install\\QUORVANE.INI"));
}

TEST_F(ResolutionListTest, TheRegistryListComesFirstThenTheDataFiles) {
  Install(qvtest::ShippedDataFile());
  ResolutionList list;
  BuildResolutionList(resources_, record_.get(), printer_, &list);
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(std::u16string(list[0].Name), u"Standard FAX");  // the data file's own names

  ResolutionList mine(1);
  std::u16string name = u"Mine";
  std::copy(name.begin(), name.end(), mine[0].Name);
  mine[0].DpiX = 720;
  mine[0].DpiY = 360;
  mine[0].Visible = 1;
  mine[0].Custom = 1;
  ASSERT_TRUE(REG_SetResolutions(record_.get(), &mine));
  list.clear();
  BuildResolutionList(resources_, record_.get(), printer_, &list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::u16string(list[0].Name), u"Mine");
  EXPECT_EQ(list[0].DpiX, 720);

  // Without a printer and a record that names one, the list stays as it was.
  ResolutionList untouched(2);
  BuildResolutionList(resources_, nullptr, nullptr, &untouched);
  EXPECT_EQ(untouched.size(), 2u);
}

}  // namespace
}  // namespace printdlgs_test
