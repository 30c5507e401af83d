// Declarations of the spooler area of the platform layer: printers, drivers, port monitors,
// ports, jobs and the per-user document settings, shared by every process of the machine.
//
// Where the state lives (as on Windows):
// - printers: HKLM "SYSTEM\CurrentControlSet\Control\Print\Printers\<name>" (the global DEVMODE
//   is its "Default DevMode"; SetPrinterDataW values live in its "PrinterDriverData");
// - drivers: HKLM "SYSTEM\CurrentControlSet\Control\Print\Environments\Windows NT x86
//   \Drivers\Version-3\<name>", their files in the printer driver directory's "3" folder;
// - monitors and their ports: HKLM "SYSTEM\CurrentControlSet\Control\Print\Monitors\<name>"
//   ("Driver" names the monitor program, "Ports\<port>" its ports); file ports of the
//   "Local Port" monitor are values of HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion\Ports";
// - per-user DEVMODEs: HKCU "Printers\DevModePerUser" and "Printers\DevModes2", one value per
//   printer; the default printer: HKCU "Software\Microsoft\Windows NT\CurrentVersion\Windows"
//   "Device";
// - jobs: a spool file "<id>.SPL" and a job record "<id>.SHD" in the folder
//   "C:\Windows\System32\spool\PRINTERS" under the state root.
//
// The port contract: at StartDocPrinterW the job gets an id unique on the machine and the
// spooler starts the port's monitor program with the command line
//   "<monitor program>" "<port name>" <job id> "<printer name>"
// The monitor opens "<printer name>,Job <id>" and calls ReadPrinter until it gives TRUE with 0
// bytes (the job ended and every byte was read); FALSE with ERROR_PRINT_CANCELLED means the job
// was cancelled or its writer died, and nothing may be output. ReadPrinter waits for bytes while
// the writer is still writing, but never forever. A port of the "Local Port" monitor is a file
// path: the job's bytes are written there whole at EndDocPrinter, never for a cancelled job.
// A spool file or job record that does not hold is refused (ERROR_INVALID_DATA) and left out
// of the queue's lists; the jobs after it print.
//
// Access, as on Windows with its default printer security: administrators of the machine (the
// caller's token holds the Administrators group) have full control, everyone else the use of
// printers. OpenPrinterW without defaults grants PRINTER_ACCESS_USE; asking for
// PRINTER_ACCESS_ADMINISTER (or PRINTER_ALL_ACCESS, GENERIC_ALL) fails with ERROR_ACCESS_DENIED
// for others, MAXIMUM_ALLOWED gives what the caller may have. SetPrinterW levels 0 and 2 to 8,
// SetPrinterData(Ex)W, DeletePrinterDataW and DeletePrinter need PRINTER_ACCESS_ADMINISTER (else
// ERROR_ACCESS_DENIED); level 9, the user's own DEVMODE, DocumentPropertiesW and printing need
// only PRINTER_ACCESS_USE. AddPrinterW and adding or deleting drivers, monitors and ports are
// the server's administration: ERROR_ACCESS_DENIED for all but administrators.
// GetPrinterW level 2 answers the user's own DEVMODE when there is one, else the global one;
// SetPrinterW level 2 stores the global one (and the user's, when the user has one, so that
// level 2 answers what was stored). SetPrinterW level 2 with another pPrinterName renames the
// printer with its settings, the users' DEVMODEs and the default-printer choice.
#pragma once

#include <win/base.h>
#include <win/user.h>  // IDOK and IDCANCEL, the dialog results of DocumentPropertiesW

struct PROPSHEETUI_INFO;
using PPROPSHEETUI_INFO = PROPSHEETUI_INFO*;
using PSECURITY_DESCRIPTOR = void*;

// Errors of the spooler.
inline constexpr DWORD ERROR_UNKNOWN_PRINT_MONITOR = 3000;
inline constexpr DWORD ERROR_PRINT_MONITOR_ALREADY_INSTALLED = 3006;
inline constexpr DWORD ERROR_SPL_NO_STARTDOC = 3004;
inline constexpr DWORD ERROR_PRINT_MONITOR_IN_USE = 3008;

