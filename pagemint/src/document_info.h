// The document-information record that each document object owns: the four information
// texts, and the reader's cross-reference object and object-stream cache.
#pragma once

#include <string>

#include <win/types.h>

class CXRefStm;
struct ObjectStreamCache;
class VirtualFile;
class CCreatePDF;

struct DocumentInfo {
  CXRefStm* XRef = nullptr;                  // reader, owned; deleted by ClosePDFFile
  ObjectStreamCache* StreamCache = nullptr;  // reader, owned; deleted by ClosePDFFile
  VirtualFile* File = nullptr;               // copy of CCreatePDF::InputFile
  DWORD UsesXrefStream = 0;
  DWORD PageListCounter = 0;
  std::u16string Title;
  std::u16string Author;
  std::u16string Subject;
  std::u16string Keywords;
};

namespace pagemint {

// Deletes the reader's cross-reference object and object-stream cache held by `info` (the
// reader defines it, since only it knows those types) and leaves both pointers null.
void ReleaseReaderObjects(DocumentInfo& info);

}  // namespace pagemint
