// A file-name template of the property sheet: checked against its grammar, split into prefix,
// two tokens, separator and extension for editing, joined again, and expanded into the sample
// file name the pages show. Real output names are made on the printing side.
#pragma once
#include <win/windows.h>

struct BatesFormat;

class FileNameTemplate {
 public:
  // Token codes; "ORIGINAL" shares NONE's code and is meaningful only as the extension.
  enum Token : int {
    kNone = 0,
    kDocName = 1,
    kUserName = 2,
    kComputer = 3,
    kPageNum = 4,
    kDate = 5,
    kTime = 6,
    kTimeMs = 7,
    kCounter = 8,
    kDateTime = 9,
    kBates = 10,
  };

  static constexpr DWORD kTemplateChars = 260;
  static constexpr DWORD kPrefixChars = 5;
  static constexpr DWORD kExtensionChars = 5;
  static constexpr DWORD kSeparatorChars = 65;
  static constexpr DWORD kFormatExtensionChars = 129;
  static constexpr DWORD kDocumentNameChars = 256;
  static constexpr DWORD kPageNumberChars = 5;
  static constexpr DWORD kUserNameChars = 1024;
  static constexpr DWORD kIniFileChars = 1024;
  static constexpr DWORD kBatesTextChars = 256;
  static constexpr DWORD kTokenNameChars = 65;   // 64 characters of a token name
  static constexpr DWORD kTokenValueChars = 1024;
  static constexpr DWORD kCounterModulus = 10000000;
  static constexpr const char16_t* kFallbackTemplate = u"<<DOCNAME>><<NONE>>.<<ORIGINAL>>";

  // Every text empty and every number 0: the state the sheet's context starts its member in.
  struct ZeroFilled {};
  static constexpr ZeroFilled kZeroFilled{};

  // Every text empty, the prefix "AAA" and the counter 1.
  FileNameTemplate();
  explicit FileNameTemplate(ZeroFilled);

  void SetTemplate(LPCWSTR text);
  void SetDefaultTemplate(LPCWSTR text);
  void SetOriginalExtension(LPCWSTR text);
  void SetIniFileName(LPCWSTR text);
  void SetPageNumber(int pageNumber);
  void SetCounter(DWORD value);
  void SetBatesText(LPCWSTR text);

  // 0 when the text follows the grammar, else the code of the first check that fails (120-139).
  static int Validate(LPCWSTR text);
  void ParseTemplate();
  static int GetTokenType(LPCWSTR name);
  // The name of a code 0-10, with "<<" and ">>" when asked; empty for another code.
  static void GetTokenName(int code, BOOL brackets, LPWSTR output, DWORD outputChars);
  static BOOL IsKnownToken(LPCWSTR name);
  // The token's value, at most maxLength characters (and outputChars - 1).
  void GetTokenValue(LPCWSTR name, LPWSTR output, DWORD outputChars, DWORD maxLength, BOOL sample) const;
  void RebuildTemplate(LPWSTR output, DWORD outputChars) const;
  void ExpandTemplate(LPCWSTR templateText, LPWSTR output, DWORD outputChars) const;
  void BuildSampleFileName(LPWSTR output, DWORD outputChars) const;
  // Every character invalid in a file name (with "." when asked) becomes "-"; how many did.
  // input and output may be the same buffer.
  static int ReplaceInvalidCharacters(LPCWSTR input, LPWSTR output, DWORD outputChars, BOOL fullStop);
  static void RemoveTrailingDot(LPCWSTR input, LPWSTR output, DWORD outputChars);
  BOOL IsNameEmpty() const;

  // The members, edited directly by the naming dialogs.
  WCHAR templateText[kTemplateChars];
  WCHAR defaultTemplate[kTemplateChars];
  WCHAR prefix[kPrefixChars];
  int firstToken;
  int secondToken;
  WCHAR extension[kExtensionChars];
  WCHAR separator[kSeparatorChars];
  int customExtension;
  WCHAR formatExtension[kFormatExtensionChars];
  WCHAR documentName[kDocumentNameChars];
  WCHAR pageNumberText[kPageNumberChars];
  int pageNumber;
  DWORD counter;
  WCHAR userName[kUserNameChars];
  WCHAR iniFileName[kIniFileChars];
  WCHAR batesText[kBatesTextChars];
  int readDirectoryFromIni;
  int pageNumberOnFirstPage;
};

// The Bates number text of a page (without the format's prefix) into output (outputChars).
void FormatBatesNumber(const BatesFormat* format, int pageNumber, int documentNumber, LPWSTR output,
                       DWORD outputChars);
