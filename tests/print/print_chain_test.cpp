// The whole chain in real processes: the printer is installed with qvprinter, a document of
// text pages and a picture is printed with qvprint, the spooler runs the port monitor, and the
// PDF that comes out is checked with qpdf and rendered with pdftoppm. Each rendered page must
// match the page bitmap the engine rendered (the one carried in the PDF), with the text and the
// picture where the application put them.
#include <gtest/gtest.h>

#include <win/windows.h>
#include <win/layer.h>
#include <winlayer/state_root_test.h>

#include <pagemint.h>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include "processes.h"

extern char** environ;

namespace {

using namespace print_testing;

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs a program with arguments (no shell) and collects what it writes.
Outcome Execute(const std::vector<std::string>& args) {
  Outcome run;
  int pipeFds[2];
  // Close-on-exec, so that a program run at the same time from another thread does not hold
  // this one's pipe open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) run.out.append(buffer, n);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(pipeFds[0]);
  return run;
}

// A grey image: from pdftoppm's PGM, or from the engine's page bitmap.
struct Grey {
  int width = 0, height = 0;
  std::vector<BYTE> pixels;  // top row first
  BYTE At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

bool ReadPgm(const std::string& path, Grey* g) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> g->width >> g->height >> maxValue;
  in.get();
  if (magic != "P5" || maxValue != 255 || g->width <= 0 || g->height <= 0) return false;
  g->pixels.resize(static_cast<size_t>(g->width) * g->height);
  in.read(reinterpret_cast<char*>(g->pixels.data()), g->pixels.size());
  return static_cast<size_t>(in.gcount()) == g->pixels.size();
}

bool FromDib(HGLOBAL dib, Grey* g) {
  auto* bytes = static_cast<const BYTE*>(GlobalLock(dib));
  if (!bytes) return false;
  BITMAPINFOHEADER info;
  std::memcpy(&info, bytes, sizeof(info));
  g->width = info.biWidth;
  g->height = std::abs(info.biHeight);
  const int bits = info.biBitCount;
  const DWORD colours = bits == 1 ? (info.biClrUsed ? info.biClrUsed : 2) : 0;
  const BYTE* palette = bytes + info.biSize;
  const BYTE* data = palette + 4 * colours;
  const size_t stride = (static_cast<size_t>(g->width) * bits + 31) / 32 * 4;
  g->pixels.resize(static_cast<size_t>(g->width) * g->height);
  for (int y = 0; y < g->height; ++y) {
    const BYTE* row = data + stride * (info.biHeight > 0 ? g->height - 1 - y : y);
    for (int x = 0; x < g->width; ++x) {
      BYTE v;
      if (bits == 1) {
        const int index = (row[x / 8] >> (7 - x % 8)) & 1;
        const BYTE* q = palette + 4 * index;
        v = static_cast<BYTE>((q[0] + q[1] + q[2]) / 3);
      } else {
        const BYTE* p = row + 3 * x;
        v = static_cast<BYTE>((p[0] * 114 + p[1] * 587 + p[2] * 299) / 1000);
      }
      g->pixels[static_cast<size_t>(y) * g->width + x] = v;
    }
  }
  GlobalUnlock(dib);
  return true;
}

// Each cell x cell block becomes one pixel of its mean grey.
Grey Cells(const Grey& g, int cell) {
  Grey out;
  out.width = g.width / cell;
  out.height = g.height / cell;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      int sum = 0;
      for (int yy = 0; yy < cell; ++yy)
        for (int xx = 0; xx < cell; ++xx) sum += g.At(x * cell + xx, y * cell + yy);
      out.pixels[static_cast<size_t>(y) * out.width + x] = static_cast<BYTE>(sum / (cell * cell));
    }
  }
  return out;
}

