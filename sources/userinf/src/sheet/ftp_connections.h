// One FTP connection as the connection dialog edits it, its load and save through the settings
// store, and the connection test that runs the FTP sending program on a temporary hand-over key.
#pragma once

#include <cstddef>

#include <win/windows.h>

struct QuorvaneDEVMODE;

// The working copy of one connection; texts are UTF-16 with their terminator.
struct FtpConnection {
  WCHAR connectionName[129];
  int securityMode;  // 0 plain, 1 explicit TLS, 2 implicit TLS, 3 SFTP
  WCHAR serverAddress[129];
  int port;
  WCHAR loginName[129];
  WCHAR password[65];
  WCHAR remoteDirectory[261];
  BOOL isPassive;
  int trustedCertificate;
  WCHAR proxyServerAddress[129];
  int proxyPort;
  WCHAR proxyUserName[129];
  WCHAR proxyUserPassword[65];
  int proxyType;  // 0 none, 1 to 3 SOCKS, 4 HTTP
  int proxyAuthentication;
  WCHAR proxyDomain[129];
  int transferMethod;
  int actionOnExistingFiles;
  BOOL logging;
  WCHAR logfile[261];
  BOOL showSuccess;
  BOOL showError;
  BOOL uploadDocument;
  BOOL uploadText;
  BOOL uploadOcr;
};
static_assert(sizeof(FtpConnection) == 2924);

// Results of TestConnection besides the program's own.
inline constexpr int kFtpTestNoProgram = -1;
inline constexpr int kFtpTestNoMakerKey = -2;
inline constexpr int kFtpTestNoTestKey = -3;
inline constexpr int kFtpTestNotStarted = -4;
inline constexpr int kFtpTestTimedOut = -5;
// The program's result that carries the server's reply code in the high 16 bits.
inline constexpr int kFtpTestServerRefused = 9;
// How long the program may take, in the layer's milliseconds.
inline constexpr DWORD kFtpTestTimeoutMs = 60000;

// Reads / writes all 25 values of connection `number`; a value that is missing keeps the
// record's field. TRUE.
BOOL LoadFtpConnection(FtpConnection* connection, const QuorvaneDEVMODE* devmode, int number);
BOOL SaveFtpConnection(const FtpConnection* connection, const QuorvaneDEVMODE* devmode, int number);

// FALSE for a missing text or one holding any of < > ? * " : |.
BOOL IsValidRemoteDirectory(LPCWSTR text);

// Writes the connection into "<printer>\QXFTP_TMP\Test<tick count>" under the maker key, runs
// the printer's FTP sending program on it and waits up to a minute while the thread's messages
// are handled. Gives the program's result (its exit code's low 16 bits), or -1 (no program), -2
// (maker key), -3 (test key), -4 (not started, or no exit code), -5 (timed out, the program
// ended). `reply` gets the server's reply code when the result is 9, else 0; `message` (size in
// bytes) the program's "Error Message". The test key, which holds the passwords, is gone when it
// returns; test keys left by an earlier run go before.
int TestConnection(const FtpConnection* connection, const QuorvaneDEVMODE* devmode, int* reply, LPWSTR message,
                   DWORD messageBytes);

// ---- The connection list and connection dialogs ----

inline constexpr int kFtpTabCount = 4;
enum FtpTab : int { kFtpConnectionTab = 0, kFtpProxyTab = 1, kFtpUploadTab = 2, kFtpAdvancedTab = 3 };

struct FtpConnectionListRecord {
  HMODULE resources;
  QuorvaneDEVMODE* devmode;
  HANDLE printer;
};

// The connection dialog's state; its tabs find it through their parent.
struct FtpConnectionDialogRecord {
  HMODULE resources;
  QuorvaneDEVMODE* devmode;
  HANDLE printer;
  int number;  // 0 for a new connection
  FtpConnection* connection;
  LPCDLGTEMPLATEW tabTemplates[kFtpTabCount];
  HWND tabs[kFtpTabCount];
  BOOL stayOnTab;
  int currentTab;
};

// The port a security mode (0 to 3) or a proxy type (1 to 4) uses unless told otherwise; 0 for
// none.
int DefaultFtpPort(int securityMode);
int DefaultFtpProxyPort(int proxyType);

INT_PTR CALLBACK FtpConnectionListDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Refills list 1634 with the printer's connections and selects the stored selected one.
void FillFtpConnectionList(HWND dialog, const QuorvaneDEVMODE* devmode);
// Selects the entry of that number; Edit (5) and Delete (1262) are enabled only when found.
void SelectFtpConnection(HWND dialog, int number);
// Edits connection *number (0: a new one) in the connection dialog and saves it on OK; a new
// connection's number comes back in *number. The dialog's result; 0 when a new connection
// could not be added to the store (nothing is saved then, and the user is told).
INT_PTR EditFtpConnection(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, HANDLE printer, int* number);

INT_PTR CALLBACK FtpConnectionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FtpConnectionTabDlgProc(HWND tab, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FtpProxyTabDlgProc(HWND tab, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FtpUploadTabDlgProc(HWND tab, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FtpAdvancedTabDlgProc(HWND tab, UINT message, WPARAM wParam, LPARAM lParam);

// Each copies its tab into the working record and checks it; FALSE after a message.
BOOL ReadFtpConnectionTab(FtpConnectionDialogRecord* record);
BOOL ReadFtpProxyTab(FtpConnectionDialogRecord* record);
BOOL ReadFtpUploadTab(FtpConnectionDialogRecord* record);
BOOL ReadFtpAdvancedTab(FtpConnectionDialogRecord* record);

void EnableFtpSecurityControls(HWND connectionTab);
void EnableFtpProxyControls(HWND proxyTab);
void EnableFtpLogFileControls(HWND advancedTab);
// A message box of the text id under caption string 468, then the focus on the control (0:
// none).
void ShowFtpTabMessage(HWND window, const FtpConnectionDialogRecord* record, UINT textId, int control, UINT icon);
void ShowFtpTabWarning(int tab, const FtpConnectionDialogRecord* record, UINT textId, int control);
// The tab texture of the theme library, when the library is there.
void EnableTabTheme(HWND window);
