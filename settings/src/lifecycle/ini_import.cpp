// The post-print, output and text sections of an INI file read back into a printer's settings.
// A profile being applied keeps the current value of every key the file leaves out; a data file
// seeding a printer gives every setting the file's value or a built-in default.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/passwords.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <settings/upload_settings.h>
#include <win/layer.h>

#include "lifecycle/lifecycle_internal.h"
#include "store/store_internal.h"

using namespace qvsettings;

namespace {

using Dm = const QuorvaneDEVMODE*;
using TextGetter = BOOL (*)(Dm, LPWSTR, DWORD*);
using TextSetter = BOOL (*)(Dm, LPCWSTR);
using IntGetter = BOOL (*)(Dm, int*);
using IntSetter = BOOL (*)(Dm, int);

// Sentinel default passed to the reader, so that a key missing from the file can be told apart
// from a key that is present with empty text; ImportedText compares the result against it.
constexpr const WCHAR* kNoValue = u"***NO VALUE***";
// Sentinel default for ReadIniPassword: it separates a plain-password key that is absent, which
// falls through to the encoded key, from one that is present but empty.
constexpr const WCHAR* kNoPassword = u"##NO_VALUE##";

// Reads a setting's current text through its getter into a zeroed buffer of chars + 1 WCHARs, with
// the size given in bytes. For example, chars 255 gives 256 WCHARs and a size of 512. A failing
// getter yields an empty string, so callers fall back as if nothing were stored.
std::u16string Current(Dm dm, TextGetter get, DWORD chars) {
  std::vector<WCHAR> buffer(chars + 1, 0);
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
  if (!get(dm, buffer.data(), &size)) return {};
  return std::u16string(View(buffer.data()));
}

// The value starts at 0 and the getter's result is ignored, so a failing getter reads as 0.
int Current(Dm dm, IntGetter get) {
  int value = 0;
  get(dm, &value);
  return value;
}

// Accepts only the word "Yes", in any case. Unlike IsIniYes, "true" and "1" read as false here.
bool IsYesWord(const std::u16string& text) { return winlayer::EqualNoCase(text, u"Yes"); }

}  // namespace