// Dark pixels in a box of the page.
int Ink(const Grey& g, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = std::max(0, top); y < std::min(g.height, bottom); ++y) {
    for (int x = std::max(0, left); x < std::min(g.width, right); ++x) n += g.At(x, y) < 128;
  }
  return n;
}

struct Mode {
  const char* name;
  bool colour;
  bool landscape;
  int dpi;
};

class PrintChain : public winlayer::testing::StateRootTest,
                   public ::testing::WithParamInterface<Mode> {
 protected:
};

class PrintText : public winlayer::testing::StateRootTest {
 protected:
};

TEST_P(PrintChain, TextAndPictureReachThePdfWhereTheyWereDrawn) {
  const Mode mode = GetParam();
  const fs::path work = fs::path(Root()) / "work";
  fs::create_directories(work);

  // Several pages of numbered lines, then the picture on a page of its own.
  const std::string text = (work / "document.txt").string();
  {
    std::ofstream out(text);
    for (int i = 1; i <= 70; ++i) out << "Line " << i << " of the printed document\n";
  }
  const std::string picture = std::string(QV_SOURCE_DIR) + "/tools/sample/picture.png";

  const Outcome install = Execute({Bin("qvprinter"), "install"});
  ASSERT_EQ(install.status, 0) << install.out;

  std::vector<std::string> args = {Bin("qvprint"), mode.colour ? "--colour" : "--mono",
                                   mode.landscape ? "--landscape" : "--portrait", "--dpi",
                                   std::to_string(mode.dpi), "--paper", "letter", text, picture};
  const Outcome print = Execute(args);
  ASSERT_EQ(print.status, 0) << print.out;
  const size_t at = print.out.find("PDF: ");
  ASSERT_NE(at, std::string::npos) << print.out;
  std::string pdf = print.out.substr(at + 5);
  pdf = pdf.substr(0, pdf.find('\n'));
  ASSERT_TRUE(fs::exists(pdf)) << pdf;

  const Outcome check = Execute({"qpdf", "--check", pdf});
  EXPECT_EQ(check.status, 0) << check.out;

  const std::u16string wide(pdf.begin(), pdf.end());
  const int pages = GetNumberOfPagesInPDFFileW(wide.c_str());
  ASSERT_GE(pages, 3) << "text pages and the picture";

  // Page sizes in pixels of the chosen paper and orientation.
  const int shortSide = static_cast<int>(std::lround(8.5 * mode.dpi));
  const int longSide = 11 * mode.dpi;
  const int width = mode.landscape ? longSide : shortSide;
  const int height = mode.landscape ? shortSide : longSide;
  const int margin = 75 * mode.dpi / 100;

  for (int page : {1, pages}) {
    const std::string prefix = (work / ("page" + std::to_string(page))).string();
    const Outcome render = Execute({"pdftoppm", "-r", std::to_string(mode.dpi), "-f",
                                std::to_string(page), "-l", std::to_string(page), "-gray",
                                "-aa", "no", "-aaVector", "no", "-singlefile", pdf, prefix});
    ASSERT_EQ(render.status, 0) << render.out;
    Grey rendered, engine;
    ASSERT_TRUE(ReadPgm(prefix + ".pgm", &rendered));
    HGLOBAL dib = pdf_LoadPDFIntoDIBW(wide.c_str(), static_cast<DWORD>(page - 1));
    ASSERT_NE(dib, nullptr);
    ASSERT_TRUE(FromDib(dib, &engine));
    GlobalFree(dib);
    EXPECT_EQ(engine.width, width);
    EXPECT_EQ(engine.height, height);
    ASSERT_NEAR(rendered.width, engine.width, 1);
    ASSERT_NEAR(rendered.height, engine.height, 1);

    // The rendering is the engine's page: few pixels differ, and not by much overall. A
    // black-and-white page holds halftoned pictures, whose dots a renderer may place a pixel
    // apart, so such pages are compared as a reader sees them: in 8 x 8 pixel cells.
    if (!mode.colour) {
      rendered = Cells(rendered, 8);
      engine = Cells(engine, 8);
    }
    long long total = 0;
    size_t far = 0;
    int w = std::min(rendered.width, engine.width);
    int h = std::min(rendered.height, engine.height);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int d = std::abs(rendered.At(x, y) - engine.At(x, y));
        total += d;
        far += d > 96;
      }
    }
    EXPECT_LT(static_cast<double>(total) / (static_cast<double>(w) * h), 4.0) << "page " << page;
    EXPECT_LT(static_cast<double>(far) / (static_cast<double>(w) * h), 0.01) << "page " << page;
    if (!mode.colour) {
      ASSERT_TRUE(ReadPgm(prefix + ".pgm", &rendered));
      w = std::min(rendered.width, engine.width * 8);
      h = std::min(rendered.height, engine.height * 8);
    }

    // Nothing inside the margins' outer part, and ink where the page's content begins.
    EXPECT_EQ(Ink(rendered, 0, 0, w, margin * 3 / 4), 0) << "top margin, page " << page;
    EXPECT_EQ(Ink(rendered, 0, 0, margin * 3 / 4, h), 0) << "left margin, page " << page;
    if (page == 1) {
      EXPECT_GT(Ink(rendered, margin, margin, margin + mode.dpi, margin + mode.dpi / 4), 50)
          << "the first line starts at the margins";
      EXPECT_EQ(Ink(rendered, w - margin * 3 / 4, 0, w, h), 0) << "right margin";
    } else {
      // The picture, 480 x 320, scaled into the margins and centred across.
      const double scale = std::min((w - 2.0 * margin) / 480.0, (h - 2.0 * margin) / 320.0);
      const int pw = static_cast<int>(480 * scale), ph = static_cast<int>(320 * scale);
      const int left = (w - pw) / 2;
      auto spot = [&](int px, int py) {  // mean grey around a point of the picture
        const int x = left + px * pw / 480, y = margin + py * ph / 320, r = mode.dpi / 30;
        long sum = 0, n = 0;
        for (int yy = y - r; yy <= y + r; ++yy) {
          for (int xx = x - r; xx <= x + r; ++xx) sum += rendered.At(xx, yy), ++n;
        }
        return sum / n;
      };
      EXPECT_GT(spot(360, 80), spot(240, 295) + 60) << "the sun is brighter than the hill";
      EXPECT_GT(Ink(rendered, left, margin, left + pw, margin + ph), pw * ph / 20)
          << "the picture is on the page";
      EXPECT_EQ(Ink(rendered, 0, margin + ph + 4, w, h), 0) << "nothing below the picture";
    }
  }
}

