// Computing services shared with the property sheet and the settings dialogs.
#include <drvui/services.h>

#include <cstring>
#include <iterator>
#include <string>

#include <settings/devmode.h>
#include <settings/job_handover.h>
#include <settings/output_settings.h>
#include <settings/printer_key.h>
#include <win/htmlhelp.h>
#include <win/layer.h>

namespace {

// The pages of the printer's help file, by topic number.
constexpr const WCHAR* kHelpTopics[] = {
    u"::/File_Formats_tab.htm",                        // 0
    u"::/Annotation-Header-Footer_Tab.htm",            // 1
    u"::/Bates_Numbering_tab.htm",                     // 2
    u"::/Filename_Generation_tab.htm",                 // 3
    u"::/Device_Settings_tab.htm",                     // 4
    u"::/Redirect_Printing.htm",                       // 5
    u"::/Start_Application.htm",                       // 6
    u"::/Watermark_Stamp_Tab.htm",                     // 7
    u"::/Profile_Manager_tab.htm",                     // 8
    u"::/Save_As_Dialog.htm",                          // 9
    u"::/Email_Settings.htm",                          // 10
    u"::/Security_options.htm",                        // 11
    u"::/Description.htm",                             // 12
    u"::/Compression_options.htm",                     // 13
    u"::/Font_options.htm",                            // 14
    u"::/HTML_Settings.htm",                           // 15
    u"::/HTML_Settings.htm",                           // 16
    u"::/Printing_Watermark_on_Save_As_Dialog.htm",    // 17
    u"::/Redirect_Printing_on_Save_As_Dialog.htm",     // 18
    u"::/Send_a_Printed_Document_in_an_Email_on_Save_As_Dialog.htm",  // 19
    u"::/Custom_File_Name_configuration.htm",          // 20
    u"::/Description1.htm",                            // 21
    u"::/Compression1.htm",                            // 22
    u"::/Barcode_tab.htm",                             // 23
    u"::/Advanced_options.htm",                        // 24
    u"::/Advanced_options1.htm",                       // 25
    u"::/XML_Settings.htm",                            // 26
    u"::/OCR_tab.htm",                                 // 27
    u"::/Open_PDF.htm",                                // 28
    u"::/Open_PDF1.htm",                               // 29
    u"::/Enable_Debug_Logging.htm",                    // 30
    u"::/Upload_to_FTP.htm",                           // 31
    u"::/Upload_to_FTP.htm",                           // 32
    u"::/Text_Output_tab.htm",                         // 33
};
static_assert(std::size(kHelpTopics) == 34);

constexpr DWORD kPathChars = 260;

void CopyText(WCHAR* to, DWORD chars, std::u16string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), chars - 1);
  std::memcpy(to, text.data(), n * sizeof(WCHAR));
  to[n] = 0;
}

}  // namespace

BOOL GetDocumentsSubfolder(LPWSTR output, DWORD outputChars, LPCWSTR subFolder) {
  if (!output || !subFolder) return FALSE;
  WCHAR documents[kPathChars] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents) != S_OK) return FALSE;
  std::u16string path = documents;
  path += u"\\";
  path += subFolder;
  path += u"\\";
  if (path.size() >= kPathChars || path.size() >= outputChars) return FALSE;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (!CreateDirectoryW(path.c_str(), nullptr)) return FALSE;
  }
  CopyText(output, outputChars, path);
  return TRUE;
}

BOOL IsUiTabsSwitchOn(const QuorvaneDEVMODE* devmode, LPCWSTR switchName, LPCWSTR dataFile) {
  if (!switchName) return FALSE;
  if (!dataFile || !dataFile[0]) return REG_IsUiSwitchOn(devmode, switchName);
  // A given data file stands in for the printer's own when the registry has no word on it.
  WCHAR registryName[kPathChars] = {};
  if (devmode && GetRegistryNameByPrinterID(devmode, registryName, sizeof(registryName)) && registryName[0]) {
    const std::u16string key = std::u16string(kMakerKey) + u"\\" + registryName + u"\\UI Tabs Settings";
    HKEY tabs = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &tabs) == ERROR_SUCCESS) {
      DWORD value = 0, type = 0, bytes = sizeof(value);
      const LSTATUS rc = RegQueryValueExW(tabs, switchName, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &bytes);
      RegCloseKey(tabs);
      if (rc == ERROR_SUCCESS && type == REG_DWORD) return value == 1 ? TRUE : FALSE;
    }
  }
  return GetPrivateProfileIntW(u"UI Tabs Settings", switchName, 1, dataFile) == 1 ? TRUE : FALSE;
}

BOOL ClassifyFormatOptions(DWORD format, DWORD colourMode, FormatOptionFlags* flags) {
  FormatOptionFlags f{};
  f.pdf36 = format == 36;
  f.html37 = format == 37;
  f.xml39 = format == 39;
  // The TIFF options are the one-bit compressions: a deeper image has none to choose.
  f.tiff = colourMode == 0 && ((format >= 3 && format <= 9) || (format >= 21 && format <= 23) || format == 30 ||
                               (format >= 42 && format <= 47));
  f.jpeg = format == 16 || format == 17 || format == 28 || format == 33;
  f.imagePdf = format == 20 || format == 35;
  f.pdfA = format == 38;
  f.pdf40 = format == 40 || format == 41;
  if (flags) *flags = f;
  return (f.pdf36 || f.html37 || f.xml39 || f.tiff || f.jpeg || f.imagePdf || f.pdfA || f.pdf40) ? TRUE : FALSE;
}

BOOL IsFileFormatHidden(LPCWSTR formatName, LPCWSTR dataFile) {
  if (!formatName || !formatName[0] || !dataFile) return FALSE;
  return GetPrivateProfileIntW(u"UI FileFormats", formatName, 1, dataFile) == 0 ? TRUE : FALSE;
}

BOOL IsOcrEngineAvailable(const QuorvaneDEVMODE* devmode) {
  if (!devmode) return FALSE;
  WCHAR path[kPathChars] = {};
  DWORD size = sizeof(path);
  if (!REG_GetOcrQxOcrDll(devmode, path, &size) || !path[0]) return FALSE;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(file);
  return TRUE;
}

INT_PTR ShowHelpTopic(HANDLE printer, int topic) {
  if (topic < 0 || topic >= static_cast<int>(std::size(kHelpTopics))) return 0;
  WCHAR dataFile[kPathChars] = {};
  if (!GetDataFile(printer, dataFile, nullptr) || !dataFile[0]) return 0;
  WCHAR helpFile[kPathChars] = {};
  GetPrivateProfileStringW(u"Default Settings", u"CHM Help File", u"", helpFile, kPathChars, dataFile);
  if (!helpFile[0]) return 0;
  WCHAR expanded[kPathChars] = {};
  if (ExpandOutputPath(nullptr, helpFile, expanded) != kPathExpanded) return 0;
  const std::u16string page = std::u16string(expanded) + kHelpTopics[topic];
  return reinterpret_cast<INT_PTR>(HtmlHelpW(nullptr, page.c_str(), HH_DISPLAY_TOPIC, 0));
}
