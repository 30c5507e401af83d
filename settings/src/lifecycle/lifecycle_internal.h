// Helpers of the record's lifecycle: reading the driver's data file with defaults, and texts
// written into the record's fixed fields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <win/windows.h>

#include <settings/devmode.h>

#include "store/weak_imports.h"

struct QuorvaneDEVMODE;

namespace qvsettings {

// Reads keys of a data file with the private-profile functions; with no file (a printer whose
// driver names none) every key takes its default, as a file without keys would give.
class DataFileReader {
 public:
  explicit DataFileReader(const WCHAR* file) : file_(file && *file ? file : u"") {}
  bool HasFile() const { return !file_.empty(); }
  const WCHAR* Path() const { return file_.c_str(); }
  // GetPrivateProfileIntW: a present key that is not a number gives 0.
  int Int(const WCHAR* section, const WCHAR* key, int defaultValue) const;
  // GetPrivateProfileStringW into a buffer of `chars` characters (terminator included).
  std::u16string Text(const WCHAR* section, const WCHAR* key, const WCHAR* defaultText,
                      DWORD chars) const;
  // The key is present in the file.
  bool Has(const WCHAR* section, const WCHAR* key) const;
  // The section is present and holds at least one key.
  bool HasSection(const WCHAR* section) const;

 private:
  std::u16string file_;
};

// One INI import: applying a profile (apply, the current values as defaults) or seeding a
// printer from its data file (every setting the file's value or a built-in default).
bool IsIniYes(std::u16string_view text);
struct IniImport {
  QuorvaneDEVMODE* dm;
  const DataFileReader& file;
  bool apply;
  BOOL reseed;

  using TextGetter = BOOL (*)(const QuorvaneDEVMODE*, LPWSTR, DWORD*);
  // A text of up to `chars` characters; the default is the current value (apply) or `fixed`.
  std::u16string Text(const WCHAR* section, const WCHAR* key, TextGetter current,
                      const WCHAR* fixed, DWORD chars) const;
  int Number(const WCHAR* section, const WCHAR* key, int current, int fixed) const;
  // "Yes" in any letter case.
  bool YesNo(const WCHAR* section, const WCHAR* key, bool current, bool fixed) const;
  std::u16string Password(const WCHAR* section, const WCHAR* plainKey, const WCHAR* encodedKey,
                          const std::u16string& current, DWORD plainChars,
                          DWORD encodedChars) const;
};
void ImportFtp(const IniImport& in);
void ImportCoverPage(const IniImport& in);
void ImportUploaders(const IniImport& in);
void ImportSharePoint(const IniImport& in);
void ImportPreview(const IniImport& in);
void ImportEmail(const IniImport& in);
void ImportBarcode(const IniImport& in);
void ImportOcr(const IniImport& in);
void ImportBandsAndStamp(const IniImport& in);
void ImportTextOutput(const IniImport& in);

// The graphics module's build: it runs where no user interface runs, reads no data file but
// for one key, writes no record to the spooler, and marks its records with its own printer kind.
#if defined(SETTINGS_VARIANT_DRVGFX)
inline constexpr bool kGraphicsBuild = true;
#else
inline constexpr bool kGraphicsBuild = false;
#endif
inline constexpr DWORD kBuildPrinterKind = kGraphicsBuild ? kPrinterKindDrvgfx : kPrinterKindDrvui;

// The driver's data file that the lifecycle reads its defaults from: the one place where a
// build decides whether it consults the data file at all. False (and an empty path) when the
// printer has none; the built-in defaults then stand in.
bool FindDataFile(HANDLE printer, WCHAR* dataFile);

// The fresh build of DefaultEnvironment from a given data file (NULL or empty: the built-in
// defaults).
BOOL BuildDefaultRecord(HANDLE printer, LPCWSTR dataFile, QuorvaneDEVMODE* devmode);

// Writes text into a fixed field of the record, cut to capacity - 1 characters and zero-filled.
void PutRecordText(QuorvaneDEVMODE* devmode, std::size_t offset, std::size_t capacity,
                   std::u16string_view text);

}  // namespace qvsettings