namespace qvsettings {

// "yes" and "true" match in any case, but the digit must be exactly "1". For example, " 1" or "01"
// read as false.
bool IsIniYes(std::u16string_view text) {
  return winlayer::EqualNoCase(text, u"yes") || winlayer::EqualNoCase(text, u"true") ||
         text == u"1";
}

// When a profile is applied and a getter is given, the fallback is the setting's current text,
// read with the same chars limit. Otherwise, including when the getter is null, the fixed text is
// the fallback. The file value replaces the fallback only when the key is present, and it is read
// with room for chars + 1.
std::u16string IniImport::Text(const WCHAR* section, const WCHAR* key, TextGetter current,
                               const WCHAR* fixed, DWORD chars) const {
  const std::u16string fallback = apply && current ? Current(dm, current, chars) : fixed;
  return file.Text(section, key, fallback.c_str(), chars + 1);
}

// Callers evaluate `current` even when seeding, but it is used only when applying. Seeding a
// missing key yields `fixed`.
int IniImport::Number(const WCHAR* section, const WCHAR* key, int current, int fixed) const {
  return file.Int(section, key, apply ? current : fixed);
}

// The fallback is written as "Yes" or "No" and passed through the same test as file text, so a
// missing key returns the fallback unchanged. A file value of "true" or "1" reads as false because
// IsYesWord accepts only "Yes".
bool IniImport::YesNo(const WCHAR* section, const WCHAR* key, bool current, bool fixed) const {
  const bool fallback = apply ? current : fixed;
  return IsYesWord(file.Text(section, key, fallback ? u"Yes" : u"No", 64));
}

// The stored password after a pair of keys: the plain key as it stands, else the encoded key
// decoded. Applying a profile keeps the current password when the file has neither key; seeding
// from a data file moves a password found in clear to its encoded key.
std::u16string IniImport::Password(const WCHAR* section, const WCHAR* plainKey,
                                   const WCHAR* encodedKey, const std::u16string& current,
                                   DWORD plainChars, DWORD encodedChars) const {
  // The buffer is two WCHARs longer than the encoded text and its size goes in as bytes. A text
  // that fails to decode gives an empty password.
  auto decode = [&](const std::u16string& encoded) {
    std::vector<WCHAR> decoded(encoded.size() + 2, 0);
    if (!DecodeStoredPassword(encoded.c_str(), decoded.data(),
                              static_cast<DWORD>(decoded.size() * sizeof(WCHAR))))
      return std::u16string();
    return std::u16string(View(decoded.data()));
  };
  // ReadIniPassword leaves the buffer untouched when the file holds neither key, which is why the
  // current password is copied in first. A plain key that is present but empty, with no encoded
  // value, clears it.
  if (apply) {
    // Room for the current password, the longest plain key and the longest decoded key.
    std::vector<WCHAR> buffer(std::max<size_t>({current.size() + 1, size_t{plainChars} + 1,
                                                size_t{encodedChars} + 2}),
                              0);
    // The copy writes no terminator. The buffer is zeroed and holds at least current.size() + 1
    // WCHARs, so the text stays terminated.
    std::char_traits<char16_t>::copy(buffer.data(), current.c_str(), current.size());
    ReadIniPassword(buffer.data(), static_cast<DWORD>(buffer.size()), plainKey, plainChars,
                    encodedKey, encodedChars, section, file.Path());
    return std::u16string(View(buffer.data()));
  }
  // The empty default makes an absent plain key and an empty one look alike, and either falls
  // through to the encoded key.
  const std::u16string plain = file.Text(section, plainKey, u"", plainChars + 1);
  if (!plain.empty()) {
    // The encoded key is written first, and the plain key is blanked only after the encoding and
    // that write both succeed, so the password is never left in neither key. A reseed or a missing
    // file skips the move and just returns the text.
    if (!reseed && file.HasFile()) {
      // Room for four WCHARs per plain character plus eight.
      std::vector<WCHAR> encoded(4 * plain.size() + 8, 0);
      if (EncodeStoredPassword(plain.c_str(), encoded.data(), static_cast<DWORD>(encoded.size())) &&
          WritePrivateProfileStringW(section, encodedKey, encoded.data(), file.Path()))
        WritePrivateProfileStringW(section, plainKey, u"", file.Path());
    }
    // The plain text is returned whether or not the move to the encoded key succeeded.
    return plain;
  }
  // An absent or empty encoded key yields an empty password, and so does one that fails to decode.
  const std::u16string encoded = file.Text(section, encodedKey, u"", encodedChars + 1);
  return encoded.empty() ? std::u16string() : decode(encoded);
}

// Copies the FTP upload switch and then every numbered connection section into the printer's
// connection list, matching connections by name.
void ImportFtp(const IniImport& in) {
  QuorvaneDEVMODE* dm = in.dm;
  constexpr const WCHAR* kFtp = u"FTP Upload Setting";
  BOOL enabled = FALSE;
  // The current switch is read in both modes, but Number uses it only when applying. Seeding a
  // file without the key turns upload off.
  REG_GetPostPrintFtpUpload(dm, &enabled);
  REG_SetPostPrintFtpUpload(dm, in.Number(kFtp, u"FTP Enable", enabled ? 1 : 0, 0) != 0);
  // The number of the section to select, counted from 1. It is read without a current-value
  // fallback; a missing key gives 0, which matches no section, so the selection stays as it was.
  const int selected = in.file.Int(kFtp, u"FTP Selected Connection", 0);
  // Connection sections are numbered without gaps; no printer holds more than this many.
  constexpr int kMaxConnections = 1000;
  // The loop stops at the first section whose name is missing or empty. For example, sections 1, 2
  // and 4 import only 1 and 2.
  for (int n = 1; n <= kMaxConnections; ++n) {
    const std::u16string section = winlayer::Format(u"FTP Connection %d", n);
    const WCHAR* s = section.c_str();
    // The first section's name is read with a capacity of 128 and later ones with 64.
    const std::u16string name = in.file.Text(s, u"FTP Connection Name", u"", n == 1 ? 128 : 64);
    if (name.empty()) break;
    // An existing connection with the same name is reused, so two sections with one name both
    // write to one connection and the later section's values win.
    int id = REG_FindFtpConnection(dm, name.c_str());
    if (id <= 0) id = REG_AddFtpConnection(dm, name.c_str());
    // A non-positive id means neither lookup nor add produced a connection; that section's fields
    // are skipped but later sections are still read.
    if (id <= 0) continue;
    // Selection follows the section number in the file, not the connection id the registry gave.
    if (n == selected) REG_SetFtpSelectedConnection(dm, id);

    // Reads the current value with a 512-WCHAR buffer (1024 bytes) only when applying. When
    // seeding, the fallback is empty text.
    auto text = [&](const WCHAR* key, BOOL (*get)(Dm, int, LPWSTR, DWORD*),
                    BOOL (*set)(Dm, int, LPCWSTR)) {
      std::vector<WCHAR> buffer(512, 0);
      DWORD size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
      std::u16string current;
      if (in.apply && get(dm, id, buffer.data(), &size)) current = View(buffer.data());
      set(dm, id, in.file.Text(s, key, current.c_str(), 512).c_str());
    };
    // The current value stays 0 when seeding or when the getter fails. The file value is then
    // clamped. For example, a port of 70000 becomes 65535 and -5 becomes 0.
    auto number = [&](const WCHAR* key, BOOL (*get)(Dm, int, int*), BOOL (*set)(Dm, int, int),
                      int lowest, int highest) {
      int current = 0;
      if (in.apply) get(dm, id, &current);
      set(dm, id, std::clamp(in.file.Int(s, key, current), lowest, highest));
    };
    // `fixed` is the seeding default. When applying, the getter overwrites it, and if the getter
    // fails `fixed` is kept.
    auto flag = [&](const WCHAR* key, BOOL (*get)(Dm, int, BOOL*), BOOL (*set)(Dm, int, BOOL),
                    bool fixed) {
      BOOL current = fixed;
      if (in.apply) get(dm, id, &current);
      set(dm, id, in.file.Int(s, key, current ? 1 : 0) != 0);
    };
    // The current password is read in both modes; Password ignores it when seeding. Plain keys are
    // limited to 63 characters and encoded keys to 255.
    auto password = [&](const WCHAR* plain, const WCHAR* encoded,
                        BOOL (*get)(Dm, int, LPWSTR, DWORD*), BOOL (*set)(Dm, int, LPCWSTR)) {
      std::vector<WCHAR> buffer(260, 0);
      DWORD size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
      std::u16string current;
      if (get(dm, id, buffer.data(), &size)) current = View(buffer.data());
      set(dm, id, in.Password(s, plain, encoded, current, 63, 255).c_str());
    };
    // Paired as the bounds of `number`, these make the clamp leave every int unchanged, for fields
    // with no range of their own.
    constexpr int kAny = std::numeric_limits<int>::max();
    constexpr int kLeast = std::numeric_limits<int>::min();
    number(u"FTP Security Mode", REG_GetFtpSecurityMode, REG_SetFtpSecurityMode, kLeast, kAny);
    text(u"FTP Server Address", REG_GetFtpServerAddress, REG_SetFtpServerAddress);
    number(u"FTP Port", REG_GetFtpPort, REG_SetFtpPort, 0, 65535);
    text(u"FTP Login Name", REG_GetFtpLoginName, REG_SetFtpLoginName);
    password(u"FTP Password", u"FTP Encoded Password", REG_GetFtpPassword, REG_SetFtpPassword);
    text(u"FTP Remote Directory", REG_GetFtpRemoteDirectory, REG_SetFtpRemoteDirectory);
    flag(u"FTP Is Passive", REG_GetFtpIsPassive, REG_SetFtpIsPassive, false);
    text(u"FTP Proxy Server Address", REG_GetFtpProxyServerAddress, REG_SetFtpProxyServerAddress);
    number(u"FTP Proxy Port", REG_GetFtpProxyPort, REG_SetFtpProxyPort, 0, 65535);
    text(u"FTP Proxy User Name", REG_GetFtpProxyUserName, REG_SetFtpProxyUserName);
    password(u"FTP Proxy User Password", u"FTP Proxy User Encoded Password",
             REG_GetFtpProxyUserPassword, REG_SetFtpProxyUserPassword);
    number(u"FTP Proxy Type", REG_GetFtpProxyType, REG_SetFtpProxyType, kLeast, kAny);
    number(u"FTP Proxy Authentication", REG_GetFtpProxyAuthentication,
           REG_SetFtpProxyAuthentication, kLeast, kAny);
    text(u"FTP Proxy Domain", REG_GetFtpProxyDomain, REG_SetFtpProxyDomain);
    number(u"FTP Trusted Certificate", REG_GetFtpTrustedCertificate, REG_SetFtpTrustedCertificate,
           kLeast, kAny);
    number(u"FTP Transfer Method", REG_GetFtpTransferMethod, REG_SetFtpTransferMethod, kLeast,
           kAny);
    number(u"FTP Action on Existing Files", REG_GetFtpActionOnExistingFiles,
           REG_SetFtpActionOnExistingFiles, kLeast, kAny);
    flag(u"FTP Logging", REG_GetFtpLogging, REG_SetFtpLogging, false);
    flag(u"FTP Show Success", REG_GetFtpShowSuccess, REG_SetFtpShowSuccess, false);
    flag(u"FTP Show Error", REG_GetFtpShowError, REG_SetFtpShowError, false);
    flag(u"FTP Upload Document", REG_GetFtpUploadDocument, REG_SetFtpUploadDocument, true);
    flag(u"FTP Upload Text", REG_GetFtpUploadText, REG_SetFtpUploadText, false);
    flag(u"FTP Upload OCR", REG_GetFtpUploadOcr, REG_SetFtpUploadOcr, false);
    text(u"FTP Logfile", REG_GetFtpLogfile, REG_SetFtpLogfile);
  }
}

// Each row reads the current value directly as its fallback, and the row's fixed value is used
// only when seeding. Only "Show Cover Page Filler" seeds to 1.
void ImportCoverPage(const IniImport& in) {
  QuorvaneDEVMODE* dm = in.dm;
  constexpr const WCHAR* kCover = u"Cover Page Settings";
  struct Row {
    const WCHAR* key;
    int (*get)(Dm);
    IntSetter set;
    int fixed;
  };
  for (const Row& r : {Row{u"Enable Cover Page", REG_GetCoverPageEnableCoverPage,
                           REG_SetCoverPageEnableCoverPage, 0},
                       Row{u"Enable Default Cover Page", REG_GetCoverPageEnableDefaultCoverPage,
                           REG_SetCoverPageEnableDefaultCoverPage, 0},
                       Row{u"Show Cover Page Filler", REG_GetCoverPageShowCoverPageFiller,
                           REG_SetCoverPageShowCoverPageFiller, 1},
                       Row{u"Show PDF Cover Pages", REG_GetCoverPageShowPdfCoverPages,
                           REG_SetCoverPageShowPdfCoverPages, 0},
                       Row{u"Start Before Printing", REG_GetCoverPageStartBeforePrinting,
                           REG_SetCoverPageStartBeforePrinting, 0}})
    r.set(dm, in.Number(kCover, r.key, r.get(dm), r.fixed));
  // Read with a limit of 259 characters, and empty when seeding without the key.
  REG_SetCoverPageDefaultCoverPage(
      dm, in.Text(kCover, u"Default Cover Page", REG_GetCoverPageDefaultCoverPage, u"", 259).c_str());
}

// Each uploader has an enable flag in the printer settings plus a list of names whose INI values
// are copied verbatim. The same name is used as the INI key and as the value name under the
// uploader's registry path.
void ImportUploaders(const IniImport& in) {
  QuorvaneDEVMODE* dm = in.dm;
  // Describes one uploader: its INI section, the registry path its values go to, its enable key
  // with getter and setter, and the names copied one for one.
  struct Uploader {
    const WCHAR* section;
    const WCHAR* registry;
    const WCHAR* enableKey;
    BOOL (*get)(Dm, BOOL*);
    BOOL (*set)(Dm, BOOL);
    std::initializer_list<const WCHAR*> values;
  };
  const Uploader uploaders[] = {
      {u"HTTP Upload Settings", u"%s\\HTTP Uploader Utility", u"HTTP Enable",
       REG_GetPostPrintHttpUpload, REG_SetPostPrintHttpUpload,
       {u"First run", u"URL", u"Username", u"Username Parameter", u"Password",
        u"Password Parameter", u"Custom Parameter", u"CustomParameter Parameter",
        u"Custom Parameter 2", u"CustomParameter2 Parameter", u"Delete Uploaded Files",
        u"HTTP Protocol", u"LastUseDate", u"Logging enabled", u"Log", u"Silent Mode",
        u"Show messages", u"Show Error messages", u"Silent Error Message",
        u"Open Web Page After Upload"}},
      {u"Database Upload Settings", u"%s\\Upload to Database Settings", u"Database Enable",
       REG_GetPostPrintDatabaseUpload, REG_SetPostPrintDatabaseUpload,
       {u"ODBC Data Source", u"Username", u"Password", u"Table", u"Document", u"DocumentType",
        u"ID", u"IDFormat", u"Silent", u"OCR", u"LogEnabled", u"LogFilename",
        u"DeleteAfterUpload", u"ShowErrorInSilentUpload", u"UploadOCR", u"UploadText",
        u"TextColumn"}},
      {u"M-Files Upload Settings", u"%s\\Upload to M-Files", u"M-Files Enable",
       REG_GetPostPrintMFilesUpload, REG_SetPostPrintMFilesUpload,
       {u"URL", u"Username", u"Password", u"Silent", u"Display success in silent",
        u"Display error in silent", u"Delete printed document", u"Upload Text", u"Upload OCR",
        u"Log", u"Log File Location"}}};
  // All enable flags are set before any value is copied. A flag missing from a seeding file turns
  // off.
  for (const Uploader& u : uploaders) {
    BOOL on = FALSE;
    u.get(dm, &on);
    u.set(dm, in.Number(u.section, u.enableKey, on ? 1 : 0, 0) != 0);
  }
  // These copies ignore apply mode: ImportRegistryString deletes the registry value when its key
  // is missing. A profile that leaves out a key therefore removes that value rather than keeping
  // it.
  for (const Uploader& u : uploaders)
    for (const WCHAR* name : u.values)
      ImportRegistryString(dm, kMakerKey, u.registry, name, in.file.Path(), u.section, name);
  // Handled apart from the string list because it is stored as a number. A missing key writes 0.
  ImportRegistryDword(dm, kMakerKey, u"%s\\HTTP Uploader Utility", u"Authentication Method",
                      in.file.Path(), u"HTTP Upload Settings", u"Authentication Method");
  constexpr const WCHAR* kMFiles = u"M-Files Upload Settings";
  // The M-Files silent settings are a binary block whose byte count the file gives in a separate
  // key.
  const int size = in.file.Int(kMFiles, u"Silent Upload Settings Size", 0);
  // A block this size is far beyond any configuration the uploader keeps.
  constexpr int kMaxBlock = 1 << 20;
  bool written = false;
  // Sizes above 1 MiB, a missing file, or a failed read leave the stored block as it was. For
  // example, a size of 2000000 neither writes nor deletes the block.
  if (size > 0 && size <= kMaxBlock && in.file.HasFile()) {
    std::vector<BYTE> block(static_cast<size_t>(size));
    // GetPrivateProfileStructW fails when the stored data does not match the requested size, so a
    // wrong size key leaves the registry unchanged.
    if (GetPrivateProfileStructW(kMFiles, u"Silent Upload Settings", block.data(),
                                 static_cast<UINT>(size), in.file.Path()))
      written = WriteSettingBinary(dm, kMakerKey, u"%s\\Upload to M-Files",
                                   u"Silent Upload Settings", block.data(),
                                   static_cast<DWORD>(size)) != FALSE;
  }
  // Only a size of zero or less, including a missing size key, deletes the stored block.
  if (size <= 0)
    DeleteSettingValue(dm, kMakerKey, u"%s\\Upload to M-Files", u"Silent Upload Settings");
  (void)written;
}

// Reads SharePoint's flags, texts and password from the shared post-print section. Flags seed to
// off and texts seed to empty.
void ImportSharePoint(const IniImport& in) {
  QuorvaneDEVMODE* dm = in.dm;
  constexpr const WCHAR* kPost = u"Post Print Options";
  auto flag = [&](const WCHAR* key, BOOL (*get)(Dm), BOOL (*set)(Dm, BOOL)) {
    set(dm, in.Number(kPost, key, get(dm) ? 1 : 0, 0) != 0);
  };
  auto text = [&](const WCHAR* key, TextGetter get, TextSetter set) {
    set(dm, in.Text(kPost, key, get, u"", 255).c_str());
  };
  flag(u"SharePoint Upload", REG_GetSharePointUpload, REG_SetSharePointUpload);
  text(u"SharePoint Server", REG_GetSharePointServer, REG_SetSharePointServer);
  text(u"SharePoint Directory", REG_GetSharePointDirectory, REG_SetSharePointDirectory);
  text(u"SharePoint User", REG_GetSharePointUser, REG_SetSharePointUser);
  // The current password is read with room for 255 characters. Applying limits both keys to 254,
  // while seeding reads up to 255 plain and 515 encoded.
  REG_SetSharePointPass(dm, in.Password(kPost, u"SharePoint Pass", u"SharePoint Encoded Pass",
                                        Current(dm, REG_GetSharePointPass, 255),
                                        in.apply ? 254 : 255, in.apply ? 254 : 515)
                                .c_str());
  flag(u"SharePoint Silent", REG_GetSharePointSilent, REG_SetSharePointSilent);
  flag(u"SharePoint HTTPS", REG_GetSharePointHttps, REG_SetSharePointHttps);
  flag(u"SharePoint Delete", REG_GetSharePointDelete, REG_SetSharePointDelete);
  text(u"SharePoint Logfile", REG_GetSharePointLogfile, REG_SetSharePointLogfile);
}

void ImportPreview(const IniImport& in) {
  QuorvaneDEVMODE* dm = in.dm;
  constexpr const WCHAR* kPreview = u"Preview Window";
  constexpr const WCHAR* kPost = u"Post Print Options";
  // When applying, a missing key leaves the setting untouched without reading it. When seeding,
  // the fixed text passes through IsIniYes: both "0" and "No" read as false, while a file value of
  // yes, true or 1 turns the setting on.
  auto yes = [&](const WCHAR* section, const WCHAR* key, const WCHAR* fixed, BOOL (*set)(Dm, BOOL)) {
    if (in.apply && !in.file.Has(section, key)) return;
    set(dm, IsIniYes(in.file.Text(section, key, fixed, 64)));
  };
  yes(kPreview, u"Show Preview Window", u"0", REG_SetPostPrintPreviewWindow);
  yes(kPreview, u"Show Overlay On First Page Only", u"0",
      REG_SetPostPrintPreviewWindowOverlayFirstPageOnly);
  // The overlay path is read with a limit of 515 characters. Unlike the switches around it, it
  // keeps its current value when a profile lacks the key.
  REG_SetPostPrintPreviewWindowOverlay(
      dm, in.Text(kPreview, u"Preview Overlay", REG_GetPostPrintPreviewWindowOverlay, u"", 515)
              .c_str());
  yes(kPost, u"Open output folder", u"No", REG_SetPostPrintOpenOutputFolder);
  yes(kPost, u"View in default viewer", u"No", REG_SetPostPrintViewInDefaultViewer);
  yes(kPost, u"Open Tiff Viewer", u"No", REG_SetPostPrintOpenLeafscope);
  yes(kPost, u"Send in email", u"No", REG_SetPostPrintSendInEmail);
}

// Imports the email sender, SMTP, message text and logging settings, plus an optional binary
// block.
void ImportEmail(const IniImport& in) {
  QuorvaneDEVMODE* dm = in.dm;
  constexpr const WCHAR* kEmail = u"Email Settings";
  // The sender client seeds to 0.
  REG_SetEmailSenderClient(dm, in.Number(kEmail, u"Sender Client", REG_GetEmailSenderClient(dm), 0));
  auto text = [&](const WCHAR* key, TextGetter get, TextSetter set, DWORD chars) {
    set(dm, in.Text(kEmail, key, get, u"", chars).c_str());
  };
  text(u"SMTP Server", REG_GetEmailSmtpServer, REG_SetEmailSmtpServer, 255);
  text(u"SMTP Port", REG_GetEmailSmtpPort, REG_SetEmailSmtpPort, 255);
  text(u"SMTP Sender Email", REG_GetEmailSmtpSenderEmail, REG_SetEmailSmtpSenderEmail, 255);
  text(u"SMTP UserName", REG_GetEmailSmtpUserName, REG_SetEmailSmtpUserName, 255);
  // The current password is read with room for 1024 characters, while the file keys are limited
  // the same way as SharePoint's.
  REG_SetEmailSmtpPassword(dm, in.Password(kEmail, u"SMTP Password", u"SMTP Encoded Password",
                                           Current(dm, REG_GetEmailSmtpPassword, 1024),
                                           in.apply ? 254 : 255, in.apply ? 254 : 515)
                                   .c_str());
  struct Switch {
    const WCHAR* key;
    BOOL (*get)(Dm);
    BOOL (*set)(Dm, BOOL);
    bool fixed;
  };
  // Each switch seeds from its fixed value; only "Display Error Message" seeds to on.
  for (const Switch& s :
       {Switch{u"SMTP Enable SSL", REG_GetEmailSmtpEnableSsl, REG_SetEmailSmtpEnableSsl, false},
        Switch{u"Email Send Silently", REG_GetEmailSendSilently, REG_SetEmailSendSilently, false},
        Switch{u"Ask For Address", REG_GetEmailAskForAddress, REG_SetEmailAskForAddress, false},
        Switch{u"Disable About Box Links", REG_GetEmailDisableAboutBoxLinks,
               REG_SetEmailDisableAboutBoxLinks, false},
        Switch{u"Disable Email Settings", REG_GetEmailDisableEmailSettings,
               REG_SetEmailDisableEmailSettings, false},
        Switch{u"Display Email Sent Successfully Message",
               REG_GetEmailDisplayEmailSentSuccessfullyMessage,
               REG_SetEmailDisplayEmailSentSuccessfullyMessage, false},
        Switch{u"Display Error Message", REG_GetEmailDisplayErrorMessage,
               REG_SetEmailDisplayErrorMessage, true},
        Switch{u"Delete Files After Sending", REG_GetEmailDeleteFilesAfterSending,
               REG_SetEmailDeleteFilesAfterSending, false},
        Switch{u"Content Based Email", REG_GetEmailContentBasedEmail,
               REG_SetEmailContentBasedEmail, false},
        Switch{u"Simple Content Based Email", REG_GetEmailSimpleContentBasedEmail,
               REG_SetEmailSimpleContentBasedEmail, false},
        Switch{u"Multipage Content Based Email", REG_GetEmailMultipageContentBasedEmail,
               REG_SetEmailMultipageContentBasedEmail, false},
        Switch{u"Logging Enabled", REG_GetEmailLoggingEnabled, REG_SetEmailLoggingEnabled, false},
        Switch{u"Audit Logging Enabled", REG_GetEmailAuditLoggingEnabled,
               REG_SetEmailAuditLoggingEnabled, false}}) {
    // Applying skips keys the file lacks, so YesNo's current-value fallback is never reached in
    // this loop. It is kept only for the seeding call shape.
    if (in.apply && !in.file.Has(kEmail, s.key)) continue;
    // Only the word "Yes" turns a switch on; "true" or "1" in the file turn it off.
    s.set(dm, in.YesNo(kEmail, s.key, s.get(dm) != FALSE, s.fixed));
  }
  // The recipient lists allow 255 characters when applying and 1024 when seeding.
  const DWORD listChars = in.apply ? 255 : 1024;
  text(u"Email Sender", REG_GetEmailSender, REG_SetEmailSender, 255);
  text(u"Email To", REG_GetEmailTo, REG_SetEmailTo, listChars);
  text(u"Email Cc", REG_GetEmailCc, REG_SetEmailCc, listChars);
  text(u"Email Bcc", REG_GetEmailBcc, REG_SetEmailBcc, listChars);
  text(u"Email Subject", REG_GetEmailSubject, REG_SetEmailSubject, 255);
  // The body limit of 65536 characters makes Current allocate 65537 WCHARs when applying.
  text(u"Email Body", REG_GetEmailBody, REG_SetEmailBody, 65536);
  text(u"Logging Directory", REG_GetEmailLoggingDirectory, REG_SetEmailLoggingDirectory, 255);
  text(u"Audit Logging Directory", REG_GetEmailAuditLoggingDirectory,
       REG_SetEmailAuditLoggingDirectory, 255);
  // Same bounds as the M-Files block. Here a size of zero or less deletes nothing, so any stored
  // data stays.
  const int size = in.file.Int(kEmail, u"Postwell Data Size", 0);
  constexpr int kMaxBlock = 1 << 20;
  if (size > 0 && size <= kMaxBlock && in.file.HasFile()) {
    std::vector<BYTE> block(static_cast<size_t>(size));
    if (GetPrivateProfileStructW(kEmail, u"Postwell Data", block.data(), static_cast<UINT>(size),
                                 in.file.Path()))
      REG_SetEmailPostwellData(dm, block.data(), static_cast<DWORD>(size));
  }
}

void ImportBarcode(const IniImport& in) {
  QuorvaneDEVMODE* dm = in.dm;
  constexpr const WCHAR* kBarcode = u"Barcode Settings";
  // The value allows up to 8191 characters, and the file paths allow 515.
  REG_SetBarcodeValue(dm, in.Text(kBarcode, u"Value", REG_GetBarcodeValue, u"", 8191).c_str());
  REG_SetBarcodeValueFile(dm, in.Text(kBarcode, u"Value File", REG_GetBarcodeValueFile, u"", 515).c_str());
  REG_SetBarcodeRegExpFile(dm, in.Text(kBarcode, u"RegExp File", REG_GetBarcodeRegExpFile, u"", 515).c_str());
  REG_SetBarcodeRegExpFormatFile(
      dm, in.Text(kBarcode, u"RegExp Format File", REG_GetBarcodeRegExpFormatFile, u"", 515).c_str());
}

void ImportOcr(const IniImport& in) {
  QuorvaneDEVMODE* dm = in.dm;
  constexpr const WCHAR* kOcr = u"OCR Settings";
  // Applying leaves settings whose keys are missing untouched. Seeding defaults every switch to
  // off, and only "Yes" turns one on.
  auto yes = [&](const WCHAR* key, int (*get)(Dm), IntSetter set) {
    if (in.apply && !in.file.Has(kOcr, key)) return;
    set(dm, in.YesNo(kOcr, key, get(dm) != 0, false) ? 1 : 0);
  };
  yes(u"Enabled", REG_GetOcrEnabled, REG_SetOcrEnabled);
  yes(u"Select Area", REG_GetOcrSelectArea, REG_SetOcrSelectArea);
  yes(u"Closing Filter", REG_GetOcrClosingFilter, REG_SetOcrClosingFilter);
  yes(u"Open Output", REG_GetOcrOpenOutput, REG_SetOcrOpenOutput);
  yes(u"First Page Only", REG_GetOcrFirstPageOnly, REG_SetOcrFirstPageOnly);
  REG_SetOcrOutputDirectory(dm, in.Text(kOcr, u"Output Directory", REG_GetOcrOutputDirectory, u"", 515).c_str());
  REG_SetOcrTextEditor(dm, in.Text(kOcr, u"Text Editor", REG_GetOcrTextEditor, u"", 515).c_str());
  // The current languages are kept only when applying. An empty result from either mode becomes
  // "eng", so both a seeding file without the key and an empty current value end up with "eng".
  std::u16string languages = in.apply ? Current(dm, REG_GetOcrLanguages, 515) : u"";
  if (languages.empty()) languages = u"eng";
  REG_SetOcrLanguages(dm, in.file.Text(kOcr, u"Languages", languages.c_str(), 516).c_str());
  struct Row {
    const WCHAR* key;
    IntGetter get;
    IntSetter set;
    int fixed;
  };
  // Area and format numbers all seed to 0.
  for (const Row& r : {Row{u"Area Unit", REG_GetOcrAreaUnit, REG_SetOcrAreaUnit, 0},
                       Row{u"Area Top", REG_GetOcrAreaTop, REG_SetOcrAreaTop, 0},
                       Row{u"Area Left", REG_GetOcrAreaLeft, REG_SetOcrAreaLeft, 0},
                       Row{u"Area Width", REG_GetOcrAreaWidth, REG_SetOcrAreaWidth, 0},
                       Row{u"Area Height", REG_GetOcrAreaHeight, REG_SetOcrAreaHeight, 0},
                       Row{u"OCR Format", REG_GetOcrFormat, REG_SetOcrFormat, 0}})
    r.set(dm, in.Number(kOcr, r.key, Current(dm, r.get), r.fixed));
  // This switch is set after the area numbers; it follows the same rules as the switches above.
  yes(u"Generate In Memory", REG_GetOcrGenerateInMemory, REG_SetOcrGenerateInMemory);
}

namespace {

// One numeric setting: its INI key, its getter and setter, and the value used when seeding a file
// that lacks the key.
struct IntRow {
  const WCHAR* key;
  IntGetter get;
  IntSetter set;
  int fixed;
};

// The font starts zeroed and is filled from the current font only when applying, so seeding a
// missing key gives 0. Each key is the prefix plus "Font " plus the field name. For example, the
// prefix "Header " gives "Header Font Height", and the stamp's empty prefix gives "Font Height".
void ImportFont(const IniImport& in, const WCHAR* section, const std::u16string& prefix,
                BOOL (*get)(Dm, LOGFONTW*), BOOL (*set)(Dm, LOGFONTW)) {
  LOGFONTW font = {};
  if (in.apply) get(in.dm, &font);
  // Each field is read as an int, using its current or zero value as the default, and cast back to
  // the field's own type.
  auto n = [&](const char16_t* name, auto& field) {
    const std::u16string key = prefix + u"Font " + name;
    field = static_cast<std::remove_reference_t<decltype(field)>>(
        in.file.Int(section, key.c_str(), static_cast<int>(field)));
  };
  n(u"Height", font.lfHeight);
  n(u"Width", font.lfWidth);
  n(u"Escapement", font.lfEscapement);
  n(u"Orientation", font.lfOrientation);
  n(u"Weight", font.lfWeight);
  n(u"Italic", font.lfItalic);
  n(u"Underline", font.lfUnderline);
  n(u"Strikeout", font.lfStrikeOut);
  n(u"Charset", font.lfCharSet);
  n(u"Outprecisions", font.lfOutPrecision);
  n(u"Clipprecisions", font.lfClipPrecision);
  n(u"Quality", font.lfQuality);
  n(u"PinchAndFamily", font.lfPitchAndFamily);
  // One extra zeroed slot keeps the copy terminated even when all LF_FACESIZE characters of the
  // stored face name are used.
  WCHAR face[LF_FACESIZE + 1] = {};
  std::char_traits<char16_t>::copy(face, font.lfFaceName, LF_FACESIZE);
  const std::u16string name =
      in.file.Text(section, (prefix + u"Font Facename").c_str(), face, LF_FACESIZE);
  // Clearing first and copying at most LF_FACESIZE - 1 characters keeps the last slot a
  // terminator. For example, a 40-character name keeps its first 31.
  std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), u'\0');
  std::char_traits<char16_t>::copy(font.lfFaceName, name.c_str(),
                                   std::min<size_t>(name.size(), LF_FACESIZE - 1));
  set(in.dm, font);
}