// Text output on: the text the application drew comes out beside the PDF, each run with the
// position it was drawn at, and as plain lines in the plain form.
TEST_F(PrintText, TextRecordsCarryWhatTheApplicationDrewAndWhere) {
  const fs::path work = fs::path(Root()) / "work";
  fs::create_directories(work);
  const std::string text = (work / "lines.txt").string();
  std::vector<std::string> lines;
  for (int i = 1; i <= 12; ++i) lines.push_back("Line " + std::to_string(i) + " of the text");
  {
    std::ofstream out(text);
    for (const std::string& l : lines) out << l << "\n";
  }
  ASSERT_EQ(Execute({Bin("qvprinter"), "install"}).status, 0);

  for (const char* form : {"positions", "plain"}) {
    SCOPED_TRACE(form);
    const Outcome print = Execute({Bin("qvprint"), "--mono", "--dpi", "300", "--paper", "letter",
                                   "--text", form, text});
    ASSERT_EQ(print.status, 0) << print.out;
    const size_t at = print.out.find("PDF: ");
    ASSERT_NE(at, std::string::npos) << print.out;
    std::string pdf = print.out.substr(at + 5);
    pdf = pdf.substr(0, pdf.find('\n'));
    const fs::path txt = fs::path(pdf).replace_extension(".txt");
    ASSERT_TRUE(fs::exists(txt)) << print.out;
    std::ifstream in(txt, std::ios::binary);
    std::vector<std::string> got;
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      got.push_back(l);
    }
    ASSERT_EQ(got.size(), lines.size());
    if (std::string(form) == "plain") {
      EXPECT_EQ(got, lines);
      continue;
    }
    // "x,y,[[left,top,right,bottom][points][style][family]]text"
    int lastY = -1;
    for (size_t i = 0; i < got.size(); ++i) {
      int x = 0, y = 0, l = 0, t = 0, r = 0, b = 0, points = 0;
      ASSERT_EQ(std::sscanf(got[i].c_str(), "%d,%d,[[%d,%d,%d,%d][%d]", &x, &y, &l, &t, &r, &b,
                            &points), 7) << got[i];
      EXPECT_EQ(x, l);
      EXPECT_EQ(y, t);
      EXPECT_NEAR(x, 225, 3) << "the left margin, three quarters of an inch";
      EXPECT_GT(y, lastY);
      EXPECT_GT(r - l, 300) << "the box holds the whole line";
      EXPECT_EQ(points, 10);
      lastY = y;
      const size_t close = got[i].find("]]");
      ASSERT_NE(close, std::string::npos);
      EXPECT_EQ(got[i].substr(close + 2), lines[i]);
    }
  }
}

