// The Bates numbering page: the switch, the list of named formats with New and Delete, and the
// selected format's prefix, first number, padding, place, rotation, font and colour. The formats
// live in the process's table (bates_formats.cpp), saved to the registry on Apply, on New and on
// Delete; the page's changed state follows the selected format against its stored copy.
#include "sheet/bates_page.h"
#include "sheet/start_app_page.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <drvui/message_boxes.h>
#include <drvui/utilities.h>
#include <settings/devmode.h>
#include <win/commctrl.h>
#include <win/commdlg.h>
#include <win/prsht.h>

#include "sheet/file_name_template.h"
#include "sheet/property_sheet.h"
#include "sheet/sheet_controls.h"
#include "sheet/sheet_services.h"

namespace {

// Control ids, walked by number: kUsePrefix..kFont, kFirstPosition..kLastUnit and
// kNumberLength..kResetLabel are enabled together. Position radios 1152-1156 map to Position 0-4
// and unit radios 1164-1166 to OffsetUnit 0-2. kXOffset, kYOffset and kRotation must stay
// consecutive, because AcceptedText indexes BatesTexts by id - kXOffset.
constexpr int kOn = 1144, kFormats = 1141, kNew = 1143, kDelete = 1072, kUsePrefix = 1145, kPrefix = 1146,
              kStartWith = 1147, kTransparent = 1148, kOpaque = 1149, kFont = 1150, kSample = 1151,
              kFirstPosition = 1152, kLastPosition = 1156, kXOffset = 1157, kYOffset = 1158, kRotation = 1159,
              kColour = 1160, kRed = 1161, kGreen = 1162, kBlue = 1163, kFirstUnit = 1164, kLastUnit = 1166,
              kNumberLength = 1237, kPadding = 1238, kLengthSpin = 1239, kReset = 1240, kResetNumber = 1241,
              kResetLabel = 1242, kIncrease = 1307;
// Name edit of the IDD_NEWBATES dialog.
constexpr int kNewName = 1169;

constexpr int kHelpTopic = 2;
constexpr const WCHAR* kBalloons = u"BATES_DIALOG";
constexpr DWORD kEmfFormat = 18;
constexpr DWORD kTemplateMethod = 7;
// Upper end of the number-length spin; the edit itself takes two digits, so values up to 99 can
// still be typed.
constexpr int kMaxNumberLength = 16;
constexpr int kListTextChars = 128;
constexpr int kNumberChars = 32;
constexpr int kMessageChars = 512;

// Two entries for the increase list; the chosen list index is stored as IncreaseOnEachDocument, 0
// or 1.
constexpr UINT kIncreaseTexts[] = {720, 721};
constexpr UINT kDefaultTemplateText = 283;
constexpr UINT kBatesInTemplate = 738, kBatesInTemplateCaption = 739;
constexpr UINT kTableFull = 264, kInformationCaption = 165, kColourTooLarge = 168;
constexpr UINT kDeleteDefault = 267, kDeleteDefaultCaption = 407, kDeleteQuestion = 266, kDeleteCaption = 405;
constexpr UINT kNameEmpty = 163, kNameTaken = 248;

struct EditLimit {
  int id;
  int chars;
};
// Prefix gets 29 characters so it fits the 30-character Prefix with its terminator. Start with and
// Reset number get 9 digits, so any typed value stays below INT_MAX when read.
constexpr EditLimit kLimits[] = {{kPrefix, 29}, {kStartWith, 9}, {kXOffset, 5},     {kYOffset, 5},
                                 {kRotation, 3}, {kRed, 3},      {kGreen, 3},       {kBlue, 3},
                                 {kNumberLength, 2}, {kPadding, 1}, {kResetNumber, 9}};

using drvui_internal::Check;
using drvui_internal::Checked;
using drvui_internal::Enable;

std::u16string Text(HWND window, int id, int chars) { return drvui_internal::ControlText(window, id, chars); }

// An unsigned number as the page reads one: digits up to the first other character, 0 when none.
unsigned ReadUnsigned(const std::u16string& text) {
  unsigned long long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    // Saturates at 0xFFFFFFFF instead of wrapping. Example: "12a3" gives 12 and "" gives 0.
    value = std::min<unsigned long long>(value * 10 + static_cast<unsigned>(c - u'0'), 0xFFFFFFFFull);
  }
  return static_cast<unsigned>(value);
}

