// Layer-private: the resources of a module file. A module carries its compiled resources (the
// resource compiler's .res form) in an ELF section named ".rsrc"; they are read from the file,
// never from the loaded image, so a data-file load (which maps the file and runs nothing) and
// an ordinary load find the same resources.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <win/types.h>

namespace winlayer::resources {

// One resource: type and name are either an ordinal (id) or a text.
struct Entry {
  WORD typeId = 0;
  std::u16string typeName;
  WORD nameId = 0;
  std::u16string nameText;
  WORD language = 0;
  const BYTE* data = nullptr;
  DWORD size = 0;
};

// The resources of one file; the data lives as long as the table.
struct Table {
  std::unique_ptr<std::uint64_t[]> storage;  // the section, 8-byte aligned
  std::vector<Entry> entries;
};

// Reads the resource table of a .res image (the compiled form); nullopt with `error` set when
// the image is damaged. Every size, count and offset is checked against the image.
std::optional<Table> ParseRes(std::span<const BYTE> image, std::string& error);

// The bytes of the ".rsrc" section of an ELF file (empty when it has none); nullopt with
// `error` when the file is not a well-formed ELF file.
std::optional<std::vector<BYTE>> ReadSection(const std::string& path, std::string& error);

// The table of a module: a data-file handle or a loaded module (null: the program). Built once
// per module file and kept; null when the module is unknown (last error set).
const Table* TableOf(HMODULE module);

// Data-file modules: a mapped file whose code never runs. Their handles have the low bit set,
// as Windows marks them.
HMODULE LoadDataModule(const std::string& path, DWORD& error);
bool IsDataModule(HMODULE module);
bool FreeDataModule(HMODULE module);
std::optional<std::string> DataModulePath(HMODULE module);

}  // namespace winlayer::resources