// The PDF a print names after printing is in the output of the job it printed.
std::string NamedPdf(const Outcome& print) {
  const size_t at = print.out.find("PDF: ");
  if (at == std::string::npos) return "";
  const std::string pdf = print.out.substr(at + 5);
  return pdf.substr(0, pdf.find('\n'));
}

std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> got;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    got.push_back(l);
  }
  return got;
}

// Rounds of the concurrent prints: each takes most of a minute under the sanitizers on a busy
// machine, so CI runs a few and QV_CONCURRENT_PRINT_ROUNDS asks for more (10 for a soak run).
int ConcurrentPrintRounds() {
  constexpr int kDefaultRounds = 3;
  constexpr int kMostRounds = 1000;
  const char* set = std::getenv("QV_CONCURRENT_PRINT_ROUNDS");
  if (!set || !*set) return kDefaultRounds;
  char* end = nullptr;
  const long n = std::strtol(set, &end, 10);
  return *end == 0 && n > 0 && n <= kMostRounds ? static_cast<int>(n) : 0;
}

// Prints started at the same moment each name their own job's PDF: its text beside it is the
// document that print sent, never that of a job that finished a moment later.
TEST_F(PrintText, PrintsAtOnceEachNameTheirOwnPdf) {
  constexpr int kPrints = 16;
  const int rounds = ConcurrentPrintRounds();
  ASSERT_GT(rounds, 0) << "QV_CONCURRENT_PRINT_ROUNDS is a count of rounds from 1 to 1000";
  const fs::path work = fs::path(Root()) / "work";
  fs::create_directories(work);
  ASSERT_EQ(Execute({Bin("qvprinter"), "install"}).status, 0);
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> files(kPrints);
    std::vector<Outcome> prints(kPrints);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPrints; ++i) {
      files[i] = (work / ("job_" + std::to_string(round) + "_" + std::to_string(i) + ".txt")).string();
      std::ofstream(files[i]) << "Round " << round << " print " << i << "\n";
      threads.emplace_back([&, i] {
        prints[i] = Execute({Bin("qvprint"), "--mono", "--dpi", "72", "--text", "plain", files[i]});
      });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kPrints; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ", print " + std::to_string(i));
      ASSERT_EQ(prints[i].status, 0) << prints[i].out;
      const std::string pdf = NamedPdf(prints[i]);
      ASSERT_TRUE(fs::exists(pdf)) << prints[i].out;
      const std::vector<std::string> expected = {"Round " + std::to_string(round) + " print " + std::to_string(i)};
      EXPECT_EQ(Lines(fs::path(pdf).replace_extension(".txt")), expected) << pdf;
    }
  }
}

