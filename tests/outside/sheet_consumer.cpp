// A program outside the project, as an application would be: it links only the platform layer
// and opens an installed printer's preferences (DocumentPropertiesW with DM_PROMPT, its own
// record in and the user's choice out) while the layer's UI driver plays the user from the
// script file named by $WINLAYER_UI_SCRIPT (the General page, then OCR in German over an area
// in millimetres). It checks the record it gets back and what the
// printer keeps for the user in the registry, and that a printer whose resource library is
// missing answers -1 without touching the caller's buffer.
#include "consumer_support.h"

#include <cstdlib>

namespace {

using namespace consumer;

const std::u16string kPrinter = u"Outside Sheet";

Value Read(const std::u16string& section, const char16_t* name) { return consumer::Read(kPrinter, section, name); }

DWORD FindEntry(const std::u16string& list, const char16_t* countName, const char16_t* field,
                const std::u16string& title) {
  return consumer::FindEntry(kPrinter, list, countName, field, title);
}

}  // namespace

int main() {
  consumer::program = "sheet-consumer";
  std::u16string name = kPrinter;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) {
    std::printf("sheet-consumer: no printer (%u)\n", static_cast<unsigned>(GetLastError()));
    return 1;
  }
  Check(DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0) == kRecordSize, "the record's size");
  std::vector<BYTE> in(kRecordSize), out(kRecordSize);
  Check(DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(in.data()), nullptr,
                            DM_OUT_BUFFER) == IDOK,
        "the printer's own record");
  const DWORD prompt = DM_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER;

  // Without its resource library the printer cannot show its preferences: -1, and the caller's
  // buffer as it was.
  setenv("WINLAYER_HIDDEN_MODULES", "Uipack.dll", 1);
  std::vector<BYTE> untouched(kRecordSize, 0xAB);
  out = untouched;
  Check(DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                            reinterpret_cast<DEVMODEW*>(in.data()), prompt) == -1,
        "a missing resource library gives -1");
  Check(out == untouched, "a missing resource library leaves the output buffer alone");
  unsetenv("WINLAYER_HIDDEN_MODULES");

  // The pictures the Watermark page is given must be there when the user leaves it.
  for (const char16_t* picture : {u"C:\\marks\\portrait.png", u"C:\\marks\\landscape.png", u"C:\\marks\\first.png"}) {
    CreateDirectoryW(u"C:\\marks", nullptr);
    HANDLE file = CreateFileW(picture, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    Check(file != INVALID_HANDLE_VALUE, "a picture for the watermark");
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }

  // The user's choices, played by the script.
  const LONG result = DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                                          reinterpret_cast<DEVMODEW*>(in.data()), prompt);
  Check(result == IDOK, "the preferences end with OK (" + std::to_string(result) + ")");
  DEVMODEW dm{};
  std::memcpy(&dm, out.data(), sizeof dm);
  Check(std::u16string(dm.dmDeviceName) == kPrinter, "the record names the printer");
  Check(dm.dmSize + dm.dmDriverExtra == kRecordSize, "the record's sizes");
  Check(dm.dmDriverVersion == 1763, "the record's driver version");
  Check(dm.dmPaperSize == DMPAPER_A4, "A4 (" + std::to_string(dm.dmPaperSize) + ")");
  Check(dm.dmPaperWidth == 2100 && dm.dmPaperLength == 2970,
        "A4's size " + std::to_string(dm.dmPaperWidth) + " x " + std::to_string(dm.dmPaperLength));
  Check(dm.dmOrientation == DMORIENT_LANDSCAPE, "landscape");
  Check(dm.dmPrintQuality == 600 && dm.dmYResolution == 600,
        "600 dpi (" + std::to_string(dm.dmPrintQuality) + " x " + std::to_string(dm.dmYResolution) + ")");

  // The File format and Start application pages' choices in the record.
  Record record;
  record.bytes = out;
  const auto dword = [&](std::size_t at) { return record.dword(at); };
  const auto word = [&](std::size_t at) { return record.word(at); };
  Check(dword(228) == 0 && dm.dmColor == DMCOLOR_MONOCHROME, "one bit (" + std::to_string(dword(228)) + ")");
  Check(dword(240) == 5, "Stucki (" + std::to_string(dword(240)) + ")");
  Check(dword(244) == 130, "brightness 130 (" + std::to_string(dword(244)) + ")");
  Check(word(6654) == 1 && word(6656) == 8 && word(6658) == 7 && word(6660) == 0,
        "the parameters 1, 8 and 7 in order (" + std::to_string(word(6654)) + ", " + std::to_string(word(6656)) + ", " +
            std::to_string(word(6658)) + ")");
  std::u16string application(260, u'\0');
  std::memcpy(application.data(), out.data() + 256, 520);
  Check(Narrow(application.substr(0, application.find(u'\0'))) == "C:\\Tools\\viewer.exe", "the application's path");
  std::u16string custom(64, u'\0');
  std::memcpy(custom.data(), out.data() + 6671, 128);
  Check(Narrow(custom.substr(0, custom.find(u'\0'))) == "--fast", "the custom parameter");

  // The Watermark and Annotation pages' choices in the record.
  const auto text = [&](std::size_t at, std::size_t chars) { return record.text(at, chars); };
  Check(text(4972, 260) == "C:\\marks\\portrait.png", "the portrait watermark (" + text(4972, 260) + ")");
  Check(text(5492, 260) == "C:\\marks\\landscape.png", "the landscape watermark");
  Check(word(6018) == 30, "the portrait picture at 70% (" + std::to_string(word(6018)) + ")");
  Check(text(6020, 128) == "Case 7", "the annotation text (" + text(6020, 128) + ")");
  const DWORD annotation = dword(6624);
  Check((annotation & 0x40) && (annotation & 0x800), "the annotation's date and clock (" + std::to_string(annotation) + ")");

  // What the printer keeps for this user.
  Check(IsText(Read(u"Watermark", u"First Image Portrait"), u"C:\\marks\\first.png") &&
            IsText(Read(u"Watermark", u"First Image Landscape"), u"C:\\marks\\first.png"),
        "the first page's pictures");
  Check(IsText(Read(u"Text Watermark Stamp Settings", u"Text Stamp Enable"), u"1") &&
            IsText(Read(u"Text Watermark Stamp Settings", u"Text"), u"CONFIDENTIAL") &&
            IsText(Read(u"Text Watermark Stamp Settings", u"Position"), u"2"),
        "the text stamp");
  Check(IsText(Read(u"Header Settings", u"Header Enable"), u"1") &&
            IsText(Read(u"Header Settings", u"Header Text"), u"Page <<PAGENUM>>") &&
            IsText(Read(u"Header Settings", u"Header Position"), u"1"),
        "the page header");
  Check(IsDword(Read(u"Header Settings", u"Header Color"), 0x0000FF),
        "the header's colour (" + std::to_string(Dword(Read(u"Header Settings", u"Header Color"))) + ")");
  Check(IsDword(Read(u"Page Settings", u"Remove Blank Pages"), 1), "\"Remove Blank Pages\" is 1");
  Check(IsText(Read(u"Post Print Settings", u"Open output folder"), u"Yes"), "\"Open output folder\" is \"Yes\"");
  Check(IsText(Read(u"Page Settings", u"Rotation"), u"3"), "\"Rotation\" is \"3\" (90 degrees)");
  Check(IsDword(Read(u"Page Settings", u"Print Selected Pages Only"), 1), "\"Print Selected Pages Only\" is 1");
  Check(IsText(Read(u"Page Settings", u"Selected Pages"), u"1-3,5"), "\"Selected Pages\" is \"1-3,5\"");
  const DWORD paper = FindEntry(u"PapersList", u"Count", u"Title", u"Card 100 x 150");
  Check(paper != 0, "the new paper is in the list");
  DWORD paperCode = 0;
  if (paper) {
    const std::u16string entry = u"PapersList\\" + Wide(std::to_string(paper));
    Check(IsDword(Read(entry, u"Width"), 1000) && IsDword(Read(entry, u"Height"), 1500), "the new paper's size");
    Check(IsText(Read(entry, u"Units"), u"MM"), "the new paper's unit");
    Check(IsDword(Read(entry, u"Available"), 1) && IsDword(Read(entry, u"AdvancedPaperSize"), 1),
          "the new paper is the user's own and offered");
    paperCode = Dword(Read(entry, u"WindowsPaperCode"));
    Check(paperCode >= 256, "the new paper's code (" + std::to_string(paperCode) + ") is a custom one");
  }
  const DWORD draft = FindEntry(u"Resolutions", u"Number of Resolutions", u"Name", u"Draft");
  const DWORD high = FindEntry(u"Resolutions", u"Number of Resolutions", u"Name", u"High");
  Check(draft != 0 && IsDword(Read(u"Resolutions\\" + Wide(std::to_string(draft)), u"Visible"), 0), "Draft is hidden");
  Check(high != 0 && IsDword(Read(u"Resolutions\\" + Wide(std::to_string(high)), u"Visible"), 1), "High is shown");

  // The OCR page: the engine the install brought offered German, and the area is kept in
  // tenths of a millimetre.
  Check(IsText(Read(u"OCR", u"Enabled"), u"1"), "OCR \"Enabled\" is \"1\"");
  Check(IsText(Read(u"OCR", u"Languages"), u"deu"), "OCR \"Languages\" is \"deu\"");
  Check(IsText(Read(u"OCR", u"Select Area"), u"1"), "OCR \"Select Area\" is \"1\"");
  Check(IsDword(Read(u"OCR", u"Area Unit"), 2), "OCR \"Area Unit\" is 2");
  Check(IsDword(Read(u"OCR", u"Area Top"), 100) && IsDword(Read(u"OCR", u"Area Left"), 200) &&
            IsDword(Read(u"OCR", u"Area Width"), 1000) && IsDword(Read(u"OCR", u"Area Height"), 500),
        "the OCR area");

  // Applications see the same through the printer's capabilities.
  const int papers = DeviceCapabilitiesW(name.c_str(), nullptr, DC_PAPERS, nullptr, nullptr);
  std::vector<WORD> codes(papers > 0 ? papers : 0);
  if (papers > 0) DeviceCapabilitiesW(name.c_str(), nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(codes.data()), nullptr);
  bool offered = false;
  for (WORD c : codes) offered = offered || (paperCode != 0 && c == paperCode);
  Check(offered, "applications are offered the new paper");
  const int count = DeviceCapabilitiesW(name.c_str(), nullptr, DC_ENUMRESOLUTIONS, nullptr, nullptr);
  std::vector<LONG> pairs(count > 0 ? 2 * count : 0);
  if (count > 0)
    DeviceCapabilitiesW(name.c_str(), nullptr, DC_ENUMRESOLUTIONS, reinterpret_cast<LPWSTR>(pairs.data()), nullptr);
  bool draftOffered = false, highOffered = false;
  for (int i = 0; i < count; ++i) {
    draftOffered = draftOffered || (pairs[2 * i] == 100 && pairs[2 * i + 1] == 100);
    highOffered = highOffered || (pairs[2 * i] == 600 && pairs[2 * i + 1] == 600);
  }
  Check(!draftOffered && highOffered, "applications are offered the shown resolutions only");

  ClosePrinter(printer);
  if (failures == 0) std::printf("sheet-consumer: ok (%s)\n", Narrow(kPrinter).c_str());
  return failures == 0 ? 0 : 1;
}