int ReadSigned(const std::u16string& text) {
  // A leading minus is handled once: "-42" gives -42 and "--5" gives 0. The magnitude is capped at
  // 0x7FFFFFFF, so the cast and the negation stay within int.
  if (!text.empty() && text[0] == u'-') return -static_cast<int>(std::min(ReadUnsigned(text.substr(1)), 0x7FFFFFFFu));
  return static_cast<int>(std::min(ReadUnsigned(text), 0x7FFFFFFFu));
}

void SetNumber(HWND window, int id, int value) {
  char text[kNumberChars] = {};
  std::snprintf(text, sizeof text, "%d", value);
  // The digits are ASCII, so widening each char gives the same text.
  const std::u16string wide(text, text + std::char_traits<char>::length(text));
  SetDlgItemTextW(window, id, wide.c_str());
}

// The selection as the printer record holds it, not checked against the table here; the table
// getters reject it when it is out of range.
int SelectedIndex(const PropertySheetContext* context) {
  return DEVMODE_GetSelectedBatesFormat(context->WorkingDevMode);
}

// The page tells the sheet itself whether the selected format differs from its stored copy.
void Mark(HWND page, const PropertySheetContext* context) {
  if (IsBatesChanged(page, context)) PropSheet_Changed(GetParent(page), page);
  else PropSheet_UnChanged(GetParent(page), page);
}

int MessageWithTexts(HWND owner, HMODULE resources, UINT textId, UINT captionId, UINT flags) {
  return ShowResourceMessageBox(resources, owner, textId, captionId, flags);
}

// Changes the selected format (or the one at `index`) through `change`; false without one.
template <typename F>
bool Edit(const PropertySheetContext* context, F change, int index = -1) {
  // Reads a copy, changes it and writes it back. Nothing is written when the index is outside the
  // table, e.g. -1 from an empty list.
  const int at = index >= 0 ? index : SelectedIndex(context);
  BatesFormat f{};
  if (!GetBatesFormat(at, &f)) return false;
  change(f);
  SetBatesFormat(at, &f);
  return true;
}

// The page's last accepted text of 1157, 1158 and 1159: a text that is not a whole number goes
// back to it, caret one place back.
std::u16string AcceptedText(HWND page, PropertySheetContext* context, int id) {
  // BatesTexts slot 0, 1 or 2 for kXOffset, kYOffset or kRotation.
  WCHAR* accepted = context->BatesTexts[id - kXOffset];
  std::u16string text = Text(page, id, kNumberChars);
  // An empty text is accepted and later reads as 0. Example: typing x after "12", with the caret
  // then at 3, restores "12" and puts the caret at 2.
  if (!text.empty() && !IsIntegerText(text.c_str())) {
    DWORD caret = 0;
    SendDlgItemMessageW(page, id, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
    SetDlgItemTextW(page, id, accepted);  // sends EN_CHANGE with the accepted text
    const DWORD back = caret > 0 ? caret - 1 : 0;
    SendDlgItemMessageW(page, id, EM_SETSEL, back, static_cast<LPARAM>(back));
    return accepted;
  }
  // The kept text is cut to fit kSheetShortTextChars with its terminator.
  const std::size_t n = std::min<std::size_t>(text.size(), kSheetShortTextChars - 1);
  std::copy_n(text.c_str(), n, accepted);
  accepted[n] = 0;
  return text;
}

// Only the template naming method can hold a Bates token. The template is parsed from the stored
// image file name, the default template from resources and the default extension, and either of
// its two tokens may be the Bates one.
bool BatesInTemplate(PropertySheetContext* context) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  if (DEVMODE_GetFileGenerationMethod(dm) != kTemplateMethod) return false;
  WCHAR defaultTemplate[FileNameTemplate::kTemplateChars] = {};
  LoadStringW(context->ResourceLibrary, kDefaultTemplateText, defaultTemplate, FileNameTemplate::kTemplateChars);
  FileNameTemplate& t = context->NameTemplate;
  t.SetOriginalExtension(GetDefaultExtension(dm));
  const LPCWSTR stored = DEVMODE_GetImageFileName(dm);
  t.SetTemplate(stored ? stored : u"");
  t.SetDefaultTemplate(defaultTemplate);
  t.ParseTemplate();
  return t.firstToken == FileNameTemplate::kBates || t.secondToken == FileNameTemplate::kBates;
}

