// The print-time Save As dialog's parts: the proposed name and its title clean-up, the type
// list, the check of a chosen file, the rules that tie the dialog's check boxes to the chosen
// format, and the step that turns an accepted dialog into the job's Save As options.
//
// The format and cover-page rules work on a model of the controls they touch, so that they can
// be judged without a window; the hook copies the model in from its controls and back out.
#pragma once
#include <win/windows.h>

#include <string>
#include <string_view>
#include <vector>

struct QuorvaneDEVMODE;

// ---- Control ids of the Save As template and of the common dialog's frame ----
namespace saveas_ids {
inline constexpr int kView = 1249;
inline constexpr int kOpenFolder = 1233;
inline constexpr int kSeparatePages = 1255;
inline constexpr int kAppend = 1261;
inline constexpr int kRedirect = 1225;
inline constexpr int kRedirectOptions = 1299;
inline constexpr int kEmail = 1296;
inline constexpr int kEmailOptions = 1300;
inline constexpr int kSharePoint = 1297;
inline constexpr int kSharePointOptions = 1227;
inline constexpr int kTextWatermark = 1298;
inline constexpr int kTextStampOptions = 1301;
inline constexpr int kImageWatermark = 1303;
inline constexpr int kWatermarkOptions = 1304;
inline constexpr int kOcr = 1302;
inline constexpr int kEncryption = 1305;
inline constexpr int kCoverPage = 1767;
inline constexpr int kDoNotShowAgain = 1695;
inline constexpr int kColourDepth = 1263;
inline constexpr int kClose = 1262;
inline constexpr int kHelpIcon = 1260;
// The frame's own controls.
inline constexpr int kFileNameCombo = 1148;
inline constexpr int kTypeCombo = 1136;
inline constexpr int kTypeLabel = 1120;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kOptions = 3456;  // the frame's Cancel button, renamed
}  // namespace saveas_ids

// ---- The dialog record ----
struct SaveAsFormat {
  std::u16string extension;  // without the dot
  DWORD code = 0;
};
using SaveAsFormatList = std::vector<SaveAsFormat>;

struct SaveAsDialogRecord {
  HANDLE printer = nullptr;
  HMODULE resources = nullptr;
  SaveAsFormatList formats;
  int formatIndex = 0;  // 1-based; 0 when none is selected
  BOOL view = FALSE;
  BOOL openFolder = FALSE;
  BOOL separatePages = FALSE;
  BOOL append = FALSE;
  BOOL overwriteWarning = TRUE;
  DWORD colourDepth = 3;  // 0 one bit, 1 8-bit grey, 2 8 bits, 3 24 bits
  BOOL redirect = FALSE;
  BOOL email = FALSE;
  BOOL sharePoint = FALSE;
  BOOL textWatermark = FALSE;
  BOOL imageWatermark = FALSE;
  BOOL ocr = FALSE;
  BOOL appendedAtPrompt = FALSE;
  BOOL ocrAvailable = FALSE;
  BOOL doNotShowAgain = FALSE;
  BOOL upperCaseExtensions = FALSE;
  BOOL encryption = FALSE;
  BOOL passwordPrompt = FALSE;
  DWORD jobId = 0;
  BOOL coverPage = FALSE;
  // Not a member the dialog shows: the job's record, which the hook and the results step read.
  QuorvaneDEVMODE* devmode = nullptr;

  // The selected entry, or nullptr when none is.
  const SaveAsFormat* SelectedFormat() const;
  DWORD SelectedCode() const;
};

// ---- Title clean-up and naming ----
// Removes the printer's "Remove Text from Document Name", the application decorations, a
// trailing PDF/PMD extension and a leading "Visio-", and keeps only the file part of a title
// that is a full path. The title is edited in place and never grows.
void CleanDocumentTitle(const QuorvaneDEVMODE* devmode, std::u16string& title);
// The name proposed for the output file (without folder and extension), at most 259 characters.
std::u16string GetDefaultSaveAsFileName(QuorvaneDEVMODE* devmode, LPCWSTR printerName,
                                        std::u16string_view title, LPCWSTR folder);