// The environment of this machine's drivers and the driver version folder below it.
inline constexpr const WCHAR* SPOOLER_ENVIRONMENT = u"Windows NT x86";
inline constexpr DWORD SPOOLER_DRIVER_VERSION = 3;
// The monitor whose ports are file paths that the spooler writes itself.
inline constexpr const WCHAR* SPOOLER_LOCAL_PORT_MONITOR = u"Local Port";


// Access rights.
inline constexpr ACCESS_MASK SERVER_ACCESS_ADMINISTER = 0x00000001;
inline constexpr ACCESS_MASK SERVER_ACCESS_ENUMERATE = 0x00000002;
inline constexpr ACCESS_MASK PRINTER_ACCESS_ADMINISTER = 0x00000004;
inline constexpr ACCESS_MASK PRINTER_ACCESS_USE = 0x00000008;
inline constexpr ACCESS_MASK JOB_ACCESS_ADMINISTER = 0x00000010;
inline constexpr ACCESS_MASK JOB_ACCESS_READ = 0x00000020;
inline constexpr ACCESS_MASK PRINTER_ACCESS_MANAGE_LIMITED = 0x00000040;
inline constexpr ACCESS_MASK PRINTER_ALL_ACCESS =
    STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE;
inline constexpr ACCESS_MASK PRINTER_READ = STANDARD_RIGHTS_READ | PRINTER_ACCESS_USE;
inline constexpr ACCESS_MASK PRINTER_WRITE = STANDARD_RIGHTS_WRITE | PRINTER_ACCESS_USE;
inline constexpr ACCESS_MASK PRINTER_EXECUTE = STANDARD_RIGHTS_EXECUTE | PRINTER_ACCESS_USE;
inline constexpr ACCESS_MASK SERVER_ALL_ACCESS =
    STANDARD_RIGHTS_REQUIRED | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE;
inline constexpr ACCESS_MASK JOB_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | JOB_ACCESS_ADMINISTER | JOB_ACCESS_READ;

// EnumPrintersW flags.
inline constexpr DWORD PRINTER_ENUM_DEFAULT = 0x00000001;
inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
inline constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x00000004;
inline constexpr DWORD PRINTER_ENUM_FAVORITE = 0x00000004;
inline constexpr DWORD PRINTER_ENUM_NAME = 0x00000008;
inline constexpr DWORD PRINTER_ENUM_REMOTE = 0x00000010;
inline constexpr DWORD PRINTER_ENUM_SHARED = 0x00000020;
inline constexpr DWORD PRINTER_ENUM_NETWORK = 0x00000040;
// PRINTER_INFO_1W Flags.
inline constexpr DWORD PRINTER_ENUM_EXPAND = 0x00004000;
inline constexpr DWORD PRINTER_ENUM_CONTAINER = 0x00008000;
inline constexpr DWORD PRINTER_ENUM_ICON8 = 0x00800000;

// Printer attributes.
inline constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x00000001;
inline constexpr DWORD PRINTER_ATTRIBUTE_DIRECT = 0x00000002;
inline constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x00000004;
inline constexpr DWORD PRINTER_ATTRIBUTE_SHARED = 0x00000008;
inline constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x00000010;
inline constexpr DWORD PRINTER_ATTRIBUTE_HIDDEN = 0x00000020;
inline constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;
inline constexpr DWORD PRINTER_ATTRIBUTE_ENABLE_DEVQ = 0x00000080;
inline constexpr DWORD PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS = 0x00000100;
inline constexpr DWORD PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST = 0x00000200;
inline constexpr DWORD PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x00000400;
inline constexpr DWORD PRINTER_ATTRIBUTE_ENABLE_BIDI = 0x00000800;
inline constexpr DWORD PRINTER_ATTRIBUTE_RAW_ONLY = 0x00001000;
inline constexpr DWORD PRINTER_ATTRIBUTE_PUBLISHED = 0x00002000;

// Printer status bits and SetPrinterW commands.
inline constexpr DWORD PRINTER_STATUS_PAUSED = 0x00000001;
inline constexpr DWORD PRINTER_STATUS_ERROR = 0x00000002;
inline constexpr DWORD PRINTER_STATUS_PENDING_DELETION = 0x00000004;
inline constexpr DWORD PRINTER_STATUS_OFFLINE = 0x00000080;
inline constexpr DWORD PRINTER_STATUS_PRINTING = 0x00000400;
inline constexpr DWORD PRINTER_CONTROL_PAUSE = 1;
inline constexpr DWORD PRINTER_CONTROL_RESUME = 2;
inline constexpr DWORD PRINTER_CONTROL_PURGE = 3;
inline constexpr DWORD PRINTER_CONTROL_SET_STATUS = 4;

