// A program outside the project, as an application would be: it links only the platform layer.
// Run with "prepare" it is the user's earlier session, which connects to the plotter installed
// on this machine under its network name. Run without, it opens the preferences of the printer
// "Outside Redirect" (DocumentPropertiesW with DM_PROMPT) while the layer's UI driver plays the
// user from the script file named by $WINLAYER_UI_SCRIPT: redirect printing to the connection,
// the office printer and the user's default printer with three copies and a log file, OCR in
// German over an area in millimetres, the text in a folder of its own with Unix line ends and
// glyphs from the font tables, and a profile "Office" added, applied and exported. It checks
// the record it gets back, what the printer keeps for the user in the registry, and the
// exported profile file.
#include "consumer_support.h"

#include <string>

namespace {

using namespace consumer;

const std::u16string kPrinter = u"Outside Redirect";
const std::u16string kPlotter = u"Outside Plotter";
constexpr const char16_t* kExportFolder = u"C:\\Exports";
constexpr const char16_t* kExportedProfile = u"C:\\Exports\\Office.qpf";
constexpr const char16_t* kTextFolder = u"C:\\Texts";

// QuorvMode's switches and the text output's choices, as the record's layout places them.
constexpr std::size_t kQuorvModeAt = 220, kFormattingStyleAt = 6849, kEncodingAt = 6850;
constexpr DWORD kWriteTextBit = 0x40, kRedirectBit = 0x2000000;

std::u16string Computer() {
  WCHAR name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? std::u16string(name) : std::u16string();
}

std::u16string Connection() { return u"\\\\" + Computer() + u"\\" + kPlotter; }

Value Read(const std::u16string& section, const char16_t* name) { return consumer::Read(kPrinter, section, name); }

std::string Shown(const Value& v) {
  if (v.type == REG_DWORD) return std::to_string(Dword(v));
  return "\"" + Narrow(Text(v)) + "\"";
}

std::u16string ProfileValue(const char16_t* section, const char16_t* key) {
  WCHAR text[512] = {};
  GetPrivateProfileStringW(section, key, u"", text, 512, kExportedProfile);
  return text;
}

int Prepare() {
  std::u16string name = Connection();
  if (!AddPrinterConnectionW(name.data())) {
    std::printf("redirect-consumer: connecting to %s failed (%u)\n", Narrow(name).c_str(),
                static_cast<unsigned>(GetLastError()));
    return 1;
  }
  std::printf("redirect-consumer: connected to %s\n", Narrow(name).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  consumer::program = "redirect-consumer";
  if (argc > 1 && std::string(argv[1]) == "prepare") return Prepare();

  std::u16string name = kPrinter;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) {
    std::printf("redirect-consumer: no printer (%u)\n", static_cast<unsigned>(GetLastError()));
    return 1;
  }
  // The folder the user exports the profile into is there already; the text folder is not,
  // and the user lets the page make it.
  CreateDirectoryW(kExportFolder, nullptr);
  // The switches and choices that travel in the record.
  Record record = AskUser(printer, name);
  Check(std::u16string(record.devmode()->dmDeviceName) == kPrinter, "the record names the printer");
  const DWORD mode = record.dword(kQuorvModeAt);
  Check((mode & kRedirectBit) != 0, "redirect printing is on in the record (" + std::to_string(mode) + ")");
  Check((mode & kWriteTextBit) != 0, "text output is on in the record (" + std::to_string(mode) + ")");
  Check(record.bytes[kFormattingStyleAt] == 1, "formatted text (" + std::to_string(record.bytes[kFormattingStyleAt]) + ")");
  Check(record.bytes[kEncodingAt] == 2, "UTF-8 (" + std::to_string(record.bytes[kEncodingAt]) + ")");

  // The redirect targets in the order the user added them: the default printer first, as it
  // stands at the top of the available printers; the connection under its network name.
  const std::u16string redirect = u"Redirect Printing Settings";
  const Value count = Read(redirect, u"Printer count");
  Check(IsDword(count, 3), "\"Printer count\" is 3 (" + Shown(count) + ")");
  const std::u16string targets[] = {u"<<DEFAULT>>", Connection(), u"Outside Office"};
  for (int i = 0; i < 3; ++i) {
    const std::u16string value = u"Printer " + Wide(std::to_string(i + 1));
    const Value target = Read(redirect, value.c_str());
    Check(IsText(target, targets[i]), Narrow(value) + " is " + Narrow(targets[i]) + " (" + Shown(target) + ")");
  }
  Check(IsText(Read(redirect, u"Prompt the User"), u"No"), "\"Prompt the User\" is \"No\"");
  Check(IsText(Read(redirect, u"Use number of copies"), u"Yes"), "\"Use number of copies\" is \"Yes\"");
  const Value copies = Read(redirect, u"Number of copies");
  Check(IsDword(copies, 3), "\"Number of copies\" is 3 (" + Shown(copies) + ")");
  Check(IsText(Read(redirect, u"Enable Redirect Printing Log"), u"Yes"), "\"Enable Redirect Printing Log\" is \"Yes\"");
  const std::u16string log = Text(Read(redirect, u"Redirect Printing Log File"));
  Check(log.size() > 18 && log.ends_with(u"\\Logs\\redirect.log"),
        "the log file lies in the printer's Logs folder (" + Narrow(log) + ")");

  // OCR in German over an area given in tenths of a millimetre.
  Check(IsText(Read(u"OCR", u"Enabled"), u"1"), "OCR \"Enabled\" is \"1\"");
  Check(IsText(Read(u"OCR", u"Languages"), u"deu"), "OCR \"Languages\" is \"deu\" (" + Shown(Read(u"OCR", u"Languages")) + ")");
  Check(IsText(Read(u"OCR", u"Select Area"), u"1"), "OCR \"Select Area\" is \"1\"");
  Check(IsDword(Read(u"OCR", u"Area Unit"), 2), "OCR \"Area Unit\" is 2");
  Check(IsDword(Read(u"OCR", u"Area Top"), 100) && IsDword(Read(u"OCR", u"Area Left"), 200) &&
            IsDword(Read(u"OCR", u"Area Width"), 1000) && IsDword(Read(u"OCR", u"Area Height"), 500),
        "the OCR area");

  // The text in a folder of its own, which the page made when the user agreed.
  const std::u16string text = u"Text Output Settings";
  Check(IsText(Read(text, u"Separate Text Output Directory"), u"Yes"), "\"Separate Text Output Directory\" is \"Yes\"");
  Check(IsText(Read(text, u"Text Output Directory"), kTextFolder),
        "\"Text Output Directory\" (" + Shown(Read(text, u"Text Output Directory")) + ")");
  const DWORD folder = GetFileAttributesW(kTextFolder);
  Check(folder != INVALID_FILE_ATTRIBUTES && (folder & FILE_ATTRIBUTE_DIRECTORY), "the text folder was made");
  const Value lineBreaks = Read(text, u"Line Breaks"), glyphs = Read(text, u"Glyph Conversion Method");
  Check(IsDword(lineBreaks, 2), "\"Line Breaks\" is 2, Unix (" + Shown(lineBreaks) + ")");
  Check(IsDword(glyphs, 2), "\"Glyph Conversion Method\" is 2, font tables (" + Shown(glyphs) + ")");

  // The profile, applied while the sheet was open and exported with every choice above.
  Check(ProfileValue(u"Profile", u"Name") == u"Office", "the exported file is the profile \"Office\"");
  Check(ProfileValue(u"Profile", u"Description") == u"Three copies for the office",
        "the exported profile's description (" + Narrow(ProfileValue(u"Profile", u"Description")) + ")");
  Check(ProfileValue(u"Redirect Printing", u"Number of printers") == u"3" &&
            ProfileValue(u"Redirect Printing", u"Printer1") == u"<<DEFAULT>>" &&
            ProfileValue(u"Redirect Printing", u"Printer2") == Connection(),
        "the exported profile's redirect targets");
  Check(ProfileValue(u"OCR Settings", u"Languages") == u"deu", "the exported profile's OCR language");
  Check(ProfileValue(u"Text Output Settings", u"Text Output Directory") == kTextFolder,
        "the exported profile's text folder");

  ClosePrinter(printer);
  if (failures == 0) std::printf("redirect-consumer: ok (%s)\n", Narrow(kPrinter).c_str());
  return failures == 0 ? 0 : 1;
}
