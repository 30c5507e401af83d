// FormatMessage: the system's message texts for the error codes the layer raises, and the
// insert syntax (%1 ... %99 with an optional !printf format!, %n, %0, %%, %., %!, "% ").
#include <cstring>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/memory.h>
#include <win/text.h>

#include "module/resources.h"
#include "text/text_internal.h"

namespace {

struct Message {
  DWORD id;
  const char* text;  // without the "\r\n" that every system text ends with
};

// The texts as Windows gives them (English), for the codes of winerror.h.
constexpr Message kSystemMessages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {10, "The environment is incorrect."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {12, "The access code is invalid."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {16, "The directory cannot be removed."},
    {17, "The system cannot move the file to a different disk drive."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {63, "Your file waiting to be printed was deleted."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {110, "The system cannot open the device or file specified."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {120, "This function is not supported on this system."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {124, "The system call level is not correct."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {128, "There are no child processes to wait for."},
    {131, "An attempt was made to move the file pointer before the beginning of the file."},
    {145, "The directory is not empty."},
    {157, "The segment is already discarded and cannot be locked."},
    {158, "The segment is already unlocked."},
    {161, "The specified path is invalid."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {193, "%1 is not a valid Win32 application."},
    {203, "The system could not find the environment option that was entered."},
    {206, "The filename or extension is too long."},
    {231, "All pipe instances are busy."},
    {232, "The pipe is being closed."},
    {233, "No process is on the other end of the pipe."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {288, "Attempt to release mutex not owned by caller."},
    {298, "Too many posts were made to a semaphore."},
    {299, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
    {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {487, "Attempt to access invalid address."},
    {534, "Arithmetic result exceeded 32 bits."},
    {535, "There is a process on other end of the pipe."},
    {536, "Waiting for a process to open the other end of the pipe."},
    {996, "Overlapped I/O event is not in a signaled state."},
    {997, "Overlapped I/O operation is in progress."},
    {998, "Invalid access to memory location."},
    {1004, "Invalid flags."},
    {1006, "The volume for a file has been externally altered so that the opened file is no longer valid."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1015, "The registry is corrupted. The structure of one of the files containing registry data is "
           "corrupted, or the system's memory image of the file is corrupted, or the file could not be "
           "recovered because the alternate copy or log was absent or corrupted."},
    {1016, "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, "
           "or write out, or flush, one of the files that contain the system's image of the registry."},
    {1017, "The system has attempted to load or restore a file into the registry, but the specified file is "
           "not in a registry file format."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1021, "Cannot create a stable subkey under a volatile parent key."},
    {1060, "The specified service does not exist as an installed service."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1114, "A dynamic link library (DLL) initialization routine failed."},
    {1132, "The base address or the file offset specified does not have the proper alignment."},
    {1155, "No application is associated with the specified file for this operation."},
    {1168, "Element not found."},
    {1223, "The operation was canceled by the user."},
    {1314, "A required privilege is not held by the client."},
    {1317, "The specified account does not exist."},
    {1332, "No mapping between account names and security IDs was done."},
    {1337, "The security ID structure is invalid."},
    {1400, "Invalid window handle."},
    {1401, "Invalid menu handle."},
    {1410, "Class already exists."},
    {1411, "Class does not exist."},
    {1413, "Invalid index."},
    {1460, "This operation returned because the timeout period expired."},
    {1722, "The RPC server is unavailable."},
    {1796, "The specified port is unknown."},
    {1797, "The printer driver is unknown."},
    {1801, "The printer name is invalid."},
    {1802, "The printer already exists."},
    {1803, "The printer command is invalid."},
    {1804, "The specified datatype is invalid."},
    {1805, "The environment specified is invalid."},
    {1812, "The specified image file did not contain a resource section."},
    {1813, "The specified resource type cannot be found in the image file."},
    {1814, "The specified resource name cannot be found in the image file."},
    {1815, "The specified resource language ID cannot be found in the image file."},
    {1906, "The state of the printer is invalid."},
    {1921, "The name of the file cannot be resolved by the system."},
    {3001, "The specified printer driver is currently in use."},
    {3021, "The printer driver does not contain a valid manifest, or contains too many manifests."},
    {15700, "The process has no package identity."},
    // HRESULTs of the COM base facility.
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004004u, "Operation aborted"},
    {0x80004005u, "Unspecified error"},
    {0x8000FFFFu, "Catastrophic failure"},
};

const char* SystemText(DWORD id) {
  // An HRESULT of the Win32 facility carries the Win32 code in its low word.
  if ((id & 0xFFFF0000u) == 0x80070000u) id &= 0xFFFF;
  for (const auto& m : kSystemMessages)
    if (m.id == id) return m.text;
  return nullptr;
}

// A message of a module's message tables (RT_MESSAGETABLE, the MESSAGE_RESOURCE_DATA form:
// a block count, blocks of {low id, high id, offset of the first entry}, and entries of {length,
// flags, text} whose length counts the four header bytes; flag 1 marks UTF-16 text). Every
// offset and length is checked against the resource. 0: found; else the last error to give.
DWORD ModuleMessage(HMODULE module, DWORD id, std::u16string& text) {
  const winlayer::resources::Table* table = winlayer::resources::TableOf(module);
  if (!table) return ERROR_RESOURCE_DATA_NOT_FOUND;
  bool anyTable = false;
  for (const auto& entry : table->entries) {
    if (entry.typeId != 11 || !entry.typeName.empty()) continue;
    anyTable = true;
    const BYTE* data = entry.data;
    const std::size_t size = entry.size;
    auto dword = [&](std::size_t at) {
      DWORD v;
      std::memcpy(&v, data + at, 4);
      return v;
    };
    if (size < 4) continue;
    const DWORD blocks = dword(0);
    if (blocks > (size - 4) / 12) continue;
    for (DWORD b = 0; b < blocks; ++b) {
      const DWORD low = dword(4 + 12 * b);
      const DWORD high = dword(8 + 12 * b);
      std::size_t at = dword(12 + 12 * b);
      if (id < low || id > high) continue;
      for (DWORD current = low;; ++current) {
        if (at > size || size - at < 4) break;
        WORD length;
        WORD flags;
        std::memcpy(&length, data + at, 2);
        std::memcpy(&flags, data + at + 2, 2);
        if (length < 4 || length > size - at) break;
        if (current == id) {
          text.clear();
          if (flags & 1) {
            for (std::size_t k = at + 4; k + 1 < at + length; k += 2) {
              char16_t c;
              std::memcpy(&c, data + k, 2);
              if (!c) break;
              text += c;
            }
          } else {
            for (std::size_t k = at + 4; k < at + length && data[k]; ++k)
              text += winlayer::DecodeCodePage(1252, std::string_view(reinterpret_cast<const char*>(data + k), 1));
          }
          return 0;
        }
        if (current == high) break;
        at += length;
      }
    }
  }
  return anyTable ? ERROR_MR_MID_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
}

// Inserts are numbered 1 to 99.
constexpr int kMaxInsert = 99;

template <class Ch>
bool IsDigit(Ch c) {
  return c >= Ch('0') && c <= Ch('9');
}

// Highest insert number used by the text (0: none).
template <class Ch>
int HighestInsert(const std::basic_string<Ch>& text) {
  int highest = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != Ch('%')) continue;
    if (IsDigit(text[i + 1]) && text[i + 1] != Ch('0')) {
      int n = text[i + 1] - Ch('0');
      if (i + 2 < text.size() && IsDigit(text[i + 2])) n = n * 10 + (text[i + 2] - Ch('0'));
      if (n > highest) highest = n;
    }
    ++i;  // skip the character after '%' ("%%" included)
  }
  return highest;
}

template <class Ch>
bool Expand(const std::basic_string<Ch>& text, const std::vector<DWORD_PTR>& args, std::basic_string<Ch>& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Ch c = text[i];
    if (c != Ch('%')) {
      out += c;
      continue;
    }
    if (i + 1 >= text.size()) break;  // a lone '%' at the end is dropped
    const Ch next = text[++i];
    if (next == Ch('n')) {
      out += Ch('\r');
      out += Ch('\n');
    } else if (next == Ch('0')) {
      return true;  // ends the text, with no line break
    } else if (IsDigit(next)) {
      int n = next - Ch('0');
      if (i + 1 < text.size() && IsDigit(text[i + 1])) n = n * 10 + (text[++i] - Ch('0'));
      std::basic_string<Ch> format(1, Ch('%'));
      if (i + 1 < text.size() && text[i + 1] == Ch('!')) {
        const std::size_t close = text.find(Ch('!'), i + 2);
        if (close == std::basic_string<Ch>::npos) return false;
        format.append(text, i + 2, close - i - 2);
        i = close;
      } else {
        format += Ch('s');
      }
      const std::size_t first = static_cast<std::size_t>(n - 1);
      if (first >= args.size()) return false;
      winlayer::text::ArrayArgs source(args.data() + first, args.size() - first);
      out += winlayer::text::FormatText(format.c_str(), source, winlayer::text::Flavor::Runtime);
    } else {
      out += next;  // "%%", "%.", "%!", "% " and the like give the character
    }
  }
  return true;
}

template <class Ch>
DWORD FormatCore(DWORD flags, LPCVOID source, DWORD id, Ch* buffer, DWORD size, va_list* arguments) {
  if (!buffer || ((flags & FORMAT_MESSAGE_FROM_STRING) && !source)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::basic_string<Ch> text;
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    text = static_cast<const Ch*>(source);
  } else {
    // The module's tables first, then (when asked for too) the system's texts.
    DWORD error = ERROR_INVALID_PARAMETER;
    bool found = false;
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
      std::u16string message;
      error = ModuleMessage(static_cast<HMODULE>(const_cast<void*>(source)), id, message);
      if (error == 0) {
        found = true;
        if constexpr (sizeof(Ch) == 2) {
          text.assign(message.begin(), message.end());
        } else {
          const std::string ansi = winlayer::EncodeCodePage(1252, message);
          text.assign(ansi.begin(), ansi.end());
        }
      }
    }
    if (!found && (flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
      const char* message = SystemText(id);
      error = ERROR_MR_MID_NOT_FOUND;
      if (message) {
        found = true;
        for (const char* p = message; *p; ++p) text += static_cast<Ch>(*p);
        text += Ch('\r');
        text += Ch('\n');
      }
    }
    if (!found) {
      SetLastError(error);
      return 0;
    }
  }

  // A maximum width turns the text's own line breaks into spaces; only %n breaks a line then.
  // (The layer does not wrap at a width below the maximum; every width acts as the maximum.)
  if (flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) {
    std::basic_string<Ch> joined;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == Ch('\r') && i + 1 < text.size() && text[i + 1] == Ch('\n')) {
        joined += Ch(' ');
        ++i;
      } else if (text[i] == Ch('\n')) {
        joined += Ch(' ');
      } else {
        joined += text[i];
      }
    }
    text.swap(joined);
  }

  std::basic_string<Ch> out;
  if (flags & FORMAT_MESSAGE_IGNORE_INSERTS) {
    out = text;
  } else {
    const int highest = HighestInsert(text);
    std::vector<DWORD_PTR> values;
    if (highest > 0) {
      if (!arguments) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
        const auto* array = reinterpret_cast<const DWORD_PTR*>(arguments);
        values.assign(array, array + highest);
      } else {
        // Each insert takes one pointer-sized argument, in order of its number.
        for (int k = 0; k < highest && k < kMaxInsert; ++k) values.push_back(va_arg(*arguments, DWORD_PTR));
      }
    }
    if (!Expand(text, values, out)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }

  if (out.size() >= 0x7FFFFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const DWORD length = static_cast<DWORD>(out.size());
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // nSize is the least number of characters to allocate; the caller frees with LocalFree.
    const std::size_t count = (static_cast<std::size_t>(length) + 1 > size ? length + 1 : size);
    auto* block = static_cast<Ch*>(LocalAlloc(LMEM_FIXED, count * sizeof(Ch)));
    if (!block) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(block, out.c_str(), (static_cast<std::size_t>(length) + 1) * sizeof(Ch));
    *reinterpret_cast<Ch**>(buffer) = block;
    return length;
  }
  if (static_cast<std::size_t>(length) + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, out.c_str(), (static_cast<std::size_t>(length) + 1) * sizeof(Ch));
  return length;
}

template <class Ch>
DWORD FormatGuarded(DWORD flags, LPCVOID source, DWORD id, Ch* buffer, DWORD size, va_list* arguments) {
  try {
    return FormatCore(flags, source, id, buffer, size, arguments);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

}  // namespace

extern "C" DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                       LPWSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  (void)dwLanguageId;  // one language: English
  return FormatGuarded(dwFlags, lpSource, dwMessageId, lpBuffer, nSize, Arguments);
}

extern "C" DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                       LPSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  (void)dwLanguageId;
  return FormatGuarded(dwFlags, lpSource, dwMessageId, lpBuffer, nSize, Arguments);
}
