// A program outside the project, as an application would be: it links only the platform layer
// and opens an installed printer's preferences (DocumentPropertiesW with DM_PROMPT) while the
// layer's UI driver plays the user from $WINLAYER_UI_SCRIPT: one bit with Stucki dithering at
// brightness 130 without blank pages, file names from a template ("INV", the date, the
// counter) that overwrite, an HTTP upload, a started application with three parameters and
// a custom one too long for the record, the output folder opened, and a cover page chosen
// from the common forms. It checks the record it gets back and the raw registry, and keeps
// the record as the user's settings for the print that follows.
//
//   filegen_consumer                    the preferences, as above
//   filegen_consumer printed DOCUMENT PDF LOG
//                                       after the print of DOCUMENT: the PDF's name follows the
//                                       template and the started application (the recorder
//                                       writing LOG) got the parameters in order
#include "consumer_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace consumer;

const std::u16string kPrinter = u"Outside Files";
constexpr const char16_t* kApplication = u"C:\\Tools\\recorder";
constexpr const char16_t* kCommonForms = u"C:\\Program Files\\Quorvane Software LLC\\Cover Page Filler 64-bit\\Common Forms";
// The form as the common folder of the printer's settings names it.
constexpr const char16_t* kForm =
    u"c:\\Program Files\\Quorvane Software LLC\\Cover Page Filler 64-bit\\Common Forms\\Invoice Cover.pdf";
constexpr const char* kFormName = "Invoice Cover Sheet";
// Longer than the 63 characters the record holds: it is kept in the registry.
constexpr const char* kCustom = "--batch=invoices --tag=a-parameter-too-long-for-the-record-0123456789";
constexpr int kPatienceSteps = 6000;  // 10 ms each

Value Read(const std::u16string& section, const char16_t* name) { return consumer::Read(kPrinter, section, name); }

bool WriteWhole(const char16_t* path, const std::string& bytes) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

void CreateFolders(const std::u16string& path) {
  for (std::size_t at = path.find(u'\\', 3); at != std::u16string::npos; at = path.find(u'\\', at + 1))
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  CreateDirectoryW(path.c_str(), nullptr);
}

// What a machine with the .NET Framework 4, the application and the common cover-page forms
// has before the user opens the preferences; and a folder for the pictures of the sheet.
bool Prepare() {
  HKEY framework = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &framework, nullptr) != ERROR_SUCCESS)
    return false;
  const DWORD release = 528040;
  RegSetValueExW(framework, u"Release", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&release), sizeof release);
  RegCloseKey(framework);

  const char* recorder = std::getenv("QV_RECORDER_PROGRAM");
  CreateFolders(u"C:\\Tools");
  if (!recorder || !CopyFileW(Wide(recorder).c_str(), kApplication, FALSE)) return false;

  CreateFolders(kCommonForms);
  CreateFolders(u"C:\\Invoices");
  const std::u16string ini = std::u16string(kCommonForms) + u"\\Forms.ini";
  return WriteWhole(kForm, "%PDF-1.4\n%%EOF\n") &&
         WritePrivateProfileStringW(u"Forms", u"Number of Forms", u"1", ini.c_str()) &&
         WritePrivateProfileStringW(u"Form 1", u"Name", Wide(kFormName).c_str(), ini.c_str()) &&
         WritePrivateProfileStringW(u"Form 1", u"Filename", kForm, ini.c_str());
}