// Each row's current value is read and passed even when seeding, where Number ignores it in favour
// of the row's fixed value.
void ImportRows(const IniImport& in, const WCHAR* section, std::initializer_list<IntRow> rows) {
  for (const IntRow& r : rows) r.set(in.dm, in.Number(section, r.key, Current(in.dm, r.get), r.fixed));
}

}  // namespace

// Header, footer and stamp each import their numbers, then their font, then their text. The
// troubleshooting settings follow.
void ImportBandsAndStamp(const IniImport& in) {
  QuorvaneDEVMODE* dm = in.dm;
  constexpr const WCHAR* kHeader = u"Header Settings";
  constexpr const WCHAR* kFooter = u"Footer Settings";
  constexpr const WCHAR* kStamp = u"Text Watermark Stamp Settings";
  // Offset units seed to 2 and all other header numbers seed to 0; the footer follows the same
  // pattern.
  ImportRows(in, kHeader,
             {{u"Header Enable", REG_GetHeaderEnable, REG_SetHeaderEnable, 0},
              {u"Header Position", REG_GetHeaderPosition, REG_SetHeaderPosition, 0},
              {u"Header Color", REG_GetHeaderColor, REG_SetHeaderColor, 0},
              {u"Header Background Mode", REG_GetHeaderBackgroundMode, REG_SetHeaderBackgroundMode, 0},
              {u"Header Offset X", REG_GetHeaderOffsetX, REG_SetHeaderOffsetX, 0},
              {u"Header Offset Y", REG_GetHeaderOffsetY, REG_SetHeaderOffsetY, 0},
              {u"Header Offset Units", REG_GetHeaderOffsetUnits, REG_SetHeaderOffsetUnits, 2},
              {u"Header First Page Only", REG_GetHeaderFirstPageOnly, REG_SetHeaderFirstPageOnly, 0}});
  ImportFont(in, kHeader, u"Header ", REG_GetHeaderFont, REG_SetHeaderFont);
  REG_SetHeaderText(dm, in.Text(kHeader, u"Header Text", REG_GetHeaderText, u"", 515).c_str());
  ImportRows(in, kFooter,
             {{u"Footer Enable", REG_GetFooterEnable, REG_SetFooterEnable, 0},
              {u"Footer Position", REG_GetFooterPosition, REG_SetFooterPosition, 0},
              {u"Footer Color", REG_GetFooterColor, REG_SetFooterColor, 0},
              {u"Footer Background Mode", REG_GetFooterBackgroundMode, REG_SetFooterBackgroundMode, 0},
              {u"Footer Offset X", REG_GetFooterOffsetX, REG_SetFooterOffsetX, 0},
              {u"Footer Offset Y", REG_GetFooterOffsetY, REG_SetFooterOffsetY, 0},
              {u"Footer Offset Units", REG_GetFooterOffsetUnits, REG_SetFooterOffsetUnits, 2},
              {u"Footer First Page Only", REG_GetFooterFirstPageOnly, REG_SetFooterFirstPageOnly, 0}});
  ImportFont(in, kFooter, u"Footer ", REG_GetFooterFont, REG_SetFooterFont);
  REG_SetFooterText(dm, in.Text(kFooter, u"Footer Text", REG_GetFooterText, u"", 515).c_str());
  // Visibility seeds to 100 and offset units to 2; the stamp's other numbers seed to 0.
  ImportRows(in, kStamp,
             {{u"Text Watermark Enable", REG_GetTextStampTextWatermarkEnable,
               REG_SetTextStampTextWatermarkEnable, 0},
              {u"Text Stamp Enable", REG_GetTextStampEnable, REG_SetTextStampEnable, 0},
              {u"Position", REG_GetTextStampPosition, REG_SetTextStampPosition, 0},
              {u"Color", REG_GetTextStampColor, REG_SetTextStampColor, 0},
              {u"Background Mode", REG_GetTextStampBackgroundMode, REG_SetTextStampBackgroundMode, 0},
              {u"Offset X", REG_GetTextStampOffsetX, REG_SetTextStampOffsetX, 0},
              {u"Offset Y", REG_GetTextStampOffsetY, REG_SetTextStampOffsetY, 0},
              {u"Rotation", REG_GetTextStampRotation, REG_SetTextStampRotation, 0},
              {u"Visibility", REG_GetTextStampVisibility, REG_SetTextStampVisibility, 100},
              {u"Offset Units", REG_GetTextStampOffsetUnits, REG_SetTextStampOffsetUnits, 2},
              {u"First Page Only", REG_GetTextStampFirstPageOnly, REG_SetTextStampFirstPageOnly, 0}});
  // The stamp's font keys have no prefix, so they read "Font Height", "Font Facename" and so on.
  ImportFont(in, kStamp, u"", REG_GetTextStampFont, REG_SetTextStampFont);
  REG_SetTextStampText(dm, in.Text(kStamp, u"Text", REG_GetTextStampText, u"", 515).c_str());

  constexpr const WCHAR* kTrouble = u"Troubleshooting Settings";
  REG_SetTroubleshootingDebugLoggingEnable(
      dm, in.Number(kTrouble, u"Debug Logging Enable", REG_GetTroubleshootingDebugLoggingEnable(dm), 0));
  REG_SetTroubleshootingDebugLoggingDirectory(
      dm, in.Text(kTrouble, u"Debug Logging Directory", REG_GetTroubleshootingDebugLoggingDirectory,
                  u"", 515)
              .c_str());
  // This setting is read from the "Default Settings" section, not the troubleshooting one.
  REG_SetTroubleshootingIgnoreApplicationDevmode(
      dm, in.Number(u"Default Settings", u"Ignore Application Devmode",
                    REG_GetTroubleshootingIgnoreApplicationDevmode(dm), 0));
}

