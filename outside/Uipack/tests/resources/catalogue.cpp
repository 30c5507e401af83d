#include "catalogue.h"

namespace uipack_test {
namespace {

constexpr Kind B = Kind::Button, C = Kind::Check, R = Kind::Radio, E = Kind::Edit, L = Kind::Label, I = Kind::Icon,
               P = Kind::Picture, LB = Kind::List, ML = Kind::MultiList, DL = Kind::DropList, CB = Kind::Combo,
               UD = Kind::Spin, TB = Kind::Slider, PR = Kind::Progress, SB = Kind::ScrollBar, TAB = Kind::Tab,
               LV = Kind::ListView, G = Kind::Group, X = Kind::Custom;

// OK and Cancel of a modal dialog.
constexpr Control kOk{1, B}, kCancel{2, B};

}  // namespace

const char* KindName(Kind kind) {
  static const char* const names[] = {"button", "check box", "radio button", "group box", "edit", "label",
                                      "icon", "picture", "list", "multi-select list", "drop-down list",
                                      "combo box", "up-down", "trackbar", "progress bar", "scroll bar", "tab",
                                      "list view", "custom control"};
  return names[static_cast<int>(kind)];
}

const std::vector<TemplateRow>& Templates() {
  static const std::vector<TemplateRow> rows = {
      // Print time: the Save As extra area, the password prompt, the printer choice and the
      // Save As option dialogs.
      {u"IDD_SAVEAS_DLG", true,
       {{1249, C}, {1233, C}, {1255, C}, {1261, C}, {1225, C}, {1296, C}, {1297, C}, {1298, C}, {1303, C},
        {1302, C}, {1305, C}, {1767, C}, {1695, C}, {1263, DL}, {1299, B}, {1300, B}, {1227, B}, {1301, B},
        {1304, B}, {1262, B}, {1260, I}}},
      {u"IDD_PDF_PASSWORD", false,
       {{1764, E}, {1765, E}, {1766, L}, {1308, C}, {1309, C}, {1695, C}, kOk, kCancel}},
      {u"SELECTPRINTER", false, {{1783, ML}, {1738, L}, kOk}},
      {u"REDIRECT_PRINTING_SAVEAS", false,
       {{1260, I}, {1226, ML}, {1228, ML}, {1227, B}, {1229, B}, {1785, C}, {1249, C}, {1256, E}, {1259, L},
        {1257, B}, {1308, R}, {1309, R}, {1666, C}, {1667, E}, {1668, UD}, {1669, DL}, {1670, C}, kOk, kCancel}},
      {u"WATERMARK_DIALOG_SAVEAS", false,
       {{1064, DL}, {1072, DL}, {1080, DL}, {1087, DL}, {1065, DL}, {1074, DL}, {1081, DL}, {1088, DL},
        {1060, C},  {1173, C},  {1062, E},  {1069, E},  {1078, E},  {1085, E},  {1063, B},  {1070, B},
        {1079, B},  {1086, B},  {1176, L},  {1177, L},  {1174, L},  {1082, L},  {1083, L},  {1084, L},
        {1175, L},  {1089, L},  {1090, L},  {1091, L},  {1260, I},  kOk,        kCancel}},
      // Cover-page forms.
      {u"SELECTFORM", false,
       {{1736, L}, {1737, LB}, {1738, L}, {1739, L}, {1768, L}, {1070, B}, {1073, B}, kOk, kCancel}},
      {u"SELECTDEFAULTFORM", false,
       {{1736, L}, {1737, ML}, {1738, L}, {1739, L}, {1768, L}, {1070, B}, {1071, B}, {1072, B}, {1073, B}, kOk,
        kCancel}},
      {u"EDITFORMLIST", false,
       {{1736, L}, {1737, ML}, {1738, L}, {1739, L}, {1768, L}, {1070, B}, {1071, B}, {1072, B}, {1073, B}, kOk,
        kCancel}},
      {u"EDITFORM", false, {{1310, E}, kOk, kCancel}},
  };
  return rows;
}

const std::vector<StringRow>& Strings() {
  static const std::vector<StringRow> rows = {
      // Output folders and files.
      {87, ""}, {88, ""}, {198, ""}, {226, ""}, {227, ""}, {228, ""}, {229, ""}, {230, ""}, {445, ""},
      {455, ""}, {456, ""}, {457, ""},
      // The hand-off: unwritable folder, compatibility warning.
      {410, ""}, {411, ""}, {412, ""}, {413, ""},
      // The Save As dialog, its prompts and the file-exists question (formatted with the name).
      {233, "", 32}, {234, "s"}, {235, ""}, {243, ""}, {244, ""}, {245, ""}, {246, ""}, {435, "", 1024},
      {436, "", 100}, {535, "s"}, {536, "s"}, {785, ""}, {852, ""}, {853, ""}, {854, "s"}, {857, "s"},
      {865, ""}, {880, ""}, {881, ""}, {217, ""}, {220, ""}, {221, ""}, {271, ""},
      {132, "", 100}, {177, "", 100}, {178, "", 100}, {291, "", 100}, {780, "", 100}, {827, "", 100},
      // Password prompt, printer choice, redirect and watermark options.
      {488, ""}, {846, ""}, {849, ""}, {850, ""}, {851, ""}, {197, ""}, {231, ""}, {451, ""}, {452, ""},
      {509, "", 128}, {510, "", 128}, {133, ""},
      {134, ""}, {135, ""}, {136, ""}, {137, ""}, {507, ""}, {869, ""}, {870, ""}, {508, ""}, {394, ""},
      {871, ""}, {872, ""}, {395, ""},
      // Cover-page forms.
      {783, ""}, {784, ""}, {788, "s"}, {789, "s"}, {790, "d"}, {791, "sd"}, {792, ""}, {793, ""},
      {794, "sd"}, {795, ""}, {796, "s"},
  };
  return rows;
}

bool IsRegisteredByCode(const std::u16string& className) {
  (void)className;
  return false;
}

}  // namespace uipack_test
