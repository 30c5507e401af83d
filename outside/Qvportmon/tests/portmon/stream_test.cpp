// The port monitor against streams made in memory: a whole document becomes one PDF with its
// pages, and every kind of damage gives its error and leaves no file in the output folder.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <signal.h>
#include <sys/resource.h>

#include <settings/printer_key.h>
#include <settings/job_handover.h>
#include <settings/output_settings.h>
#include <settings/saveas_options.h>
#include <settings/settings.h>
#include <win/layer.h>

#include <winlayer/state_root_test.h>

#include <pagemint.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <filesystem>
#include <functional>
#include <vector>

#include "record_stream.h"

namespace {

using namespace qvportmon;
namespace fs = std::filesystem;

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<BYTE> bytes, DWORD failAt = 0xFFFFFFFF,
                        DWORD failError = ERROR_PRINT_CANCELLED)
      : bytes_(std::move(bytes)), failAt_(failAt), failError_(failError) {}
  BOOL Read(void* buffer, DWORD size, DWORD* got, DWORD* error) override {
    if (pos_ >= failAt_) {
      *error = failError_;
      return FALSE;
    }
    // Small, uneven pieces, as a port hands them over.
    DWORD n = std::min<DWORD>({size, 4093, static_cast<DWORD>(bytes_.size() - pos_)});
    if (failAt_ != 0xFFFFFFFF) n = std::min<DWORD>(n, failAt_ - pos_);
    if (n) std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    *got = n;
    return TRUE;
  }

 private:
  std::vector<BYTE> bytes_;
  DWORD pos_ = 0;
  DWORD failAt_;
  DWORD failError_;
};

struct Stream {
  std::vector<BYTE> bytes;
  template <typename T>
  void Put(const T& value) {
    const auto* p = reinterpret_cast<const BYTE*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
  }
  void Header(DWORD command, DWORD length) {
    Put<DWORD>(kRecordSignature);
    Put<DWORD>(kRecordHeaderSize);
    Put<DWORD>(command);
    Put<DWORD>(length);
  }
};

QuorvaneDEVMODE Settings(const std::string& folder) {
  QuorvaneDEVMODE dm{};
  dm.dmPublic.dmSpecVersion = kDevModeSpecVersion;
  dm.dmPublic.dmDriverVersion = kDevModeDriverVersion;
  dm.dmPublic.dmSize = kDevModePublicSize;
  dm.dmPublic.dmDriverExtra = kDevModeDriverExtra;
  dm.FileFormat = 40;
  dm.PDFFlags = 0x200;
  const std::u16string wide(folder.begin(), folder.end());
  DEVMODE_SetOutputDirectory(&dm, wide.c_str());
  DEVMODE_SetFileNamePrefix(&dm, u"AAA");
  return dm;
}

// A page of `width` x `height` pixels at 300 dpi with a black bar across its top, or of noise,
// which no filter makes smaller.
void AddPage(Stream& s, const QuorvaneDEVMODE& dm, LONG width, LONG height, WORD bits, bool noise = false) {
  s.Header(kCmdStartPage, kDevModeTotalSize);
  s.Put(dm);
  const DWORD scan = (static_cast<DWORD>(width) * bits + 31) / 32 * 4;
  BITMAPINFOHEADER info{};
  info.biSize = 40;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = bits;
  info.biSizeImage = scan * height;
  info.biXPelsPerMeter = info.biYPelsPerMeter = 11811;
  info.biClrUsed = bits == 1 ? 2 : 0;
  const DWORD palette = bits == 1 ? 8 : 0;
  s.Header(kCmdSendPage, 40 + palette + info.biSizeImage);
  s.Put(info);
  if (bits == 1) {
    s.Put<DWORD>(0);
    s.Put<DWORD>(0x00FFFFFF);
  }
  std::vector<BYTE> pixels(info.biSizeImage, 0xFF);
  // Bottom-up rows: the top of the page is at the end.
  std::fill(pixels.end() - scan * 10, pixels.end(), 0x00);
  std::uint32_t seed = 12345;
  if (noise) {
    for (BYTE& p : pixels) {
      seed = seed * 1664525u + 1013904223u;
      p = static_cast<BYTE>(seed >> 24);
    }
  }
  s.bytes.insert(s.bytes.end(), pixels.begin(), pixels.end());
}

