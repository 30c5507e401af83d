// The registry values that the pages write at once, as they were at INIT and at the last Apply.
// Each value is kept as stored (type and bytes, or missing), read on its own: one value that
// cannot be read costs only itself, and Cancel puts back exactly what was there, deleting a
// value that did not exist. Passwords stay in their stored, encoded form.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <win/layer.h>

#include "sheet/property_sheet.h"

namespace {

constexpr const char16_t* kWatermark = u"%s\\Watermark";
constexpr const char16_t* kRedirect = u"%s\\Redirect Printing Settings";
constexpr const char16_t* kPostPrint = u"%s\\Post Print Settings";
constexpr const char16_t* kSharePoint = u"%s\\Post Print Settings\\SharePoint Settings";
constexpr const char16_t* kEmail = u"%s\\Post Print Settings\\Email Settings";
constexpr const char16_t* kBarcode = u"%s\\Barcode Settings";
constexpr const char16_t* kOcr = u"%s\\OCR";
constexpr const char16_t* kHeader = u"%s\\Header Settings";
constexpr const char16_t* kFooter = u"%s\\Footer Settings";
constexpr const char16_t* kStamp = u"%s\\Text Watermark Stamp Settings";
constexpr const char16_t* kPage = u"%s\\Page Settings";
constexpr const char16_t* kTextOutput = u"%s\\Text Output Settings";
constexpr const char16_t* kStartApp = u"%s\\Start Application";
constexpr const char16_t* kFileGen = u"%s\\Filename Generation Settings";
constexpr const char16_t* kCoverPage = u"%s\\Cover Page Settings";
constexpr const char16_t* kPrinterCount = u"Printer count";
// A stored value larger than this is not a setting a page wrote; it is left alone.
constexpr DWORD kMaxValueBytes = 1u << 20;

std::vector<SnapshotValue> BuildTable() {
  const HKEY user = HKEY_CURRENT_USER;
  std::vector<SnapshotValue> rows = {
      {user, kWatermark, u"First Image Portrait"},
      {user, kWatermark, u"First Image Landscape"},
      {user, kWatermark, u"First Image Portrait Brightness"},
      {user, kWatermark, u"First Image Landscape Brightness"},
      {user, kWatermark, u"First Image Portrait Position"},
      {user, kWatermark, u"First Image Landscape Position"},
  };
  auto add = [&rows](HKEY root, LPCWSTR section, std::initializer_list<LPCWSTR> names) {
    for (LPCWSTR n : names) rows.push_back({root, section, n});
  };
  // The printer list ("Printer count" and "Printer %d") comes between these two groups.
  add(user, kRedirect,
      {u"Enable Redirect Printing Log", u"Redirect Printing Log File", u"Redirect Printing Scaling Mode",
       u"Use number of copies", u"Collate pages", u"Print as Bitmap", u"Number of copies", u"Prompt the User"});
  add(user, kPostPrint,
      {u"Preview Window", u"Preview Window Overlay", u"Preview Window Overlay First Page Only", u"Open output folder",
       u"View in default viewer", u"Open Tiff Viewer", u"FTP upload", u"HTTP upload", u"Database upload",
       u"M-Files upload", u"Send in email"});
  add(user, kSharePoint,
      {u"SharePoint Upload", u"SharePoint Server", u"SharePoint Directory", u"SharePoint User", u"SharePoint Pass",
       u"SharePoint Logfile", u"SharePoint Silent", u"SharePoint HTTPS", u"SharePoint Delete"});
  add(user, kEmail,
      {u"Sender Client", u"SMTP Server", u"SMTP Port", u"SMTP Sender Email", u"SMTP UserName", u"SMTP Password",
       u"SMTP Enable SSL", u"Email Send Silently", u"Ask For Address", u"Email Sender", u"Email To", u"Email Cc",
       u"Email Bcc", u"Email Body", u"Email Subject", u"Logging Enabled", u"Logging Directory",
       u"Audit Logging Enabled", u"Audit Logging Directory", u"Display Email Sent Successfully Message",
       u"Display Error Message", u"Delete Files After Sending"});
  add(user, kBarcode, {u"Value", u"Value File", u"RegExp File", u"RegExp Format File"});
  add(user, kOcr,
      {u"Enabled", u"Select Area", u"Open Output", u"First Page Only", u"Closing Filter", u"Output Directory",
       u"Text Editor", u"Languages", u"Area Unit", u"Area Top", u"Area Left", u"Area Width", u"Area Height",
       u"OCR Format", u"Generate In Memory"});
  add(user, kHeader, {u"Header Enable"});
  add(user, kFooter, {u"Footer Enable"});
  add(user, kStamp, {u"Text Stamp Enable", u"Text Watermark Enable"});
  add(user, kPage,
      {u"Rotation", u"Antialiasing", u"Force Paper Enabled", u"Force DPI Enabled", u"Print Selected Pages Only",
       u"Selected Pages", u"Remove Blank Pages"});
  add(user, kTextOutput,
      {u"No Page Headers", u"Use Legacy Coordinates", u"Filter Junk Characters", u"Separate Text Output Directory",
       u"Line Breaks", u"Glyph Conversion Method", u"Action on Existing Files", u"Add Space", u"Generate In Memory",
       u"Text Output Directory"});
  add(user, kStartApp, {u"Custom Parameter"});
  add(user, kFileGen, {u"Remove Text from Document Name"});
  // Written at once by the File generation and Start application pages and the cover-page
  // dialog, so a Cancel puts them back as well.
  add(user, kFileGen, {u"INI File Name", u"Reg Key Name"});
  add(user, kCoverPage,
      {u"Enable Cover Page", u"Default Cover Page", u"Enable Default Cover Page", u"Start Before Printing",
       u"Show Cover Page Filler", u"Show PDF Cover Pages"});
  // The machine-wide switch lives under the default user's copy of the maker key.
  add(HKEY_USERS, kFileGen, {u"Use Output Directory from Client"});
  return rows;
}

// The two rows before which the printer list is read and written back.
constexpr std::size_t kPrinterListAt = 6;

std::u16string Format(LPCWSTR section, const std::u16string& printer) {
  std::u16string out(section);
  const auto at = out.find(u"%s");
  if (at != std::u16string::npos) out.replace(at, 2, printer);
  return out;
}

// Where a printer's sections live in this process, for the two roots the table uses.
struct PrinterKeys {
  std::u16string user;     // below HKEY_CURRENT_USER: "<maker key>\<name>"
  DWORD userOptions = 0;
  std::u16string machine;  // below HKEY_USERS: "<default user maker key>\<name>"
  DWORD machineOptions = 0;
};

bool ResolvePrinterKeys(const QuorvaneDEVMODE* devmode, PrinterKeys* keys) {
  WCHAR registryName[kSettingsPathChars] = {};
  if (!devmode || !GetRegistryNameByPrinterID(devmode, registryName, sizeof(registryName)) || !registryName[0])
    return false;
  WCHAR userName[kSettingsPathChars] = {};
  WCHAR machineName[kSettingsPathChars] = {};
  std::memcpy(userName, registryName, sizeof(registryName));
  std::memcpy(machineName, registryName, sizeof(registryName));
  ResolveSettingsKey(userName, HKEY_CURRENT_USER, &keys->userOptions);
  // Inside a package the user's settings are the package copy's only.
  if (!(keys->userOptions & REG_OPTION_VOLATILE) && IsPackagedProcess()) return false;
  ResolveSettingsKey(machineName, HKEY_USERS, &keys->machineOptions);
  keys->user = userName;
  keys->machine = machineName;
  return true;
}

std::u16string SectionPath(const PrinterKeys& keys, const SnapshotValue& row) {
  if (row.root == HKEY_USERS) return std::u16string(kDefaultUserMakerKey) + u"\\" + Format(row.section, keys.machine);
  return std::u16string(kMakerKey) + u"\\" + Format(row.section, keys.user);
}

// Reads a value as stored; a section or value that does not exist reads as missing.
SnapshotSlot ReadSlot(HKEY key, bool keyMissing, LPCWSTR name) {
  SnapshotSlot slot;
  if (keyMissing) {
    slot.read = true;
    return slot;
  }
  DWORD type = 0;
  DWORD size = 0;
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  if (rc == ERROR_FILE_NOT_FOUND) {
    slot.read = true;
    return slot;
  }
  if (rc != ERROR_SUCCESS || size > kMaxValueBytes) return slot;
  slot.data.resize(size);
  rc = RegQueryValueExW(key, name, nullptr, &type, slot.data.empty() ? nullptr : slot.data.data(), &size);
  if (rc != ERROR_SUCCESS) return {};
  slot.data.resize(size);
  slot.read = slot.present = true;
  slot.type = type;
  return slot;
}

// An open section key, reused while consecutive rows share it.
class SectionReader {
 public:
  ~SectionReader() { Close(); }
  SnapshotSlot Read(HKEY root, const std::u16string& path, LPCWSTR name) {
    if (root != root_ || path != path_) {
      Close();
      root_ = root;
      path_ = path;
      const LONG rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key_);
      missing_ = rc == ERROR_FILE_NOT_FOUND;
      failed_ = rc != ERROR_SUCCESS && !missing_;
      if (rc != ERROR_SUCCESS) key_ = nullptr;
    }
    if (failed_) return {};
    return ReadSlot(key_, missing_, name);
  }

