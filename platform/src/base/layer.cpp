#include <win/layer.h>

#include "base/utf.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace winlayer {
namespace {

std::mutex& HookLock() {
  static auto* m = new std::mutex;
  return *m;
}

std::vector<void (*)()>& Hooks() {
  static auto* hooks = new std::vector<void (*)()>;
  return *hooks;
}

std::string DefaultStateRoot() {
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return std::string(xdg) + "/winlayer";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state/winlayer";
  return "/tmp/winlayer-" + std::to_string(getuid());
}

// The root this process last made sure of. Every path under the root asks for it, so the folder
// is made once per root rather than looked at on every call; the memo is keyed on the value, as
// the variable may change under the process, and SetStateRoot forgets it, so that a root that a
// test removed and then names again is made again.
struct MadeRoot {
  std::mutex lock;
  std::string root;
};

MadeRoot& Made() {
  static auto* made = new MadeRoot;
  return *made;
}

}  // namespace

std::string StateRoot() {
  const char* configured = std::getenv(kStateRootVariable);
  std::string root = configured && *configured ? configured : DefaultStateRoot();
  auto& made = Made();
  std::lock_guard guard(made.lock);
  if (root != made.root) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    // A root that could not be made is tried again on the next call.
    if (!ec) made.root = root;
  }
  return root;
}

void SetStateRoot(const std::string& hostPath) {
  {
    auto& made = Made();
    std::lock_guard guard(made.lock);
    made.root.clear();
  }
  if (hostPath.empty())
    unsetenv(kStateRootVariable);
  else
    setenv(kStateRootVariable, hostPath.c_str(), 1);
  std::vector<void (*)()> hooks;
  {
    std::lock_guard guard(HookLock());
    hooks = Hooks();
  }
  for (auto hook : hooks) hook();
}

void AddStateResetHook(void (*hook)()) {
  std::lock_guard guard(HookLock());
  Hooks().push_back(hook);
}

std::size_t Length(const WCHAR* text) {
  std::size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

std::string EncodeUtf8(std::u16string_view text, bool& invalid) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      invalid = true;
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  bool invalid = false;
  return EncodeUtf8(text, invalid);
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t c = 0xFFFD;
    std::size_t len = 1;
    auto cont = [&](std::size_t k) {
      return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    };
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF && cont(1)) {
      c = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F);
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
      char32_t v = ((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
        c = v;
        len = 3;
      }
    } else if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
      char32_t v = ((b & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
                   (text[i + 3] & 0x3F);
      if (v >= 0x10000 && v <= 0x10FFFF) {
        c = v;
        len = 4;
      }
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return out;
}

namespace {

// The part of a path below a root folder ("/a/b", or "/" for the root itself), with "." and
// ".." resolved as Windows resolves them: by name, and never above the root or its first
// `kept` names (a share's server and share), so that no Windows name leads out of the folder
// that stands for its drive or share.
std::string BelowRoot(std::string_view rest, std::size_t kept = 0) {
  if (rest.find("..") == std::string_view::npos) {
    if (rest.empty() || rest[0] != '/') return "/" + std::string(rest);
    return std::string(rest);
  }
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      if (parts.size() > kept) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty() || rest.back() == '/') out += '/';
  return out;
}

}  // namespace

std::string HostPath(std::u16string_view windowsPath) {
  std::u16string p(windowsPath);
  for (auto& ch : p)
    if (ch == u'\\') ch = u'/';
  // Strip the Win32 long-path prefix.
  if (p.starts_with(u"//?/")) p.erase(0, 4);
  if (p.size() >= 2 && p[1] == u':' &&
      ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'))) {
    char drive = static_cast<char>(p[0] | 0x20);
    std::string rest = ToUtf8(std::u16string_view(p).substr(2));
    return StateRoot() + "/drive/" + drive + BelowRoot(rest);
  }
  if (p.starts_with(u"//")) return StateRoot() + "/unc" + BelowRoot(ToUtf8(std::u16string_view(p).substr(2)), 2);
  return ToUtf8(p);
}

std::u16string PathFromHost(std::string_view hostPath) { return FromUtf8(hostPath); }

}  // namespace winlayer
