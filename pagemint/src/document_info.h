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

  // What the document's information object holds: the texts when it was written (a new
  // document) or as the old document's /Info had them (appending), with the lines it was
  // written with, so that texts set later still reach the file when it is finished.
  struct Written {
    bool present = false;
    std::u16string Title, Author, Subject, Keywords;
    std::string date, creator, givenTitle;
    bool hasGivenTitle = false;
  } written;
  // The file this object created, removed again when the document cannot be finished.
  std::u16string CreatedPath;
};

namespace pagemint {

// Deletes the reader's cross-reference object and object-stream cache held by `info` (the
// reader defines it, since only it knows those types) and leaves both pointers null.
void ReleaseReaderObjects(DocumentInfo& info);

}  // namespace pagemint
