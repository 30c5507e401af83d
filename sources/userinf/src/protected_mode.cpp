// Browser protected mode: such a process writes its settings under a key of its own, named by
// the low-integrity user's SID; and the environment variables the job's paths use.
#include <cstring>
#include <algorithm>
#include <string_view>
#include <vector>

#include <drvui/handoff.h>
#include <settings/job_handover.h>
#include <settings/lifecycle.h>
#include <settings/merge_queue.h>
#include <settings/settings.h>

namespace {

using IsProtectedModeFn = HRESULT(WINAPI*)(BOOL* result);
using GetWriteableHkcuFn = HRESULT(WINAPI*)(HKEY* key);
using QueryKeyFn = LONG(WINAPI*)(HANDLE key, int informationClass, PVOID information, ULONG length,
                                ULONG* resultLength);

// Information class passed to ZwQueryKey; its result is a ULONG byte count followed by the key
// name's UTF-16 characters without a terminator.
constexpr int kKeyNameInformation = 3;
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);
// A caller's buffer for GetProtectedModeUserSid must hold this many characters; longer SIDs are
// cut to 127.
constexpr DWORD kSidChars = 128;
// A key's name is a counted text; the registry bounds it far below this.
constexpr ULONG kMaxKeyNameBytes = 0x10000;
constexpr std::u16string_view kUserPrefix = u"REGISTRY\\USER\\";

template <class Fn>
Fn Export(HMODULE module, const char* name) {
  // GetProcAddress yields a generic function pointer, cast through void* to the wanted type; the
  // result is null when the export is missing.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Frees the library when it leaves scope, so pointers taken from it must not be used after the
// owning function returns.
struct Library {
  HMODULE module;
  explicit Library(LPCWSTR name) : module(LoadLibraryW(name)) {}
  ~Library() {
    if (module) FreeLibrary(module);
  }
};

// The SID part of a key name "...REGISTRY\USER\<sid>\..."; empty when there is none.
std::u16string_view SidOfKeyName(std::u16string_view name) {
  // E.g. "\REGISTRY\USER\S-1-2-3\Software" gives "S-1-2-3"; a SID with no backslash after it gives
  // empty.
  const auto at = name.find(kUserPrefix);
  if (at == std::u16string_view::npos) return {};
  name.remove_prefix(at + kUserPrefix.size());
  const auto end = name.find(u'\\');
  return end == std::u16string_view::npos ? std::u16string_view() : name.substr(0, end);
}

}  // namespace

// Returns FALSE whenever the library or export is missing or the call reports failure through a
// negative HRESULT.
BOOL IsProtectedModeProcess() {
  Library ieframe(u"ieframe.dll");
  if (!ieframe.module) return FALSE;
  auto query = Export<IsProtectedModeFn>(ieframe.module, "IEIsProtectedModeProcess");
  if (!query) return FALSE;
  BOOL result = FALSE;
  if (query(&result) < 0) return FALSE;
  return result ? TRUE : FALSE;
}

// Returns FALSE when either export is missing or the key name holds no SID; returns TRUE with
// buffer untouched when no writable key is given or the name query fails. buffer may be null to
// test only.
BOOL GetProtectedModeUserSid(LPWSTR buffer) {
  Library ieframe(u"ieframe.dll");
  Library ntdll(u"ntdll.dll");
  auto writeable = ieframe.module ? Export<GetWriteableHkcuFn>(ieframe.module, "IEGetWriteableHKCU") : nullptr;
  auto queryKey = ntdll.module ? Export<QueryKeyFn>(ntdll.module, "ZwQueryKey") : nullptr;
  if (!writeable || !queryKey) return FALSE;
  HKEY key = nullptr;
  if (writeable(&key) < 0 || !key) return TRUE;
  ULONG needed = 0;
  BOOL result = TRUE;
  // The first call passes no buffer only to learn the size; more bytes than the length field, and
  // no more than kMaxKeyNameBytes, are required before allocating.
  if (queryKey(key, kKeyNameInformation, nullptr, 0, &needed) == kStatusBufferTooSmall && needed > sizeof(ULONG) &&
      needed <= kMaxKeyNameBytes) {
    std::vector<BYTE> information(needed);
    if (queryKey(key, kKeyNameInformation, information.data(), needed, &needed) >= 0) {
      ULONG nameBytes = 0;
      std::memcpy(&nameBytes, information.data(), sizeof nameBytes);
      // The stated length is bounded by the bytes actually returned, so the copy below never reads
      // past the vector.
      nameBytes = std::min<ULONG>(nameBytes, static_cast<ULONG>(information.size() - sizeof(ULONG)));
      std::u16string name(nameBytes / sizeof(WCHAR), u'\0');
      std::memcpy(name.data(), information.data() + sizeof(ULONG), name.size() * sizeof(WCHAR));
      const std::u16string_view sid = SidOfKeyName(name);
      if (sid.empty()) {
        result = FALSE;
      } else if (buffer) {
        const size_t count = std::min<size_t>(sid.size(), kSidChars - 1);
        std::memcpy(buffer, sid.data(), count * sizeof(WCHAR));
        buffer[count] = 0;
      }
    }
  }
  // The key is closed on every path once it was obtained.
  RegCloseKey(key);
  return result;
}