// The PDF's title is the document's name however long it is: a name of a few thousand
// characters does not fit the record the port monitor first asks the spooler for. The print
// command names a document by its file's name, so an application's own print stands here, with
// the name an application may give.
TEST_F(PrintText, ALongDocumentNameBecomesTheWholeTitle) {
  ASSERT_EQ(Execute({Bin("qvprinter"), "install"}).status, 0);
  std::u16string name = u"C:\\Work";
  for (char16_t c : {u'a', u'b', u'c', u'd', u'e'}) name += u"\\" + std::u16string(240, c);
  name += u"\\long.txt";
  ASSERT_GT(name.size() * sizeof(char16_t), 2400u);
  std::u16string printerName = u"Quorvane PDF";
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(printerName.data(), &printer, nullptr));
  HDC dc = CreateDCW(u"WINSPOOL", printerName.c_str(), nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = name.c_str();
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_TRUE(TextOutW(dc, 100, 100, u"A document with a long name", 27));
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  // The job leaves the queue once the monitor has written its PDF.
  DWORD needed = 0;
  for (int look = 0; look < 1200 && (GetJobW(printer, static_cast<DWORD>(job), 1, nullptr, 0, &needed) ||
                                     GetLastError() == ERROR_INSUFFICIENT_BUFFER);
       ++look)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ClosePrinter(printer);
  std::vector<fs::path> pdfs;
  const fs::path temp = winlayer::HostPath(winlayer::UserFolder(winlayer::UserFolderId::Temp));
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(temp, ec))
    if (e.path().extension() == ".pdf") pdfs.push_back(e.path());
  ASSERT_EQ(pdfs.size(), 1u) << temp;
  const Outcome info = Execute({"pdfinfo", pdfs[0].string()});
  ASSERT_EQ(info.status, 0) << info.out;
  const size_t at = info.out.find("Title:");
  ASSERT_NE(at, std::string::npos) << info.out;
  std::string title = info.out.substr(at + 6, info.out.find('\n', at) - at - 6);
  title.erase(0, title.find_first_not_of(' '));
  EXPECT_EQ(title, winlayer::ToUtf8(name));
}

std::vector<fs::path> FilesStarting(const fs::path& root, const std::string& prefix);