 private:
  void Close() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }
  HKEY root_ = nullptr;
  std::u16string path_;
  HKEY key_ = nullptr;
  bool missing_ = false;
  bool failed_ = false;
};

std::u16string PrinterValueName(std::size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "Printer %zu", index);
  return std::u16string(name, name + std::strlen(name));
}

// How many "Printer %d" values the snapshot keeps: the stored "Printer count" (decimal text or a
// DWORD; 0 for anything else), never more than a list can hold, so that a damaged count costs
// no more reads than a full list.
std::size_t PrinterCountOf(const SnapshotSlot& slot) {
  if (!slot.present) return 0;
  long long n = 0;
  if (slot.type == REG_DWORD && slot.data.size() == sizeof(DWORD)) {
    DWORD v = 0;
    std::memcpy(&v, slot.data.data(), sizeof v);
    n = static_cast<int>(v);
  } else if (slot.type == REG_SZ) {
    for (std::size_t i = 0; i + 1 < slot.data.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(slot.data[i] | (slot.data[i + 1] << 8));
      if (c == 0) break;
      if (c < u'0' || c > u'9') return 0;
      n = std::min<long long>(n * 10 + (c - u'0'), kMaxRedirectPrinters);
    }
  }
  return static_cast<std::size_t>(std::clamp<long long>(n, 0, kMaxRedirectPrinters));
}