void ImportTextOutput(const IniImport& in) {
  QuorvaneDEVMODE* dm = in.dm;
  constexpr const WCHAR* kText = u"Text Output Settings";
  // The INI key is read as the inverse of the stored flag: the current flag is flipped before it
  // becomes the fallback, and the result is compared with 0. For example, "No Page Headers=0"
  // stores TRUE, and seeding without the key defaults to 1, which stores FALSE.
  const bool headers = !REG_GetTextOutputNoPageHeaders(dm);
  REG_SetTextOutputNoPageHeaders(dm, in.Number(kText, u"No Page Headers", headers ? 1 : 0, 1) == 0);
  struct Flag {
    const WCHAR* key;
    BOOL (*get)(Dm);
    BOOL (*set)(Dm, BOOL);
  };
  // These flags seed to off; any non-zero number in the file turns one on.
  for (const Flag& f : {Flag{u"Use Legacy Coordinates", REG_GetTextOutputUseLegacyCoordinates,
                             REG_SetTextOutputUseLegacyCoordinates},
                        Flag{u"Filter Junk Characters", REG_GetTextOutputFilterJunkCharacters,
                             REG_SetTextOutputFilterJunkCharacters},
                        Flag{u"Separate Text Output Directory",
                             REG_GetTextOutputSeparateTextOutputDirectory,
                             REG_SetTextOutputSeparateTextOutputDirectory},
                        Flag{u"Generate In Memory", REG_GetTextOutputGenerateInMemory,
                             REG_SetTextOutputGenerateInMemory}})
    f.set(dm, in.Number(kText, f.key, f.get(dm) ? 1 : 0, 0) != 0);
  struct Dword {
    const WCHAR* key;
    DWORD (*get)(Dm);
    BOOL (*set)(Dm, DWORD);
    int fixed;
  };
  // Values pass through int on their way to Number. When seeding, the fixed values give margins of
  // 16, 26, 50 and 23, with 62 rows and 80 columns.
  for (const Dword& d :
       {Dword{u"Line Breaks", REG_GetTextOutputLineBreaks, REG_SetTextOutputLineBreaks, 1},
        Dword{u"Glyph Conversion Method", REG_GetTextOutputGlyphConversionMethod,
              REG_SetTextOutputGlyphConversionMethod, 0},
        Dword{u"Action on Existing Files", REG_GetTextOutputActionOnExistingFiles,
              REG_SetTextOutputActionOnExistingFiles, 0},
        Dword{u"Add Space", REG_GetTextOutputAddSpace, REG_SetTextOutputAddSpace, 2},
        Dword{u"Margin Units", REG_GetTextOutputMarginUnits, REG_SetTextOutputMarginUnits, 0},
        Dword{u"Margin Top", REG_GetTextOutputMarginTop, REG_SetTextOutputMarginTop, 16},
        Dword{u"Margin Left", REG_GetTextOutputMarginLeft, REG_SetTextOutputMarginLeft, 26},
        Dword{u"Margin Bottom", REG_GetTextOutputMarginBottom, REG_SetTextOutputMarginBottom, 50},
        Dword{u"Margin Right", REG_GetTextOutputMarginRight, REG_SetTextOutputMarginRight, 23},
        Dword{u"Character Rows", REG_GetTextOutputCharacterRows, REG_SetTextOutputCharacterRows, 62},
        Dword{u"Character Columns", REG_GetTextOutputCharacterColumns,
              REG_SetTextOutputCharacterColumns, 80}})
    d.set(dm, static_cast<DWORD>(in.Number(kText, d.key, static_cast<int>(d.get(dm)), d.fixed)));
  // Uses the current text directory only when applying. If that is empty, or when seeding, the
  // fallback is the printer's output directory, copied into a zeroed 260-WCHAR buffer so that at
  // most 259 characters are taken and the result stays terminated.
  std::u16string directory = in.apply ? Current(dm, REG_GetTextOutputDirectory, 515) : u"";
  if (directory.empty()) {
    WCHAR output[260] = {};
    std::copy_n(dm->OutputDirectory, 259, output);
    directory = View(output);
  }
  REG_SetTextOutputDirectory(
      dm, in.file.Text(kText, u"Text Output Directory", directory.c_str(), 516).c_str());
}

}  // namespace qvsettings