void ChooseFont(HWND page, PropertySheetContext* context) {
  BatesFormat f{};
  if (!GetBatesFormat(SelectedIndex(context), &f)) return;
  LOGFONTW font = f.Font;
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof cf;
  cf.hwndOwner = page;
  cf.lpLogFont = &font;
  // Starts the dialog at the current font only when that font has a height, so a zeroed font opens
  // it without one. Only screen TrueType fonts are offered.
  cf.Flags = CF_SCREENFONTS | CF_TTONLY | CF_NOSCRIPTSEL | (font.lfHeight != 0 ? CF_INITTOLOGFONTSTRUCT : 0);
  // Cancel changes nothing.
  if (!ChooseFontW(&cf)) return;
  Edit(context, [&](BatesFormat& g) { g.Font = font; });
  Mark(page, context);
}

void ChooseColour(HWND page, PropertySheetContext* context) {
  // The user's own colours stay for the next colour dialog while the module is loaded.
  static COLORREF custom[16] = {};
  BatesFormat f{};
  if (!GetBatesFormat(SelectedIndex(context), &f)) return;
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = page;
  cc.rgbResult = f.Color;
  cc.lpCustColors = custom;
  // Opens at the current colour, with the custom colour panel shown.
  cc.Flags = CC_FULLOPEN | CC_RGBINIT;
  if (!ChooseColorW(&cc)) return;
  Edit(context, [&](BatesFormat& g) { g.Color = cc.rgbResult; });
  // Setting the three edits sends EN_CHANGE for each, which writes the same channel value back
  // through OnCommand.
  SetNumber(page, kRed, GetRValue(cc.rgbResult));
  SetNumber(page, kGreen, GetGValue(cc.rgbResult));
  SetNumber(page, kBlue, GetBValue(cc.rgbResult));
  // fill TRUE refreshes every text from the format, the sample included.
  ShowBatesOptions(page, context, SelectedIndex(context), TRUE);
  Mark(page, context);
}

void NewFormat(HWND page, PropertySheetContext* context) {
  // Checked before asking for a name, so the user is not asked to name a format that cannot be
  // added.
  if (GetBatesFormatCount() >= kMaxBatesFormats) {
    MessageWithTexts(page, context->ResourceLibrary, kTableFull, kInformationCaption, MB_OK | MB_ICONINFORMATION);
    return;
  }
  WCHAR name[kBatesNameChars] = {};
  NewBatesRecord record{context->ResourceLibrary, name};
  if (DialogBoxParamW(context->ResourceLibrary, u"IDD_NEWBATES", page, NewBatesDlgProc,
                      reinterpret_cast<LPARAM>(&record)) != IDOK)
    return;
  if (!AddBatesFormat(name)) return;
  const int added = GetBatesFormatCount() - 1;
  // Marking it stored before the save keeps the new format from showing as changed. The save
  // writes every format's working copy, so pending edits of other formats are written too.
  MarkBatesFormatStored(added);
  SaveAllBatesFormats(context);
  // Selects the new last slot; with at most 30 formats, the index fits a BYTE.
  DEVMODE_SetSelectedBatesFormat(context->WorkingDevMode, static_cast<BYTE>(added));
  FillBatesFormatList(page, context);
  ShowBatesPage(page, context);
  UpdatePageChangedState(page, context);
}