Stream Document(const QuorvaneDEVMODE& dm, int pages, WORD bits) {
  Stream s;
  s.Header(kCmdStartDoc, kDevModeTotalSize);
  s.Put(dm);
  for (int i = 0; i < pages; ++i) AddPage(s, dm, 200, 100, bits);
  s.Header(kCmdEndDoc, 0);
  return s;
}

class PortStreamTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    folder_ = Root() + "/out";
    fs::create_directories(folder_);
  }
  std::vector<fs::path> Files() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder_)) files.push_back(entry.path());
    return files;
  }
  std::string folder_;
};

TEST_F(PortStreamTest, WholeDocumentsBecomeOnePdfWithEveryPage) {
  for (WORD bits : {1, 24}) {
    const QuorvaneDEVMODE dm = Settings(folder_);
    MemorySource source(Document(dm, 3, bits).bytes);
    JobInfo job{u"Report", 7};
    const Result result = ConvertStream(source, job);
    ASSERT_EQ(result.outcome, Outcome::kWritten) << result.message;
    EXPECT_EQ(result.pages, 3u);
    const std::string path(result.outputPath.begin(), result.outputPath.end());
    EXPECT_EQ(GetNumberOfPagesInPDFFileW(result.outputPath.c_str()), 3) << path;
    ASSERT_EQ(Files().size(), 1u) << "only the output, no temporary file";
    fs::remove(Files().front());
  }
}

TEST_F(PortStreamTest, NamesComeFromTheJobsFileNameSettings) {
  QuorvaneDEVMODE dm = Settings(folder_);
  JobInfo job{u"Quarterly: report.txt", 3};
  EXPECT_EQ(MakeOutputFileName(&dm, job, 12), u"AAA0000012.pdf");
  DEVMODE_SetFileGenerationMethod(&dm, 6);
  EXPECT_EQ(MakeOutputFileName(&dm, job, 12), u"Quarterly- report txt.pdf");
  DEVMODE_SetFileGenerationMethod(&dm, 7);
  DEVMODE_SetImageFileName(&dm, u"QV<<DOCNAME>>_<<COUNTER>>.<<ORIGINAL>>");
  EXPECT_EQ(MakeOutputFileName(&dm, job, 12), u"QVQuarterly- report.txt_0000012.pdf");
  DEVMODE_SetImageFileName(&dm, u"");
  EXPECT_EQ(MakeOutputFileName(&dm, job, 12), u"Quarterly- report.txt.pdf");
}

TEST_F(PortStreamTest, AnExistingFileIsKeptUnlessOverwritingIsChosen) {
  QuorvaneDEVMODE dm = Settings(folder_);
  DEVMODE_SetFileGenerationMethod(&dm, 6);
  for (int i = 0; i < 2; ++i) {
    MemorySource source(Document(dm, 1, 1).bytes);
    ASSERT_EQ(ConvertStream(source, JobInfo{u"Same", 1}).outcome, Outcome::kWritten);
  }
  EXPECT_TRUE(fs::exists(fs::path(folder_) / "Same.pdf"));
  EXPECT_TRUE(fs::exists(fs::path(folder_) / "Same (2).pdf"));
}

struct Damage {
  const char* what;
  std::function<void(std::vector<BYTE>&)> apply;
  const char* message;  // a part of the error text
};