namespace {

// The INI key's text (up to 2046 characters), or nothing when the file does not hold it.
std::optional<std::u16string> ImportedText(LPCWSTR file, LPCWSTR iniSection, LPCWSTR iniKey) {
  // A fresh reader is opened for each key, with a capacity of 2047.
  const std::u16string text = DataFileReader(file).Text(iniSection, iniKey, kNoValue, 2047);
  // The text equals the sentinel only when the key is missing, or holds that exact text.
  if (text == kNoValue) return std::nullopt;
  return text;
}

}  // namespace

// Copies one INI key into a registry string value, or removes the value when the key is missing.
// Every argument except the file path must be non-null; otherwise the call returns FALSE without
// reading anything.
BOOL ImportRegistryString(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                          LPCWSTR valueName, LPCWSTR file, LPCWSTR iniSection, LPCWSTR iniKey) {
  if (!devmode || !base || !section || !valueName || !iniSection || !iniKey) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    const auto text = ImportedText(file, iniSection, iniKey);
    if (!text) {
      // The outcome of the delete is not checked, so a missing key reports TRUE either way.
      DeleteSettingValue(devmode, base, section, valueName);  // may be missing already
      return TRUE;
    }
    // A present key is written as read, including empty text, and the write's own result is
    // returned.
    return WriteSettingString(devmode, base, section, valueName, text->c_str());
  });
}

