// Named pipes, security descriptors in absolute form and thread priorities.
//
// A pipe name is "\\.\pipe\" and up to 256 characters in all, compared without case. The
// instances of one name live in the process that created the first of them; clients in any
// process of the same state root reach them. Overlapped I/O on pipes is not built
// (FILE_FLAG_OVERLAPPED: ERROR_NOT_SUPPORTED), and pipe handles are never inherited.
#pragma once

#include <win/aclapi.h>
#include <win/base.h>

inline constexpr DWORD PIPE_ACCESS_INBOUND = 0x00000001;
inline constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x00000002;
inline constexpr DWORD PIPE_ACCESS_DUPLEX = 0x00000003;
inline constexpr DWORD FILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000;

inline constexpr DWORD PIPE_WAIT = 0x00000000;
inline constexpr DWORD PIPE_NOWAIT = 0x00000001;
inline constexpr DWORD PIPE_READMODE_BYTE = 0x00000000;
inline constexpr DWORD PIPE_READMODE_MESSAGE = 0x00000002;
inline constexpr DWORD PIPE_TYPE_BYTE = 0x00000000;
inline constexpr DWORD PIPE_TYPE_MESSAGE = 0x00000004;
inline constexpr DWORD PIPE_ACCEPT_REMOTE_CLIENTS = 0x00000000;
inline constexpr DWORD PIPE_REJECT_REMOTE_CLIENTS = 0x00000008;
inline constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;

inline constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0x00000000;
inline constexpr DWORD NMPWAIT_NOWAIT = 0x00000001;
inline constexpr DWORD NMPWAIT_WAIT_FOREVER = 0xFFFFFFFF;

// Security descriptors in absolute form: the parts point to the caller's memory.
inline constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
inline constexpr WORD SE_DACL_DEFAULTED = 0x0008;
struct SECURITY_DESCRIPTOR {
  BYTE Revision;
  BYTE Sbz1;
  WORD Control;
  PSID Owner;
  PSID Group;
  PACL Sacl;
  PACL Dacl;
};
inline constexpr DWORD SECURITY_DESCRIPTOR_MIN_LENGTH = sizeof(SECURITY_DESCRIPTOR);

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

extern "C" {

HANDLE WINAPI CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances,
                               DWORD nOutBufferSize, DWORD nInBufferSize, DWORD nDefaultTimeOut,
                               LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL WINAPI ConnectNamedPipe(HANDLE hNamedPipe, LPOVERLAPPED lpOverlapped);
BOOL WINAPI DisconnectNamedPipe(HANDLE hNamedPipe);
BOOL WINAPI WaitNamedPipeW(LPCWSTR lpNamedPipeName, DWORD nTimeOut);
BOOL WINAPI SetNamedPipeHandleState(HANDLE hNamedPipe, LPDWORD lpMode, LPDWORD lpMaxCollectionCount,
                                    LPDWORD lpCollectDataTimeout);
BOOL WINAPI PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                          LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage);
BOOL WINAPI TransactNamedPipe(HANDLE hNamedPipe, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                              DWORD nOutBufferSize, LPDWORD lpBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WINAPI CallNamedPipeW(LPCWSTR lpNamedPipeName, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                           DWORD nOutBufferSize, LPDWORD lpBytesRead, DWORD nTimeOut);

BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision);
BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent, PACL pDacl,
                                      BOOL bDaclDefaulted);
BOOL WINAPI InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision);
BOOL WINAPI AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid);

// The layer records the priority and reports it back; host scheduling is not changed.
BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
int WINAPI GetThreadPriority(HANDLE hThread);
}