void DeleteFormat(HWND page, PropertySheetContext* context) {
  BatesFormat f{};
  // Works on the format selected in the list, whose item data is the table index.
  if (!GetBatesFormat(GetSelectedBatesFormatIndex(page), &f)) return;
  // The name is compared case-sensitively, so a format named "default bates format" can be
  // deleted.
  if (lstrcmpW(f.Name, kDefaultBatesFormatName) == 0) {
    MessageWithTexts(page, context->ResourceLibrary, kDeleteDefault, kDeleteDefaultCaption, MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (MessageWithTexts(page, context->ResourceLibrary, kDeleteQuestion, kDeleteCaption, MB_YESNO | MB_ICONQUESTION) !=
      IDYES)
    return;
  DeleteSelectedBatesFormat(page);
  SaveAllBatesFormats(context);
  // The selection goes back to slot 0, since the slots after the deleted one have moved down.
  DEVMODE_SetSelectedBatesFormat(context->WorkingDevMode, 0);
  OnApply(page, context, FALSE);
  FillBatesFormatList(page, context);
  ShowBatesPage(page, context);
}

void SwitchOff(HWND page, PropertySheetContext* context) {
  // Only warns; numbering is switched off either way.
  if (BatesInTemplate(context))
    MessageWithTexts(page, context->ResourceLibrary, kBatesInTemplate, kBatesInTemplateCaption,
                     MB_OK | MB_ICONINFORMATION);
  DEVMODE_ClearBatesNumberingEnabled(context->WorkingDevMode);
  // The started program's Bates parameters mean nothing without the numbers.
  DisableApplicationParameter(context->WorkingDevMode, 12);
  DisableApplicationParameter(context->WorkingDevMode, 13);
}

void OnCommand(HWND page, PropertySheetContext* context, int id, int code) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const bool clicked = code == BN_CLICKED, changed = code == EN_CHANGE, left = code == EN_KILLFOCUS;
  // Read before any change. Only the kFormats and kNew branches change the selection, and neither
  // uses this value.
  const int selected = SelectedIndex(context);
  switch (id) {
    case kOn:
      if (!clicked) return;
      if (Checked(page, kOn)) DEVMODE_SetBatesNumberingEnabled(dm);
      else SwitchOff(page, context);
      ShowBatesPage(page, context);
      SetFocus(GetDlgItem(page, kFormats));
      UpdatePageChangedState(page, context);
      return;
    case kFormats: {
      if (code != CBN_SELCHANGE) return;
      // When leaving a changed format, Yes writes all formats and No restores only that format
      // from its stored copy.
      if (IsBatesChanged(page, context)) {
        if (MessageBoxW(page, u"The Bates Numbering settings has changed.\nDo you want to keep the changes?",
                        u"Changes detected", MB_YESNO) == IDYES)
          SaveAllBatesFormats(context);
        else
          RevertSelectedBatesFormat(context);
      }
      const int chosen = GetSelectedBatesFormatIndex(page);
      // A missing selection (-1) keeps the old one.
      if (chosen >= 0) DEVMODE_SetSelectedBatesFormat(dm, static_cast<BYTE>(chosen));
      ShowBatesOptions(page, context, SelectedIndex(context), TRUE);
      UpdatePageChangedState(page, context);
      return;
    }
    case kNew:
      if (clicked) NewFormat(page, context);
      return;
    case kDelete:
      if (clicked) DeleteFormat(page, context);
      return;
    case kUsePrefix:
      if (!clicked) return;
      Edit(context, [&](BatesFormat& f) { f.UsePrefix = Checked(page, kUsePrefix) ? 1 : 0; });
      ShowBatesPage(page, context);
      Mark(page, context);
      return;
    case kPrefix:
      if (!changed) return;
      Edit(context, [&](BatesFormat& f) {
        const std::u16string text = Text(page, kPrefix, kBatesPrefixChars);
        // Clears the whole array first so no old characters stay past the new end, then copies at
        // most 29.
        std::fill(std::begin(f.Prefix), std::end(f.Prefix), u'\0');
        std::copy_n(text.c_str(), std::min<std::size_t>(text.size(), kBatesPrefixChars - 1), f.Prefix);
      });
      break;
    case kStartWith:
    case kResetNumber:
      // On leaving, an empty field becomes 0; setting that text sends EN_CHANGE, which stores 0.
      if (left) {
        if (Text(page, id, kNumberChars).empty()) SetDlgItemTextW(page, id, u"0");
        return;
      }
      if (!changed) return;
      Edit(context, [&](BatesFormat& f) {
        // Typed digits are limited to 9, so the unsigned value fits an int.
        const int value = static_cast<int>(ReadUnsigned(Text(page, id, kNumberChars)));
        (id == kStartWith ? f.StartWith : f.ResetNumber) = value;
      });
      break;
    case kTransparent:
    case kOpaque:
      if (!clicked) return;
      Edit(context, [&](BatesFormat& f) { f.Transparent = id == kTransparent ? 1 : 0; });
      ShowBatesOptions(page, context, selected, TRUE);
      Mark(page, context);
      return;
    case kXOffset:
    case kYOffset:
    case kRotation: {
      if (left) {
        const std::u16string text = Text(page, id, kNumberChars);
        // On leaving, an empty or non-integer field becomes 0, which its EN_CHANGE then stores.
        if (text.empty() || !IsIntegerText(text.c_str())) SetDlgItemTextW(page, id, u"0");
        return;
      }
      if (!changed) return;
      // Example: with Position 1 (top right), a typed X of 20 is stored as -20; a rotation shown
      // as 90 is stored as 270.
      const int typed = ReadSigned(AcceptedText(page, context, id));
      Edit(context, [&](BatesFormat& f) {
        if (id == kRotation) f.Rotation = BatesRotationFromShown(typed);
        else if (id == kXOffset) f.XOffset = BatesOffsetForPosition(f.Position, true, typed);
        else f.YOffset = BatesOffsetForPosition(f.Position, false, typed);
      });
      break;
    }
    case kFont:
      if (clicked) ChooseFont(page, context);
      return;
    case kColour:
      if (clicked) ChooseColour(page, context);
      return;
    case kRed:
    case kGreen:
    case kBlue: {
      if (!changed) return;
      const unsigned value = ReadUnsigned(Text(page, id, kNumberChars));
      // Three digits allow up to 999. Above 255 the field is reset to 0, whose EN_CHANGE stores 0
      // in that channel.
      if (value > 255) {
        MessageWithTexts(page, context->ResourceLibrary, kColourTooLarge, kInformationCaption,
                         MB_OK | MB_ICONWARNING);
        SetDlgItemTextW(page, id, u"0");
        SetFocus(GetDlgItem(page, id));
        return;
      }
      Edit(context, [&](BatesFormat& f) {
        // Only the edited channel changes; the other two keep the stored colour's values.
        const BYTE r = id == kRed ? static_cast<BYTE>(value) : GetRValue(f.Color);
        const BYTE g = id == kGreen ? static_cast<BYTE>(value) : GetGValue(f.Color);
        const BYTE b = id == kBlue ? static_cast<BYTE>(value) : GetBValue(f.Color);
        f.Color = RGB(r, g, b);
      });
      break;
    }
    case kNumberLength:
      if (!changed) return;
      // Read with room for 4 characters; the edit takes two.
      Edit(context, [&](BatesFormat& f) { f.NumberLength = static_cast<BYTE>(ReadUnsigned(Text(page, id, 4))); });
      break;
    case kPadding:
      if (!changed) return;
      Edit(context, [&](BatesFormat& f) {
        const std::u16string text = Text(page, id, 2);
        // An empty field means no padding.
        f.PaddingCharacter = text.empty() ? u'\0' : text[0];
      });
      break;
    case kReset:
      if (!clicked) return;
      // This branch edits the format selected in the list rather than the one in the printer
      // record.
      Edit(context, [&](BatesFormat& f) { f.ResetAtEveryPrinting = Checked(page, kReset) ? 1 : 0; },
           GetSelectedBatesFormatIndex(page));
      break;
    case kIncrease: {
      if (code != CBN_SELCHANGE) return;
      const int index = static_cast<int>(SendDlgItemMessageW(page, kIncrease, CB_GETCURSEL, 0, 0));
      // CB_ERR (-1) leaves the format as it is; ShowBatesPage then updates which reset controls
      // are enabled.
      if (index >= 0) Edit(context, [&](BatesFormat& f) { f.IncreaseOnEachDocument = index; });
      ShowBatesPage(page, context);
      Mark(page, context);
      return;
    }
    default:
      // Radio ids map by offset: 1154 gives Position 2 (centre) and 1165 gives OffsetUnit 1.
      if (id >= kFirstPosition && id <= kLastPosition && clicked) {
        Edit(context, [&](BatesFormat& f) { f.Position = id - kFirstPosition; });
        ShowBatesOptions(page, context, selected, TRUE);
        Mark(page, context);
      } else if (id >= kFirstUnit && id <= kLastUnit && clicked) {
        Edit(context, [&](BatesFormat& f) { f.OffsetUnit = id - kFirstUnit; });
        ShowBatesOptions(page, context, selected, TRUE);
        Mark(page, context);
      }
      return;
  }
  // The edits and the reset switch: the sample and the enabling follow, the edits stay as typed.
  ShowBatesOptions(page, context, selected, FALSE);
  Mark(page, context);
}

BOOL InitPage(HWND page, LPARAM pageRecord) {
  PropertySheetContext* context = BeginPageInit(page, pageRecord, kBalloons);
  // Without a context the page is left as it is.
  if (!context) return TRUE;
  for (const EditLimit& l : kLimits) SendDlgItemMessageW(page, l.id, EM_LIMITTEXT, static_cast<WPARAM>(l.chars), 0);
  // UDM_SETRANGE takes the maximum in the low word and the minimum in the high word: here 0 to 16.
  SendDlgItemMessageW(page, kLengthSpin, UDM_SETRANGE, 0, static_cast<LPARAM>(MAKELONG(kMaxNumberLength, 0)));
  // The table is loaded before the list and the options are filled, as both read from it.
  LoadAllBatesFormats(context);
  FillBatesFormatList(page, context);
  ShowBatesPage(page, context);
  FinishPageInit(page, context);
  return TRUE;
}

}  // namespace

