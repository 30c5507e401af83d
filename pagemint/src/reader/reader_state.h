// The reader's own state inside a document object: the opened document with its object
// table, cross-reference object and object-stream cache, the stream it reads through, and
// the outside services (codecs, code pages) it calls.
#pragma once

#include <memory>

#include <win/types.h>

#include "reader/document.h"

class VirtualFile;

namespace pmreader {
// The codecs and code pages of the platform, as the reader core asks for them.
std::unique_ptr<ReaderServices> MakeLibraryServices();
// The same with other codec library names (tests of libraries that lack functions).
std::unique_ptr<ReaderServices> MakeLibraryServices(const char16_t* tagops, const char16_t* jfifops);
}

struct ReaderState {
  ReaderState() : services(pmreader::MakeLibraryServices()) {}
  std::unique_ptr<pmreader::PdfDocument> doc;
  std::unique_ptr<pmreader::ByteSource> source;
  std::unique_ptr<pmreader::ReaderServices> services;
  // The stream the document was read through (the object's InputFile at that time).
  VirtualFile* openedOn = nullptr;
  // Image procedure sets of the page last examined: 1 ImageB, 2 ImageI, 4 ImageC.
  DWORD procSetFlags = 0;
};
