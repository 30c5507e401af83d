// File version information from a module file's VERSIONINFO resource.
#include <win/winver.h>

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

#include "module/resources.h"

namespace {

// Only a resource with this numeric type and this numeric name is taken as the version block; a
// type or name given as text never matches, even when it reads the same.
constexpr WORD kVersionType = 16;  // RT_VERSION
constexpr WORD kVersionId = 1;
constexpr int kMaxDepth = 8;  // VS_VERSIONINFO, StringFileInfo, a table, a string: four levels

// The version block of a file, or the Windows error why there is none.
std::optional<std::vector<BYTE>> VersionBlock(LPCWSTR fileName, DWORD& error) {
  if (!fileName || !*fileName) {
    error = ERROR_INVALID_PARAMETER;
    return std::nullopt;
  }
  const std::string path = winlayer::HostPath(fileName);
  struct stat st;
  // A directory is rejected here with the same error as a missing file, before any attempt to read
  // it.
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    error = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  std::string why;
  auto section = winlayer::resources::ReadSection(path, why);
  if (!section) {
    error = ERROR_BAD_EXE_FORMAT;
    return std::nullopt;
  }
  // A well-formed ELF file without a ".rsrc" section ends here, apart from a damaged file.
  if (section->empty()) {
    error = ERROR_RESOURCE_DATA_NOT_FOUND;
    return std::nullopt;
  }
  auto table = winlayer::resources::ParseRes(*section, why);
  if (!table) {
    error = ERROR_BAD_EXE_FORMAT;
    return std::nullopt;
  }
  // Any language matches, and the first qualifying entry wins; the block is copied, so it outlives
  // the parsed table.
  for (const auto& e : table->entries)
    if (e.typeName.empty() && e.typeId == kVersionType && e.nameText.empty() && e.nameId == kVersionId)
      return std::vector<BYTE>(e.data, e.data + e.size);
  error = ERROR_RESOURCE_TYPE_NOT_FOUND;
  return std::nullopt;
}

// One node of the block: a length, a value length, a type (1 text, 0 binary), its key, its
// value and its children, each part starting on a 4-byte boundary from the block's start.
struct Node {
  std::size_t start = 0, end = 0;
  std::u16string key;
  std::size_t value = 0, valueBytes = 0;
  WORD valueLength = 0;
  std::size_t children = 0;
};

// memcpy reads the word even when `at` is not 2-byte aligned.
WORD Word(const BYTE* block, std::size_t at) {
  WORD w;
  std::memcpy(&w, block + at, 2);
  return w;
}

// Rounds up to the next multiple of 4, for example 6 gives 8 and 8 stays 8.
std::size_t Align4(std::size_t at) { return (at + 3) & ~std::size_t(3); }

// Every part of the node must lie inside `limit`; any overrun returns nullopt.
std::optional<Node> ReadNode(const BYTE* block, std::size_t start, std::size_t limit) {
  if (start + 6 > limit) return std::nullopt;
  Node n;
  n.start = start;
  const WORD length = Word(block, start);
  // A node is at least its 6-byte header, so `end` is always past `start` and the sibling walk in
  // VerQueryValueW always moves forward.
  if (length < 6 || start + length > limit) return std::nullopt;
  n.end = start + length;
  n.valueLength = Word(block, start + 2);
  const bool text = Word(block, start + 4) == 1;
  std::size_t at = start + 6;
  for (; at + 2 <= n.end; at += 2) {
    const WORD c = Word(block, at);
    if (c == 0) break;
    n.key.push_back(static_cast<char16_t>(c));
  }
  // The key must end with a zero character inside the node.
  if (at + 2 > n.end) return std::nullopt;
  n.value = Align4(at + 2);
  // A text value counts UTF-16 characters, so a 5-character value spans 10 bytes; a binary value
  // counts bytes.
  n.valueBytes = text ? std::size_t(n.valueLength) * 2 : n.valueLength;
  if (n.value + n.valueBytes > n.end) {
    // A node without a value may end right after its key.
    if (n.valueLength != 0) return std::nullopt;
    n.value = n.end;
  }
  // With no value, `value` is `end` here, so the first child would start at or past the end and
  // the node has none.
  n.children = Align4(n.value + n.valueBytes);
  return n;
}

}  // namespace

extern "C" {

// lpdwHandle is always set to 0, and any exception is reported as ERROR_NOT_ENOUGH_MEMORY.
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  try {
    DWORD error = 0;
    auto block = VersionBlock(lptstrFilename, error);
    if (!block) {
      SetLastError(error);
      return 0;
    }
    return static_cast<DWORD>(block->size());
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
  if (!lpData || dwLen == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    DWORD error = 0;
    auto block = VersionBlock(lptstrFilename, error);
    if (!block) {
      SetLastError(error);
      return FALSE;
    }
    // A 900-byte block read with dwLen 100 copies only its first 100 bytes.
    std::memcpy(lpData, block->data(), std::min<std::size_t>(dwLen, block->size()));
    if (dwLen < block->size() && dwLen >= 2) {
      // The cut block says how long it is, so that its reader stays inside it.
      const WORD cut = static_cast<WORD>(dwLen);
      std::memcpy(lpData, &cut, 2);
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  if (lplpBuffer) *lplpBuffer = nullptr;
  if (puLen) *puLen = 0;
  if (!pBlock || !lpSubBlock || !lplpBuffer || !puLen) return FALSE;
  const auto* block = static_cast<const BYTE*>(pBlock);
  // The root's own length word is its limit, so a block cut by GetFileVersionInfoW is read only up
  // to the cut.
  auto node = ReadNode(block, 0, Word(block, 0));
  if (!node) return FALSE;
  std::u16string_view rest(lpSubBlock);
  bool text = false;
  // A path such as "\StringFileInfo\040904B0\ProductName" goes down one level per part; repeated
  // or trailing backslashes are skipped, and "\" alone returns the root's value.
  for (int depth = 0;; ++depth) {
    while (!rest.empty() && rest.front() == u'\\') rest.remove_prefix(1);
    if (rest.empty()) break;
    if (depth == kMaxDepth) return FALSE;
    const std::size_t slash = rest.find(u'\\');
    const std::u16string_view part = rest.substr(0, slash);
    // `rest` keeps its leading backslash, which the next round strips.
    rest = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash);
    std::optional<Node> found;
    // Siblings follow one another, each starting at the 4-byte boundary after the previous one
    // ends.
    for (std::size_t at = node->children; at < node->end;) {
      auto child = ReadNode(block, at, node->end);
      if (!child) return FALSE;
      if (winlayer::EqualNoCase(child->key, part)) {
        found = child;
        break;
      }
      at = Align4(child->end);
    }
    if (!found) return FALSE;
    // `text` records whether the last node matched holds text, which decides the length reported.
    text = Word(block, found->start + 4) == 1;
    node = found;
  }
  // A node that has no value, such as a container, cannot be queried.
  if (node->valueBytes == 0) return FALSE;
  *lplpBuffer = const_cast<BYTE*>(block + node->value);
  *puLen = text ? node->valueLength : static_cast<UINT>(node->valueBytes);
  return TRUE;
}

}  // extern "C"
