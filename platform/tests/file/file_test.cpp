#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "file/errno_map.h"

namespace {

namespace fs = std::filesystem;
constexpr DWORD kSentinel = 0xdeadbeef;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class FileTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    cwd_ = fs::current_path();
    fs::create_directories(Host("t"));
  }
  void TearDown() override {
    fs::current_path(cwd_);
    StateRootTest::TearDown();
  }
  // Host path of C:\<rel> ('/' separated).
  std::string Host(const std::string& rel) const { return Root() + "/drive/c/" + rel; }
  static std::u16string Win(const std::string& rel) {
    std::u16string out = u"C:\\" + winlayer::FromUtf8(rel);
    for (auto& c : out)
      if (c == u'/') c = u'\\';
    return out;
  }
  void Put(const std::string& rel, const std::string& bytes) const { std::ofstream(Host(rel), std::ios::binary) << bytes; }
  std::string Get(const std::string& rel) const {
    std::ifstream in(Host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& rel) const { return fs::exists(Host(rel)); }
  static HANDLE Open(const std::u16string& name, DWORD access, DWORD share = kShareAll,
                     DWORD disposition = OPEN_EXISTING, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
  }

 private:
  fs::path cwd_;
};

TEST_F(FileTest, CreateDispositions) {
  struct Case {
    int id;
    DWORD disposition;
    DWORD access;
    bool exists;
    bool opens;
    DWORD error;     // last error after the call
    std::string after;  // contents afterwards ("-" when there is no file)
  } cases[] = {
      {1, CREATE_NEW, GENERIC_WRITE, false, true, kSentinel, ""},
      {2, CREATE_NEW, GENERIC_WRITE, true, false, ERROR_FILE_EXISTS, "old"},
      {3, CREATE_ALWAYS, GENERIC_WRITE, false, true, ERROR_SUCCESS, ""},
      {4, CREATE_ALWAYS, GENERIC_WRITE, true, true, ERROR_ALREADY_EXISTS, ""},
      {5, OPEN_EXISTING, GENERIC_READ, false, false, ERROR_FILE_NOT_FOUND, "-"},
      {6, OPEN_EXISTING, GENERIC_READ, true, true, kSentinel, "old"},
      {7, OPEN_ALWAYS, GENERIC_READ, false, true, ERROR_SUCCESS, ""},
      {8, OPEN_ALWAYS, GENERIC_READ, true, true, ERROR_ALREADY_EXISTS, "old"},
      {9, TRUNCATE_EXISTING, GENERIC_WRITE, false, false, ERROR_FILE_NOT_FOUND, "-"},
      {10, TRUNCATE_EXISTING, GENERIC_WRITE, true, true, kSentinel, ""},
      {11, TRUNCATE_EXISTING, GENERIC_READ, true, false, ERROR_INVALID_PARAMETER, "old"},
      {12, 0, GENERIC_READ, true, false, ERROR_INVALID_PARAMETER, "old"},
      {13, 6, GENERIC_READ, true, false, ERROR_INVALID_PARAMETER, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    fs::remove(Host("t/f.txt"));
    if (c.exists) Put("t/f.txt", "old");
    SetLastError(kSentinel);
    HANDLE h = Open(Win("t/f.txt"), c.access, kShareAll, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_EQ(CloseHandle(h), TRUE);
    }
    EXPECT_EQ(Exists("t/f.txt") ? Get("t/f.txt") : "-", c.after);
  }
}

TEST_F(FileTest, CreateFailures) {
  fs::create_directories(Host("t/dir"));
  Put("t/ro.txt", "keep");
  ASSERT_EQ(SetFileAttributesW(Win("t/ro.txt").c_str(), FILE_ATTRIBUTE_READONLY), TRUE);
  struct Case {
    int id;
    std::u16string name;
    DWORD access;
    DWORD disposition;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {1, Win("nodir/f.txt"), GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
      {2, Win("nodir/f.txt"), GENERIC_WRITE, CREATE_NEW, 0, ERROR_PATH_NOT_FOUND},
      {3, Win("t/dir"), GENERIC_READ, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
      {4, Win("t/ro.txt"), GENERIC_WRITE, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
      {5, Win("t/ro.txt"), GENERIC_READ, CREATE_ALWAYS, 0, ERROR_ACCESS_DENIED},
      {6, u"", GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
      {7, Win("t/"), GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_INVALID_NAME},
      {8, Win("t/a?b.txt"), GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_INVALID_NAME},
      {9, Win("t/a:b.txt"), GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_INVALID_NAME},
      {10, Win("t/a|b<c>.txt"), GENERIC_WRITE, CREATE_NEW, 0, ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SetLastError(kSentinel);
    EXPECT_EQ(Open(c.name, c.access, kShareAll, c.disposition, c.flags), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(Get("t/ro.txt"), "keep");
  SetLastError(kSentinel);
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(kSentinel);
  EXPECT_EQ(Open(Win("t/ro.txt"), GENERIC_READ, 0x10), INVALID_HANDLE_VALUE);  // no such share mode
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A FIFO without a reader fails at once instead of blocking the caller.
  ASSERT_EQ(mkfifo(Host("t/fifo").c_str(), 0666), 0);
  SetLastError(kSentinel);
  EXPECT_EQ(Open(Win("t/fifo"), GENERIC_WRITE), INVALID_HANDLE_VALUE);
  EXPECT_NE(GetLastError(), kSentinel);
  HANDLE fifo = Open(Win("t/fifo"), GENERIC_READ);
  ASSERT_NE(fifo, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(fifo), FILE_TYPE_PIPE);
  CloseHandle(fifo);

  // A folder opens with backup semantics, for reading its attributes and times.
  HANDLE dir = Open(Win("t/dir"), GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(dir, INVALID_HANDLE_VALUE);
  FILETIME written{};
  EXPECT_EQ(GetFileTime(dir, nullptr, nullptr, &written), TRUE);
  EXPECT_NE(written.dwHighDateTime, 0u);
  EXPECT_EQ(CloseHandle(dir), TRUE);
}

TEST_F(FileTest, ReadAndWrite) {
  HANDLE h = Open(Win("t/rw.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = kSentinel;
  EXPECT_EQ(WriteFile(h, "hello world", 11, &done, nullptr), TRUE);
  EXPECT_EQ(done, 11u);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  char buffer[32] = {};
  done = kSentinel;
  EXPECT_EQ(ReadFile(h, buffer, 5, &done, nullptr), TRUE);
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  done = kSentinel;
  EXPECT_EQ(ReadFile(h, buffer, sizeof buffer, &done, nullptr), TRUE);  // stops at the end
  EXPECT_EQ(done, 6u);
  done = kSentinel;
  SetLastError(kSentinel);
  EXPECT_EQ(ReadFile(h, buffer, sizeof buffer, &done, nullptr), TRUE);  // at the end: success, 0
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(GetLastError(), kSentinel);

  // An OVERLAPPED offset reads there and leaves the position after what it read.
  OVERLAPPED at{};
  at.Offset = 6;
  EXPECT_EQ(ReadFile(h, buffer, 3, &done, &at), TRUE);
  EXPECT_EQ(std::string(buffer, 3), "wor");
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 9u);
  EXPECT_EQ(WriteFile(h, "", 0, &done, nullptr), TRUE);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(FlushFileBuffers(h), TRUE);
  EXPECT_EQ(GetFileType(h), FILE_TYPE_DISK);
  EXPECT_EQ(CloseHandle(h), TRUE);
  SetLastError(kSentinel);
  EXPECT_EQ(CloseHandle(h), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(Get("t/rw.bin"), "hello world");
}

TEST_F(FileTest, AccessRightsAndBadHandles) {
  Put("t/a.txt", "abc");
  HANDLE reader = Open(Win("t/a.txt"), GENERIC_READ);
  HANDLE writer = Open(Win("t/a.txt"), GENERIC_WRITE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  char buffer[4];
  DWORD done = kSentinel;
  SetLastError(kSentinel);
  EXPECT_EQ(WriteFile(reader, "x", 1, &done, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(done, 0u);
  done = kSentinel;
  SetLastError(kSentinel);
  EXPECT_EQ(ReadFile(writer, buffer, 1, &done, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(done, 0u);
  SetLastError(kSentinel);
  EXPECT_EQ(SetEndOfFile(reader), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SetLastError(kSentinel);
  EXPECT_EQ(FlushFileBuffers(reader), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SetLastError(kSentinel);
  EXPECT_EQ(ReadFile(reader, buffer, 1, nullptr, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(reader);
  CloseHandle(writer);

  // Every handle function refuses a handle that is not an open file.
  HANDLE event = reinterpret_cast<HANDLE>(0x7777770);
  const HANDLE bad[] = {reader, event, INVALID_HANDLE_VALUE, nullptr};
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    SCOPED_TRACE(i);
    HANDLE h = bad[i];
    auto expectInvalid = [](bool failed) {
      EXPECT_TRUE(failed);
      EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    };
    done = kSentinel;
    SetLastError(kSentinel);
    expectInvalid(ReadFile(h, buffer, 1, &done, nullptr) == FALSE);
    EXPECT_EQ(done, 0u);
    SetLastError(kSentinel);
    expectInvalid(WriteFile(h, "x", 1, &done, nullptr) == FALSE);
    SetLastError(kSentinel);
    expectInvalid(SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER);
    SetLastError(kSentinel);
    expectInvalid(GetFileSize(h, nullptr) == INVALID_FILE_SIZE);
    LARGE_INTEGER size;
    SetLastError(kSentinel);
    expectInvalid(GetFileSizeEx(h, &size) == FALSE);
    SetLastError(kSentinel);
    expectInvalid(GetFileTime(h, nullptr, nullptr, nullptr) == FALSE);
    SetLastError(kSentinel);
    expectInvalid(GetFileType(h) == FILE_TYPE_UNKNOWN);
    SetLastError(kSentinel);
    expectInvalid(FindClose(h) == FALSE);
  }
}

TEST_F(FileTest, AppendOnlyWritesAtTheEnd) {
  Put("t/log.txt", "one\n");
  HANDLE h = Open(Win("t/log.txt"), FILE_APPEND_DATA, kShareAll, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  DWORD done = 0;
  EXPECT_EQ(WriteFile(h, "two\n", 4, &done, nullptr), TRUE);
  CloseHandle(h);
  EXPECT_EQ(Get("t/log.txt"), "one\ntwo\n");
}

TEST_F(FileTest, FilePointerRules) {
  HANDLE h = Open(Win("t/p.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string hundred(100, 'x');
  DWORD done;
  ASSERT_EQ(WriteFile(h, hundred.data(), 100, &done, nullptr), TRUE);
  constexpr LONG kNoHigh = 0x7fffffff;  // marks "pass NULL for the high part"
  struct Case {
    int id;
    LONG low;
    LONG high;
    DWORD method;
    DWORD result;
    LONG highOut;
    DWORD error;
    LONGLONG position;  // afterwards
  } cases[] = {
      {1, 10, kNoHigh, FILE_BEGIN, 10, 0, kSentinel, 10},
      {2, -5, kNoHigh, FILE_CURRENT, 5, 0, kSentinel, 5},
      {3, -1, kNoHigh, FILE_END, 99, 0, kSentinel, 99},
      {4, -200, kNoHigh, FILE_BEGIN, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK, 99},
      {5, -200, kNoHigh, FILE_END, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK, 99},
      {6, 0, 1, FILE_BEGIN, 0, 1, kSentinel, 0x100000000LL},
      {7, 0, kNoHigh, FILE_CURRENT, INVALID_SET_FILE_POINTER, 0, ERROR_INVALID_PARAMETER, 0x100000000LL},
      {8, -1, 0, FILE_BEGIN, 0xFFFFFFFF, 0, NO_ERROR, 0xFFFFFFFFLL},
      {9, -1, -1, FILE_CURRENT, 0xFFFFFFFE, 0, kSentinel, 0xFFFFFFFELL},
      {10, 5, 0, 3, INVALID_SET_FILE_POINTER, 0, ERROR_INVALID_PARAMETER, 0xFFFFFFFELL},
      {11, 200, kNoHigh, FILE_BEGIN, 200, 0, kSentinel, 200},  // past the end is allowed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    LONG high = c.high;
    SetLastError(kSentinel);
    DWORD result = SetFilePointer(h, c.low, c.high == kNoHigh ? nullptr : &high, c.method);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(GetLastError(), c.error);
    if (c.high != kNoHigh && c.error == kSentinel) {
      EXPECT_EQ(high, c.highOut);
    }
    LARGE_INTEGER zero{}, now{};
    ASSERT_EQ(SetFilePointerEx(h, zero, &now, FILE_CURRENT), TRUE);
    EXPECT_EQ(now.QuadPart, c.position);
  }
  LARGE_INTEGER back{};
  back.QuadPart = -1000;
  SetLastError(kSentinel);
  EXPECT_EQ(SetFilePointerEx(h, back, nullptr, FILE_BEGIN), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  CloseHandle(h);
}

TEST_F(FileTest, SizesAndEndOfFile) {
  HANDLE h = Open(Win("t/s.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  struct Case {
    int id;
    LONGLONG end;
    DWORD low;
    DWORD high;
    DWORD error;
  } cases[] = {
      {1, 0, 0, 0, kSentinel},
      {2, 5000, 5000, 0, kSentinel},
      {3, 0xFFFFFFFFLL, 0xFFFFFFFF, 0, NO_ERROR},  // a size whose low part looks like failure
      {4, 0x100000001LL, 1, 1, kSentinel},
      {5, 7, 7, 0, kSentinel},  // shrinking
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    LARGE_INTEGER to;
    to.QuadPart = c.end;
    ASSERT_EQ(SetFilePointerEx(h, to, nullptr, FILE_BEGIN), TRUE);
    ASSERT_EQ(SetEndOfFile(h), TRUE);
    DWORD high = kSentinel;
    SetLastError(kSentinel);
    EXPECT_EQ(GetFileSize(h, &high), c.low);
    EXPECT_EQ(high, c.high);
    EXPECT_EQ(GetLastError(), c.error);
    LARGE_INTEGER size;
    size.QuadPart = -1;
    EXPECT_EQ(GetFileSizeEx(h, &size), TRUE);
    EXPECT_EQ(size.QuadPart, c.end);
  }
  CloseHandle(h);
  EXPECT_EQ(fs::file_size(Host("t/s.bin")), 7u);
}

TEST_F(FileTest, SharingBetweenHandles) {
  struct Case {
    int id;
    DWORD access1, share1, flags1;
    DWORD access2, share2;
    bool secondOpens;
  } cases[] = {
      {1, GENERIC_READ, FILE_SHARE_READ, 0, GENERIC_READ, FILE_SHARE_READ, true},
      {2, GENERIC_READ, FILE_SHARE_READ, 0, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {3, GENERIC_WRITE, FILE_SHARE_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
      {4, GENERIC_WRITE, FILE_SHARE_READ, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {5, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {6, GENERIC_READ, 0, 0, GENERIC_READ, kShareAll, false},
      {7, FILE_READ_ATTRIBUTES, 0, 0, GENERIC_READ, FILE_SHARE_READ, true},  // no data access
      {8, GENERIC_READ, FILE_SHARE_READ, 0, FILE_READ_ATTRIBUTES, 0, true},
      {9, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_DELETE_ON_CLOSE, GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {10, GENERIC_READ, kShareAll, FILE_FLAG_DELETE_ON_CLOSE, GENERIC_READ, kShareAll, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Put("t/shared.txt", "data");
    HANDLE first = Open(Win("t/shared.txt"), c.access1, c.share1, OPEN_EXISTING, c.flags1);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    SetLastError(kSentinel);
    HANDLE second = Open(Win("t/shared.txt"), c.access2, c.share2, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
    EXPECT_EQ(GetLastError(), c.secondOpens ? kSentinel : ERROR_SHARING_VIOLATION);
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    CloseHandle(first);
    // With the first handle gone, the second open always succeeds.
    if (!c.flags1) {
      HANDLE again = Open(Win("t/shared.txt"), c.access2, c.share2, OPEN_EXISTING);
      EXPECT_NE(again, INVALID_HANDLE_VALUE);
      CloseHandle(again);
    }
  }
}

TEST_F(FileTest, SharingGuardsTruncationDeletionAndRenaming) {
  Put("t/busy.txt", "precious");
  HANDLE reader = Open(Win("t/busy.txt"), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  SetLastError(kSentinel);
  EXPECT_EQ(Open(Win("t/busy.txt"), GENERIC_WRITE, kShareAll, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Get("t/busy.txt"), "precious");  // the refused open truncated nothing
  SetLastError(kSentinel);
  EXPECT_EQ(DeleteFileW(Win("t/busy.txt").c_str()), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  SetLastError(kSentinel);
  EXPECT_EQ(MoveFileW(Win("t/busy.txt").c_str(), Win("t/moved.txt").c_str()), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  SetLastError(kSentinel);
  EXPECT_EQ(CopyFileW(Win("t/busy.txt").c_str(), Win("t/copy.txt").c_str(), TRUE), TRUE);
  CloseHandle(reader);

  HANDLE deletable = Open(Win("t/busy.txt"), GENERIC_READ, kShareAll);
  EXPECT_EQ(DeleteFileW(Win("t/busy.txt").c_str()), TRUE);
  CloseHandle(deletable);
  EXPECT_FALSE(Exists("t/busy.txt"));
}

TEST_F(FileTest, DeleteOnClose) {
  HANDLE h = Open(Win("t/temp.bin"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE | FILE_SHARE_READ,
                  CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done;
  WriteFile(h, "x", 1, &done, nullptr);
  HANDLE copy = nullptr;
  const HANDLE self = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
  ASSERT_EQ(DuplicateHandle(self, h, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS), TRUE);
  EXPECT_EQ(CloseHandle(h), TRUE);
  EXPECT_TRUE(Exists("t/temp.bin"));  // the duplicate still holds it
  EXPECT_EQ(CloseHandle(copy), TRUE);
  EXPECT_FALSE(Exists("t/temp.bin"));
}

TEST_F(FileTest, FileTimes) {
  HANDLE h = Open(Win("t/time.txt"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // 2020-01-02 03:04:05.5 UTC in 100 ns ticks since 1601.
  constexpr ULONGLONG kTicks = 132224078455000000ULL;
  FILETIME when{static_cast<DWORD>(kTicks & 0xFFFFFFFF), static_cast<DWORD>(kTicks >> 32)};
  EXPECT_EQ(SetFileTime(h, nullptr, nullptr, &when), TRUE);
  FILETIME created{kSentinel, kSentinel}, accessed{kSentinel, kSentinel}, written{kSentinel, kSentinel};
  EXPECT_EQ(GetFileTime(h, &created, &accessed, &written), TRUE);
  EXPECT_EQ(written.dwLowDateTime, when.dwLowDateTime);
  EXPECT_EQ(written.dwHighDateTime, when.dwHighDateTime);
  EXPECT_NE(created.dwHighDateTime, kSentinel);
  EXPECT_NE(accessed.dwHighDateTime, kSentinel);
  // Zero leaves the time alone.
  FILETIME zero{0, 0};
  EXPECT_EQ(SetFileTime(h, nullptr, &zero, &zero), TRUE);
  FILETIME again{};
  GetFileTime(h, nullptr, nullptr, &again);
  EXPECT_EQ(again.dwLowDateTime, when.dwLowDateTime);
  CloseHandle(h);

  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_EQ(GetFileAttributesExW(Win("t/time.txt").c_str(), GetFileExInfoStandard, &data), TRUE);
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, when.dwLowDateTime);
  EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, when.dwHighDateTime);
  struct stat st;
  ASSERT_EQ(stat(Host("t/time.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1577934245);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
}

// Two handles name the same file exactly when volume serial number and file index agree: by
// another path (a hard link) too, and never for a file that replaced the name.
TEST_F(FileTest, FileInformationIdentifiesTheFile) {
  Put("t/one.txt", "12345");
  Put("t/other.txt", "x");
  ASSERT_TRUE(CreateDirectoryW(Win("t/sub").c_str(), nullptr));
  ASSERT_EQ(link(Host("t/one.txt").c_str(), Host("t/link.txt").c_str()), 0);
  const auto info = [&](const std::string& rel, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    BY_HANDLE_FILE_INFORMATION out;
    std::memset(&out, 0xEF, sizeof out);
    HANDLE h = Open(Win(rel), 0, kShareAll, OPEN_EXISTING, flags);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << rel;
    SetLastError(kSentinel);
    EXPECT_EQ(GetFileInformationByHandle(h, &out), TRUE) << rel;
    EXPECT_EQ(GetLastError(), kSentinel);
    CloseHandle(h);
    return out;
  };
  const BY_HANDLE_FILE_INFORMATION one = info("t/one.txt"), link = info("t/link.txt"), other = info("t/other.txt"),
                                   dir = info("t/sub", FILE_FLAG_BACKUP_SEMANTICS);
  struct stat st;
  ASSERT_EQ(stat(Host("t/one.txt").c_str(), &st), 0);
  EXPECT_EQ((ULONGLONG{one.nFileIndexHigh} << 32) | one.nFileIndexLow, static_cast<ULONGLONG>(st.st_ino));
  EXPECT_EQ(one.nFileSizeHigh, 0u);
  EXPECT_EQ(one.nFileSizeLow, 5u);
  EXPECT_EQ(one.nNumberOfLinks, 2u);
  EXPECT_EQ(one.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_EQ(GetFileAttributesExW(Win("t/one.txt").c_str(), GetFileExInfoStandard, &data), TRUE);
  EXPECT_EQ(std::memcmp(&one.ftLastWriteTime, &data.ftLastWriteTime, sizeof(FILETIME)), 0);
  EXPECT_EQ(std::memcmp(&one.ftCreationTime, &data.ftCreationTime, sizeof(FILETIME)), 0);
  EXPECT_EQ(link.dwVolumeSerialNumber, one.dwVolumeSerialNumber);
  EXPECT_EQ(link.nFileIndexLow, one.nFileIndexLow);
  EXPECT_EQ(link.nFileIndexHigh, one.nFileIndexHigh);
  EXPECT_EQ(other.dwVolumeSerialNumber, one.dwVolumeSerialNumber);
  EXPECT_NE((ULONGLONG{other.nFileIndexHigh} << 32) | other.nFileIndexLow,
            (ULONGLONG{one.nFileIndexHigh} << 32) | one.nFileIndexLow);
  EXPECT_TRUE(dir.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(dir.nFileSizeLow, 0u);
  // A file moved over the name is another file.
  ASSERT_EQ(MoveFileExW(Win("t/other.txt").c_str(), Win("t/one.txt").c_str(), MOVEFILE_REPLACE_EXISTING), TRUE);
  const BY_HANDLE_FILE_INFORMATION replaced = info("t/one.txt");
  EXPECT_EQ(replaced.nFileIndexLow, other.nFileIndexLow);
  EXPECT_EQ(replaced.nFileIndexHigh, other.nFileIndexHigh);

  HANDLE h = Open(Win("t/one.txt"), GENERIC_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  SetLastError(kSentinel);
  EXPECT_EQ(GetFileInformationByHandle(h, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(h);
  for (HANDLE bad : {h, INVALID_HANDLE_VALUE, HANDLE{nullptr}}) {
    BY_HANDLE_FILE_INFORMATION out;
    SetLastError(kSentinel);
    EXPECT_EQ(GetFileInformationByHandle(bad, &out), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

TEST_F(FileTest, DeleteCopyMove) {
  fs::create_directories(Host("t/dir"));
  Put("t/ro.txt", "ro");
  SetFileAttributesW(Win("t/ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  struct Case {
    int id;
    std::u16string name;
    DWORD error;
  } deletes[] = {
      {1, Win("t/missing.txt"), ERROR_FILE_NOT_FOUND},
      {2, Win("nodir/missing.txt"), ERROR_PATH_NOT_FOUND},
      {3, Win("t/dir"), ERROR_ACCESS_DENIED},
      {4, Win("t/ro.txt"), ERROR_ACCESS_DENIED},
  };
  for (const auto& c : deletes) {
    SCOPED_TRACE(c.id);
    SetLastError(kSentinel);
    EXPECT_EQ(DeleteFileW(c.name.c_str()), FALSE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(Exists("t/ro.txt"));

  Put("t/a.txt", "AAA");
  Put("t/b.txt", "B");
  struct CopyCase {
    int id;
    std::string from, to;
    BOOL failIfExists;
    BOOL result;
    DWORD error;
    std::string toAfter;
  } copies[] = {
      {1, "t/a.txt", "t/b.txt", TRUE, FALSE, ERROR_FILE_EXISTS, "B"},
      {2, "t/a.txt", "t/b.txt", FALSE, TRUE, kSentinel, "AAA"},
      {3, "t/a.txt", "t/c.txt", TRUE, TRUE, kSentinel, "AAA"},
      {4, "t/none.txt", "t/d.txt", FALSE, FALSE, ERROR_FILE_NOT_FOUND, "-"},
      {5, "t/a.txt", "nodir/x.txt", FALSE, FALSE, ERROR_PATH_NOT_FOUND, "-"},
      {6, "t/a.txt", "t/a.txt", FALSE, FALSE, ERROR_SHARING_VIOLATION, "AAA"},
      {7, "t/a.txt", "t/ro.txt", FALSE, FALSE, ERROR_ACCESS_DENIED, "ro"},
  };
  for (const auto& c : copies) {
    SCOPED_TRACE(c.id);
    SetLastError(kSentinel);
    EXPECT_EQ(CopyFileW(Win(c.from).c_str(), Win(c.to).c_str(), c.failIfExists), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(Exists(c.to) ? Get(c.to) : "-", c.toAfter);
  }

  struct MoveCase {
    int id;
    std::string from, to;
    DWORD flags;
    BOOL result;
    DWORD error;
  } moves[] = {
      {1, "t/a.txt", "t/b.txt", MOVEFILE_COPY_ALLOWED, FALSE, ERROR_ALREADY_EXISTS},
      {2, "t/a.txt", "t/b.txt", MOVEFILE_REPLACE_EXISTING, TRUE, kSentinel},
      {3, "t/a.txt", "t/e.txt", 0, FALSE, ERROR_FILE_NOT_FOUND},
      {4, "t/b.txt", "nodir/e.txt", 0, FALSE, ERROR_PATH_NOT_FOUND},
      {5, "t/c.txt", "t/ro.txt", MOVEFILE_REPLACE_EXISTING, FALSE, ERROR_ACCESS_DENIED},
      {6, "t/c.txt", "t/dir", MOVEFILE_REPLACE_EXISTING, FALSE, ERROR_ACCESS_DENIED},
      {7, "t/dir", "t/dir2", 0, TRUE, kSentinel},
      {8, "t/c.txt", "t/C.TXT", 0, TRUE, kSentinel},  // a new spelling of the same name
      {9, "t/b.txt", "t/c.txt", MOVEFILE_DELAY_UNTIL_REBOOT, FALSE, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : moves) {
    SCOPED_TRACE(c.id);
    SetLastError(kSentinel);
    EXPECT_EQ(MoveFileExW(Win(c.from).c_str(), Win(c.to).c_str(), c.flags), c.result);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(Get("t/b.txt"), "AAA");
  EXPECT_FALSE(Exists("t/a.txt"));
  EXPECT_TRUE(fs::is_directory(Host("t/dir2")));
  EXPECT_EQ(Get("t/C.TXT"), "AAA");
  EXPECT_EQ(MoveFileW(Win("t/C.TXT").c_str(), Win("t/dir2/moved.txt").c_str()), TRUE);
  EXPECT_EQ(Get("t/dir2/moved.txt"), "AAA");
}

// Only files are copied: a FIFO or device as the source fails at once, where reading it would
// wait for a writer or never end.
TEST_F(FileTest, CopyOfAFifoFailsAtOnce) {
  ASSERT_EQ(mkfifo(Host("t/fifo").c_str(), 0666), 0);
  auto copy = std::async(std::launch::async, [] {
    SetLastError(kSentinel);
    const BOOL result = CopyFileW(Win("t/fifo").c_str(), Win("t/copy").c_str(), FALSE);
    return std::make_pair(result, GetLastError());
  });
  // Only a watchdog: a passing run never waits here.
  if (copy.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "CopyFileW waits on a FIFO";
    while (copy.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
      if (int fd = open(Host("t/fifo").c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
    return;
  }
  EXPECT_EQ(copy.get(), std::make_pair(FALSE, DWORD{ERROR_ACCESS_DENIED}));
  EXPECT_FALSE(Exists("t/copy"));
}

TEST_F(FileTest, Directories) {
  struct Case {
    int id;
    bool create;  // else remove
    std::string name;
    BOOL result;
    DWORD error;
  } cases[] = {
      {1, true, "t/d1", TRUE, kSentinel},
      {2, true, "t/d1", FALSE, ERROR_ALREADY_EXISTS},
      {3, true, "t/none/d2", FALSE, ERROR_PATH_NOT_FOUND},
      {4, true, "t/d1/sub/", TRUE, kSentinel},
      {5, false, "t/d1", FALSE, ERROR_DIR_NOT_EMPTY},
      {6, false, "t/d1/sub", TRUE, kSentinel},
      {7, false, "t/d1", TRUE, kSentinel},
      {8, false, "t/d1", FALSE, ERROR_FILE_NOT_FOUND},
      {9, false, "t/none/d1", FALSE, ERROR_PATH_NOT_FOUND},
      {10, false, "t/file.txt", FALSE, ERROR_DIRECTORY},
      {11, true, "t/file.txt", FALSE, ERROR_ALREADY_EXISTS},
  };
  Put("t/file.txt", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SetLastError(kSentinel);
    std::u16string name = Win(c.name);
    EXPECT_EQ(c.create ? CreateDirectoryW(name.c_str(), nullptr) : RemoveDirectoryW(name.c_str()), c.result);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(FileTest, Attributes) {
  fs::create_directories(Host("t/dir"));
  Put("t/f.txt", "12345");
  struct Case {
    int id;
    std::u16string name;
    DWORD attributes;
    DWORD error;
  } cases[] = {
      {1, Win("t/f.txt"), FILE_ATTRIBUTE_ARCHIVE, kSentinel},
      {2, Win("t/dir"), FILE_ATTRIBUTE_DIRECTORY, kSentinel},
      {3, Win("t/dir/"), FILE_ATTRIBUTE_DIRECTORY, kSentinel},
      {4, u"c:/T/../t/f.txt", FILE_ATTRIBUTE_ARCHIVE, kSentinel},  // '/' and '..' as Windows takes them
      {5, Win("t/none.txt"), INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
      {6, Win("none/f.txt"), INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
      {7, u"", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
      {8, Win("t/*.txt"), INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
      {9, u"\\\\?\\C:\\t\\f.txt", FILE_ATTRIBUTE_ARCHIVE, kSentinel},
  };
  // Host names keep their case: "T" is another folder, so the '..' case goes through "t".
  fs::create_directories(Host("T"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SetLastError(kSentinel);
    EXPECT_EQ(GetFileAttributesW(c.name.c_str()), c.attributes);
    EXPECT_EQ(GetLastError(), c.error);
    SetLastError(kSentinel);
    EXPECT_EQ(PathFileExistsW(c.name.c_str()), c.attributes != INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), c.error);
  }

  EXPECT_EQ(SetFileAttributesW(Win("t/f.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), TRUE);
  EXPECT_EQ(GetFileAttributesW(Win("t/f.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  SetLastError(kSentinel);
  EXPECT_EQ(Open(Win("t/f.txt"), GENERIC_WRITE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE reader = Open(Win("t/f.txt"), GENERIC_READ);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  EXPECT_EQ(SetFileAttributesW(Win("t/f.txt").c_str(), FILE_ATTRIBUTE_NORMAL), TRUE);
  EXPECT_EQ(GetFileAttributesW(Win("t/f.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE);
  HANDLE writer = Open(Win("t/f.txt"), GENERIC_WRITE);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
  SetLastError(kSentinel);
  EXPECT_EQ(SetFileAttributesW(Win("t/none").c_str(), FILE_ATTRIBUTE_NORMAL), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A file created read-only can still be written through the handle that made it.
  HANDLE made = Open(Win("t/made.txt"), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  DWORD done;
  EXPECT_EQ(WriteFile(made, "x", 1, &done, nullptr), TRUE);
  CloseHandle(made);
  EXPECT_EQ(GetFileAttributesW(Win("t/made.txt").c_str()) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);

  WIN32_FILE_ATTRIBUTE_DATA data;
  std::memset(&data, 0xCC, sizeof data);
  ASSERT_EQ(GetFileAttributesExW(Win("t/f.txt").c_str(), GetFileExInfoStandard, &data), TRUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  SetLastError(kSentinel);
  EXPECT_EQ(GetFileAttributesExW(Win("t/f.txt").c_str(), GetFileExMaxInfoLevel, &data), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(kSentinel);
  EXPECT_EQ(GetFileAttributesExW(Win("t/no.txt").c_str(), GetFileExInfoStandard, &data), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

std::set<std::string> FindAll(const std::u16string& pattern, DWORD& error) {
  std::set<std::string> names;
  WIN32_FIND_DATAW data;
  SetLastError(kSentinel);
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return names;
  }
  do names.insert(winlayer::ToUtf8(data.cFileName));
  while (FindNextFileW(find, &data));
  error = GetLastError();
  EXPECT_EQ(FindClose(find), TRUE);
  return names;
}

TEST_F(FileTest, FindFiles) {
  fs::create_directories(Host("t/sub"));
  Put("t/a.txt", "1");
  Put("t/B.TXT", "22");
  Put("t/c.dat", "333");
  Put("t/noext", "");
  using Names = std::set<std::string>;
  struct Case {
    int id;
    std::u16string pattern;
    Names names;
    DWORD error;
  } cases[] = {
      {1, Win("t/*"), {".", "..", "a.txt", "B.TXT", "c.dat", "noext", "sub"}, ERROR_NO_MORE_FILES},
      {2, Win("t/*.*"), {".", "..", "a.txt", "B.TXT", "c.dat", "noext", "sub"}, ERROR_NO_MORE_FILES},
      {3, Win("t/*.txt"), {"a.txt", "B.TXT"}, ERROR_NO_MORE_FILES},
      {4, Win("t/?.TXT"), {"a.txt", "B.TXT"}, ERROR_NO_MORE_FILES},
      {5, Win("t/c*"), {"c.dat"}, ERROR_NO_MORE_FILES},
      {6, u"c:/t/SUB", {"sub"}, ERROR_NO_MORE_FILES},
      {7, Win("t/noext.*"), {"noext"}, ERROR_NO_MORE_FILES},
      {8, Win("t/??.txt"), {}, ERROR_FILE_NOT_FOUND},
      {9, Win("t/zzz*"), {}, ERROR_FILE_NOT_FOUND},
      {10, Win("none/*"), {}, ERROR_PATH_NOT_FOUND},
      {11, Win("t/"), {}, ERROR_FILE_NOT_FOUND},
      {12, Win("t/sub/*"), {".", ".."}, ERROR_NO_MORE_FILES},
      {13, u"C:\\*", {"t"}, ERROR_NO_MORE_FILES},  // a drive's root lists no "." or ".."
      {14, Win("t?/*"), {}, ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    DWORD error = 0;
    EXPECT_EQ(FindAll(c.pattern, error), c.names);
    EXPECT_EQ(error, c.error);
  }

  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Win("t/c.dat").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 3u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(data.cFileName[5], u'\0');
  EXPECT_EQ(FindClose(find), TRUE);
  SetLastError(kSentinel);
  EXPECT_EQ(FindClose(find), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(kSentinel);
  EXPECT_EQ(FindNextFileW(find, &data), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileTest, TempFileNames) {
  WCHAR name[MAX_PATH + 1];
  name[MAX_PATH] = u'#';
  SetLastError(kSentinel);
  UINT unique = GetTempFileNameW(Win("t").c_str(), u"pagemint", 0, name);
  ASSERT_NE(unique, 0u);
  EXPECT_EQ(GetLastError(), kSentinel);
  EXPECT_EQ(name[MAX_PATH], u'#');
  std::u16string made(name);
  // <path>\<first three characters of the prefix><hex>.TMP, and the file exists.
  EXPECT_TRUE(made.starts_with(Win("t/pag")));
  EXPECT_TRUE(made.ends_with(u".TMP"));
  EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
  WCHAR second[MAX_PATH];
  UINT other = GetTempFileNameW(Win("t/").c_str(), u"pag", 0, second);
  ASSERT_NE(other, 0u);
  EXPECT_NE(std::u16string(second), made);
  EXPECT_EQ(std::u16string(second).find(u"\\\\"), std::u16string::npos);

  // A number given is used as it is, and no file is made.
  EXPECT_EQ(GetTempFileNameW(Win("t").c_str(), u"ab", 0x1234A, name), 0x1234Au);
  EXPECT_EQ(std::u16string(name), Win("t/ab234A.TMP"));
  EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetTempFileNameW(Win("t").c_str(), nullptr, 0xF, name), 0xFu);
  EXPECT_EQ(std::u16string(name), Win("t/F.TMP"));

  SetLastError(kSentinel);
  EXPECT_EQ(GetTempFileNameW(Win("none").c_str(), u"x", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  std::u16string deep = u"C:\\" + std::u16string(250, u'd');
  SetLastError(kSentinel);
  EXPECT_EQ(GetTempFileNameW(deep.c_str(), u"x", 1, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
}

TEST_F(FileTest, FullPathNames) {
  fs::create_directories(Host("work/sub"));
  ASSERT_EQ(SetCurrentDirectoryW(u"C:\\work\\sub"), TRUE);
  struct Case {
    int id;
    std::u16string in;
    std::u16string out;
    int filePart;  // offset of the file part, -1 for none
  } cases[] = {
      {1, u"C:\\a\\b\\..\\c.txt", u"C:\\a\\c.txt", 5},
      {2, u"c:/a/./b/", u"c:\\a\\b\\", -1},
      {3, u"C:\\..\\..", u"C:\\", -1},
      {4, u"C:\\a\\name. . ", u"C:\\a\\name", 5},
      {5, u"\\\\srv\\share\\x\\..\\y", u"\\\\srv\\share\\y", 12},
      {6, u"/tmp/x/../y", u"/tmp/y", 5},
      {7, u"x.txt", u"C:\\work\\sub\\x.txt", 12},
      {8, u"..\\x", u"C:\\work\\x", 8},
      {9, u".", u"C:\\work\\sub", 8},
      {10, u"C:", u"C:\\work\\sub", 8},  // a drive alone names its current folder
      {12, u"c:x\\y", u"c:\\work\\sub\\x\\y", 14},
      {13, u"D:x", u"D:\\x", 3},
      {11, u"\\\\?\\C:\\a\\.\\b", u"C:\\a\\b", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const DWORD len = static_cast<DWORD>(c.out.size());
    // NULL and too small buffers get the size needed, terminator included, and stay untouched.
    SetLastError(kSentinel);
    EXPECT_EQ(GetFullPathNameW(c.in.c_str(), 0, nullptr, nullptr), len + 1);
    EXPECT_EQ(GetLastError(), kSentinel);
    for (DWORD size : {len - 1, len, len + 1, len + 2}) {
      SCOPED_TRACE(size);
      std::u16string buffer(size + 1, u'#');
      LPWSTR part = reinterpret_cast<LPWSTR>(0x1);
      SetLastError(kSentinel);
      DWORD result = GetFullPathNameW(c.in.c_str(), size, buffer.data(), &part);
      EXPECT_EQ(GetLastError(), kSentinel);
      EXPECT_EQ(buffer[size], u'#');
      if (size <= len) {
        EXPECT_EQ(result, len + 1);
        EXPECT_EQ(buffer[0], u'#');
        EXPECT_EQ(part, reinterpret_cast<LPWSTR>(0x1));
      } else {
        EXPECT_EQ(result, len);
        EXPECT_EQ(buffer.substr(0, len + 1), c.out + u'\0');
        EXPECT_EQ(part, c.filePart < 0 ? nullptr : buffer.data() + c.filePart);
      }
    }
  }
  SetLastError(kSentinel);
  EXPECT_EQ(GetFullPathNameW(u"", 10, nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(FileTest, CurrentDirectory) {
  fs::create_directories(Host("work"));
  Put("t/file.txt", "");
  ASSERT_EQ(SetCurrentDirectoryW(u"c:/work/"), TRUE);
  EXPECT_EQ(fs::current_path(), fs::path(Host("work")));
  const std::u16string expected = u"C:\\work";
  const DWORD len = static_cast<DWORD>(expected.size());
  struct Case {
    int id;
    DWORD size;
    DWORD result;
    bool written;
  } cases[] = {
      {1, 0, len + 1, false}, {2, len - 1, len + 1, false}, {3, len, len + 1, false},
      {4, len + 1, len, true}, {5, len + 9, len, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::u16string buffer(c.size + 1, u'#');
    SetLastError(kSentinel);
    EXPECT_EQ(GetCurrentDirectoryW(c.size, c.size ? buffer.data() : nullptr), c.result);
    EXPECT_EQ(GetLastError(), kSentinel);
    EXPECT_EQ(buffer[c.size], u'#');
    if (c.written) {
      EXPECT_EQ(buffer.substr(0, len + 1), expected + u'\0');
    } else {
      EXPECT_EQ(buffer[0], u'#');
    }
  }
  // Relative names now resolve against it.
  HANDLE h = Open(u"rel.txt", GENERIC_WRITE, 0, CREATE_NEW);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(Exists("work/rel.txt"));

  SetLastError(kSentinel);
  EXPECT_EQ(SetCurrentDirectoryW(Win("none").c_str()), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  SetLastError(kSentinel);
  EXPECT_EQ(SetCurrentDirectoryW(Win("t/file.txt").c_str()), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_EQ(fs::current_path(), fs::path(Host("work")));
}

TEST_F(FileTest, LongAndShortNamesAreTheSame) {
  Put("t/long name.txt", "");
  const std::u16string name = Win("t/long name.txt");
  const DWORD len = static_cast<DWORD>(name.size());
  for (auto* get : {&GetLongPathNameW, &GetShortPathNameW}) {
    for (DWORD size : {0u, len, len + 1, len + 5}) {
      SCOPED_TRACE(size);
      std::u16string buffer(size + 1, u'#');
      SetLastError(kSentinel);
      DWORD result = get(name.c_str(), size ? buffer.data() : nullptr, size);
      EXPECT_EQ(GetLastError(), kSentinel);
      EXPECT_EQ(buffer[size], u'#');
      if (size > len) {
        EXPECT_EQ(result, len);
        EXPECT_EQ(buffer.substr(0, len + 1), name + u'\0');
      } else {
        EXPECT_EQ(result, len + 1);
      }
    }
    // The same buffer may be given for both.
    WCHAR inPlace[MAX_PATH];
    std::copy(name.begin(), name.end() + 0, inPlace);
    inPlace[len] = 0;
    EXPECT_EQ(get(inPlace, inPlace, MAX_PATH), len);
    EXPECT_EQ(std::u16string(inPlace), name);
    SetLastError(kSentinel);
    EXPECT_EQ(get(Win("t/none.txt").c_str(), inPlace, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
}

TEST_F(FileTest, AnsiNames) {
  // "café.txt" in the Windows-1252 code page.
  HANDLE h = CreateFileA("C:\\t\\caf\xe9.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(Exists("t/caf\xc3\xa9.txt"));
}

TEST(ErrnoMap, WindowsCodes) {
  struct Case {
    int id;
    int error;
    DWORD code;
  } cases[] = {
      {1, ENOENT, ERROR_FILE_NOT_FOUND}, {2, ENOTDIR, ERROR_PATH_NOT_FOUND},
      {3, EACCES, ERROR_ACCESS_DENIED},  {4, EPERM, ERROR_ACCESS_DENIED},
      {5, EEXIST, ERROR_ALREADY_EXISTS}, {6, ENOSPC, ERROR_DISK_FULL},
      {7, ENOTEMPTY, ERROR_DIR_NOT_EMPTY}, {8, EBADF, ERROR_INVALID_HANDLE},
      {9, ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE}, {10, EMFILE, ERROR_TOO_MANY_OPEN_FILES},
      {11, EXDEV, ERROR_NOT_SAME_DEVICE}, {12, EINVAL, ERROR_INVALID_PARAMETER},
      {13, ENOMEM, ERROR_NOT_ENOUGH_MEMORY}, {14, EROFS, ERROR_WRITE_PROTECT},
      {15, 0, ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(winlayer::ErrorFromErrno(c.error), c.code);
  }
  // A missing file in a folder that exists, against a folder missing on the way.
  EXPECT_EQ(winlayer::ErrorFromErrno(ENOENT, "/tmp/no-such-file-here"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(winlayer::ErrorFromErrno(ENOENT, "/tmp/no-such-folder-here/file"), ERROR_PATH_NOT_FOUND);
}

}  // namespace
