// Fuzz target: the hand-over keys the port monitor writes for Jobstarter. The input is a list of
// values, each [key][name][type][16-bit little-endian length][data], written into one job's keys
// (a type of 0x80 and up stores one of the texts the readers look for, chosen by the first data
// byte); then every reader reads them into buffers of exact sizes with a guard after each, and
// the keys are removed for the next input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

#include "handover.h"

namespace {

using namespace jobstarter;

constexpr const char16_t* kPrinter = u"Fuzz PDF";
constexpr DWORD kP = 1;
constexpr const char16_t* kPrinterKey = u"SOFTWARE\\Quorvane Software LLC\\Fuzz PDF";
constexpr const char16_t* kRedirectPath = u"SOFTWARE\\Quorvane Software LLC\\Fuzz PDF\\Redirect";

std::u16string KeyPath(std::uint8_t selector) {
  switch (selector % 9) {
    case 0: return HandoverKeyPath(kPrinter, u"PostPrint_TMP", kP);
    case 1: return HandoverKeyPath(kPrinter, u"FormFiller_TMP", kP);
    case 2: return HandoverKeyPath(kPrinter, u"Preview_TMP", kP);
    case 3: return HandoverKeyPath(kPrinter, u"QXFTP_TMP", kP);
    case 4: return HandoverKeyPath(kPrinter, u"Email_TMP", kP);
    case 5: return ForwardingKeyPath(kPrinter, kP, 0);
    case 6: return ForwardingKeyPath(kPrinter, kP, 1);
    case 7: return ForwardingKeyPath(kPrinter, kP, 2);
    default: return kRedirectPath;
  }
}

constexpr const char16_t* kNames[] = {
    u"Ready", u"Flags", u"Server", u"Command Line", u"MessagingInterface", u"Form Filler", u"Job Status",
    u"Pipe Name", u"Abort Event Name", u"Overlay", u"PAGENUMBER", u"OUTPUTDIR NAME", u"DOCUMENT NAME",
    u"REDIRECT INFO REGISTRY PATH", u"Forwarding", u"Size", u"Forwarding Under", u"Forwarding Above 0",
    u"Forwarding Above 1", u"DevModeSize", u"DevMode", u"Number of copies", u"Collate", u"Print as Bitmap",
    u"Printer count", u"Redirect Printing Scaling Mode", u"Printer 1", u"Printer 2", u"Post Print Flags",
    u"Subject", u""};

constexpr const char16_t* kTexts[] = {u"YES", u"Abort", u"Printing", u"No Redirect", u"Job Finished", u"Aborted",
                                      u"<<DEFAULT>>", u"Use the user default printer", u"Fuzz PDF\\Redirect"};

constexpr DWORD kTypes[] = {REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY, REG_MULTI_SZ, REG_QWORD, REG_NONE};

// A buffer of `chars` characters with guard characters after it, which no reader may touch.
class Guarded {
 public:
  explicit Guarded(DWORD chars) : chars_(chars), data_(chars + kGuard, kFill) {}
  LPWSTR get() { return data_.data(); }
  DWORD chars() const { return chars_; }
  DWORD bytes() const { return chars_ * sizeof(WCHAR); }
  // The guard is whole, and a text the reader said it gave ends within the buffer.
  void Check(bool gave) const {
    for (DWORD i = chars_; i < chars_ + kGuard; ++i)
      if (data_[i] != kFill) __builtin_trap();
    if (gave && std::char_traits<char16_t>::find(data_.data(), chars_, u'\0') == nullptr) __builtin_trap();
  }