// Printer change notification filters and results.
inline constexpr DWORD PRINTER_CHANGE_ADD_JOB = 0x00000100;
inline constexpr DWORD PRINTER_CHANGE_SET_JOB = 0x00000200;
inline constexpr DWORD PRINTER_CHANGE_DELETE_JOB = 0x00000400;
inline constexpr DWORD PRINTER_CHANGE_WRITE_JOB = 0x00000800;
inline constexpr DWORD PRINTER_CHANGE_JOB = 0x0000FF00;

// Job commands of SetJobW and job status bits.
inline constexpr DWORD JOB_CONTROL_PAUSE = 1;
inline constexpr DWORD JOB_CONTROL_RESUME = 2;
inline constexpr DWORD JOB_CONTROL_CANCEL = 3;
inline constexpr DWORD JOB_CONTROL_RESTART = 4;
inline constexpr DWORD JOB_CONTROL_DELETE = 5;
inline constexpr DWORD JOB_CONTROL_SENT_TO_PRINTER = 6;
inline constexpr DWORD JOB_CONTROL_LAST_PAGE_EJECTED = 7;
inline constexpr DWORD JOB_STATUS_PAUSED = 0x00000001;
inline constexpr DWORD JOB_STATUS_ERROR = 0x00000002;
inline constexpr DWORD JOB_STATUS_DELETING = 0x00000004;
inline constexpr DWORD JOB_STATUS_SPOOLING = 0x00000008;
inline constexpr DWORD JOB_STATUS_PRINTING = 0x00000010;
inline constexpr DWORD JOB_STATUS_OFFLINE = 0x00000020;
inline constexpr DWORD JOB_STATUS_PAPEROUT = 0x00000040;
inline constexpr DWORD JOB_STATUS_PRINTED = 0x00000080;
inline constexpr DWORD JOB_STATUS_DELETED = 0x00000100;
inline constexpr DWORD JOB_STATUS_BLOCKED_DEVQ = 0x00000200;
inline constexpr DWORD JOB_STATUS_USER_INTERVENTION = 0x00000400;
inline constexpr DWORD JOB_STATUS_RESTART = 0x00000800;
inline constexpr DWORD JOB_STATUS_COMPLETE = 0x00001000;
inline constexpr DWORD JOB_POSITION_UNSPECIFIED = 0;
inline constexpr DWORD MIN_PRIORITY = 1;
inline constexpr DWORD MAX_PRIORITY = 99;
inline constexpr DWORD DEF_PRIORITY = 1;

// DocumentPropertiesW modes.
inline constexpr DWORD DM_UPDATE = 1;
inline constexpr DWORD DM_COPY = 2;
inline constexpr DWORD DM_PROMPT = 4;
inline constexpr DWORD DM_MODIFY = 8;
inline constexpr DWORD DM_IN_BUFFER = DM_MODIFY;
inline constexpr DWORD DM_IN_PROMPT = DM_PROMPT;
inline constexpr DWORD DM_OUT_BUFFER = DM_COPY;
inline constexpr DWORD DM_OUT_DEFAULT = DM_UPDATE;
// The document-property modes a driver's own sheet also hears: the caller may not change the
// settings; the result is to become the user's default.
inline constexpr DWORD DM_NOPERMISSION = 0x20;
inline constexpr DWORD DM_USER_DEFAULT = 0x40;

