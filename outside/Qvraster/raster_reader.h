// Reading one job's raster records, apart from where the bytes come from and where pages go:
// the port reads them from the spooler, tests and fuzzing from memory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "raster_stream.h"

namespace qvraster {

// Up to `size` bytes into `buffer`; FALSE is a failed read, TRUE with *got 0 the end of the data.
using ReadBytes = std::function<BOOL(void* buffer, DWORD size, DWORD* got)>;

class JobSink {
 public:
  virtual ~JobSink() = default;
  // One line of what the job held, for the log.
  virtual void Line(const std::string& text) = 0;
  // A whole page: `pixels` holds height rows of width BGR triples, top-down. The result names
  // the file the page was saved as, empty when it was not saved.
  virtual std::string Page(DWORD number, const PageHeader& page, const BYTE* pixels) = 0;
};

// Reads the job's records to the end; false with the reason at the first damaged one. A
// record's length is believed only as far as its bytes arrive, so a short job never costs the
// memory its headers claim.
bool ReadJob(const ReadBytes& read, DWORD jobId, JobSink& sink, std::string& why);

}  // namespace qvraster