// ---- The rules ----

std::u16string BuildBatesSample(const BatesFormat& f) {
  // Example: prefix "Case number ", StartWith 7, NumberLength 4 and padding '0' give "Case number
  // 0007".
  std::u16string sample;
  if (f.UsePrefix)
    for (DWORD i = 0; i < kBatesPrefixChars && f.Prefix[i]; ++i) sample += f.Prefix[i];
  // With reset at every printing switched on, the reset number is the one shown.
  const int number = f.ResetAtEveryPrinting ? f.ResetNumber : f.StartWith;
  char digits[kNumberChars] = {};
  std::snprintf(digits, sizeof digits, "%d", number);
  const std::size_t count = std::char_traits<char>::length(digits);
  // No padding when no character is set or the digits already fill the length; a minus sign counts
  // toward the length here.
  if (f.PaddingCharacter != 0 && f.NumberLength > count) sample.append(f.NumberLength - count, f.PaddingCharacter);
  sample.append(digits, digits + count);
  // Cut to fit kBatesSampleChars with its terminator.
  if (sample.size() > kBatesSampleChars - 1) sample.resize(kBatesSampleChars - 1);
  return sample;
}

// Forces the sign an offset must have: left positions keep X ≥ 0 and right ones X ≤ 0, top
// positions keep Y ≤ 0 and bottom ones Y ≥ 0; the centre leaves both alone. Example: at position
// 4, X 15 gives -15 and Y -8 gives 8. A value already of the right sign, or 0, comes back
// unchanged, so applying it twice changes nothing.
int BatesOffsetForPosition(int position, bool horizontal, int typed) {
  // Positions: 0 top left, 1 top right, 2 centre, 3 bottom left, 4 bottom right.
  const bool negate = horizontal ? ((position == 0 || position == 3) && typed < 0) ||
                                       ((position == 1 || position == 4) && typed > 0)
                                 : ((position == 0 || position == 1) && typed > 0) ||
                                       ((position == 3 || position == 4) && typed < 0);
  return negate ? -typed : typed;
}