// DeviceCapabilitiesW capability indices.
inline constexpr WORD DC_FIELDS = 1;
inline constexpr WORD DC_PAPERS = 2;
inline constexpr WORD DC_PAPERSIZE = 3;
inline constexpr WORD DC_MINEXTENT = 4;
inline constexpr WORD DC_MAXEXTENT = 5;
inline constexpr WORD DC_BINS = 6;
inline constexpr WORD DC_DUPLEX = 7;
inline constexpr WORD DC_SIZE = 8;
inline constexpr WORD DC_EXTRA = 9;
inline constexpr WORD DC_VERSION = 10;
inline constexpr WORD DC_DRIVER = 11;
inline constexpr WORD DC_BINNAMES = 12;
inline constexpr WORD DC_ENUMRESOLUTIONS = 13;
inline constexpr WORD DC_FILEDEPENDENCIES = 14;
inline constexpr WORD DC_TRUETYPE = 15;
inline constexpr WORD DC_PAPERNAMES = 16;
inline constexpr WORD DC_ORIENTATION = 17;
inline constexpr WORD DC_COPIES = 18;
inline constexpr WORD DC_BINADJUST = 19;
inline constexpr WORD DC_EMF_COMPLIANT = 20;
inline constexpr WORD DC_DATATYPE_PRODUCED = 21;
inline constexpr WORD DC_COLLATE = 22;
inline constexpr WORD DC_MANUFACTURER = 23;
inline constexpr WORD DC_MODEL = 24;
inline constexpr WORD DC_PERSONALITY = 25;
inline constexpr WORD DC_PRINTRATE = 26;
inline constexpr WORD DC_PRINTRATEUNIT = 27;
inline constexpr WORD DC_PRINTERMEM = 28;
inline constexpr WORD DC_MEDIAREADY = 29;
inline constexpr WORD DC_STAPLE = 30;
inline constexpr WORD DC_PRINTRATEPPM = 31;
inline constexpr WORD DC_COLORDEVICE = 32;
inline constexpr WORD DC_NUP = 33;
inline constexpr WORD DC_MEDIATYPENAMES = 34;
inline constexpr WORD DC_MEDIATYPES = 35;
// Lengths of the fixed-size items that DeviceCapabilitiesW returns, in characters.
inline constexpr int CCHPAPERNAME = 64;
inline constexpr int CCHBINNAME = 24;

// DrvConvertDevMode modes.
inline constexpr DWORD CDM_CONVERT = 0x01;
inline constexpr DWORD CDM_CONVERT351 = 0x02;
inline constexpr DWORD CDM_DRIVER_DEFAULT = 0x04;

// What DevQueryPrintEx is asked with (level 1).
struct DEVQUERYPRINT_INFO {
  WORD cbSize;
  WORD Level;
  HANDLE hPrinter;
  DEVMODEW* pDevMode;
  LPWSTR pszErrorStr;
  DWORD cchErrorStr;
  DWORD cchNeeded;
};
using PDEVQUERYPRINT_INFO = DEVQUERYPRINT_INFO*;

// Events the spooler reports to a driver's UI module (DrvPrinterEvent, DrvDriverEvent).
inline constexpr int PRINTER_EVENT_ADD_CONNECTION = 1;
inline constexpr int PRINTER_EVENT_DELETE_CONNECTION = 2;
inline constexpr int PRINTER_EVENT_INITIALIZE = 3;
inline constexpr int PRINTER_EVENT_DELETE = 4;
inline constexpr int PRINTER_EVENT_CACHE_REFRESH = 5;
inline constexpr int PRINTER_EVENT_CACHE_DELETE = 6;
inline constexpr int PRINTER_EVENT_ATTRIBUTES_CHANGED = 7;
inline constexpr DWORD DRIVER_EVENT_INITIALIZE = 1;
inline constexpr DWORD DRIVER_EVENT_DELETE = 2;

// AddPrinterDriverExW copy flags.
inline constexpr DWORD APD_STRICT_UPGRADE = 0x00000001;
inline constexpr DWORD APD_STRICT_DOWNGRADE = 0x00000002;
inline constexpr DWORD APD_COPY_ALL_FILES = 0x00000004;
inline constexpr DWORD APD_COPY_NEW_FILES = 0x00000008;
inline constexpr DWORD APD_COPY_FROM_DIRECTORY = 0x00000010;

// Printer data value names the spooler answers itself.
inline constexpr const WCHAR* SPLREG_DEFAULT_SPOOL_DIRECTORY = u"DefaultSpoolDirectory";

struct PRINTER_INFO_1W {
  DWORD Flags;
  LPWSTR pDescription;
  LPWSTR pName;
  LPWSTR pComment;
};
using PPRINTER_INFO_1W = PRINTER_INFO_1W*;
using LPPRINTER_INFO_1W = PRINTER_INFO_1W*;