// A full disk under each part of the chain: the spool folder under the spooler, the output
// folder under the port monitor, the driver folder under the install. Each says the disk is full
// and fails, and leaves nothing behind in the full folder (no part-written record, PDF or module
// copy) nor in the spool folder. The full folder is a small tmpfs mounted in a mount namespace of
// its own, so the test needs the right to make one (it is skipped otherwise); the full folder is
// listed inside it.
TEST_F(PrintText, AFullDiskSaysSoAndLeavesNothingBehind) {
  const fs::path work = fs::path(Root()) / "work";
  fs::create_directories(work);
  const std::string spool = winlayer::HostPath(u"C:\\Windows\\system32\\spool\\PRINTERS");
  fs::create_directories(spool);
  ASSERT_EQ(Execute({Bin("qvprinter"), "install"}).status, 0);
  const std::string text = (work / "page.txt").string();
  std::ofstream(text) << "A page that does not fit the disk\n";
  WCHAR temp[MAX_PATH] = {};
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  ASSERT_GT(n, 0u);
  const std::string output = winlayer::HostPath(std::u16string(temp, n));
  const std::string drivers = winlayer::HostPath(u"C:\\Windows\\system32\\spool\\drivers\\W32X86");
  fs::create_directories(output);
  const std::string picture = std::string(QV_SOURCE_DIR) + "/tools/sample/picture.png";
  struct Case {
    const char* what;
    std::string folder;
    const char* size;
    std::vector<std::string> command;
    const char* message;
  };
  const Case cases[] = {
      {"the spool folder", spool, "1m", {Bin("qvprint"), "--colour", "--dpi", "300", text},
       "There is not enough space on the disk"},
      {"the output folder", output, "16k", {Bin("qvprint"), "--colour", "--dpi", "300", picture},
       "failed: the page cannot be written: There is not enough space on the disk."},
      {"the driver folder", drivers, "64k", {Bin("qvprinter"), "install"},
       "copying the driver files failed (error 112): the disk is full"},
  };
  const char* script =
      "mount -t tmpfs -o size=\"$1\" tmpfs \"$0\" || exit 77; shift; \"$@\"; rc=$?; "
      "for i in $(seq 100); do [ -z \"$(ls -A \"$0\")\" ] && break; sleep 0.1; done; "
      "echo \"left in the full folder: [$(ls -A \"$0\")]\"; exit $rc";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"unshare", "-m", "--", "sh", "-c", script, c.folder, c.size};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const Outcome run = Execute(args);
    if (run.status == 77 || run.out.find("unshare:") != std::string::npos) GTEST_SKIP() << run.out;
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("left in the full folder: []"), std::string::npos) << run.out;
    // The monitor takes a deleted job off the port a moment after the print has ended.
    for (int tries = 0; tries < 500 && !FilesStarting(spool, "").empty(); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(FilesStarting(spool, "").empty()) << "the job left the spool folder";
  }
}

// The disk space the files of a folder hold, and each file's share ("1.SPL=262144 ...").
unsigned long long HeldBytes(const std::string& folder, std::string& shares) {
  unsigned long long total = 0;
  shares.clear();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    struct stat st{};
    if (::stat(entry.path().c_str(), &st) != 0) continue;
    const auto bytes = static_cast<unsigned long long>(st.st_blocks) * 512;
    total += bytes;
    shares += entry.path().filename().string() + "=" + std::to_string(bytes) + " ";
  }
  return total;
}

// A document many times the spooler's backlog limit prints whole, and the spool folder never
// holds more than the limit while it does, the job's record and small files counted with its
// data: the monitor gives back what it has read and the application waits while the backlog is
// full. The driver writes each page in pieces many times the limit.
TEST_F(PrintText, TheSpoolBacklogStaysUnderItsLimit) {
  constexpr DWORD kLimit = 256 * 1024;
  HKEY print = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print", 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &print, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(print, u"SpoolBacklogLimit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kLimit),
                           sizeof(kLimit)), ERROR_SUCCESS);
  RegCloseKey(print);
  const fs::path work = fs::path(Root()) / "work";
  fs::create_directories(work);
  const std::string spool = winlayer::HostPath(u"C:\\Windows\\system32\\spool\\PRINTERS");
  fs::create_directories(spool);
  ASSERT_EQ(Execute({Bin("qvprinter"), "install"}).status, 0);
  const std::string text = (work / "pages.txt").string();
  {
    std::ofstream out(text);
    out << "Page 1\fPage 2\fPage 3\n";
  }
  // The folder is measured after each write into it, as the file system reports them: the
  // space held only grows by writing, so no peak goes unseen.
  const int changes = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(changes, 0);
  ASSERT_GE(inotify_add_watch(changes, spool.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO), 0);
  int stop[2];
  ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
  unsigned long long most = 0;
  std::string sharesAtMost;
  int samples = 0;
  std::thread watch([&] {
    alignas(inotify_event) char events[16 * 1024];
    for (;;) {
      pollfd waits[2] = {{changes, POLLIN, 0}, {stop[0], POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
      if (waits[0].revents & POLLIN) {
        [[maybe_unused]] const ssize_t n = ::read(changes, events, sizeof events);
        std::string shares;
        const unsigned long long held = HeldBytes(spool, shares);
        if (held > most) {
          most = held;
          sharesAtMost = shares;
        }
        ++samples;
      }
      if (waits[1].revents) return;
    }
  });
  // Colour pages of 150 dpi: about 6 MB each on their way to the monitor.
  const Outcome run = Execute({Bin("qvprint"), "--colour", "--dpi", "150", text});
  EXPECT_EQ(::write(stop[1], "x", 1), 1);
  watch.join();
  ::close(stop[0]);
  ::close(stop[1]);
  ::close(changes);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_GT(samples, 0) << "the spool folder was written";
  const std::string pdf = NamedPdf(run);
  const std::u16string wide(pdf.begin(), pdf.end());
  EXPECT_EQ(GetNumberOfPagesInPDFFileW(wide.c_str()), 3) << "every page came through whole";
  EXPECT_LE(most, kLimit) << "bytes held in the spool folder at most: " << sharesAtMost;
}

// Files of a folder tree whose names start with a prefix.
std::vector<fs::path> FilesStarting(const fs::path& root, const std::string& prefix) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) found.push_back(it->path());
  }
  return found;
}

