// Handles of the flat interface: 32-bit numbers naming live document objects, so that a
// stale, forged or truncated value is refused instead of dereferenced.
#include <mutex>
#include <unordered_map>

#include "api_internal.h"

namespace pagemint {
namespace {

std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_map<PDFHANDLE, CCreatePDF*>& Table() {
  static auto* table = new std::unordered_map<PDFHANDLE, CCreatePDF*>();
  return *table;
}

PDFHANDLE g_next = 1;

constexpr PDFHANDLE kInvalidAllOnes = 0xFFFFFFFFu;

}  // namespace

PDFHANDLE InsertDocument(CCreatePDF* document) {
  std::lock_guard guard(TableLock());
  auto& table = Table();
  if (table.size() >= 0xFFFFFFF0u) return 0;
  while (g_next == 0 || g_next == kInvalidAllOnes || table.count(g_next)) ++g_next;
  PDFHANDLE h = g_next++;
  table.emplace(h, document);
  return h;
}

CCreatePDF* LookupDocument(PDFHANDLE handle) {
  if (handle == 0 || handle == kInvalidAllOnes) return nullptr;
  std::lock_guard guard(TableLock());
  auto it = Table().find(handle);
  return it == Table().end() ? nullptr : it->second;
}

CCreatePDF* RemoveDocument(PDFHANDLE handle) {
  if (handle == 0 || handle == kInvalidAllOnes) return nullptr;
  std::lock_guard guard(TableLock());
  auto it = Table().find(handle);
  if (it == Table().end()) return nullptr;
  CCreatePDF* document = it->second;
  Table().erase(it);
  return document;
}

}  // namespace pagemint
