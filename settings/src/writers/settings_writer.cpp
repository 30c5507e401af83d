// The export's sinks. The buffered file is written under a temporary name and moved over the
// target only when complete, so a failed write never leaves a half-written profile behind.
#include <settings/settings_writer.h>

#include <algorithm>
#include <utility>

#include "store/ini_text.h"
#include "store/store_internal.h"

using namespace qvsettings;

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
// Byte-order mark and an empty first line, ahead of the first section.
constexpr BYTE kFileLead[] = {0xFF, 0xFE, 0x0D, 0x00, 0x0A, 0x00};
constexpr const char16_t* kTempSuffix = u".tmp~";

bool WriteAll(HANDLE file, const BYTE* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written != chunk) return false;
    data += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace

SettingsWriter::SettingsWriter(LPCWSTR fileName) : fileName_(fileName ? fileName : u"") {}
SettingsWriter::~SettingsWriter() = default;

int SettingsWriter::WriteString(LPCWSTR, LPCWSTR, LPCWSTR) { return 0; }

int SettingsWriter::WriteInt(LPCWSTR section, LPCWSTR key, int value) {
  const std::u16string text = FormatDecimal(value);
  return WriteString(section, key, text.c_str());
}

int SettingsWriter::WriteStruct(LPCWSTR section, LPCWSTR key, const BYTE* bytes, UINT size) {
  if (size > 0 && !bytes) return 0;
  std::u16string text;
  text.reserve(2 * static_cast<size_t>(size) + 2);
  BYTE sum = 0;
  for (UINT i = 0; i < size; ++i) {
    text.push_back(kHexDigits[bytes[i] >> 4]);
    text.push_back(kHexDigits[bytes[i] & 0x0F]);
    sum = static_cast<BYTE>(sum + bytes[i]);
  }
  text.push_back(kHexDigits[sum >> 4]);
  text.push_back(kHexDigits[sum & 0x0F]);
  return WriteString(section, key, text.c_str());
}

int SettingsWriter::Flush() { return 0; }

IniFileWriter::~IniFileWriter() {
  if (!work_.empty()) DeleteFileW(work_.c_str());
}

const std::u16string& IniFileWriter::Work() {
  if (started_) return work_;
  started_ = true;
  if (fileName_.empty()) {
    error_ = ERROR_INVALID_PARAMETER;
    return work_;
  }
  const std::u16string work = fileName_ + kTempSuffix;
  const DWORD attributes = GetFileAttributesW(fileName_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // The values merge into what the file holds; a folder cannot take them.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || !CopyFileW(fileName_.c_str(), work.c_str(), FALSE)) {
      error_ = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_ACCESS_DENIED : GetLastError();
      return work_;
    }
    // The copy keeps the file's read-only mark; the move over the file still honours it.
    SetFileAttributesW(work.c_str(), FILE_ATTRIBUTE_NORMAL);
  } else {
    DeleteFileW(work.c_str());
  }
  work_ = work;
  return work_;
}

int IniFileWriter::Result(BOOL written) {
  if (!written && error_ == ERROR_SUCCESS) error_ = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  return written ? 1 : 0;
}

int IniFileWriter::WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  const std::u16string& work = Work();
  if (work.empty()) return 0;
  return Result(WritePrivateProfileStringW(section, key, value, work.c_str()));
}

int IniFileWriter::WriteStruct(LPCWSTR section, LPCWSTR key, const BYTE* bytes, UINT size) {
  const std::u16string& work = Work();
  if (work.empty()) return 0;
  return Result(WritePrivateProfileStructW(section, key, bytes, size, work.c_str()));
}

int IniFileWriter::Flush() {
  const std::u16string& work = Work();
  if (error_ == ERROR_SUCCESS && !work.empty() &&
      !MoveFileExW(work.c_str(), fileName_.c_str(), MOVEFILE_REPLACE_EXISTING))
    error_ = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  // Writes after this start a new round on a new copy.
  started_ = false;
  if (error_ != ERROR_SUCCESS) {
    if (!work.empty()) DeleteFileW(work.c_str());
    work_.clear();
    SetLastError(std::exchange(error_, ERROR_SUCCESS));
    return 0;
  }
  work_.clear();
  return 1;
}

int BufferedIniWriter::Number(const std::u16string& orderName) {
  auto [it, added] = orders_.try_emplace(orderName, 0);
  if (added) it->second = ++counter_;
  return it->second;
}

int BufferedIniWriter::WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  if (!section || !key) return 0;
  const std::u16string sectionName = section;
  const int sectionOrder = Number(sectionName);
  const int keyOrder = Number(sectionName + u";" + key);

  auto s = std::find_if(sections_.begin(), sections_.end(),
                        [&](const Section& e) { return e.name == sectionName; });
  if (s == sections_.end()) {
    auto at = std::find_if(sections_.begin(), sections_.end(),
                           [&](const Section& e) { return e.order > sectionOrder; });
    s = sections_.insert(at, Section{sectionOrder, sectionName, {}});
  }
  auto k = std::find_if(s->keys.begin(), s->keys.end(), [&](const Key& e) { return e.name == key; });
  if (!value) {
    if (k != s->keys.end()) s->keys.erase(k);
    return 1;
  }
  if (k != s->keys.end()) {
    k->value = value;
  } else {
    auto at = std::find_if(s->keys.begin(), s->keys.end(),
                           [&](const Key& e) { return e.order > keyOrder; });
    s->keys.insert(at, Key{keyOrder, key, value});
  }
  return 1;
}

std::vector<BYTE> BufferedIniWriter::Render() const {
  std::u16string text;
  for (const auto& section : sections_) {
    text += u"[" + section.name + u"]\r\n";
    for (const auto& key : section.keys) text += key.name + u"=" + key.value + u"\r\n";
  }
  std::vector<BYTE> bytes(std::begin(kFileLead), std::end(kFileLead));
  bytes.reserve(bytes.size() + 2 * text.size());
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  return bytes;
}

int BufferedIniWriter::Flush() {
  if (fileName_.empty()) return 0;
  const std::vector<BYTE> bytes = Render();
  const std::u16string temp = fileName_ + kTempSuffix;
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  const bool written = WriteAll(file, bytes.data(), bytes.size());
  const bool closed = CloseHandle(file) != FALSE;
  if (!written || !closed ||
      !MoveFileExW(temp.c_str(), fileName_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(temp.c_str());
    return 0;
  }
  return 1;
}

int WriterWriteString(LPCWSTR section, LPCWSTR key, LPCWSTR text, SettingsWriter* writer) {
  if (!writer) return 0;
  if (!text) return writer->WriteString(section, key, nullptr);
  // Exported values come back whole: line breaks, edge blanks and enclosing quotes survive.
  const std::u16string value = EscapeIniValue(text);
  return writer->WriteString(section, key, value.c_str());
}

int WriterWriteInt(LPCWSTR section, LPCWSTR key, int number, SettingsWriter* writer) {
  return writer ? writer->WriteInt(section, key, number) : 0;
}

int WriterWriteStruct(LPCWSTR section, LPCWSTR key, const BYTE* bytes, UINT size,
                      SettingsWriter* writer) {
  return writer ? writer->WriteStruct(section, key, bytes, size) : 0;
}