TEST_F(PortStreamTest, DamagedStreamsGiveTheirErrorAndNoFile) {
  const QuorvaneDEVMODE dm = Settings(folder_);
  const std::vector<BYTE> good = Document(dm, 2, 1).bytes;
  const DWORD firstPage = 16 + kDevModeTotalSize;          // start of the first START_PAGE
  const DWORD firstImage = firstPage + 16 + kDevModeTotalSize;  // its page record
  auto field = [](std::vector<BYTE>& b, DWORD offset, DWORD value) {
    std::memcpy(b.data() + offset, &value, 4);
  };
  const std::vector<Damage> damages = {
      {"empty", [](auto& b) { b.clear(); }, "no data"},
      {"not a stream", [](auto& b) { b.assign(100, 'x'); }, "not a record stream"},
      {"cut in a header", [&](auto& b) { b.resize(firstPage + 7); }, "inside a record header"},
      {"cut in the settings", [&](auto& b) { b.resize(firstPage + 16 + 100); }, "is cut off"},
      {"cut in the bits", [&](auto& b) { b.resize(firstImage + 16 + 48 + 10); }, "is cut off"},
      {"cut between records", [&](auto& b) { b.resize(b.size() - 16); }, "before the end-of-document"},
      {"bad signature", [&](auto& b) { field(b, firstPage, 0x1234); }, "bad record signature"},
      {"bad header size", [&](auto& b) { field(b, firstPage + 4, 20); }, "record header size 20"},
      {"unknown command", [&](auto& b) { field(b, firstPage + 8, 3); }, "unknown command 3"},
      {"settings length", [&](auto& b) { field(b, firstPage + 12, 6878); }, "payload of 6878"},
      {"page longer than the stream", [&](auto& b) { field(b, firstImage + 12, 0x7FFFFFF0); },
       "does not match"},
      {"huge page payload", [&](auto& b) { field(b, firstImage + 12, 0xFFFFFFF0); }, "payload of"},
      {"bitmap size", [&](auto& b) { field(b, firstImage + 16 + 20, 12); }, "image size"},
      {"bitmap depth", [&](auto& b) { b[firstImage + 16 + 14] = 8; }, "8 bits per pixel"},
      {"negative height", [&](auto& b) { field(b, firstImage + 16 + 8, 0xFFFFFF9C); }, "without pixels"},
      {"foreign settings", [&](auto& b) { b[firstPage + 16 + 68] = 0; }, "not the printer's"},
      {"page without start", [&](auto& b) { field(b, firstPage + 8, kCmdText); }, "payload of"},
      {"end inside a page", [&](auto& b) { field(b, firstImage + 8, kCmdEndDoc); }, "payload of"},
      {"data after the end", [](auto& b) { b.push_back(0); }, "after the end-of-document"},
  };
  for (const Damage& damage : damages) {
    std::vector<BYTE> bytes = good;
    damage.apply(bytes);
    MemorySource source(bytes);
    const Result result = ConvertStream(source, JobInfo{u"Doc", 5});
    EXPECT_EQ(result.outcome, Outcome::kDamaged) << damage.what;
    EXPECT_NE(result.message.find(damage.message), std::string::npos)
        << damage.what << ": " << result.message;
    EXPECT_TRUE(Files().empty()) << damage.what << " left a file behind";
  }
}

