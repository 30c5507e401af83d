#include "eventlog.h"

#include <cstring>
#include <string>

#include "job_context.h"

namespace jobstarter {
namespace {

constexpr DWORD kDefaultLoggingLevel = 2;
constexpr int kDateChars = 256;

std::u16string DateText(const SYSTEMTIME& time) {
  WCHAR text[kDateChars] = {};
  if (GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &time, nullptr, text, kDateChars) <= 0) text[0] = u'\0';
  return text;
}

std::u16string TimeText(const SYSTEMTIME& time) {
  WCHAR text[kDateChars] = {};
  if (GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &time, nullptr, text, kDateChars) <= 0) text[0] = u'\0';
  return text;
}

// A fixed text field of the job's record, which need not be terminated.
std::u16string Field(const WCHAR* field, std::size_t chars) {
  std::size_t n = 0;
  while (n < chars && field[n]) ++n;
  return std::u16string(field, n);
}

bool AllPresent(std::initializer_list<LPCWSTR> texts) {
  for (LPCWSTR t : texts)
    if (!t) return false;
  return true;
}

}  // namespace

BOOL qxEventLogger::ReportStrings(WORD type, DWORD id, LPCWSTR const* strings, WORD count) {
  if (!log_) return FALSE;
  return ReportEventW(log_, type, 0, id, nullptr, count, 0, const_cast<LPCWSTR*>(strings), nullptr);
}

BOOL qxEventLogger::Report(WORD type, LPCWSTR text) {
  if (!text) return FALSE;
  return ReportStrings(type, kEventText, &text, 1);
}

BOOL qxEventLogger::ReportJobFinished(LPCWSTR printer, LPCWSTR document, LPCWSTR user, LPCWSTR submittedDate,
                                      LPCWSTR submittedTime, LPCWSTR date, LPCWSTR time, LPCWSTR computer,
                                      LPCWSTR address, LPCWSTR host) {
  LPCWSTR s[] = {printer, document, user, submittedDate, submittedTime, date, time, computer, address, host};
  if (!AllPresent({s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9]})) return FALSE;
  return ReportStrings(EVENTLOG_INFORMATION_TYPE, kEventJobFinished, s, 10);
}

BOOL qxEventLogger::ReportJobAborted(LPCWSTR printer, LPCWSTR document, LPCWSTR user, LPCWSTR submittedDate,
                                     LPCWSTR submittedTime, LPCWSTR date, LPCWSTR time, LPCWSTR computer,
                                     LPCWSTR address, LPCWSTR host) {
  LPCWSTR s[] = {printer, document, user, submittedDate, submittedTime, date, time, computer, address, host};
  if (!AllPresent({s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9]})) return FALSE;
  return ReportStrings(EVENTLOG_WARNING_TYPE, kEventJobAborted, s, 10);
}

BOOL qxEventLogger::ReportJobError(LPCWSTR printer, LPCWSTR document, LPCWSTR user, LPCWSTR submittedDate,
                                   LPCWSTR submittedTime, LPCWSTR date, LPCWSTR time, LPCWSTR computer,
                                   LPCWSTR address, LPCWSTR host, LPCWSTR error) {
  LPCWSTR s[] = {printer, document, user, submittedDate, submittedTime, date, time, computer, address, host, error};
  if (!AllPresent({s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10]})) return FALSE;
  return ReportStrings(EVENTLOG_ERROR_TYPE, kEventJobError, s, 11);
}

BOOL qxEventLogger::ReportJobWarning(LPCWSTR printer, LPCWSTR document, LPCWSTR user, LPCWSTR submittedDate,
                                     LPCWSTR submittedTime, LPCWSTR date, LPCWSTR time, LPCWSTR computer,
                                     LPCWSTR address, LPCWSTR host, LPCWSTR error) {
  LPCWSTR s[] = {printer, document, user, submittedDate, submittedTime, date, time, computer, address, host, error};
  if (!AllPresent({s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10]})) return FALSE;
  return ReportStrings(EVENTLOG_WARNING_TYPE, kEventJobError, s, 11);
}

BOOL qxEventLogger::ReportFormatted(WORD type, LPCWSTR format, ...) {
  if (!log_ || !format) return FALSE;
  WCHAR text[kFormattedTextChars] = {};
  va_list arguments;
  va_start(arguments, format);
  const int n = _vsnwprintf(text, kFormattedTextChars - 1, format, arguments);
  va_end(arguments);
  (void)n;
  text[kFormattedTextChars - 1] = u'\0';
  return Report(type, text);
}

BOOL qxEventLogger::RegisterSource(LPCWSTR source) {
  if (!source) return FALSE;
  log_ = RegisterEventSourceW(nullptr, source);
  return log_ != nullptr;
}

BOOL qxEventLogger::DeregisterSource() {
  if (log_) DeregisterEventSource(log_);
  log_ = nullptr;
  return TRUE;
}

int ReportErrorEvent(LPCWSTR printer, DWORD, LPCWSTR text) {
  if (!printer || !text) return 1;
  // The text is a message, never a format.
  const std::u16string error(text, std::min<std::size_t>(std::char_traits<char16_t>::length(text), kFormattedTextChars));
  const JobContext& context = TheJobContext();
  const std::u16string submittedDate = DateText(context.submitted);
  const std::u16string submittedTime = TimeText(context.submitted);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::u16string nowDate = DateText(now);
  const std::u16string nowTime = TimeText(now);
  const auto* devMode = reinterpret_cast<const QuorvaneDEVMODE*>(context.devMode.data());
  std::u16string computer = Field(devMode->ComputerName, std::size(devMode->ComputerName));
  if (computer.empty()) {
    computer = context.machineName;
    if (computer.rfind(u"\\\\", 0) == 0) computer.erase(0, 2);
  }
  const std::u16string address = Field(devMode->IpAddress, std::size(devMode->IpAddress));
  const std::u16string domain = Field(devMode->UserDomain, std::size(devMode->UserDomain));

  const UINT level = context.dataFile[0]
                         ? GetPrivateProfileIntW(u"Troubleshooting Settings", u"Event Logging Level",
                                                 kDefaultLoggingLevel, context.dataFile)
                         : kDefaultLoggingLevel;
  if (level == 0) return 1;

  qxEventLogger logger;
  if (logger.RegisterSource(printer)) {
    logger.ReportJobError(printer, context.documentName.c_str(), context.userName.c_str(), submittedDate.c_str(),
                          submittedTime.c_str(), nowDate.c_str(), nowTime.c_str(), computer.c_str(), address.c_str(),
                          domain.c_str(), error.c_str());
  }
  logger.DeregisterSource();
  return 1;
}

}  // namespace jobstarter