// A port monitor killed in the middle of a job: the job ends in error, its spool and temporary
// files go, the print says what failed and exits non-zero, and the next print comes out whole.
TEST_F(PrintText, AKilledPortMonitorFailsItsJobAndTheNextOnePrints) {
  const fs::path work = fs::path(Root()) / "work";
  fs::create_directories(work);
  ASSERT_EQ(Execute({Bin("qvprinter"), "install"}).status, 0);
  const std::string longText = (work / "long.txt").string();
  {
    std::ofstream out(longText);
    for (int i = 1; i <= 4000; ++i) out << "Line " << i << " of a document long enough to be cut short\n";
  }
  Outcome print;
  std::thread printing([&] { print = Execute({Bin("qvprint"), "--mono", "--dpi", "300", longText}); });

  // The spooler names the monitor it started beside the job; once the monitor's temporary PDF
  // exists it is in the middle of writing.
  const fs::path spool = winlayer::HostPath(u"C:\\Windows\\system32\\spool\\PRINTERS");
  pid_t monitor = 0;
  for (int tries = 0; tries < 6000 && monitor == 0; ++tries) {
    const auto marks = FilesStarting(spool, "");
    for (const fs::path& mark : marks) {
      if (mark.extension() != ".MON" || FilesStarting(Root(), "~qvportmon-").empty()) continue;
      std::ifstream(mark) >> monitor;
    }
    if (monitor == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(monitor, 0) << "no monitor was seen writing";
  ASSERT_EQ(kill(monitor, SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  printing.join();
  // For the record only: how long the print took to report the failure after the kill.
  RecordProperty("seconds_from_kill_to_report",
                 std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count()));
  EXPECT_EQ(print.status, 1) << print.out;
  EXPECT_NE(print.out.find("failed: The port monitor stopped before the job was printed"), std::string::npos)
      << print.out;
  EXPECT_TRUE(FilesStarting(spool, "").empty()) << "the job's files left the spool folder";

  const std::string shortText = (work / "short.txt").string();
  std::ofstream(shortText) << "After the failure\n";
  const Outcome next = Execute({Bin("qvprint"), "--mono", "--dpi", "72", shortText});
  ASSERT_EQ(next.status, 0) << next.out;
  EXPECT_TRUE(fs::exists(NamedPdf(next))) << next.out;
  EXPECT_TRUE(FilesStarting(Root(), "~qvportmon-").empty()) << "the killed monitor's temporary file is gone";
  EXPECT_TRUE(FilesStarting(spool, "").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PrintChain,
    ::testing::Values(Mode{"Mono_Portrait_300", false, false, 300},
                      Mode{"Colour_Landscape_300", true, true, 300},
                      Mode{"Mono_Landscape_600", false, true, 600},
                      Mode{"Colour_Portrait_600", true, false, 600}),
    [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