struct PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};
using PPRINTER_INFO_2W = PRINTER_INFO_2W*;
using LPPRINTER_INFO_2W = PRINTER_INFO_2W*;

struct PRINTER_INFO_4W {
  LPWSTR pPrinterName;
  LPWSTR pServerName;
  DWORD Attributes;
};
using PPRINTER_INFO_4W = PRINTER_INFO_4W*;
using LPPRINTER_INFO_4W = PRINTER_INFO_4W*;

// Level 8: the printer's global default DEVMODE; level 9: the current user's.
struct PRINTER_INFO_8W {
  LPDEVMODEW pDevMode;
};
using PPRINTER_INFO_8W = PRINTER_INFO_8W*;
using LPPRINTER_INFO_8W = PRINTER_INFO_8W*;
struct PRINTER_INFO_9W {
  LPDEVMODEW pDevMode;
};
using PPRINTER_INFO_9W = PRINTER_INFO_9W*;
using LPPRINTER_INFO_9W = PRINTER_INFO_9W*;

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  ACCESS_MASK DesiredAccess;
};
using PPRINTER_DEFAULTSW = PRINTER_DEFAULTSW*;
using LPPRINTER_DEFAULTSW = PRINTER_DEFAULTSW*;

struct DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
};
using PDRIVER_INFO_2W = DRIVER_INFO_2W*;
using LPDRIVER_INFO_2W = DRIVER_INFO_2W*;

struct DRIVER_INFO_3W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  LPWSTR pDependentFiles;  // a list of terminated names ending with an empty one
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
};
using PDRIVER_INFO_3W = DRIVER_INFO_3W*;
using LPDRIVER_INFO_3W = DRIVER_INFO_3W*;

struct DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
};
using PDOC_INFO_1W = DOC_INFO_1W*;
using LPDOC_INFO_1W = DOC_INFO_1W*;

struct JOB_INFO_1W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  LPWSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;
};
using PJOB_INFO_1W = JOB_INFO_1W*;
using LPJOB_INFO_1W = JOB_INFO_1W*;

struct JOB_INFO_2W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pNotifyName;
  LPWSTR pDatatype;
  LPWSTR pPrintProcessor;
  LPWSTR pParameters;
  LPWSTR pDriverName;
  LPDEVMODEW pDevMode;
  LPWSTR pStatus;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD TotalPages;
  DWORD Size;
  SYSTEMTIME Submitted;
  DWORD Time;
  DWORD PagesPrinted;
};
using PJOB_INFO_2W = JOB_INFO_2W*;
using LPJOB_INFO_2W = JOB_INFO_2W*;


struct MONITOR_INFO_1W {
  LPWSTR pName;
};
struct MONITOR_INFO_2W {
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDLLName;  // here: the monitor program that the spooler starts per job
};
using PMONITOR_INFO_2W = MONITOR_INFO_2W*;
using LPMONITOR_INFO_2W = MONITOR_INFO_2W*;

struct PORT_INFO_1W {
  LPWSTR pName;
};
using PPORT_INFO_1W = PORT_INFO_1W*;
using LPPORT_INFO_1W = PORT_INFO_1W*;
struct PORT_INFO_2W {
  LPWSTR pPortName;
  LPWSTR pMonitorName;
  LPWSTR pDescription;
  DWORD fPortType;
  DWORD Reserved;
};
using PPORT_INFO_2W = PORT_INFO_2W*;
using LPPORT_INFO_2W = PORT_INFO_2W*;
inline constexpr DWORD PORT_TYPE_WRITE = 0x0001;
inline constexpr DWORD PORT_TYPE_READ = 0x0002;

// What the spooler hands a driver UI module's DrvDocumentPropertySheets when it asks without a
// property sheet (pPSUIInfo NULL): a size query (fMode 0 or pdmOut NULL answers the record's
// size in cbOut) or a DEVMODE to fill.
struct DOCUMENTPROPERTYHEADER {
  WORD cbSize;
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  PDEVMODEW pdmIn;
  PDEVMODEW pdmOut;
  DWORD cbOut;
  DWORD fMode;
};
using PDOCUMENTPROPERTYHEADER = DOCUMENTPROPERTYHEADER*;

