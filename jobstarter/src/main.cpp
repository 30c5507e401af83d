#include <win/windows.h>

#include "jobstarter.h"

// The system starts WinMain with the command line after the program name.
int main() { return wWinMain(nullptr, nullptr, jobstarter::CommandLineTail(GetCommandLineW()), 0); }