namespace {

using TextGetter = BOOL (*)(const QuorvaneDEVMODE*, LPWSTR, DWORD*);

// Reads one path through getter and passes it to RecordPathEnvVars; a getter that fails leaves
// nothing recorded. The size is given in bytes.
void RecordText(QuorvaneDEVMODE* record, TextGetter getter) {
  WCHAR path[kSettingsPathChars] = {};
  DWORD size = sizeof path;  // the getters count bytes
  if (!getter(record, path, &size)) return;
  // Forces a terminator in case the getter filled the buffer to its end.
  path[kSettingsPathChars - 1] = 0;
  RecordPathEnvVars(record, path);
}

void RecordFirstImage(QuorvaneDEVMODE* record, BOOL portrait) {
  WCHAR path[kSettingsPathChars] = {};
  DWORD size = sizeof path;
  if (!REG_GetWatermarkFirstImage(record, path, &size, portrait)) return;
  path[kSettingsPathChars - 1] = 0;
  RecordPathEnvVars(record, path);
}

}  // namespace

// For each feature that is switched on, passes its paths to RecordPathEnvVars; paths of features
// that are off are skipped. Returns TRUE for any non-null record.
BOOL RecordOutputPathEnvVars(QuorvaneDEVMODE* record) {
  if (!record) return FALSE;
  if (DEVMODE_IsBarcodeEnabled(record)) {
    RecordText(record, REG_GetBarcodeValueFile);
    RecordText(record, REG_GetBarcodeRegExpFile);
    RecordText(record, REG_GetBarcodeRegExpFormatFile);
  }
  if (REG_GetOcrEnabled(record)) {
    RecordText(record, REG_GetOcrTextEditor);
    RecordText(record, REG_GetOcrOutputDirectory);
  }
  if (DEVMODE_IsImageWatermarkEnabled(record) || DEVMODE_IsImageStampEnabled(record)) {
    if (LPCWSTR landscape = DEVMODE_GetWatermarkFileLandscape(record)) RecordPathEnvVars(record, landscape);
    if (LPCWSTR portrait = DEVMODE_GetWatermarkFilePortrait(record)) RecordPathEnvVars(record, portrait);
    RecordText(record, REG_GetWatermarkDirectory);
    // Both orientations' first image are recorded, landscape then portrait.
    RecordFirstImage(record, FALSE);
    RecordFirstImage(record, TRUE);
  }
  if (REG_GetSharePointUpload(record)) {
    RecordText(record, REG_GetSharePointLogfile);
    RecordText(record, REG_GetPostPrintSharePointUtility);
  }
  if (REG_GetPostPrintSendInEmail(record)) {
    RecordText(record, REG_GetEmailLoggingDirectory);
    RecordText(record, REG_GetPostPrintEmailSendingProgram32Bit);
    RecordText(record, REG_GetPostPrintEmailSendingProgram64Bit);
  }
  if (DEVMODE_IsStartApplicationEnabled(record)) RecordPathEnvVars(record, DEVMODE_GetApplicationPath(record));
  if (DEVMODE_IsRedirectPrintingEnabled(record)) RecordText(record, REG_GetRedirectPrintingLogFile);
  return TRUE;
}