// The document's own name as a file name: the cleaned title without a short extension of its
// own ("sample.txt" gives "sample") and without the characters no file name takes, at most 259
// characters.
std::u16string DocumentFileName(std::u16string_view title);
// Copies text without the characters " * / : < > ? \ | into output (capacity in characters,
// terminator included; a longer result is cut). FALSE for a missing argument or no room.
BOOL RemoveInvalidFileNameChars(LPCWSTR text, LPWSTR output, DWORD capacity);
// A name that no file of the folder has yet: the platform's unique temporary name there with
// the prefix (when shorter than 9 characters, else "AAA"), without its extension, and then the
// extension when it is shorter than 5 characters. output holds 260 characters.
BOOL MakeUniqueFileName(LPCWSTR prefix, LPCWSTR extension, LPCWSTR folder, LPWSTR output);
// Reads a REG_SZ value named by "HKEY_LOCAL_MACHINE\..." or "HKEY_CURRENT_USER\..." into
// output (capacity in characters, terminator included). On any failure the output receives the
// default (cut to fit) and the result is FALSE.
BOOL ReadRegistryPathValue(LPCWSTR keyPath, LPCWSTR valueName, LPCWSTR defaultText,
                           LPWSTR output, DWORD capacity);
// TRUE when the existing file opens for reading and writing with no sharing.
BOOL CanOpenFileForWriting(LPCWSTR path);
// How many files a search for the pattern finds.
DWORD CountMatchingFiles(LPCWSTR pattern);

// ---- The type list ----
// The PDF variants the printer offers, in their fixed order, unless the data file hides them:
// the common dialog's filter (name, pattern, ..., double terminator), the list and the 0-based
// position of the record's own format (-1 when it is not listed).
BOOL GetFileFormats(HANDLE printer, QuorvaneDEVMODE* devmode, HMODULE resources,
                    std::u16string& filter, int& selectedIndex, SaveAsFormatList& formats);

// ---- The chosen file ----
// The name with the selected format's extension: appended when the name has none, one longer
// than 4 characters, or another one (compared ignoring case); a final "." only gets the
// extension. With upper-case extensions the appended extension is upper-cased.
std::u16string FixChosenExtension(std::u16string_view name, std::u16string_view extension,
                                  BOOL upperCase);
// Why a chosen name cannot be used for a file, before anything is asked or written.
enum class FileNameProblem { kNone, kTooLong, kInvalidCharacters, kDeviceName };
// The longest full name accepted, without the terminator.
inline constexpr std::size_t kMaxChosenFileChars = 259;
FileNameProblem CheckChosenFileName(std::u16string_view fullName);

// ---- Format and cover-page rules over the controls ----
struct SaveAsControl {
  bool enabled = true;
  bool checked = false;
};
struct SaveAsControls {
  SaveAsControl separatePages;      // 1255
  SaveAsControl append;             // 1261
  SaveAsControl textWatermark;      // 1298
  SaveAsControl textStampOptions;   // 1301
  SaveAsControl imageWatermark;     // 1303
  SaveAsControl watermarkOptions;   // 1304
  SaveAsControl encryption;         // 1305
  SaveAsControl coverPage;          // 1767
  SaveAsControl options;            // 3456
  bool depthListEnabled = true;     // 1263
  std::vector<DWORD> depths;        // the list's items, by depth
  DWORD selectedDepth = 3;
};
// The colour depths a format can be written in, as a mask: 0x1 one bit, 0x2 24 bits, 0x4 8 bits,
// 0x8 8-bit grey.
DWORD FormatColourMask(DWORD format);
// The depths of a mask in the list's order, and the string id that names each.
struct DepthItem {
  DWORD depth;
  UINT stringId;
};
std::vector<DepthItem> ColourDepthItems(DWORD mask);
// Whether 1255 can be offered for the format.
bool SeparatePagesAllowed(DWORD format, bool leafscopeViewer);

struct FormatRuleInputs {
  DWORD format = 0;
  bool formatChanged = false;    // a new type was picked (not the dialog's start)
  bool leafscopeViewer = false;  // the printer's "Open Tiff Viewer"
  bool recordEncryption = false; // the dialog record's encryption member
  DWORD recordDepth = 3;
};
void ApplyFormatRules(SaveAsControls& controls, const FormatRuleInputs& in);
// coverPageOffered: the format carries cover pages and a form of its kind was found.
void ApplyCoverPageRules(SaveAsControls& controls, DWORD format, bool leafscopeViewer,
                         bool coverPageOffered);
// The options button follows the format's options sheet, judged with the current depth.
bool FormatHasOptions(DWORD format, DWORD depth);

// ---- The results of an accepted dialog ----
// Writes the job's Save As options and the remembered defaults from the dialog record and the
// chosen file name; with do-not-show-again also the job record and the printer's default record.
void WriteSaveAsResults(QuorvaneDEVMODE* devmode, DWORD jobId, HANDLE printer,
                        const SaveAsDialogRecord& record, std::u16string_view chosenFile);
// The value "Image PDF: Compression Flag" takes for a filter and a colour depth.
DWORD CompressionForDepth(DWORD filter, DWORD depth);

// ---- The hook and the frame's procedure ----
UINT_PTR CALLBACK SaveAsDlgHookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SaveAsFrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
