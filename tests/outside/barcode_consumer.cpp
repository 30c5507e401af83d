// A program outside the project, as an application would be: it links only the platform layer
// and opens an installed printer's preferences (DocumentPropertiesW with DM_PROMPT) while the
// layer's UI driver plays the user from the script file named by $WINLAYER_UI_SCRIPT: a QR code
// at the bottom right of the first page, and a new Bates format "Case". It checks the record it
// gets back and what the printer keeps for the user in the registry.
#include "consumer_support.h"

#include <utility>

namespace {

using namespace consumer;

const std::u16string kPrinter = u"Outside Barcode";

Value Read(const std::u16string& section, const char16_t* name) { return consumer::Read(kPrinter, section, name); }

// Where the record keeps the barcode and the Bates switch and format.
constexpr std::size_t kModeFlags = 220, kSelectedBatesFormat = 6670, kBarcodeFlags = 6811, kBarcodeType = 6815,
                      kBarcodeAlign = 6817, kBarcodeVerticalAlign = 6818, kBarcodeXOffset = 6819,
                      kBarcodeYOffset = 6823, kBarcodeUnit = 6828, kBarcodeValueSource = 6829, kBarcodeQrEcLevel = 6834;
constexpr DWORD kBatesNumbering = 0x8000000, kBarcodeOn = 0x1, kBarcodeFirstPageOnly = 0x2, kBarcodeInsertPage = 0x40;

}  // namespace

int main() {
  consumer::program = "barcode-consumer";
  std::u16string name = kPrinter;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) {
    std::printf("barcode-consumer: no printer (%u)\n", static_cast<unsigned>(GetLastError()));
    return 1;
  }
  Record in, out;
  Check(DocumentPropertiesW(nullptr, printer, name.data(), in.devmode(), nullptr, DM_OUT_BUFFER) == IDOK,
        "the printer's own record");
  Check((in.dword(kBarcodeFlags) & kBarcodeOn) == 0 && (in.dword(kModeFlags) & kBatesNumbering) == 0,
        "a new printer stamps neither a barcode nor Bates numbers");

  // The user's choices, played by the script.
  const LONG result = DocumentPropertiesW(nullptr, printer, name.data(), out.devmode(), in.devmode(),
                                          DM_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER);
  Check(result == IDOK, "the preferences end with OK (" + std::to_string(result) + ")");
  Check(std::u16string(out.devmode()->dmDeviceName) == kPrinter, "the record names the printer");

  // The Barcode page's choices in the record: a QR code at the bottom right, 50 pixels in, on
  // the first page only, with its value typed as text and the highest error correction.
  const DWORD flags = out.dword(kBarcodeFlags);
  Check((flags & kBarcodeOn) && (flags & kBarcodeFirstPageOnly) && !(flags & kBarcodeInsertPage),
        "the barcode on the first page only (" + std::to_string(flags) + ")");
  Check(out.bytes[kBarcodeType] == 0, "a QR code (" + std::to_string(out.bytes[kBarcodeType]) + ")");
  Check(out.bytes[kBarcodeAlign] == 2 && out.bytes[kBarcodeVerticalAlign] == 2,
        "at the bottom right (" + std::to_string(out.bytes[kBarcodeAlign]) + ", " +
            std::to_string(out.bytes[kBarcodeVerticalAlign]) + ")");
  Check(out.dword(kBarcodeXOffset) == 50 && out.dword(kBarcodeYOffset) == 50,
        "50 pixels in (" + std::to_string(out.dword(kBarcodeXOffset)) + ", " +
            std::to_string(out.dword(kBarcodeYOffset)) + ")");
  Check(out.bytes[kBarcodeUnit] == 0, "offsets in pixels");
  Check(out.bytes[kBarcodeValueSource] == 0, "the value typed as text");
  Check(out.bytes[kBarcodeQrEcLevel] == 3, "the highest error correction (" +
                                                std::to_string(out.bytes[kBarcodeQrEcLevel]) + ")");
  // The value itself is the printer's, kept at once while typed.
  Check(IsText(Read(u"Barcode Settings", u"Value"), u"INV-2024-001"),
        "\"Value\" is \"INV-2024-001\" (" + Narrow(Text(Read(u"Barcode Settings", u"Value"))) + ")");

  // The Bates Numbering page: numbering on with the new second format, "Case".
  Check(out.dword(kModeFlags) & kBatesNumbering, "Bates numbering on");
  Check(out.bytes[kSelectedBatesFormat] == 1,
        "the second format chosen (" + std::to_string(out.bytes[kSelectedBatesFormat]) + ")");
  Check(IsText(Read(u"BatesNumbering", u"Number of Formats"), u"2"), "\"Number of Formats\" is \"2\"");
  Check(IsText(Read(u"BatesNumbering\\1", u"Name"), u"Default Bates Format"), "the first format is the default one");
  const std::pair<const char16_t*, std::u16string> kCase[] = {
      {u"Name", u"Case"},
      {u"Use prefix", u"1"},
      {u"Prefix", u"Case number "},
      {u"Start with", u"42"},
      {u"Bates Number Length", u"6"},
      {u"Bates Padding Character", u"0"},
      {u"Reset bates number at every printing", u"0"},
      {u"Increase on each document", u"0"},
  };
  for (const auto& [value, text] : kCase) {
    const Value stored = Read(u"BatesNumbering\\2", value);
    Check(IsText(stored, text), "\"" + Narrow(value) + "\" of \"Case\" is \"" + Narrow(text) + "\" (" +
                                    Narrow(Text(stored)) + ")");
  }

  ClosePrinter(printer);
  if (failures == 0) std::printf("barcode-consumer: ok (%s)\n", Narrow(kPrinter).c_str());
  return failures == 0 ? 0 : 1;
}