// What the spooler hands a driver UI module's DrvDevicePropertySheets at PROPSHEETUI_REASON_INIT
// (as the callback's lParam, then its lParamInit).
struct DEVICEPROPERTYHEADER {
  WORD cbSize;
  WORD Flags;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
};
using PDEVICEPROPERTYHEADER = DEVICEPROPERTYHEADER*;
inline constexpr WORD DPS_NOPERMISSION = 0x0001;

// The exports of a driver's UI module that the spooler calls when the module has them.
using PFN_DrvDocumentPropertySheets = LONG(WINAPI*)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
using PFN_DrvDevicePropertySheets = LONG(WINAPI*)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
using PFN_DrvDeviceCapabilities = DWORD(WINAPI*)(HANDLE hPrinter, PWSTR pDeviceName, WORD iDevCap,
                                                 void* pvOutput, PDEVMODEW pDevMode);
using PFN_DrvPrinterEvent = BOOL(WINAPI*)(LPWSTR pPrinterName, int DriverEvent, DWORD Flags, LPARAM lParam);
using PFN_DrvDriverEvent = BOOL(WINAPI*)(DWORD dwDriverEvent, DWORD dwLevel, LPBYTE pDriverInfo, LPARAM lParam);
using PFN_DevQueryPrintEx = BOOL(WINAPI*)(PDEVQUERYPRINT_INFO pDQPInfo);

// Document events: what GDI tells a printer's UI module (DrvDocumentEvent) through the
// spooler's DocumentEvent around its own printing calls.
inline constexpr int DOCUMENTEVENT_FIRST = 1;
inline constexpr int DOCUMENTEVENT_CREATEDCPRE = 1;
inline constexpr int DOCUMENTEVENT_CREATEDCPOST = 2;
inline constexpr int DOCUMENTEVENT_RESETDCPRE = 3;
inline constexpr int DOCUMENTEVENT_RESETDCPOST = 4;
inline constexpr int DOCUMENTEVENT_STARTDOC = 5;
inline constexpr int DOCUMENTEVENT_STARTDOCPRE = 5;
inline constexpr int DOCUMENTEVENT_STARTPAGE = 6;
inline constexpr int DOCUMENTEVENT_ENDPAGE = 7;
inline constexpr int DOCUMENTEVENT_ENDDOC = 8;
inline constexpr int DOCUMENTEVENT_ENDDOCPRE = 8;
inline constexpr int DOCUMENTEVENT_ABORTDOC = 9;
inline constexpr int DOCUMENTEVENT_DELETEDC = 10;
inline constexpr int DOCUMENTEVENT_ESCAPE = 11;
inline constexpr int DOCUMENTEVENT_ENDDOCPOST = 12;
inline constexpr int DOCUMENTEVENT_STARTDOCPOST = 13;
inline constexpr int DOCUMENTEVENT_QUERYFILTER = 14;
inline constexpr int DOCUMENTEVENT_LAST = 15;
// Results of DocumentEvent and DrvDocumentEvent.
inline constexpr int DOCUMENTEVENT_SUCCESS = 1;
inline constexpr int DOCUMENTEVENT_UNSUPPORTED = 0;
inline constexpr int DOCUMENTEVENT_FAILURE = -1;

// The input of DOCUMENTEVENT_CREATEDCPRE; pvOut receives the PDEVMODEW the DC is to use.
// CREATEDCPOST, RESETDCPRE and RESETDCPOST take the address of a PDEVMODEW as input.
struct DOCEVENT_CREATEDCPRE {
  PWSTR pszDriver;  // reserved, NULL
  PWSTR pszDevice;
  PDEVMODEW pdm;    // the application's record, may be NULL
  BOOL bIC;
};
using PDCEVENT_CREATEDCPRE = DOCEVENT_CREATEDCPRE*;
// The input of DOCUMENTEVENT_ESCAPE.
struct DOCEVENT_ESCAPE {
  int iEscape;
  int cjInput;
  PVOID pvInData;
};
using PDOCEVENT_ESCAPE = DOCEVENT_ESCAPE*;

using PFN_DrvDocumentEvent = int(WINAPI*)(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                          PVOID pvOut);

extern "C" {
// Monitors and ports.
BOOL WINAPI AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors);
BOOL WINAPI DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName);
BOOL WINAPI AddPortExW(LPWSTR pName, DWORD Level, LPBYTE pBuffer, LPWSTR pMonitorName);
BOOL WINAPI DeletePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned);

