// Script mode of the port monitor stand-in: writes hand-over keys below HKEY_CURRENT_USER as a
// test asks, malformed ones included, one line each:
//   key <path>            select (and create) the key the next lines write to
//   sz <name>=<text>      a text value (\n, \t, \\ and \xHHHH escapes)
//   dword <name>=<n>      a 4-byte number (decimal or 0x...)
//   binary <name>=<hex>   bytes; any size, so a wrongly sized value can be written too
//   delete-value <name>   delete-key <path>   sleep <ms>
//   pipe <name>           select the preview pipe the next lines send to
//   message <type> [<hex>]  a preview record of the type, then (given) the payload's length and bytes
//   raw <hex>             the bytes as one message on a connection of its own
#pragma once

#include <string>

#include <win/windows.h>

namespace qvportmon {

// 0 when every line was carried out; 1 at the first failing line; 2 when the file cannot be read.
int RunScript(const std::string& path);

}  // namespace qvportmon