// The folder and the name come from the job: neither ".." nor a link nor a host path leads a
// file out of the machine's state root.
TEST_F(PortStreamTest, NoOutputLandsOutsideTheStateRoot) {
  const fs::path outside = fs::path(Root()).parent_path() / (fs::path(Root()).filename().string() + "-outside");
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, fs::path(Root()) / "link");
  struct Case {
    const char* what;
    std::string folder;
    const char16_t* chosenName;  // the job's own Save As name, when it has one
  } const cases[] = {
      {"host folder", outside.string(), nullptr},
      {"dot-dot folder", folder_ + "/../../" + outside.filename().string(), nullptr},
      {"linked folder", Root() + "/link", nullptr},
      {"dot-dot name", folder_, u"..\\..\\" },
  };
  DWORD disposition = 0;
  ASSERT_TRUE(SavePrinterName(43, u"Confined PDF", u"Quorvane PDF Driver", &disposition));
  DWORD job = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuorvaneDEVMODE dm = Settings(c.folder);
    ++job;
    if (c.chosenName) {
      DEVMODE_SetSaveAsOptionEnabled(&dm);
      dm.dwPrinterID = 43;
      const std::u16string name = c.chosenName + std::u16string(outside.filename().u16string()) + u"\\x.pdf";
      ASSERT_TRUE(REG_SetSaveAsJobText(&dm, kSaveAsTextFilename, job, name.c_str()));
    }
    MemorySource source(Document(dm, 1, 1).bytes);
    const Result result = ConvertStream(source, JobInfo{u"Doc", job});
    EXPECT_EQ(result.outcome, Outcome::kOutputFailed) << result.message;
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(Files().empty());
  }
  // A drive path's ".." stops at its drive.
  const Result inside = [&] {
    MemorySource source(Document(Settings("C:\\..\\..\\out"), 1, 1).bytes);
    return ConvertStream(source, JobInfo{u"Doc", 40});
  }();
  EXPECT_EQ(inside.outcome, Outcome::kWritten) << inside.message;
  EXPECT_EQ(fs::path(winlayer::HostPath(inside.outputPath)).parent_path(), fs::path(winlayer::HostPath(u"C:\\out")));
  fs::remove_all(outside);
}

TEST_F(PortStreamTest, ACancelledJobWritesNothing) {
  const QuorvaneDEVMODE dm = Settings(folder_);
  const std::vector<BYTE> bytes = Document(dm, 2, 24).bytes;
  // Cancelled after the first page was written into the PDF.
  MemorySource source(bytes, static_cast<DWORD>(bytes.size() - 100));
  const Result result = ConvertStream(source, JobInfo{u"Doc", 5});
  EXPECT_EQ(result.outcome, Outcome::kCancelled);
  EXPECT_TRUE(Files().empty());
}

// The user stops the job while it is read (a cancel in the preview): the monitor looks after
// each page it has read, and a job stopped there leaves nothing in the output folder, whether
// it stopped after the first page or after the last.
TEST_F(PortStreamTest, AJobStoppedAfterAPageWritesNothing) {
  struct StopAfter : JobObserver {
    DWORD page = 0, seen = 0, asked = 0;
    void Started(const QuorvaneDEVMODE&) override {}
    void PageMade(DWORD made, HGLOBAL, const QuorvaneDEVMODE&) override { seen = made; }
    bool StopRequested() override {
      ++asked;
      return seen >= page;
    }
  };
  QuorvaneDEVMODE dm = Settings(folder_);
  DEVMODE_SetWriteTextEnabled(&dm);
  for (DWORD page : {1u, 3u}) {
    SCOPED_TRACE(page);
    StopAfter observer;
    observer.page = page;
    MemorySource source(Document(dm, 3, 24).bytes);
    JobInfo job{u"Doc", 5};
    job.observer = &observer;
    const Result result = ConvertStream(source, job);
    EXPECT_EQ(result.outcome, Outcome::kCancelled) << result.message;
    EXPECT_EQ(observer.seen, page);
    EXPECT_EQ(observer.asked, page);
    EXPECT_TRUE(result.outputPath.empty());
    EXPECT_TRUE(Files().empty());
  }
}

TEST_F(PortStreamTest, ADocumentWithoutPagesWritesNothing) {
  const QuorvaneDEVMODE dm = Settings(folder_);
  MemorySource source(Document(dm, 0, 1).bytes);
  EXPECT_EQ(ConvertStream(source, JobInfo{u"Doc", 5}).outcome, Outcome::kNoPages);
  EXPECT_TRUE(Files().empty());
}

}  // namespace