bool SameSlot(const SnapshotSlot& a, const SnapshotSlot& b) {
  if (!a.read || !b.read) return false;
  if (a.present != b.present) return false;
  return !a.present || (a.type == b.type && a.data == b.data);
}

// Puts one value back as the snapshot had it; TRUE when the registry now holds it.
bool WriteSlot(HKEY root, const std::u16string& path, LPCWSTR name, const SnapshotSlot& slot, DWORD options) {
  if (!slot.read) return true;  // never read: the stored value is not ours to overwrite
  if (!slot.present) {
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE, &key);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    const LONG del = RegDeleteValueW(key, name);
    RegCloseKey(key);
    return del == ERROR_SUCCESS || del == ERROR_FILE_NOT_FOUND;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, options, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const LONG rc = RegSetValueExW(key, name, 0, slot.type, slot.data.empty() ? nullptr : slot.data.data(),
                                 static_cast<DWORD>(slot.data.size()));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

}  // namespace

const std::vector<SnapshotValue>& SnapshotValues() {
  static const std::vector<SnapshotValue> table = BuildTable();
  return table;
}

BOOL GetValuesSavedInRegistry(const QuorvaneDEVMODE* devmode, RegistrySnapshot* snapshot) {
  if (!snapshot) return FALSE;
  FreeSettingsFromRegistry(snapshot);
  PrinterKeys keys;
  if (!ResolvePrinterKeys(devmode, &keys)) return FALSE;
  const auto& table = SnapshotValues();
  snapshot->slots.reserve(table.size());
  SectionReader reader;
  bool all = true;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i == kPrinterListAt) {
      const std::u16string path = SectionPath(keys, {HKEY_CURRENT_USER, kRedirect, kPrinterCount});
      snapshot->printerCount = reader.Read(HKEY_CURRENT_USER, path, kPrinterCount);
      all = all && snapshot->printerCount.read;
      const std::size_t count = PrinterCountOf(snapshot->printerCount);
      for (std::size_t p = 1; p <= count; ++p) {
        snapshot->printers.push_back(reader.Read(HKEY_CURRENT_USER, path, PrinterValueName(p).c_str()));
        all = all && snapshot->printers.back().read;
      }
    }
    snapshot->slots.push_back(reader.Read(table[i].root, SectionPath(keys, table[i]), table[i].name));
    all = all && snapshot->slots.back().read;
  }
  snapshot->taken = true;
  return all ? TRUE : FALSE;
}

