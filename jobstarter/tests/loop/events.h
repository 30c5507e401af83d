// The application log as a test reads it back: each event's id, type, source and strings, and
// its text as the event viewer shows it, from the message table of Drvui.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <win/windows.h>

namespace jobstarter::testing {

// One event as the log gives it back: its id and strings.
struct Event {
  DWORD id = 0;
  WORD type = 0;
  std::u16string source;
  std::vector<std::u16string> strings;
};

inline std::vector<Event> Events() {
  std::vector<Event> events;
  HANDLE log = OpenEventLogW(nullptr, u"Application");
  std::vector<BYTE> buffer(64 * 1024);
  DWORD got = 0, need = 0;
  while (ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &got, &need)) {
    for (DWORD at = 0; at < got;) {
      EVENTLOGRECORD head;
      std::memcpy(&head, buffer.data() + at, sizeof(head));
      Event e;
      e.id = head.EventID;
      e.type = head.EventType;
      e.source = reinterpret_cast<const char16_t*>(buffer.data() + at + sizeof(head));
      const auto* s = reinterpret_cast<const char16_t*>(buffer.data() + at + head.StringOffset);
      for (WORD i = 0; i < head.NumStrings; ++i) {
        e.strings.emplace_back(s);
        s += e.strings.back().size() + 1;
      }
      events.push_back(e);
      at += head.Length;
    }
  }
  CloseEventLog(log);
  return events;
}

// The event's text as the event viewer shows it: from the message table of Drvui.
inline std::u16string Formatted(const Event& e) {
  HMODULE drvui = LoadLibraryExW(u"Drvui.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  EXPECT_NE(drvui, nullptr);
  std::vector<DWORD_PTR> inserts;
  for (const auto& s : e.strings) inserts.push_back(reinterpret_cast<DWORD_PTR>(s.c_str()));
  WCHAR text[4096] = {};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, drvui, e.id, 0, text,
                                 4096, reinterpret_cast<va_list*>(inserts.data()));
  FreeLibrary(drvui);
  return std::u16string(text, n);
}

}  // namespace jobstarter::testing