namespace {

// With the per-job flag the job's own Save As choice names the folder and the file; a job
// whose dialog was cancelled writes nothing.
TEST_F(PortStreamTest, TheJobsSaveAsChoiceNamesTheOutput) {
  QuorvaneDEVMODE dm = Settings(folder_);
  DEVMODE_SetSaveAsOptionEnabled(&dm);
  // The job's options live under the printer's key, found through its id.
  DWORD disposition = 0;
  ASSERT_TRUE(SavePrinterName(41, u"Portmon PDF", u"Quorvane PDF Driver", &disposition));
  dm.dwPrinterID = 41;
  const std::string chosen = Root() + "/chosen";
  fs::create_directories(chosen);
  const std::u16string chosenWide(chosen.begin(), chosen.end());
  ASSERT_TRUE(REG_SetSaveAsJobText(&dm, kSaveAsTextOutputPath, 21, chosenWide.c_str()));
  ASSERT_TRUE(REG_SetSaveAsJobText(&dm, kSaveAsTextFilename, 21, u"Picked name.pdf"));
  {
    MemorySource source(Document(dm, 1, 1).bytes);
    const Result result = ConvertStream(source, JobInfo{u"Doc", 21});
    ASSERT_EQ(result.outcome, Outcome::kWritten) << result.message;
    EXPECT_TRUE(fs::exists(fs::path(chosen) / "Picked name.pdf"));
    EXPECT_TRUE(Files().empty()) << "nothing in the printer's own folder";
  }
  ASSERT_TRUE(REG_SetSaveAsJobInt(&dm, kSaveAsIntCancelWasPressed, 22, 1));
  ASSERT_TRUE(REG_SetSaveAsJobText(&dm, kSaveAsTextFilename, 22, u"Never.pdf"));
  MemorySource source(Document(dm, 1, 1).bytes);
  EXPECT_EQ(ConvertStream(source, JobInfo{u"Doc", 22}).outcome, Outcome::kCancelled);
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(fs::exists(fs::path(chosen) / "Never.pdf"));
  // Without the flag the job's options are not looked at.
  DEVMODE_ClearSaveAsOptionEnabled(&dm);
  MemorySource plain(Document(dm, 1, 1).bytes);
  EXPECT_EQ(ConvertStream(plain, JobInfo{u"Doc", 22}).outcome, Outcome::kWritten);
  EXPECT_EQ(Files().size(), 1u);
}

}  // namespace

namespace {

// Files of this process cannot grow past `bytes` while it lives: a write past it fails as on a
// full disk (the kernel's own refusal, whichever writer meets it), then the limit is put back.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

// The pages of a PDF opened with `password`, or -1 when it cannot be opened whole.
int PagesWithPassword(const std::u16string& path, const char* password) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(winlayer::HostPath(path).c_str(), password);
    if (!pdf.getWarnings().empty()) return -1;
    return static_cast<int>(pdf.getAllPages().size());
  } catch (const std::exception&) {
    return -1;
  }
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A write that fails part way through the file fails the job with the reason, at every
// encryption level (the encrypting pass writes the file then) and without, and nothing is left
// in the folder; with room, the same job writes a whole file that opens with its password.
TEST_F(PortStreamTest, AWriteThatFailsPartWayFailsTheJobAndLeavesNothing) {
  DWORD disposition = 0;
  ASSERT_TRUE(SavePrinterName(43, u"Full PDF", u"Quorvane PDF Driver", &disposition));
  QuorvaneDEVMODE dm = Settings(folder_);
  dm.dwPrinterID = 43;
  dm.PDFFlags = 0x20;  // pages as they are: the file is as large as its pixels
  DEVMODE_SetWriteTextEnabled(&dm);
  ASSERT_TRUE(REG_SetPdfDocumentUserPassword(&dm, u"user-pw"));
  ASSERT_TRUE(REG_SetPdfDocumentOwnerPassword(&dm, u"owner-pw"));
  Stream document;
  document.Header(kCmdStartDoc, kDevModeTotalSize);
  document.Put(dm);
  for (int page = 0; page < 2; ++page) AddPage(document, dm, 600, 400, 24, true);
  document.Header(kCmdEndDoc, 0);
  constexpr rlim_t kRoom = 256 * 1024;  // about a third of one page
  for (int level = 0; level <= 4; ++level) {
    SCOPED_TRACE("encryption level " + std::to_string(level));
    ASSERT_TRUE(REG_SetPdfDocumentEncryption(&dm, level));
    {
      FileSizeLimit limit(kRoom);
      MemorySource source(document.bytes);
      const Result result = ConvertStream(source, JobInfo{u"Full", 9});
      EXPECT_EQ(result.outcome, Outcome::kOutputFailed);
      EXPECT_NE(result.message.find("not enough space on the disk"), std::string::npos) << result.message;
      EXPECT_TRUE(result.outputPath.empty());
    }
    EXPECT_TRUE(Files().empty()) << "a part-written file was left";
    MemorySource source(document.bytes);
    const Result result = ConvertStream(source, JobInfo{u"Full", 9});
    ASSERT_EQ(result.outcome, Outcome::kWritten) << result.message;
    EXPECT_EQ(PagesWithPassword(result.outputPath, "user-pw"), 2);
    if (level > 0) {
      EXPECT_EQ(PagesWithPassword(result.outputPath, "wrong"), -1);
    }
    EXPECT_TRUE(fs::exists(winlayer::HostPath(result.textPath)));
    for (const fs::path& file : Files()) fs::remove(file);
  }
}