BOOL CompareRegistrySnapshots(const RegistrySnapshot* a, const RegistrySnapshot* b) {
  if (!a || !b) return TRUE;
  if (!a->taken || !b->taken) return a->taken != b->taken ? TRUE : FALSE;
  if (a->slots.size() != b->slots.size()) return TRUE;
  for (std::size_t i = 0; i < a->slots.size(); ++i)
    if (!SameSlot(a->slots[i], b->slots[i])) return TRUE;
  if (!SameSlot(a->printerCount, b->printerCount) || a->printers.size() != b->printers.size()) return TRUE;
  for (std::size_t i = 0; i < a->printers.size(); ++i)
    if (!SameSlot(a->printers[i], b->printers[i])) return TRUE;
  return FALSE;
}

BOOL RestoreSettingsFromRegistry(QuorvaneDEVMODE* devmode, const RegistrySnapshot* snapshot) {
  // A snapshot that could not be read writes nothing back: no stored value is overwritten by
  // one that was never read.
  if (!snapshot || !snapshot->taken) return FALSE;
  PrinterKeys keys;
  if (!ResolvePrinterKeys(devmode, &keys)) return FALSE;
  const auto& table = SnapshotValues();
  bool all = true;
  for (std::size_t i = 0; i < table.size() && i < snapshot->slots.size(); ++i) {
    if (i == kPrinterListAt) {
      const std::u16string path = SectionPath(keys, {HKEY_CURRENT_USER, kRedirect, kPrinterCount});
      all = WriteSlot(HKEY_CURRENT_USER, path, kPrinterCount, snapshot->printerCount, keys.userOptions) && all;
      for (std::size_t p = 0; p < snapshot->printers.size(); ++p)
        all = WriteSlot(HKEY_CURRENT_USER, path, PrinterValueName(p + 1).c_str(), snapshot->printers[p],
                        keys.userOptions) &&
              all;
    }
    const DWORD options = table[i].root == HKEY_USERS ? keys.machineOptions : keys.userOptions;
    all = WriteSlot(table[i].root, SectionPath(keys, table[i]), table[i].name, snapshot->slots[i], options) && all;
  }
  return all ? TRUE : FALSE;
}

void FreeSettingsFromRegistry(RegistrySnapshot* snapshot) {
  if (!snapshot) return;
  snapshot->taken = false;
  snapshot->slots.clear();
  snapshot->slots.shrink_to_fit();
  snapshot->printerCount = {};
  snapshot->printers.clear();
  snapshot->printers.shrink_to_fit();
}

// ---- What the sheet itself wrote ----

