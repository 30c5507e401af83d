// What Jobstarter knows of its job, filled once before the poll loop and read by the reports.
#pragma once

#include <string>
#include <vector>

#include <win/windows.h>
#include <settings/settings.h>

namespace jobstarter {

struct JobContext {
  std::u16string documentName;
  std::u16string userName;
  std::u16string machineName;
  SYSTEMTIME submitted{};  // local time
  std::vector<BYTE> devMode = std::vector<BYTE>(sizeof(QuorvaneDEVMODE), 0);
  WCHAR dataFile[MAX_PATH] = {};
};

JobContext& TheJobContext();

}  // namespace jobstarter