// TRUE when either offset had to flip, which tells ShowBatesOptions to write the format back.
BOOL ForceBatesOffsetSigns(BatesFormat* f) {
  if (!f) return FALSE;
  const int x = BatesOffsetForPosition(f->Position, true, f->XOffset);
  const int y = BatesOffsetForPosition(f->Position, false, f->YOffset);
  const BOOL changed = x != f->XOffset || y != f->YOffset;
  f->XOffset = x;
  f->YOffset = y;
  return changed;
}

// Turns a shown angle into a stored one and back; for 0 to 359 it is its own inverse. Examples: 90
// gives 270, 0 gives 0, 450 gives 270 and -30 gives 30.
int BatesRotationFromShown(int shown) {
  // long long, so 360 minus INT_MIN cannot overflow; the C++ remainder keeps the sign, hence the
  // correction below.
  const long long r = (360 - static_cast<long long>(shown)) % 360;
  return static_cast<int>(r < 0 ? r + 360 : r);
}

// ---- The page ----

int GetSelectedBatesFormatIndex(HWND page) {
  // The list position need not equal the table index, so the table index is read back from the
  // item data; -1 when nothing is selected.
  const LRESULT at = SendDlgItemMessageW(page, kFormats, CB_GETCURSEL, 0, 0);
  if (at == CB_ERR) return -1;
  return static_cast<int>(SendDlgItemMessageW(page, kFormats, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

void DeleteSelectedBatesFormat(HWND page) {
  const int index = GetSelectedBatesFormatIndex(page);
  // Nothing is removed without a selection.
  if (index >= 0) RemoveBatesFormat(index);
}

void FillBatesFormatList(HWND page, PropertySheetContext* context) {
  if (!page || !context) return;
  SendDlgItemMessageW(page, kFormats, CB_RESETCONTENT, 0, 0);
  const int count = GetBatesFormatCount();
  const int selected = SelectedIndex(context);
  for (int i = 0; i < count; ++i) {
    BatesFormat f{};
    if (!GetBatesFormat(i, &f)) continue;
    // Terminates the copy, so the list never reads past the name.
    f.Name[kBatesNameChars - 1] = 0;
    const LRESULT at = SendDlgItemMessageW(page, kFormats, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.Name));
    // Names the list refuses are skipped; the others keep their table index as item data.
    if (at < 0) continue;
    SendDlgItemMessageW(page, kFormats, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    if (i == selected) SendDlgItemMessageW(page, kFormats, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }
  // The increase list is refilled from the resource strings each time.
  SendDlgItemMessageW(page, kIncrease, CB_RESETCONTENT, 0, 0);
  for (UINT id : kIncreaseTexts) {
    WCHAR text[kListTextChars] = {};
    LoadStringW(context->ResourceLibrary, id, text, kListTextChars);
    SendDlgItemMessageW(page, kIncrease, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
}

void EnableBatesControls(HWND page, BOOL enable) {
  const bool on = enable != FALSE;
  for (int id = kUsePrefix; id <= kFont; ++id) Enable(page, id, on);
  for (int id = kFirstPosition; id <= kLastUnit; ++id) Enable(page, id, on);
  for (int id = kNumberLength; id <= kResetLabel; ++id) Enable(page, id, on);
  Enable(page, kIncrease, on);
  // The sample is always disabled, since it only shows text.
  Enable(page, kSample, false);
}

void UpdateBatesDeleteButton(HWND page, PropertySheetContext* context) {
  const bool on = DEVMODE_IsBatesNumberingEnabled(context->WorkingDevMode) != FALSE;
  // Delete needs numbering switched on, more than one format and a visible Apply button.
  Enable(page, kDelete, on && GetBatesFormatCount() != 1 && IsApplyButtonVisible(page, context));
}

void ShowBatesPage(HWND page, PropertySheetContext* context) {
  if (!page || !context) return;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // The EMF file format switches numbering off in the record and locks the switch.
  const bool emf = DEVMODE_GetFileFormat(dm) == kEmfFormat;
  if (emf) DEVMODE_ClearBatesNumberingEnabled(dm);
  Enable(page, kOn, !emf);
  const bool on = DEVMODE_IsBatesNumberingEnabled(dm) != FALSE;
  Check(page, kOn, on);
  Enable(page, kFormats, on);
  Enable(page, kNew, on);
  EnableBatesControls(page, on ? TRUE : FALSE);
  ShowBatesOptions(page, context, SelectedIndex(context), TRUE);
  UpdateBatesDeleteButton(page, context);
  // Runs last, so read-only disables every child after the enabling above.
  if (context->ReadOnly)
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) EnableWindow(child, FALSE);
}

void ShowBatesOptions(HWND page, PropertySheetContext* context, int index, BOOL fill) {
  if (!page || !context) return;
  BatesFormat f{};
  if (!GetBatesFormat(index, &f)) return;
  // Corrects the offset signs for the current position and stores them, so the shown offsets and
  // the table agree.
  if (ForceBatesOffsetSigns(&f)) SetBatesFormat(index, &f);
  Check(page, kUsePrefix, f.UsePrefix != 0);
  if (fill) {
    f.Prefix[kBatesPrefixChars - 1] = 0;
    SetDlgItemTextW(page, kPrefix, f.Prefix);
    SetNumber(page, kStartWith, f.StartWith);
  }
  Check(page, kTransparent, f.Transparent != 0);
  Check(page, kOpaque, f.Transparent == 0);
  SetDlgItemTextW(page, kSample, BuildBatesSample(f).c_str());
  SendDlgItemMessageW(page, kIncrease, CB_SETCURSEL, f.IncreaseOnEachDocument ? 1 : 0, 0);
  // Reset controls are usable only in increase mode 0 and while the increase list itself is
  // enabled; this runs after EnableBatesControls and overrides it.
  const bool perPrinting = f.IncreaseOnEachDocument == 0 && IsWindowEnabled(GetDlgItem(page, kIncrease));
  for (int id : {kReset, kResetNumber, kResetLabel}) Enable(page, id, perPrinting);
  for (int id = kFirstPosition; id <= kLastPosition; ++id) Check(page, id, id - kFirstPosition == f.Position);
  if (fill) {
    // Each text set here sends EN_CHANGE, which reads back what it already holds.
    SetNumber(page, kXOffset, f.XOffset);
    SetNumber(page, kYOffset, f.YOffset);
    // The stored rotation is turned back into the shown angle.
    SetNumber(page, kRotation, BatesRotationFromShown(f.Rotation));
  }
  // Only the low byte of OffsetUnit picks the radio.
  for (int id = kFirstUnit; id <= kLastUnit; ++id) Check(page, id, id - kFirstUnit == (f.OffsetUnit & 0xFF));
  if (fill) {
    SetNumber(page, kRed, GetRValue(f.Color));
    SetNumber(page, kGreen, GetGValue(f.Color));
    SetNumber(page, kBlue, GetBValue(f.Color));
    const WCHAR padding[2] = {f.PaddingCharacter, 0};
    SetDlgItemTextW(page, kPadding, padding);
    SetNumber(page, kNumberLength, f.NumberLength);
    Check(page, kReset, f.ResetAtEveryPrinting != 0);
    SetNumber(page, kResetNumber, f.ResetNumber);
  }
}

INT_PTR CALLBACK BatesDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // After defaults, the table is reloaded from the registry and the page redrawn. Before Apply,
  // every format is written, but only when the selected format differs from its stored copy.
  static constexpr PageProcedure kProcedure{
      .init = InitPage,
      .helpTopic = kHelpTopic,
      .setActive = ShowBatesPage,
      .afterDefaults =
          [](HWND p, PropertySheetContext* c) {
            LoadAllBatesFormats(c);
            FillBatesFormatList(p, c);
            ShowBatesPage(p, c);
          },
      .command = [](HWND p, PropertySheetContext* c, int id, int code) {
        OnCommand(p, c, id, code);
        return false;
      },
      .beforeApply = [](HWND p, PropertySheetContext* c) {
        if (IsBatesChanged(p, c)) SaveAllBatesFormats(c);
      }};
  return RunPageProcedure(page, message, wParam, lParam, kProcedure);
}

// ---- IDD_NEWBATES ----

INT_PTR CALLBACK NewBatesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* record = reinterpret_cast<NewBatesRecord*>(lParam);
    // Without a record or a name buffer, the dialog closes as cancelled.
    if (!record || !record->name) {
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    }
    // The record is kept on the dialog for the WM_COMMAND handling below.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    CenterDialog(dialog);
    SendDlgItemMessageW(dialog, kNewName, EM_LIMITTEXT, kBatesNameChars - 1, 0);
    SetDlgItemTextW(dialog, kNewName, u"New Bates Format");
    SetFocus(GetDlgItem(dialog, kNewName));
    return FALSE;  // the focus is set
  }
  if (message != WM_COMMAND) return FALSE;
  auto* record = reinterpret_cast<NewBatesRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!record) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: {
      const std::u16string name = Text(dialog, kNewName, kBatesNameChars);
      // The name is copied into the record, cut to 39 characters, before it is checked; after a
      // rejection the dialog stays open and the next OK overwrites it.
      std::fill(record->name, record->name + kBatesNameChars, u'\0');
      std::copy_n(name.c_str(), std::min<std::size_t>(name.size(), kBatesNameChars - 1), record->name);
      UINT problem = 0;
      // Empty names and names starting with a space are refused, and so is a name equal, ignoring
      // case, to an existing format's; that check uses the cut copy.
      if (name.empty() || name[0] == u' ') problem = kNameEmpty;
      for (int i = 0, n = GetBatesFormatCount(); i < n && !problem; ++i) {
        BatesFormat f{};
        if (GetBatesFormat(i, &f) && lstrcmpiW(f.Name, record->name) == 0) problem = kNameTaken;
      }
      if (problem) {
        WCHAR text[kMessageChars] = {};
        LoadStringW(record->resources, problem, text, kMessageChars);
        MessageBoxW(dialog, text, u"Input Error", MB_OK | MB_ICONWARNING);
        SetFocus(GetDlgItem(dialog, kNewName));
        return TRUE;
      }
      return drvui_internal::CloseDialog(dialog, IDOK);
    }
    case IDCANCEL: return drvui_internal::CloseDialog(dialog, IDCANCEL);
  }
  return FALSE;
}
