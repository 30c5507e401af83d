// Declarations of job objects: a group of processes that the children of its members join
// too. Membership is machine state, so that any process can ask whether another one is in a job.
#pragma once

#include <win/base.h>

inline constexpr DWORD JOB_OBJECT_ASSIGN_PROCESS = 0x0001;
inline constexpr DWORD JOB_OBJECT_QUERY = 0x0004;
inline constexpr DWORD JOB_OBJECT_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3F;

extern "C" {

// Jobs have no names here: a name is refused with ERROR_NOT_SUPPORTED.
HANDLE WINAPI CreateJobObjectW(LPSECURITY_ATTRIBUTES lpJobAttributes, LPCWSTR lpName);
// A process already in another job cannot change jobs (ERROR_ACCESS_DENIED).
BOOL WINAPI AssignProcessToJobObject(HANDLE hJob, HANDLE hProcess);

}  // extern "C"
