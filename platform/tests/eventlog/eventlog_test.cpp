// The event log: records as ReadEventLogW hands them out, texts that cannot split or forge a
// record, the log a registered source writes to, and the errors of the six functions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

struct Read {
  EVENTLOGRECORD head{};
  std::u16string source;
  std::vector<std::u16string> strings;
  std::vector<BYTE> data;
  std::vector<BYTE> sid;
};

std::vector<Read> ReadAll(LPCWSTR log, DWORD direction = EVENTLOG_FORWARDS_READ) {
  std::vector<Read> out;
  HANDLE h = OpenEventLogW(nullptr, log);
  EXPECT_NE(h, nullptr);
  std::vector<BYTE> buffer(200);
  for (;;) {
    DWORD got = 0, need = 0;
    if (!ReadEventLogW(h, EVENTLOG_SEQUENTIAL_READ | direction, 0, buffer.data(), static_cast<DWORD>(buffer.size()),
                       &got, &need)) {
      if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        EXPECT_GT(need, buffer.size());
        buffer.resize(need);
        continue;
      }
      EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
      break;
    }
    for (DWORD at = 0; at < got;) {
      Read r;
      std::memcpy(&r.head, buffer.data() + at, sizeof(r.head));
      const BYTE* base = buffer.data() + at;
      EXPECT_EQ(r.head.Reserved, EVENTLOG_RECORD_SIGNATURE);
      EXPECT_EQ(r.head.Length % 4, 0u);
      DWORD trailing = 0;
      std::memcpy(&trailing, base + r.head.Length - 4, 4);
      EXPECT_EQ(trailing, r.head.Length);
      r.source = reinterpret_cast<const char16_t*>(base + sizeof(EVENTLOGRECORD));
      const auto* s = reinterpret_cast<const char16_t*>(base + r.head.StringOffset);
      for (WORD i = 0; i < r.head.NumStrings; ++i) {
        r.strings.emplace_back(s);
        s += r.strings.back().size() + 1;
      }
      r.data.assign(base + r.head.DataOffset, base + r.head.DataOffset + r.head.DataLength);
      r.sid.assign(base + r.head.UserSidOffset, base + r.head.UserSidOffset + r.head.UserSidLength);
      out.push_back(r);
      at += r.head.Length;
    }
  }
  CloseEventLog(h);
  return out;
}

class EventLogTest : public winlayer::testing::StateRootTest {};

