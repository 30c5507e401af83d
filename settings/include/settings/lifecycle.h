// The printer's record between the spooler, the application and the job: loading (and setting a
// printer up for a user on first use), correcting, saving back, default records built from the
// driver's data file, and the seeding of the registry settings from it.
#pragma once

#include <win/windows.h>

struct QuorvaneDEVMODE;

// ---- Loading and saving ----

// Fills the caller's record with the printer's settings: the spooler's stored record when it is
// the driver's own, else a fresh default record, which is then saved back to the spooler. The
// first load for a user seeds the user's settings from the data file; a renamed printer takes
// its old name's settings along. FALSE, the record unchanged, when the record is NULL or the
// printer information cannot be had.
BOOL LoadDevMode(HANDLE printer, QuorvaneDEVMODE* devmode, BOOL useDefaults);
BOOL LoadPrinterDevMode(HANDLE printer, QuorvaneDEVMODE* devmode, BOOL useDefaults);
// Repairs a record in place (versions, extension, colour, resolution, ranges, the printer's
// forced paper).
void DoCorrectDevMode(HANDLE printer, QuorvaneDEVMODE* devmode, BOOL reloadPapers);
BOOL ValidateDevMode(HANDLE printer, QuorvaneDEVMODE* devmode);
// Corrects the record and stores it as the printer's record (level 2) and, by the flags, as its
// global default (level 8) and the user's default (level 9). The last error is that of the
// level-2 store.
void SaveDevMode(HANDLE printer, QuorvaneDEVMODE* devmode, BOOL saveDefault, BOOL saveUserDefault);
void SavePrinterDevMode(HANDLE printer, QuorvaneDEVMODE* devmode);
// Takes over a whole record of the driver (FALSE for a NULL or foreign source).
BOOL MergeEnvironment(QuorvaneDEVMODE* destination, const QuorvaneDEVMODE* source);
// Paper, orientation, scale and resolution of the public part.
BOOL CopyPublicDevModeFields(const QuorvaneDEVMODE* source, QuorvaneDEVMODE* destination);
// User, domain and computer names and the machine's address.
BOOL FillIdentityFields(QuorvaneDEVMODE* devmode);
// The dotted IPv4 text of a host (this computer for NULL); buffer of at least 46 characters.
BOOL GetHostIpAddress(LPCWSTR hostName, LPWSTR address);
// The resolution in force: the printer's forced one, the record's own pair in UserFlags, or the
// record's resolution.
void GetEffectiveDPI(const QuorvaneDEVMODE* devmode, SHORT* dpiX, SHORT* dpiY);

// ---- Defaults from the data file ----

// Builds a fresh record for the printer from its data file; a printer whose data file cannot be
// found gets the built-in defaults, so that a record is always built. The record's printer id
// and device name survive. FALSE only for a NULL record.
BOOL DefaultEnvironment(HANDLE printer, QuorvaneDEVMODE* devmode);
// Applies a profile file over the record: a key the file lacks leaves its member as it is; the
// registry settings of the file follow. The result is that of deleting the printer's Save As
// defaults.
BOOL DefaultEnvironmentFromProfile(HANDLE printer, LPCWSTR file, QuorvaneDEVMODE* devmode,
                                   DWORD printerKind);
BOOL ApplyProfileFileToDevMode(HANDLE printer, LPCWSTR file, QuorvaneDEVMODE* devmode);
// Seeds the printer's registry settings from its data file; nothing without one.
void SeedSettingsFromDataFile(HANDLE printer, QuorvaneDEVMODE* devmode);
// Every registry setting of the printer named by the record takes the data file's value or its
// built-in default (a missing file reads as a file without keys). The result is that of the last
// setting written.
BOOL LoadIniDefaults(LPCWSTR dataFile, BOOL reseed, QuorvaneDEVMODE* devmode);
// Applies the settings an INI file (a profile) holds; every key it leaves out keeps the
// printer's current value. HTML and XML settings are taken only for printer kinds that have
// such output. The result of the last setter.
BOOL ApplyIniSettings(LPCWSTR file, QuorvaneDEVMODE* devmode, DWORD printerKind);
// The file names at least one section of the settings export (a missing, unreadable or foreign
// file does not).
bool IsSettingsFile(LPCWSTR file);
