#include "raster_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <win/layer.h>

namespace qvraster {
namespace {

// Payloads grow by this much as their bytes arrive.
constexpr DWORD kReadChunk = 1u << 20;

bool ReadExactly(const ReadBytes& read, void* buffer, DWORD size) {
  auto* p = static_cast<BYTE*>(buffer);
  while (size > 0) {
    DWORD got = 0;
    if (!read(p, size, &got) || got == 0 || got > size) return false;
    p += got;
    size -= got;
  }
  return true;
}

// The whole payload, taken a chunk at a time.
bool ReadPayload(const ReadBytes& read, DWORD length, std::vector<BYTE>& payload) {
  payload.clear();
  while (payload.size() < length) {
    const std::size_t at = payload.size();
    const DWORD step = std::min<DWORD>(kReadChunk, length - static_cast<DWORD>(at));
    payload.resize(at + step);
    if (!ReadExactly(read, payload.data() + at, step)) return false;
  }
  return true;
}

std::string SettingsText(const Settings& s) {
  char text[200];
  std::snprintf(text, sizeof text, "paper=%ld %ldx%ld orientation=%ld dpi=%ldx%ld", static_cast<long>(s.paperSize),
                static_cast<long>(s.paperWidth), static_cast<long>(s.paperLength), static_cast<long>(s.orientation),
                static_cast<long>(s.dpiX), static_cast<long>(s.dpiY));
  return text;
}

}  // namespace

bool ReadJob(const ReadBytes& read, DWORD jobId, JobSink& sink, std::string& why) {
  const std::string prefix = "job " + std::to_string(jobId) + " ";
  DWORD pages = 0;
  std::vector<BYTE> payload;
  for (;;) {
    RecordHeader header{};
    DWORD got = 0;
    if (!read(&header, sizeof header, &got) || got == 0) {
      sink.Line(prefix + "stream ended without its end record");
      return true;
    }
    if (got > sizeof header) return why = "the port gave more than it was asked for", false;
    if (got < sizeof header && !ReadExactly(read, reinterpret_cast<BYTE*>(&header) + got, sizeof header - got))
      return why = "a record header is cut short", false;
    const std::uint64_t maxPage =
        sizeof(PageHeader) + 3ull * static_cast<std::uint64_t>(kMaxPageSide) * static_cast<std::uint64_t>(kMaxPageSide);
    if (header.length > maxPage) return why = "a record longer than any page", false;
    if (!ReadPayload(read, header.length, payload)) return why = "a record is cut short", false;
    switch (header.tag) {
      case kTagDocument: {
        if (payload.size() < sizeof(DWORD) || (payload.size() - sizeof(DWORD)) % 2 != 0 ||
            (payload.size() - sizeof(DWORD)) / 2 > kMaxNameChars)
          return why = "a damaged document record", false;
        std::u16string name((payload.size() - sizeof(DWORD)) / 2, u'\0');
        if (!name.empty()) std::memcpy(name.data(), payload.data() + sizeof(DWORD), name.size() * 2);
        sink.Line(prefix + "document \"" + winlayer::ToUtf8(name) + "\"");
        break;
      }
      case kTagSettings: {
        if (payload.size() != sizeof(Settings)) return why = "a damaged settings record", false;
        Settings s;
        std::memcpy(&s, payload.data(), sizeof s);
        sink.Line(prefix + (s.reset ? "reset " : "settings ") + SettingsText(s));
        break;
      }
      case kTagPage: {
        PageHeader page{};
        if (payload.size() < sizeof page) return why = "a damaged page record", false;
        std::memcpy(&page, payload.data(), sizeof page);
        if (page.width <= 0 || page.height <= 0 || page.width > kMaxPageSide || page.height > kMaxPageSide ||
            payload.size() != sizeof page + 3ull * page.width * page.height)
          return why = "a page record whose size does not match its pixels", false;
        ++pages;
        const std::string saved = sink.Page(pages, page, payload.data() + sizeof page);
        sink.Line(prefix + "page " + std::to_string(pages) + " " + std::to_string(page.width) + "x" +
                  std::to_string(page.height) + " " + (saved.empty() ? std::string("not saved") : saved));
        break;
      }
      case kTagEnd: {
        sink.Line(prefix + "end " + std::to_string(pages) + " pages");
        // The spooler counts the job printed once its port has read to the end of the data, which
        // only a read that finds nothing more shows.
        BYTE extra = 0;
        DWORD more = 0;
        if (!read(&extra, 1, &more)) return why = "the end of the job cannot be read", false;
        if (more != 0) return why = "data after the end record", false;
        return true;
      }
      default:
        return why = "a record of an unknown kind", false;
    }
  }
}

}  // namespace qvraster
