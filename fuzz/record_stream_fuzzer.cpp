// Fuzz target: the bytes as a job's record stream on the printer port, converted as the port
// monitor converts it, handed over in reads of at most 4096 bytes. Whatever the stream's settings
// name, a file it writes lies inside the state root, and a stream that is not written leaves no
// file behind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

#include "record_stream.h"

namespace {

namespace fs = std::filesystem;

std::string g_root;

class Source : public qvportmon::ByteSource {
 public:
  Source(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
  BOOL Read(void* buffer, DWORD size, DWORD* got, DWORD*) override {
    const std::size_t n = std::min<std::size_t>({size, static_cast<std::size_t>(end_ - at_), 4096});
    std::memcpy(buffer, at_, n);
    at_ += n;
    *got = static_cast<DWORD>(n);
    return TRUE;
  }

 private:
  const std::uint8_t* at_;
  const std::uint8_t* end_;
};

bool Inside(const fs::path& path) {
  std::error_code ec;
  const std::string host = fs::weakly_canonical(path, ec).string();
  return !ec && host.starts_with(g_root + "/");
}

// The files below the folder but for the user's registry hive (NTUSER.DAT and its journal
// files), which the system makes in the profile folder on the first read of the user's settings.
std::size_t FilesBelow(const fs::path& folder) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec) && !it->path().filename().string().starts_with("NTUSER.DAT")) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A state root of its own, so that the target never reads or writes the machine's.
  static char root[] = "/tmp/record_stream_fuzzer.XXXXXX";
  if (!mkdtemp(root)) std::abort();
  winlayer::SetStateRoot(root);
  g_root = fs::weakly_canonical(root).string();
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(root, ec);
  });
  fs::create_directories(winlayer::HostPath(u"C:\\out"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path drives = fs::path(g_root) / "drive";
  const std::size_t before = FilesBelow(drives);
  Source source(data, size);
  const qvportmon::Result result = qvportmon::ConvertStream(source, qvportmon::JobInfo{u"Fuzz", 5});
  if (result.outcome == qvportmon::Outcome::kWritten) {
    const fs::path written(winlayer::HostPath(result.outputPath));
    if (!Inside(written) || !fs::exists(written)) __builtin_trap();
    std::error_code ec;
    fs::remove(written, ec);
    if (!result.textPath.empty()) {
      const fs::path text(winlayer::HostPath(result.textPath));
      if (!Inside(text)) __builtin_trap();
      fs::remove(text, ec);
    }
  } else {
    if (result.message.empty()) __builtin_trap();
    // Nothing half-written stays behind.
    if (FilesBelow(drives) != before) __builtin_trap();
  }
  return 0;
}