// Drivers.
BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo);
BOOL WINAPI AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags);
BOOL WINAPI DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName);
inline constexpr DWORD DPD_DELETE_UNUSED_FILES = 0x00000001;
inline constexpr DWORD DPD_DELETE_SPECIFIC_VERSION = 0x00000002;
inline constexpr DWORD DPD_DELETE_ALL_FILES = 0x00000004;
// As DeletePrinterDriverW; with DPD_DELETE_SPECIFIC_VERSION only the version given (this
// machine keeps version 3 alone); DPD_DELETE_UNUSED_FILES removes the driver's files that no
// other driver uses, DPD_DELETE_ALL_FILES all of them and fails while another driver uses one.
BOOL WINAPI DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD dwDeleteFlag,
                                   DWORD dwVersionFlag);
BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                              LPDWORD pcbNeeded);
BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded);

// Printers.
HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter);
BOOL WINAPI DeletePrinter(HANDLE hPrinter);
// A connection to a printer of a print server ("\\server\printer"), kept for the calling user.
// This machine is the one server it can reach: the printer must be one of its own queues,
// named by its printer or share name.
BOOL WINAPI AddPrinterConnectionW(LPWSTR pName);
BOOL WINAPI DeletePrinterConnectionW(LPWSTR pName);
// For a driver's UI module called by the spooler while it acts as its client: the thread
// leaves the client's identity (the client's token is returned, NULL when there is none) and
// takes it again (the token is closed).
HANDLE WINAPI RevertToPrinterSelf();
BOOL WINAPI ImpersonatePrinterClient(HANDLE hToken);
BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
BOOL WINAPI ClosePrinter(HANDLE hPrinter);
// The data type and DEVMODE that later documents of this handle carry; a NULL member keeps
// the current one, (LPWSTR)-1 / (LPDEVMODEW)-1 go back to the printer's defaults.
BOOL WINAPI ResetPrinterW(HANDLE hPrinter, LPPRINTER_DEFAULTSW pDefault);
BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                          LPDWORD pcbNeeded, LPDWORD pcReturned);
BOOL WINAPI GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer);
BOOL WINAPI SetDefaultPrinterW(LPCWSTR pszPrinter);
DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded);
DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData);
DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
                               DWORD nSize, LPDWORD pcbNeeded);
DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
                               DWORD cbData);
DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName);

// Document settings, answered by the driver's UI module when it has the exports.
LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                PDEVMODEW pDevModeInput, DWORD fMode);
// The printer's device sheet, shown by its UI module's DrvDevicePropertySheets through the
// common property sheet UI; FALSE when the module has no sheet or it cannot be shown.
BOOL WINAPI PrinterPropertiesW(HWND hWnd, HANDLE hPrinter);
// Calls the printer's UI module's DrvDocumentEvent; DOCUMENTEVENT_UNSUPPORTED when it has none.
int WINAPI DocumentEvent(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut, PVOID pvOut);
int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability, LPWSTR pOutput,
                               const DEVMODEW* pDevMode);

// Jobs.
DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
BOOL WINAPI StartPagePrinter(HANDLE hPrinter);
BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
BOOL WINAPI EndPagePrinter(HANDLE hPrinter);
BOOL WINAPI EndDocPrinter(HANDLE hPrinter);
BOOL WINAPI AbortPrinter(HANDLE hPrinter);
BOOL WINAPI ReadPrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pNoBytesRead);
BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded);
BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);
// A waitable handle, signalled when a job of the machine's queues changes; INVALID_HANDLE_VALUE
// on failure. Only job changes (PRINTER_CHANGE_JOB bits) are offered.
HANDLE WINAPI FindFirstPrinterChangeNotification(HANDLE hPrinter, DWORD fdwFilter, DWORD fdwOptions,
                                                 LPVOID pPrinterNotifyOptions);
BOOL WINAPI FindNextPrinterChangeNotification(HANDLE hChange, PDWORD pdwChange, LPVOID pvReserved,
                                              LPVOID* ppPrinterNotifyInfo);
BOOL WINAPI FindClosePrinterChangeNotification(HANDLE hChange);
BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                      LPDWORD pcbNeeded, LPDWORD pcReturned);
}