TEST_F(EventLogTest, TextsComeBackWholeAndNeverMakeAnotherRecord) {
  HANDLE source = RegisterEventSourceW(nullptr, u"Office Printer");
  ASSERT_NE(source, nullptr);
  const std::u16string hostile = u"a\tb\nc\r\n9\t0\t0\t1\t0\t1\tForged\tPC\t-\t-\t0\\t\\\\x\x01";
  LPCWSTR strings[] = {u"plain", hostile.c_str(), u""};
  const BYTE data[] = {1, 2, 3};
  const BYTE sid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};  // S-1-5-18
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 3, 102, const_cast<BYTE*>(sid), 3, sizeof(data), strings,
                           const_cast<BYTE*>(data)));
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_WARNING_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
  EXPECT_TRUE(DeregisterEventSource(source));

  const auto records = ReadAll(u"Application");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].head.RecordNumber + 1, records[1].head.RecordNumber);
  EXPECT_EQ(records[0].head.EventID, 102u);
  EXPECT_EQ(records[0].head.EventType, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(records[0].head.EventCategory, 3);
  EXPECT_EQ(records[0].source, u"Office Printer");
  EXPECT_EQ(records[0].strings, (std::vector<std::u16string>{u"plain", hostile, u""}));
  EXPECT_EQ(records[0].data, (std::vector<BYTE>{1, 2, 3}));
  EXPECT_EQ(records[0].sid, std::vector<BYTE>(std::begin(sid), std::end(sid)));
  EXPECT_EQ(records[1].head.EventType, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(records[1].strings, (std::vector<std::u16string>{u"plain"}));

  const auto backwards = ReadAll(u"Application", EVENTLOG_BACKWARDS_READ);
  ASSERT_EQ(backwards.size(), 2u);
  EXPECT_EQ(backwards[0].head.RecordNumber, records[1].head.RecordNumber);
}

TEST_F(EventLogTest, ARegisteredSourceWritesToItsOwnLogAndSeekReadsFindARecord) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Printing\\Qv Source",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  for (const char16_t* name : {u"Qv Source", u"Other Source"}) {
    HANDLE source = RegisterEventSourceW(u"", name);
    ASSERT_NE(source, nullptr);
    LPCWSTR text[] = {name};
    ASSERT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 7, nullptr, 1, 0, text, nullptr));
    DeregisterEventSource(source);
  }
  const auto printing = ReadAll(u"Printing");
  ASSERT_EQ(printing.size(), 1u);
  EXPECT_EQ(printing[0].source, u"Qv Source");
  const auto application = ReadAll(u"Application");
  ASSERT_EQ(application.size(), 1u);
  EXPECT_EQ(application[0].source, u"Other Source");

  // Opening by a source's name opens its log; a seek read gives the record asked for.
  HANDLE log = OpenEventLogW(nullptr, u"Qv Source");
  std::vector<BYTE> buffer(4096);
  DWORD got = 0, need = 0;
  ASSERT_TRUE(ReadEventLogW(log, EVENTLOG_SEEK_READ | EVENTLOG_FORWARDS_READ, printing[0].head.RecordNumber,
                            buffer.data(), static_cast<DWORD>(buffer.size()), &got, &need));
  EVENTLOGRECORD head;
  std::memcpy(&head, buffer.data(), sizeof(head));
  EXPECT_EQ(head.EventID, 7u);
  DWORD count = 0;
  EXPECT_TRUE(GetNumberOfEventLogRecords(log, &count));
  EXPECT_EQ(count, 1u);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(ReadEventLogW(log, EVENTLOG_SEEK_READ | EVENTLOG_FORWARDS_READ, 999, buffer.data(),
                             static_cast<DWORD>(buffer.size()), &got, &need));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseEventLog(log);
}

TEST_F(EventLogTest, Errors) {
  HANDLE source = RegisterEventSourceW(nullptr, u"S");
  HANDLE log = OpenEventLogW(nullptr, u"Application");
  LPCWSTR one[] = {u"x"};
  LPCWSTR withNull[] = {nullptr};
  const BYTE badSid[] = {2, 1, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0};
  BYTE buffer[512];
  DWORD got = 0, need = 0;
  struct Case {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  } cases[] = {
      {"remote source", [] { return RegisterEventSourceW(u"\\\\server", u"S") != nullptr; }, RPC_S_SERVER_UNAVAILABLE},
      {"no source", [] { return RegisterEventSourceW(nullptr, nullptr) != nullptr; }, ERROR_INVALID_PARAMETER},
      {"remote log", [] { return OpenEventLogW(u"\\\\server", u"Application") != nullptr; }, RPC_S_SERVER_UNAVAILABLE},
      {"report on a read handle", [&] { return ReportEventW(log, 1, 0, 1, nullptr, 1, 0, one, nullptr); },
       ERROR_INVALID_HANDLE},
      {"strings missing", [&] { return ReportEventW(source, 1, 0, 1, nullptr, 1, 0, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"a null string", [&] { return ReportEventW(source, 1, 0, 1, nullptr, 1, 0, withNull, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"data missing", [&] { return ReportEventW(source, 1, 0, 1, nullptr, 0, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"bad SID", [&] { return ReportEventW(source, 1, 0, 1, const_cast<BYTE*>(badSid), 0, 0, nullptr, nullptr); },
       ERROR_INVALID_SID},
      {"read on a source handle",
       [&] { return ReadEventLogW(source, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer, 512, &got, &need); },
       ERROR_INVALID_HANDLE},
      {"both directions",
       [&] { return ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ | EVENTLOG_BACKWARDS_READ, 0,
                                  buffer, 512, &got, &need); },
       ERROR_INVALID_PARAMETER},
      {"empty log", [&] { return ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer, 512,
                                               &got, &need); },
       ERROR_HANDLE_EOF},
      {"close a source as a log", [&] { return CloseEventLog(source); }, ERROR_INVALID_HANDLE},
      {"deregister a log", [&] { return DeregisterEventSource(log); }, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_TRUE(DeregisterEventSource(source));
  EXPECT_TRUE(CloseEventLog(log));
}

}  // namespace
