// The event log. Each log ("Application", "System", or one a registration names) is a file
// under the state root with one line per event, so that every process of the machine writes
// to and reads from the same log. A source belongs to the log under whose key
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\EventLog\<log>\<source> it is
// registered; an unregistered source writes to "Application", as on Windows.
#pragma once

#include <win/base.h>
#include <win/security.h>

inline constexpr WORD EVENTLOG_SUCCESS = 0x0000;
inline constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
inline constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
inline constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

inline constexpr DWORD EVENTLOG_SEQUENTIAL_READ = 0x0001;
inline constexpr DWORD EVENTLOG_SEEK_READ = 0x0002;
inline constexpr DWORD EVENTLOG_FORWARDS_READ = 0x0004;
inline constexpr DWORD EVENTLOG_BACKWARDS_READ = 0x0008;

// The fixed part of a record as ReadEventLogW hands it out. After it come the source name, the
// computer name, the user's SID (at UserSidOffset), the strings (at StringOffset), the data (at
// DataOffset), padding to a DWORD boundary and the record's Length once more.
#pragma pack(push, 4)
struct EVENTLOGRECORD {
  DWORD Length;
  DWORD Reserved;  // 0x654c664c, "LfLe"
  DWORD RecordNumber;
  DWORD TimeGenerated;  // seconds since 1970-01-01 UTC
  DWORD TimeWritten;
  DWORD EventID;
  WORD EventType;
  WORD NumStrings;
  WORD EventCategory;
  WORD ReservedFlags;
  DWORD ClosingRecordNumber;
  DWORD StringOffset;
  DWORD UserSidLength;
  DWORD UserSidOffset;
  DWORD DataLength;
  DWORD DataOffset;
};
#pragma pack(pop)
static_assert(sizeof(EVENTLOGRECORD) == 56);
using PEVENTLOGRECORD = EVENTLOGRECORD*;

inline constexpr DWORD EVENTLOG_RECORD_SIGNATURE = 0x654c664c;

extern "C" {
// Only the local computer (a null or empty server name) has an event log here; another server
// gives RPC_S_SERVER_UNAVAILABLE.
HANDLE WINAPI RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);
BOOL WINAPI DeregisterEventSource(HANDLE hEventLog);
BOOL WINAPI ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                         WORD wNumStrings, DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData);

HANDLE WINAPI OpenEventLogW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);
BOOL WINAPI ReadEventLogW(HANDLE hEventLog, DWORD dwReadFlags, DWORD dwRecordOffset, LPVOID lpBuffer,
                          DWORD nNumberOfBytesToRead, DWORD* pnBytesRead, DWORD* pnMinNumberOfBytesNeeded);
BOOL WINAPI GetNumberOfEventLogRecords(HANDLE hEventLog, PDWORD NumberOfRecords);
BOOL WINAPI CloseEventLog(HANDLE hEventLog);
}