int Preferences() {
  Check(Prepare(), "the machine's preparation");
  std::u16string name = kPrinter;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) {
    std::printf("filegen-consumer: no printer (%u)\n", static_cast<unsigned>(GetLastError()));
    return 1;
  }
  Record record = AskUser(printer, name);
  // The File format page: one bit, Stucki, brightness 130.
  Check(record.dword(228) == 0 && record.dword(240) == 5 && record.dword(244) == 130,
        "one bit, Stucki, brightness 130 (" + std::to_string(record.dword(228)) + ", " +
            std::to_string(record.dword(240)) + ", " + std::to_string(record.dword(244)) + ")");
  // The File generation page: the template of method 7, existing files overwritten, one file
  // for all pages.
  Check(record.dword(780) == 7, "method 7 (" + std::to_string(record.dword(780)) + ")");
  Check(record.text(1304, 260) == "INV<<DATE>>_<<COUNTER>>.<<ORIGINAL>>",
        "the file-name template (" + record.text(1304, 260) + ")");
  const DWORD mode = record.dword(220);
  Check((mode & 0x20000) && !(mode & 0x100000), "existing files overwritten, not merged");
  Check((mode & 0x20) != 0, "one file for all pages");
  // The Start application page: on, after printing, parameters passed in order, the custom
  // parameter in the registry.
  const DWORD launch = record.dword(776);
  Check((launch & 0x1) && (launch & 0x4) && !(launch & 0x2) && (launch & 0x100),
        "start after printing with parameters, the custom one in the registry (" + std::to_string(launch) + ")");
  Check(record.word(6654) == 1 && record.word(6656) == 8 && record.word(6658) == 7 && record.word(6660) == 0,
        "the parameters 1, 8 and 7 in order");
  Check(record.text(256, 260) == "C:\\Tools\\recorder", "the application's path");
  Check(record.text(6671, 64).empty(), "no custom parameter in the record");

  // What the printer keeps for this user.
  Check(IsDword(Read(u"Page Settings", u"Remove Blank Pages"), 1), "\"Remove Blank Pages\" is 1");
  Check(IsText(Read(u"Post Print Settings", u"Open output folder"), u"Yes"), "\"Open output folder\" is \"Yes\"");
  Check(IsText(Read(u"Post Print Settings", u"HTTP upload"), u"Yes"), "\"HTTP upload\" is \"Yes\"");
  Check(IsText(Read(u"Start Application", u"Custom Parameter"), Wide(kCustom)),
        "\"Custom Parameter\" (" + Narrow(Text(Read(u"Start Application", u"Custom Parameter"))) + ")");
  const std::u16string cover = u"Cover Page Settings";
  Check(IsText(Read(cover, u"Default Cover Page"), kForm),
        "\"Default Cover Page\" (" + Narrow(Text(Read(cover, u"Default Cover Page"))) + ")");
  struct Switch {
    const char16_t* name;
    const char16_t* value;
  } const switches[] = {{u"Enable Cover Page", u"1"},      {u"Enable Default Cover Page", u"1"},
                        {u"Show Cover Page Filler", u"1"}, {u"Start Before Printing", u"0"},
                        {u"Show PDF Cover Pages", u"1"}};
  for (const Switch& s : switches) {
    const Value v = Read(cover, s.name);
    Check(IsText(v, s.value), "\"" + Narrow(s.name) + "\" is \"" + Narrow(s.value) + "\" (" + Narrow(Text(v)) + ")");
  }

  // The choice becomes the user's settings of the printer, which the next print takes.
  PRINTER_INFO_9W mine{record.devmode()};
  Check(SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&mine), 0) != FALSE, "the user's settings are kept");
  ClosePrinter(printer);
  if (failures == 0) std::printf("filegen-consumer: ok (%s)\n", Narrow(kPrinter).c_str());
  return failures == 0 ? 0 : 1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Padded(DWORD value, std::size_t width) {
  std::string digits = std::to_string(value);
  return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// The PDF the print named and the recorder's log of the application it started.
int Printed(const std::string& document, const std::string& pdf, const std::string& log) {
  // Today in the user's short date format, as the sheet's sample shows it: "/" cannot stand in a
  // file name.
  WCHAR format[65] = {}, today[65] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, format, 65);
  GetDateFormatW(LOCALE_USER_DEFAULT, 0, nullptr, format, today, 65);
  std::string date = Narrow(today);
  for (char& c : date)
    if (c == '/') c = '-';
  const std::string counter = Padded(Dword(Read(u"", u"LastDocNumber")), 7);
  const std::string file = pdf.substr(pdf.find_last_of("/\\") + 1);
  Check(file == "INV" + date + "_" + counter + ".pdf", "the PDF's name " + file + " follows the template");

  std::string recorded;
  for (int i = 0; i < kPatienceSteps && recorded.find("\nend\n") == std::string::npos; ++i) {
    Sleep(10);
    recorded = ReadAll(log);
  }
  std::vector<std::string> arguments;
  std::istringstream lines(recorded);
  for (std::string line; std::getline(lines, line) && line != "end";)
    if (line.rfind("arg=", 0) == 0) arguments.push_back(line.substr(4));
  // The document name (the printed file's name), the output file in the folder the user chose,
  // then the custom parameter's own two arguments.
  const std::string documentName = document.substr(document.find_last_of("/\\") + 1);
  const std::vector<std::string> expected = {documentName, "C:\\Invoices\\" + file, "--batch=invoices",
                                             "--tag=a-parameter-too-long-for-the-record-0123456789"};
  Check(arguments == expected, "the application's parameters in order:\n" + recorded);
  if (failures == 0) std::printf("filegen-consumer: printed ok (%s)\n", file.c_str());
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  consumer::program = "filegen-consumer";
  if (argc == 5 && std::string(argv[1]) == "printed") return Printed(argv[2], argv[3], argv[4]);
  if (argc != 1) {
    std::printf("usage: filegen_consumer [printed DOCUMENT PDF LOG]\n");
    return 2;
  }
  return Preferences();
}