// A name that is taken, by whoever took it, is never replaced unless overwriting is chosen: a
// numbered name steps on to the next free number (the text file's name counts too), any other
// name gets " (2)"; with overwriting chosen the job takes the name it was given.
TEST_F(PortStreamTest, TakenNamesAreSteppedPastUnlessOverwritingIsChosen) {
  QuorvaneDEVMODE dm = Settings(folder_);
  DWORD disposition = 0;
  ASSERT_TRUE(SavePrinterName(44, u"Counter PDF", u"Quorvane PDF Driver", &disposition));
  dm.dwPrinterID = 44;
  DEVMODE_SetWriteTextEnabled(&dm);
  WriteSettingDword(&dm, kMakerKey, u"%s", u"LastDocNumber", 0);
  const fs::path folder(folder_);
  std::ofstream(folder / "AAA0000001.pdf") << "planted 1";
  std::ofstream(folder / "AAA0000002.txt") << "planted 2";
  {
    MemorySource source(Document(dm, 1, 1).bytes);
    const Result result = ConvertStream(source, JobInfo{u"Doc", 5});
    ASSERT_EQ(result.outcome, Outcome::kWritten) << result.message;
    EXPECT_EQ(fs::path(winlayer::HostPath(result.outputPath)), folder / "AAA0000003.pdf");
    EXPECT_EQ(fs::path(winlayer::HostPath(result.textPath)), folder / "AAA0000003.txt");
    EXPECT_FALSE(fs::exists(folder / "AAA0000002.pdf")) << "a name whose text file is taken is given up whole";
  }
  EXPECT_EQ(Contents(folder / "AAA0000001.pdf"), "planted 1");
  EXPECT_EQ(Contents(folder / "AAA0000002.txt"), "planted 2");

  DEVMODE_SetExistingFilesMode(&dm, 1);
  WriteSettingDword(&dm, kMakerKey, u"%s", u"LastDocNumber", 0);
  MemorySource source(Document(dm, 1, 1).bytes);
  const Result result = ConvertStream(source, JobInfo{u"Doc", 5});
  ASSERT_EQ(result.outcome, Outcome::kWritten) << result.message;
  EXPECT_EQ(fs::path(winlayer::HostPath(result.outputPath)), folder / "AAA0000001.pdf");
  EXPECT_EQ(GetNumberOfPagesInPDFFileW(result.outputPath.c_str()), 1) << "the planted file was replaced";

  // An output named ".txt" itself leaves no name for its text output: the job fails whole.
  for (const fs::path& file : Files()) fs::remove(file);
  DEVMODE_SetCustomExtensionEnabled(&dm);
  ASSERT_TRUE(DEVMODE_SetFileExtension(&dm, u"txt"));
  MemorySource named(Document(dm, 1, 1).bytes);
  const Result clash = ConvertStream(named, JobInfo{u"Doc", 5});
  EXPECT_EQ(clash.outcome, Outcome::kOutputFailed);
  EXPECT_NE(clash.message.find("text output"), std::string::npos) << clash.message;
  EXPECT_TRUE(Files().empty());
}

