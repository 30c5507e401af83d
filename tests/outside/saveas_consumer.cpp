// A program outside the project, as the port monitor or the post-print program would be: it
// links the settings store and the platform layer, writes a job's Save As options, reads the
// job's effective values back, and finds every option at the key and value name it is read from.
#include <settings/settings.h>
#include <win/windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr DWORD kJob = 118;
const std::u16string kJobKey =
    u"SOFTWARE\\Quorvane Software LLC\\Outside PDF\\Save As Option Settings\\118";
const std::u16string kDefaultsKey =
    u"SOFTWARE\\Quorvane Software LLC\\Outside PDF\\Save As Option Settings\\Default Settings";

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("saveas-consumer: %s failed\n", what);
    ++failures;
  }
}

struct Found {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool ok = false;
  // A stored text holds its terminator, as the registry keeps it.
  std::u16string Text() const {
    std::u16string text(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2);
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
  }
  DWORD Dword() const {
    DWORD v = 0;
    if (data.size() == 4) std::memcpy(&v, data.data(), 4);
    return v;
  }
};

Found Find(const std::u16string& path, const char16_t* name) {
  Found found;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return found;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &found.type, nullptr, &size) == ERROR_SUCCESS) {
    found.data.resize(size);
    found.ok = RegQueryValueExW(key, name, nullptr, &found.type, found.data.data(), &size) ==
               ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return found;
}

void ExpectDword(const std::u16string& path, const char16_t* name, DWORD value, const char* what) {
  Found f = Find(path, name);
  Check(f.ok && f.type == REG_DWORD && f.Dword() == value, what);
}

void ExpectText(const std::u16string& path, const char16_t* name, const std::u16string& text,
                const char* what) {
  Found f = Find(path, name);
  Check(f.ok && f.type == REG_SZ && f.Text() == text, what);
}

}  // namespace

int main() {
  HKEY software = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &software, nullptr) != ERROR_SUCCESS)
    return 1;
  RegCloseKey(software);

  auto record = std::make_unique<QuorvaneDEVMODE>();
  const std::u16string printer = u"Outside PDF";
  std::memcpy(record->dmPublic.dmDeviceName, printer.c_str(), (printer.size() + 1) * 2);
  QuorvaneDEVMODE* r = record.get();

  // The printer's own settings, which the job overrides.
  DEVMODE_SetFileFormat(r, 20);
  Check(REG_SetOcrEnabled(r, 0), "printer OCR");
  Check(REG_SetRedirectPrinterCount(r, 2), "printer count");
  Check(REG_SetRedirectPromptTheUser(r, 0), "printer prompt");
  Check(REG_SetCoverPageEnableCoverPage(r, 0), "printer cover page");

  // The hand-off starts the job's options afresh, then the job's choices are written.
  Check(REG_DeleteSaveAsJobOptions(r, kJob), "fresh job key");
  Check(REG_SetSaveAsJobInt(r, kSaveAsIntFileFormat, kJob, 36), "job format");
  Check(REG_SetSaveAsJobInt(r, kSaveAsIntEnableOcr, kJob, 1), "job OCR");
  Check(REG_SetSaveAsJobInt(r, kSaveAsIntRedirectPrinting, kJob, 1), "job redirect");
  Check(REG_SetSaveAsJobInt(r, kSaveAsIntPrinterCount, kJob, 1), "job printer count");
  Check(REG_SetSaveAsJobTextIndexed(r, kSaveAsTextRedirectPrinter, kJob, u"Office Laser", 1),
        "job printer 1");
  Check(REG_SetSaveAsJobInt(r, kSaveAsIntAddCoverPage, kJob, 1), "job cover page");
  Check(REG_SetSaveAsJobText(r, kSaveAsTextRedirectPromptTheUser, kJob, u"Yes"), "job prompt");
  Check(REG_SetSaveAsJobText(r, kSaveAsTextFilename, kJob, u"invoice.pdf"), "job file name");
  Check(REG_SetSaveAsJobText(r, kSaveAsTextOwnerPassword, kJob, u"owner-pw"), "job password");
  Check(REG_SetSaveAsDefaultText(r, kSaveAsTextOutputPath, u"C:\\Out"), "default output path");

  // Where the port monitor and the post-print program read them.
  ExpectDword(kJobKey, u"File Format", 36, "File Format in the job key");
  ExpectDword(kJobKey, u"Enable OCR", 1, "Enable OCR in the job key");
  ExpectDword(kJobKey, u"Redirect Printing", 1, "Redirect Printing in the job key");
  ExpectDword(kJobKey, u"Printer count", 1, "Printer count in the job key");
  ExpectDword(kJobKey, u"Add Cover Page", 1, "Add Cover Page in the job key");
  ExpectText(kJobKey, u"Printer 1", u"Office Laser", "Printer 1 in the job key");
  ExpectText(kJobKey, u"Redirect Printing Prompt the User", u"Yes", "prompt in the job key");
  ExpectText(kJobKey, u"Filename", u"invoice.pdf", "Filename in the job key");
  ExpectText(kDefaultsKey, u"Output Path", u"C:\\Out", "Output Path in the defaults");
  Found password = Find(kJobKey, u"PDF: Security - Owner Password");
  Check(password.ok && password.type == REG_SZ && password.Text().size() == 16 &&
            password.Text() != u"owner-pw",
        "owner password stored encoded in the job key");
  WCHAR decoded[16] = {};
  Check(password.ok && DecodeStoredPassword(password.Text().c_str(), decoded, sizeof decoded) &&
            std::u16string(decoded) == u"owner-pw",
        "owner password decodes with the store's encoding");

  // The effective values: the job's while the record carries the per-job flag.
  DEVMODE_SetSaveAsOptionEnabled(r);
  Check(GetJobFileFormat(r, kJob) == 36, "effective format");
  Check(GetJobOcrEnabled(r, kJob) == 1, "effective OCR");
  Check(GetJobRedirectPrinting(r, kJob) != 0, "effective redirect");
  Check(GetJobRedirectPrinterCount(r, kJob) == 1, "effective printer count");
  Check(GetJobAddCoverPage(r, kJob) == 1, "effective cover page");
  Check(GetJobRedirectPromptTheUser(r, kJob) != 0, "effective prompt");
  DEVMODE_ClearSaveAsOptionEnabled(r);
  Check(GetJobFileFormat(r, kJob) == 20, "printer format without the flag");
  Check(GetJobRedirectPrinterCount(r, kJob) == 2, "printer count without the flag");

  if (failures != 0) return 1;
  std::printf("saveas-consumer: ok\n");
  return 0;
}
