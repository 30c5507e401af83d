/*
 * Carries out a test's script one line at a time. Each line is a verb and its argument: it writes
 * or deletes a value or key below HKEY_CURRENT_USER, sends a record or raw bytes to a preview
 * pipe, or waits. Two choices last across lines, the key named by "key" and the pipe named by
 * "pipe", so they must come before the lines that use them. Each value line opens its own handle
 * to the chosen key and closes it before the next line. The first line that does not succeed ends
 * the run and prints its line number on stderr.
 */
#include "script.h"

#include "preview_client.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <win/layer.h>

namespace qvportmon {
namespace {

// Converts UTF-8 to UTF-16 in two passes: the first call sizes the result and the second fills it.
// Text that does not convert gives an empty string.
std::u16string Wide(const std::string& text) {
  std::u16string out;
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  out.resize(n > 0 ? n : 0);
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// "\n", "\t", "\\" and "\xHHHH" in a value, so that a script can write any text, control
// characters and quotes included.
std::u16string Unescape(const std::u16string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape, so it is kept as it stands.
    if (text[i] != u'\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char16_t c = text[++i];
    if (c == u'n') out += u'\n';
    else if (c == u't') out += u'\t';
    else if (c == u'x' && i + 4 < text.size()) {
      unsigned value = 0;
      bool ok = true;
      for (int k = 1; k <= 4 && ok; ++k) {
        const char16_t h = text[i + k];
        value = value * 16 + (h >= u'0' && h <= u'9' ? h - u'0' : h >= u'a' && h <= u'f' ? h - u'a' + 10 :
                              h >= u'A' && h <= u'F' ? h - u'A' + 10 : (ok = false, 0));
      }
      if (ok) {
        out += static_cast<char16_t>(value);
        i += 4;
      } else {
        out += u'x';
      }
    } else if (c == u'\\') {
      out += c;
    } else {
      // Any other backslash is the text's own, as in a Windows path.
      out += u'\\';
      out += c;
    }
  }
  return out;
}

bool Hex(const std::string& text, std::string* bytes) {
  // Two digits make each byte, so an odd length fails. An empty text passes and gives no bytes;
  // "0aff" gives 0x0A, then 0xFF.
  if (text.size() % 2) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) return false;
    bytes->push_back(static_cast<char>(value));
  }
  return true;
}

}  // namespace

int RunScript(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "Qvportmon: the script %s cannot be read\n", path.c_str());
    return 2;
  }
  std::u16string key;
  std::u16string pipe;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Blank and comment lines are counted too, so the number in an error message matches the file.
    if (line.empty() || line[0] == '#') continue;
    const std::size_t blank = line.find(' ');
    const std::string verb = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    const std::size_t equals = rest.find('=');
    const std::u16string name = Wide(rest.substr(0, equals));
    const std::string value = equals == std::string::npos ? std::string() : rest.substr(equals + 1);
    LSTATUS status = ERROR_SUCCESS;
    HKEY handle = nullptr;
    auto open = [&] {
      return RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                             nullptr);
    };
    if (verb == "key") {
      key = Wide(rest);
      // Creating the key here lets a script make an empty key, and the line fails when the key
      // cannot be created.
      status = open();
    } else if (verb == "sz") {
      const std::u16string text = Unescape(Wide(value));
      if ((status = open()) == ERROR_SUCCESS)
        status = RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    } else if (verb == "dword") {
      char* end = nullptr;
      // Base 0 takes decimal, 0x hex and leading-0 octal. An empty value, or any character left
      // over after the number, fails the line.
      const unsigned long number32 = std::strtoul(value.c_str(), &end, 0);
      const DWORD v = static_cast<DWORD>(number32);
      if (end == value.c_str() || *end) status = ERROR_INVALID_DATA;
      else if ((status = open()) == ERROR_SUCCESS)
        status = RegSetValueExW(handle, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    } else if (verb == "binary") {
      std::string bytes;
      if (!Hex(value, &bytes)) status = ERROR_INVALID_DATA;
      else if ((status = open()) == ERROR_SUCCESS)
        status = RegSetValueExW(handle, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<DWORD>(bytes.size()));
    } else if (verb == "delete-value") {
      // The delete's own result is not checked, so a value that is not there does not stop the
      // script; only opening the key can fail here.
      if ((status = open()) == ERROR_SUCCESS) RegDeleteValueW(handle, name.c_str());
    } else if (verb == "delete-key") {
      // The result is not checked, so a tree that is not there does not fail the line.
      RegDeleteTreeW(HKEY_CURRENT_USER, Wide(rest).c_str());
    } else if (verb == "pipe") {
      pipe = Wide(rest);
    } else if (verb == "message" || verb == "raw") {
      // message <type> [<hex payload>]: a record of the type, then the payload's length and
      // bytes; raw <hex>: the bytes as one message, whatever they are.
      const std::size_t space = rest.find(' ');
      std::string bytes;
      const std::string hex = verb == "raw" ? rest : (space == std::string::npos ? "" : rest.substr(space + 1));
      char* end = nullptr;
      const unsigned long type = verb == "raw" ? 0 : std::strtoul(rest.c_str(), &end, 0);
      PreviewClient client(pipe, u"", 0, u"");
      // The type must be followed by the line's end or a space, and a pipe must already be chosen.
      // With no hex after the type the payload is empty, and Send's third argument says whether a
      // payload was given.
      if ((verb == "message" && (end == rest.c_str() || (*end && *end != ' '))) || !Hex(hex, &bytes) || pipe.empty())
        status = ERROR_INVALID_DATA;
      else if (verb == "raw" && !client.SendRaw({reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()}))
        status = ERROR_PIPE_NOT_CONNECTED;
      else if (verb == "message") {
        PreviewRecord record{};
        record.type = static_cast<std::uint32_t>(type);
        if (!client.Send(record, {reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()}, space != std::string::npos))
          status = ERROR_PIPE_NOT_CONNECTED;
      }
    } else if (verb == "sleep") {
      // The delay is not checked: text that is not a number waits 0 ms.
      Sleep(static_cast<DWORD>(std::strtoul(rest.c_str(), nullptr, 10)));
    } else {
      status = ERROR_INVALID_FUNCTION;
    }
    // The handle is closed before the status check, so a failing line leaves no key open either.
    if (handle) RegCloseKey(handle);
    if (status != ERROR_SUCCESS) {
      std::fprintf(stderr, "Qvportmon: script line %d fails (error %u)\n", number, static_cast<unsigned>(status));
      return 1;
    }
  }
  return 0;
}

}  // namespace qvportmon