// A document's name too long for the output path is shortened until the whole path, and the
// text file's beside it, fit MAX_PATH and the host's file-name limit; the extension and the
// counter stay. A folder that leaves no room for any name fails the job and writes nothing.
TEST_F(PortStreamTest, ADocumentNameTooLongForThePathIsShortenedToFit) {
  struct Case {
    const char* what;
    DWORD method;
    const char16_t* name_template;
    std::u16string document;
    const char16_t* ending;
  };
  const Case cases[] = {
      {"document name", 6, u"", std::u16string(400, u'x') + u".txt", u"x.pdf"},
      {"wide characters", 6, u"", std::u16string(200, u'\u4E2D'), u"\u4E2D.pdf"},
      {"template with a counter", 7, u"<<DOCNAME>>_<<COUNTER>>.<<ORIGINAL>>", std::u16string(300, u'y'), u".pdf"},
  };
  DWORD disposition = 0;
  ASSERT_TRUE(SavePrinterName(45, u"Long PDF", u"Quorvane PDF Driver", &disposition));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuorvaneDEVMODE dm = Settings(folder_);
    dm.dwPrinterID = 45;
    DEVMODE_SetWriteTextEnabled(&dm);
    DEVMODE_SetFileGenerationMethod(&dm, c.method);
    DEVMODE_SetImageFileName(&dm, c.name_template);
    MemorySource source(Document(dm, 1, 1).bytes);
    const Result result = ConvertStream(source, JobInfo{c.document, 5});
    ASSERT_EQ(result.outcome, Outcome::kWritten) << result.message;
    EXPECT_LT(result.outputPath.size(), static_cast<size_t>(MAX_PATH));
    EXPECT_LT(result.textPath.size(), static_cast<size_t>(MAX_PATH));
    EXPECT_TRUE(result.outputPath.ends_with(c.ending)) << winlayer::ToUtf8(result.outputPath);
    if (c.method == 7) {
      int counter = 0;
      ASSERT_TRUE(REG_GetLastDocNumber(&dm, &counter));
      EXPECT_TRUE(result.outputPath.ends_with(u"_" + winlayer::FromUtf8(std::to_string(10000000 + counter).substr(1)) + u".pdf"))
          << winlayer::ToUtf8(result.outputPath);
    }
    const fs::path written(winlayer::HostPath(result.outputPath));
    EXPECT_TRUE(fs::exists(written));
    EXPECT_LE(written.filename().string().size(), 255u);
    EXPECT_TRUE(fs::exists(winlayer::HostPath(result.textPath)));
    for (const fs::path& file : Files()) fs::remove(file);
  }
  // A folder of 250 characters, which the settings hold, with no room for a name.
  ASSERT_LT(folder_.size(), 240u);
  const fs::path deep = fs::path(folder_) / std::string(250 - folder_.size() - 1, 'd');
  fs::create_directories(deep);
  QuorvaneDEVMODE dm = Settings(deep.string());
  DEVMODE_SetFileGenerationMethod(&dm, 6);
  MemorySource source(Document(dm, 1, 1).bytes);
  const Result result = ConvertStream(source, JobInfo{u"Doc", 5});
  EXPECT_EQ(result.outcome, Outcome::kOutputFailed);
  EXPECT_NE(result.message.find("does not fit"), std::string::npos) << result.message;
  EXPECT_TRUE(fs::is_empty(deep));
}

}  // namespace