namespace {

// The settings tree is a few levels deep; anything deeper is not a setting of the sheet's.
constexpr int kMaxImageDepth = 16;
// Far more values than a printer's settings hold; a tree larger than this is not imaged.
constexpr std::size_t kMaxImageValues = 100000;
// The longest value name the registry allows, with its terminator.
constexpr DWORD kValueNameChars = 16384;
constexpr DWORD kKeyNameChars = 256;

std::u16string KeyId(HKEY root, const std::u16string& path) {
  return (root == HKEY_USERS ? u"U\\" : u"C\\") + winlayer::ToUpper(path);
}

// The job sections below the user's printer key ("<job number>") belong to print jobs that
// run while a sheet is open, not to the sheet.
bool IsJobSection(const std::u16string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

bool ReadKeyTree(HKEY root, const std::u16string& path, DWORD options, int depth, bool printerKey,
                 RegistryImage& image, std::size_t& total) {
  if (depth > kMaxImageDepth) return false;
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  ImageKey& entry = image[KeyId(root, path)];
  entry.root = root;
  entry.path = path;
  entry.options = options;
  std::vector<WCHAR> name(kValueNameChars);
  bool ok = true;
  for (DWORD i = 0; ok; ++i) {
    DWORD chars = kValueNameChars;
    DWORD type = 0;
    DWORD size = 0;
    LONG got = RegEnumValueW(key, i, name.data(), &chars, nullptr, &type, nullptr, &size);
    if (got == ERROR_NO_MORE_ITEMS) break;
    if (got != ERROR_SUCCESS || size > kMaxValueBytes || ++total > kMaxImageValues) {
      ok = false;
      break;
    }
    ImageValue value;
    value.data.resize(size);
    chars = kValueNameChars;
    got = RegEnumValueW(key, i, name.data(), &chars, nullptr, &value.type, value.data.empty() ? nullptr : value.data.data(),
                        &size);
    if (got != ERROR_SUCCESS) {
      ok = false;
      break;
    }
    value.data.resize(size);
    value.name.assign(name.data(), chars);
    entry.values[winlayer::ToUpper(value.name)] = std::move(value);
  }
  std::vector<std::u16string> subKeys;
  for (DWORD i = 0; ok; ++i) {
    WCHAR sub[kKeyNameChars] = {};
    DWORD chars = kKeyNameChars;
    const LONG got = RegEnumKeyExW(key, i, sub, &chars, nullptr, nullptr, nullptr, nullptr);
    if (got == ERROR_NO_MORE_ITEMS) break;
    if (got != ERROR_SUCCESS) ok = false;
    else subKeys.emplace_back(sub, chars);
  }
  RegCloseKey(key);
  for (const auto& sub : subKeys) {
    if (!ok) break;
    if (printerKey && IsJobSection(sub)) continue;
    ok = ReadKeyTree(root, path + u"\\" + sub, options, depth + 1, false, image, total);
  }
  return ok;
}

const ImageKey* FindKey(const RegistryImage& image, const std::u16string& key) {
  const auto it = image.find(key);
  return it == image.end() ? nullptr : &it->second;
}

const ImageValue* FindValue(const RegistryImage& image, const std::u16string& key, const std::u16string& value) {
  const ImageKey* k = FindKey(image, key);
  if (!k) return nullptr;
  const auto it = k->values.find(value);
  return it == k->values.end() ? nullptr : &it->second;
}

bool SameValue(const ImageValue* a, const ImageValue* b) {
  if (!a || !b) return a == b;
  return a->type == b->type && a->data == b->data;
}

// Every key and value that differs between the two images.
void NoteDifferences(const RegistryImage& from, const RegistryImage& to, SheetWrites* writes) {
  for (const auto& [id, key] : from) {
    const ImageKey* other = FindKey(to, id);
    if (!other) writes->keys.insert(id);
    for (const auto& [name, value] : key.values)
      if (!other || !SameValue(&value, FindValue(to, id, name))) writes->values.insert({id, name});
  }
  for (const auto& [id, key] : to) {
    const ImageKey* other = FindKey(from, id);
    if (!other) writes->keys.insert(id);
    for (const auto& [name, value] : key.values)
      if (!other || !FindValue(from, id, name)) writes->values.insert({id, name});
  }
}

bool PutValue(const ImageKey& key, const ImageValue& value) {
  HKEY open = nullptr;
  if (RegCreateKeyExW(key.root, key.path.c_str(), 0, nullptr, key.options, KEY_SET_VALUE, nullptr, &open, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const LONG rc = RegSetValueExW(open, value.name.c_str(), 0, value.type, value.data.empty() ? nullptr : value.data.data(),
                                 static_cast<DWORD>(value.data.size()));
  RegCloseKey(open);
  return rc == ERROR_SUCCESS;
}

bool RemoveValue(const ImageKey& key, const std::u16string& name) {
  HKEY open = nullptr;
  const LONG rc = RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_SET_VALUE, &open);
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  const LONG del = RegDeleteValueW(open, name.c_str());
  RegCloseKey(open);
  return del == ERROR_SUCCESS || del == ERROR_FILE_NOT_FOUND;
}

// A key the sheet made goes only when nothing is left in it: whatever another writer put
// there since stays, and so does the key that holds it.
bool RemoveKeyIfEmpty(const ImageKey& key) {
  HKEY open = nullptr;
  const LONG rc = RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_READ, &open);
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  DWORD subKeys = 0;
  DWORD values = 0;
  const LONG info = RegQueryInfoKeyW(open, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                     nullptr, nullptr, nullptr);
  RegCloseKey(open);
  if (info != ERROR_SUCCESS) return false;
  if (subKeys || values) return true;
  const LONG del = RegDeleteKeyW(key.root, key.path.c_str());
  return del == ERROR_SUCCESS || del == ERROR_FILE_NOT_FOUND;
}

}  // namespace

BOOL ReadRegistryImage(const QuorvaneDEVMODE* devmode, RegistryImage* image) {
  if (!image) return FALSE;
  image->clear();
  PrinterKeys keys;
  if (!ResolvePrinterKeys(devmode, &keys)) return FALSE;
  std::size_t total = 0;
  const bool user = ReadKeyTree(HKEY_CURRENT_USER, std::u16string(kMakerKey) + u"\\" + keys.user, keys.userOptions, 0,
                                true, *image, total);
  const bool machine = user && ReadKeyTree(HKEY_USERS, std::u16string(kDefaultUserMakerKey) + u"\\" + keys.machine,
                                           keys.machineOptions, 0, false, *image, total);
  return user && machine ? TRUE : FALSE;
}

BOOL BeginSheetWrites(const QuorvaneDEVMODE* devmode, SheetWrites* writes) {
  if (!writes) return FALSE;
  *writes = {};
  if (!ReadRegistryImage(devmode, &writes->base)) {
    writes->base.clear();
    return FALSE;
  }
  writes->seen = writes->base;
  writes->taken = true;
  return TRUE;
}

void NoteSheetWrites(const QuorvaneDEVMODE* devmode, SheetWrites* writes) {
  if (!writes || !writes->taken) return;
  RegistryImage fresh;
  if (!ReadRegistryImage(devmode, &fresh)) return;
  NoteDifferences(writes->seen, fresh, writes);
  writes->seen = std::move(fresh);
}

void NoteOthersWrites(const QuorvaneDEVMODE* devmode, SheetWrites* writes) {
  if (!writes || !writes->taken) return;
  RegistryImage fresh;
  if (!ReadRegistryImage(devmode, &fresh)) return;
  SheetWrites changed;
  NoteDifferences(writes->seen, fresh, &changed);
  for (const auto& value : changed.values) writes->values.erase(value);
  for (const auto& key : changed.keys) writes->keys.erase(key);
  writes->seen = std::move(fresh);
}

BOOL UndoSheetWrites(const QuorvaneDEVMODE* devmode, const SheetWrites* writes) {
  // Without an image of how things were, nothing is written back over the stored values.
  if (!writes || !writes->taken) return FALSE;
  RegistryImage now;
  if (!ReadRegistryImage(devmode, &now)) return FALSE;
  bool all = true;
  for (const auto& [keyId, valueId] : writes->values) {
    const ImageValue* current = FindValue(now, keyId, valueId);
    // Changed again after the sheet's last look: another writer's value, which stays.
    if (!SameValue(current, FindValue(writes->seen, keyId, valueId))) continue;
    const ImageValue* before = FindValue(writes->base, keyId, valueId);
    if (SameValue(current, before)) continue;
    if (before) all = PutValue(*FindKey(writes->base, keyId), *before) && all;
    else all = RemoveValue(*FindKey(now, keyId), current->name) && all;
  }
  // Children come after their parents in the set: going backwards removes them first.
  for (auto it = writes->keys.rbegin(); it != writes->keys.rend(); ++it) {
    if (const ImageKey* before = FindKey(writes->base, *it)) {
      HKEY open = nullptr;
      if (RegCreateKeyExW(before->root, before->path.c_str(), 0, nullptr, before->options, KEY_QUERY_VALUE, nullptr,
                          &open, nullptr) == ERROR_SUCCESS)
        RegCloseKey(open);
      else all = false;
    } else if (const ImageKey* made = FindKey(writes->seen, *it)) {
      all = RemoveKeyIfEmpty(*made) && all;
    }
  }
  return all ? TRUE : FALSE;
}