 private:
  static constexpr DWORD kGuard = 8;
  static constexpr char16_t kFill = 0xA5A5;
  DWORD chars_;
  std::vector<char16_t> data_;
};

void ReadEverything(DWORD small) {
  for (DWORD chars : {small, kNameChars}) {
    Guarded command(chars), program(chars), event(chars);
    DWORD flags = 0;
    const int started =
        StartApp_ReadRegistryKey(kPrinter, kP, command.get(), chars, program.get(), chars, &flags, event.get(), chars);
    command.Check(started == 1);
    program.Check(started == 1);
    event.Check(started == 1);
    const int filler =
        FormFiller_ReadRegistryKey(kPrinter, kP, command.get(), command.bytes(), program.get(), program.bytes(), &flags);
    command.Check(filler == 1);
    program.Check(filler == 1);

    Guarded pipe(chars), abort(chars), overlay(chars);
    const int preview =
        Preview_ReadRegistryKey(kPrinter, kP, pipe.get(), chars, abort.get(), chars, overlay.get(), chars);
    pipe.Check(preview != 0);
    abort.Check(preview != 0);
    overlay.Check(preview != 0);

    Guarded value(chars);
    DWORD bytes = value.bytes();
    const BOOL got = PostPrint_ReadValue(kPrinter, kP, u"Server", value.get(), &bytes);
    value.Check(got);
    if (got && (bytes > value.bytes() || bytes % 2 || bytes < 2)) __builtin_trap();
    bytes = value.bytes();
    value.Check(Ftp_ReadValue(kP, kPrinter, u"Subject", value.get(), &bytes));
    bytes = value.bytes();
    value.Check(Email_ReadValue(kP, kPrinter, u"Subject", value.get(), &bytes));

    bytes = value.bytes();
    const BOOL name = RedirectPrinting_ReadPrinterName(kRedirectPath, 0, value.get(), &bytes);
    value.Check(name);
    if (name && bytes > value.bytes()) __builtin_trap();
  }

  PostPrint_CheckReady(kPrinter, kP);
  FormFiller_CheckReady(kPrinter, kP);
  PostPrint_ReadJobStatus(kPrinter, kP);
  Ftp_CheckReady(kPrinter, kP);
  DWORD number = 0;
  PostPrint_ReadDword(kPrinter, kP, u"Post Print Flags", &number);

  // The control key, as the forwarding reads it.
  std::vector<WCHAR> document(kNameChars, 0), folder(kNameChars, 0), settings(kNameChars, 0);
  DWORD pages = 0;
  Forwarding_ReadControlKey(kPrinter, kP, &pages, document.data(), folder.data(), settings.data());
  if (!std::char_traits<char16_t>::find(document.data(), kNameChars, u'\0') ||
      !std::char_traits<char16_t>::find(folder.data(), kNameChars, u'\0') ||
      !std::char_traits<char16_t>::find(settings.data(), kNameChars, u'\0'))
    __builtin_trap();
  DWORD copies = 1, collate = 0, bitmap = 0;
  Forwarding_ReadCopies(kPrinter, kP, &copies);
  Forwarding_ReadCollate(kPrinter, kP, &collate);
  Forwarding_ReadPrintAsBitmap(kPrinter, kP, &bitmap);
  if (collate > 1 || bitmap > 1) __builtin_trap();
  const int printers = RedirectPrinting_ReadPrinterCount(kRedirectPath);
  if (printers < 0 || printers > static_cast<int>(kMaxRedirectPrinters)) __builtin_trap();
  RedirectPrinting_ReadScalingMode(kRedirectPath);

  // The page keys, with the copies bounded as the forwarding bounds them.
  copies = std::min<DWORD>(std::max<DWORD>(copies, 1), 3);
  for (DWORD page = 1; page <= 2; ++page) {
    Forwarding_PageKeyExists(kPrinter, kP, page);
    std::vector<WCHAR> file(kNameChars, 0), under(kNameChars, 0);
    std::vector<std::vector<WCHAR>> overlays(copies, std::vector<WCHAR>(kNameChars, 0));
    std::vector<LPWSTR> overlayPointers;
    for (auto& o : overlays) overlayPointers.push_back(o.data());
    DWORD size = 0, devModeSize = 0;
    BYTE* devMode = nullptr;
    const int ready = Forwarding_ReadPageKey(kPrinter, kP, page, file.data(), kNameChars, &size, &devMode, &devModeSize,
                                             under.data(), kNameChars, overlayPointers.data(), kNameChars, copies);
    if (devMode) {
      if (ready != 1 || devModeSize > kMaxPageDevModeSize) __builtin_trap();
      // The block holds at least one whole record and what was declared.
      volatile BYTE sum = 0;
      for (DWORD i = 0; i < std::max(devModeSize, kMinPageDevModeSize); ++i) sum = sum + devMode[i];
      std::free(devMode);
    }
    Forwarding_ReadPageFile(kPrinter, kP, page, file.data());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A state root of its own, so that the target never reads or writes the machine's.
  static char root[] = "/tmp/handover_fuzzer.XXXXXX";
  if (!mkdtemp(root)) std::abort();
  winlayer::SetStateRoot(root);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  while (at + 5 <= size) {
    const std::uint8_t keySelector = data[at], nameSelector = data[at + 1], typeSelector = data[at + 2];
    const std::size_t length = std::min<std::size_t>(data[at + 3] | (data[at + 4] << 8), size - at - 5);
    const std::uint8_t* bytes = data + at + 5;
    at += 5 + length;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(keySelector).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      continue;
    const char16_t* name = kNames[nameSelector % std::size(kNames)];
    if (typeSelector >= 0x80) {
      const std::u16string text = kTexts[(length ? bytes[0] : 0) % std::size(kTexts)];
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    } else {
      RegSetValueExW(key, name, 0, kTypes[typeSelector % std::size(kTypes)], bytes, static_cast<DWORD>(length));
    }
    RegCloseKey(key);
  }
  ReadEverything(size ? 1 + data[size - 1] % 16 : 1);
  RegDeleteTreeW(HKEY_CURRENT_USER, kPrinterKey);
  return 0;
}
