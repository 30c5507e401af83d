// qvmc: compiles a message source into a message table in the MESSAGE_RESOURCE_DATA form, for a
// MESSAGETABLE statement of a resource script.
//
// Source: lines starting with ';' are comments; "MessageId=<n>" (decimal or 0x hex) starts a
// message, whose text is the lines that follow up to a line holding only "."; in the text "\t"
// is a tab and "\\" a backslash. Each text line ends with CR LF in the table, as the message
// compiler of the field writes it; inserts (%1, %n ...) stay for FormatMessage.
//
// Table: a count of blocks, then blocks {low id, high id, offset of the block's first entry}
// (one per run of consecutive ids), then the entries {length, flags 1 (UTF-16), text, NUL,
// padding to 4 bytes}, all little-endian.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

std::u16string FromUtf8(const std::string& s, bool& ok) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0;
    int extra = 0;
    if (c < 0x80) cp = c;
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
    else { ok = false; return out; }
    if (extra && i + extra >= s.size()) { ok = false; return out; }
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) { ok = false; return out; }
      cp = (cp << 6) | (d & 0x3F);
    }
    i += 1 + extra;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

void Put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void Put16(std::vector<unsigned char>& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qvmc <messages.mc> <table.bin>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "qvmc: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::map<std::uint32_t, std::u16string> messages;
  std::string line;
  int number = 0;
  bool inText = false;
  std::uint32_t id = 0;
  std::u16string text;
  auto fail = [&](const char* why) {
    std::cerr << argv[1] << ":" << number << ": " << why << "\n";
    return 1;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inText) {
      if (line.empty() || line[0] == ';') continue;
      if (line.rfind("MessageId=", 0) != 0) return fail("expected MessageId=");
      try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(line.substr(10), &used, 0);
        if (used != line.size() - 10 || value > 0xFFFFFFFFul) return fail("bad message id");
        id = static_cast<std::uint32_t>(value);
      } catch (...) {
        return fail("bad message id");
      }
      if (messages.count(id)) return fail("message id given twice");
      inText = true;
      text.clear();
      continue;
    }
    if (line == ".") {
      messages[id] = text;
      inText = false;
      continue;
    }
    std::string unescaped;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 't' || line[i + 1] == '\\')) {
        unescaped += line[i + 1] == 't' ? '\t' : '\\';
        ++i;
      } else {
        unescaped += line[i];
      }
    }
    bool ok = true;
    text += FromUtf8(unescaped, ok);
    if (!ok) return fail("text is not UTF-8");
    text += u"\r\n";
  }
  if (inText) return fail("message without its closing \".\"");

  // Runs of consecutive ids make the blocks.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (const auto& [key, value] : messages) {
    if (!runs.empty() && runs.back().second + 1 == key) runs.back().second = key;
    else runs.emplace_back(key, key);
  }
  std::vector<unsigned char> entries;
  std::vector<std::uint32_t> offsets;
  const std::uint32_t head = 4 + 12 * static_cast<std::uint32_t>(runs.size());
  for (const auto& [low, high] : runs) {
    offsets.push_back(head + static_cast<std::uint32_t>(entries.size()));
    for (std::uint32_t k = low;; ++k) {
      const std::u16string& t = messages[k];
      std::size_t length = 4 + (t.size() + 1) * 2;
      length = (length + 3) & ~std::size_t{3};
      if (length > 0xFFFF) {
        std::cerr << "qvmc: message " << k << " is too long\n";
        return 1;
      }
      Put16(entries, static_cast<std::uint16_t>(length));
      Put16(entries, 1);
      for (char16_t c : t) Put16(entries, c);
      for (std::size_t pad = 4 + t.size() * 2; pad < length; pad += 2) Put16(entries, 0);
      if (k == high) break;
    }
  }
  std::vector<unsigned char> out;
  Put32(out, static_cast<std::uint32_t>(runs.size()));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Put32(out, runs[i].first);
    Put32(out, runs[i].second);
    Put32(out, offsets[i]);
  }
  out.insert(out.end(), entries.begin(), entries.end());
  std::ofstream file(argv[2], std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) {
    std::cerr << "qvmc: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
