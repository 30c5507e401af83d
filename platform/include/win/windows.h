// Everything the platform layer declares, as system code sees it.
#pragma once

#include <win/types.h>
#include <win/winerror.h>
#include <win/base.h>
#include <win/text.h>
#include <win/memory.h>
#include <win/environment.h>
#include <win/file.h>
#include <win/module.h>
#include <win/kernel.h>
#include <win/process.h>
#include <win/registry.h>
#include <win/profile.h>
#include <win/wingdi.h>
#include <win/winddi.h>
#include <win/winspool.h>
#include <win/user.h>
#include <win/commctrl.h>
#include <win/security.h>
#include <win/jobs.h>
#include <win/sysinfo.h>
#include <win/com.h>
#include <win/commdlg.h>