// Copies one INI key into a registry number value, with the same argument checks as the string
// copy.
BOOL ImportRegistryDword(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                         LPCWSTR valueName, LPCWSTR file, LPCWSTR iniSection, LPCWSTR iniKey) {
  if (!devmode || !base || !section || !valueName || !iniSection || !iniKey) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // A key the file does not hold is the number 0: the value is written either way.
    const auto text = ImportedText(file, iniSection, iniKey);
    // Text that ParseDecimal turns into a negative value is stored as its DWORD bit pattern by the
    // cast.
    return WriteSettingDword(devmode, base, section, valueName,
                             text ? static_cast<DWORD>(ParseDecimal(*text)) : 0);
  });
}

// Fills `buffer` from a plain or encoded password key and returns TRUE once the file has been
// read. A section with neither key leaves the buffer exactly as the caller filled it.
BOOL ReadIniPassword(LPWSTR buffer, DWORD bufferChars, LPCWSTR plainKey, DWORD plainChars,
                     LPCWSTR encodedKey, DWORD encodedChars, LPCWSTR section, LPCWSTR file) {
  // The capacity must be non-zero, because `put` writes at index bufferChars - 1 at most.
  if (!buffer || bufferChars == 0 || !plainKey || !encodedKey || !section) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    const DataFileReader reader(file);
    // Truncates to fit the buffer with its terminator. For example, bufferChars 5 and "secret"
    // give "secr".
    const auto put = [&](const std::u16string& text) {
      const size_t n = std::min<size_t>(text.size(), bufferChars - 1);
      std::char_traits<char16_t>::copy(buffer, text.c_str(), n);
      buffer[n] = 0;
    };
    // A text that does not decode leaves the password empty.
    const auto decode = [&](const std::u16string& encoded) {
      // The decoder receives the buffer size in bytes, not characters.
      DecodeStoredPassword(encoded.c_str(), buffer, bufferChars * sizeof(WCHAR));
    };
    // With the sentinel as default, an absent plain key can be told apart from one written as
    // empty.
    const std::u16string plain = reader.Text(section, plainKey, kNoPassword, plainChars + 1);
    // With no plain key, the encoded key decides; if it is absent too, the buffer keeps the
    // caller's value.
    if (plain == kNoPassword) {
      const std::u16string encoded =
          reader.Text(section, encodedKey, kNoPassword, encodedChars + 1);
      if (encoded != kNoPassword) decode(encoded);
      return TRUE;
    }
    // A non-empty plain key wins over any encoded key.
    if (!plain.empty()) {
      put(plain);
      return TRUE;
    }
    // A plain key present but empty hands over to the encoded key. If that is empty or missing
    // too, the password is cleared rather than kept.
    const std::u16string encoded = reader.Text(section, encodedKey, u"", encodedChars + 1);
    if (encoded.empty())
      buffer[0] = 0;
    else
      decode(encoded);
    return TRUE;
  });
}
