// Cross-reference streams, object streams, the object-stream cache, the rebuild by scanning,
// and the bounds that damaged stream documents meet.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "pdf_builder.h"
#include "reader/document.h"
#include "reader/lexer.h"

using namespace pmreader;
using namespace testpdf;

namespace {

// Members of an object stream: header pairs, then the member texts separated by a blank.
std::string ObjStmData(const std::vector<std::pair<int, std::string>>& members, std::size_t& first) {
  std::string header, body;
  for (const auto& m : members) {
    header += std::to_string(m.first) + " " + std::to_string(body.size()) + " ";
    body += m.second + " ";
  }
  first = header.size();
  return header + body;
}

std::string StreamDoc(bool flate, bool withEndobj = true, const std::string& extra = "") {
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  std::size_t first = 0;
  std::string data = ObjStmData({{3, "<< /Type /Pages /Count 1 /Kids [ 7 0 R ] >>"},
                                 {7, "<< /Type /Page /Parent 3 0 R /Resources << /XObject << /Im5 5 0 R >> >> >>"},
                                 {9, "<< /Title (In a stream) >>"}},
                                first);
  if (flate) data = Deflate(data);
  b.Stream(20, std::string("/Type /ObjStm /N 3 /First ") + std::to_string(first) +
                   (flate ? " /Filter /FlateDecode" : ""),
           data);
  b.Stream(5, "/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
           std::string("\x01\x02\x03\x04\x05\x06", 6));
  b.XrefStream(21, "/Info 9 0 R " + extra, {{3, {20, 0}}, {7, {20, 1}}, {9, {20, 2}}}, withEndobj);
  return b.bytes();
}

struct Opened {
  TestServices services;
  PdfDocument doc;
  int result = 0;
  explicit Opened(const std::string& bytes) { result = doc.Open(Source(bytes), &services); }
};

}  // namespace

TEST(XrefStream, ObjectStreamsPlainAndFlate) {
  for (bool flate : {false, true}) {
    Opened o(StreamDoc(flate));
    ASSERT_EQ(o.result, 1) << o.doc.lastError;
    EXPECT_EQ(o.doc.ctx.UsesXrefStream, 1u);
    EXPECT_EQ(o.doc.NumberOfPages, 1u);
    EXPECT_EQ(o.doc.table[3].type, 2u);
    EXPECT_EQ(o.doc.table[3].offset, 20u);
    EXPECT_EQ(o.doc.table[7].generation, 1u);
    ASSERT_TRUE(o.doc.Title);
    EXPECT_EQ(*o.doc.Title, u"In a stream");
    std::vector<std::uint8_t> dib;
    ASSERT_TRUE(o.doc.LoadImageAndInfo(0, dib, nullptr, nullptr)) << o.doc.lastError;
    EXPECT_EQ(dib[40 + 0], 3);  // blue of the first pixel
    EXPECT_EQ(dib[40 + 2], 1);
  }
}

TEST(XrefStream, MemberTextAsTheReaderBuildsIt) {
  Opened o(StreamDoc(false));
  ASSERT_EQ(o.result, 1);
  ObjectTextHolder t(o.doc.ctx.LoadObjectText(9, 0));
  ASSERT_EQ(t.t.valid, 1u);
  const std::string text(reinterpret_cast<char*>(t.t.text));
  EXPECT_EQ(text, "9 0 obj\n<< /Title (In a stream) >> \nendobj");
  EXPECT_EQ(t.t.size, text.size() + 1);
}

TEST(XrefStream, DamagedStreamsAreRebuiltByScanning) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"cross-reference stream without endobj", StreamDoc(false, false)});
  {
    std::string d = StreamDoc(false);
    std::size_t w = d.find("/W [1 4 2]");
    d.replace(w, 10, "/W [1 4]  ");
    cases.push_back({"/W with two widths", d});
  }
  {
    std::string d = StreamDoc(false);
    std::size_t w = d.find("/W [1 4 2]");
    d.replace(w, 10, "/W [1 9 2]");
    cases.push_back({"/W field wider than 8 bytes", d});
  }
  {
    // /Prev back to the stream itself is no chain; /Prev to an offset where a second copy
    // names the first again is a cycle.
    std::string d = StreamDoc(false);
    std::size_t sx = d.rfind("startxref\n");
    std::string at = d.substr(sx + 10, d.find('\n', sx + 10) - sx - 10);
    std::size_t xs = std::stoul(at);
    std::string copy = d.substr(xs, sx - xs);
    std::size_t second = sx;
    std::string rest = "startxref\n" + std::to_string(second) + "\n%%EOF\n";
    // First stream gets /Prev second, second gets /Prev first.
    std::string one = copy, two = copy;
    one.insert(one.find("/Length"), "/Prev " + std::to_string(second) + " ");
    two.insert(two.find("/Length"), "/Prev " + std::to_string(xs) + " ");
    std::string doc = d.substr(0, xs) + one;
    second = doc.size();
    two = copy;
    two.insert(two.find("/Length"), "/Prev " + std::to_string(xs) + " ");
    one = copy;
    one.insert(one.find("/Length"), "/Prev " + std::to_string(second) + " ");
    // Lengths of the inserted text are equal when both offsets have the same digits.
    doc = d.substr(0, xs) + one;
    std::size_t secondAt = doc.size();
    doc += two + "startxref\n" + std::to_string(secondAt) + "\n%%EOF\n";
    cases.push_back({"/Prev cycle of streams", doc});
  }
  // The objects themselves are intact: the scan of the file finds them and the page reads.
  for (const auto& c : cases) {
    Opened o(c.bytes);
    ASSERT_EQ(o.result, 1) << c.what << " " << o.doc.lastError;
    EXPECT_TRUE(o.doc.Rebuilt()) << c.what;
    std::vector<std::uint8_t> dib;
    EXPECT_TRUE(o.doc.LoadImageAndInfo(0, dib, nullptr, nullptr)) << c.what << " " << o.doc.lastError;
  }
}

TEST(XrefStream, ObjectStreamWithoutEndobjGivesNoMembers) {
  // The object stream is the last object of the file and has no "endobj": the probe for its
  // text stops at the end of the file, its members are not found, the open fails with a code.
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  b.Reserve(20);
  std::size_t first = 0;
  const std::string data = ObjStmData({{3, "<< /Type /Pages /Count 0 /Kids [ ] >>"}}, first);
  const std::size_t xs = b.XrefStream(21, "", {{3, {20, 0}}});
  std::string doc = b.bytes();
  const std::string tail = doc.substr(doc.rfind("startxref"));
  doc.resize(doc.size() - tail.size());
  const std::size_t objAt = doc.size();
  doc += "20 0 obj\n<< /Type /ObjStm /N 1 /First " + std::to_string(first) + " /Length " +
         std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\n";
  const std::size_t row = doc.find("stream\n", xs) + 7 + 20 * 7;
  for (int k = 0; k < 4; ++k) doc[row + 1 + k] = static_cast<char>((objAt >> (8 * (3 - k))) & 0xff);
  // No "endobj" after the object stream: only the start offset line and the end marker.
  Opened o(doc + tail);
  EXPECT_EQ(o.result, 0);
  EXPECT_NE(o.doc.lastError, 0u);
  // With its "endobj" the same document opens.
  Opened whole(doc + "endobj\n" + tail);
  EXPECT_EQ(whole.result, 1) << whole.doc.lastError;
}

TEST(XrefStream, OffsetsBeyondTheFileAndOversizedStreams) {
  {
    // Row 6 names an offset far beyond the file: it becomes the end of the object before it,
    // which is still read only up to the end of the file.
    std::string d = StreamDoc(false);
    std::size_t sx = d.rfind("startxref\n");
    std::size_t xs = std::stoul(d.substr(sx + 10));
    std::size_t row = d.find("stream\n", xs) + 7 + 6 * 7;
    const char far[] = {1, '\xf0', 0, 0, 0, 0, 0};
    d.replace(row, 7, far, 7);
    Opened o(d);
    ASSERT_EQ(o.result, 1) << o.doc.lastError;
    std::vector<std::uint8_t> dib;
    EXPECT_TRUE(o.doc.LoadImageAndInfo(0, dib, nullptr, nullptr)) << o.doc.lastError;
    // The cross-reference stream itself (object 21) is the object that far offset ends.
    ObjectTextHolder t(o.doc.ctx.LoadObjectText(21, 0));
    EXPECT_EQ(t.t.valid, 1u);
    EXPECT_LE(t.t.size, d.size() + 2);
  }
  {
    // A cross-reference stream that inflates beyond any table's rows.
    Builder b;
    b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    b.Object(3, "<< /Type /Pages /Count 0 /Kids [ ] >>");
    const std::string bomb = Deflate(std::string(8u << 20, '\0'));
    b.Stream(9, "/Type /XRef /Size 4 /W [1 4 2] /Root 1 0 R /Filter /FlateDecode", bomb);
    std::string doc = b.bytes();
    doc += "startxref\n" + std::to_string(b.Offset(9)) + "\n%%EOF\n";
    // Refused as a cross-reference stream; the scan then finds the catalog and the empty tree.
    Opened o(doc);
    EXPECT_EQ(o.result, 1) << o.doc.lastError;
    EXPECT_TRUE(o.doc.Rebuilt());
    EXPECT_EQ(o.doc.NumberOfPages, 0u);
  }
}

TEST(XrefStream, RebuildsByScanningWhenAnOffsetIsWrong) {
  // Object 5's row points past its header: its text does not look like an object, the map is
  // rebuilt from the file and the image is still found.
  std::string d = StreamDoc(false);
  Opened good(d);
  ASSERT_EQ(good.result, 1);
  const std::uint32_t off5 = good.doc.table[5].offset;
  // Rewrite row 5 of the cross-reference stream (rows of 7 bytes).
  std::size_t sx = d.rfind("startxref\n");
  std::size_t xs = std::stoul(d.substr(sx + 10));
  std::size_t data = d.find("stream\n", xs) + 7;
  std::size_t row = data + 5 * 7;
  const std::uint32_t bad = off5 + 7;  // past "5 0 obj"
  for (int k = 0; k < 4; ++k) d[row + 1 + k] = static_cast<char>((bad >> (8 * (3 - k))) & 0xff);
  Opened o(d);
  ASSERT_EQ(o.result, 1) << o.doc.lastError;
  std::vector<std::uint8_t> dib;
  ASSERT_TRUE(o.doc.LoadImageAndInfo(0, dib, nullptr, nullptr)) << o.doc.lastError;
  EXPECT_EQ(o.doc.ctx.rebuilds, 1u);
}

TEST(XrefStream, ReferenceCyclesEndAtTheDepthBound) {
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  b.Object(3, "<< /Type /Pages /Count 0 /Kids [ ] >>");
  b.Object(30, "31 0 R");
  b.Object(31, "30 0 R");
  b.XrefStream(40, "");
  Opened o(b.bytes());
  ASSERT_EQ(o.result, 1) << o.doc.lastError;
  const std::string text = "<< /N 30 0 R >>";
  std::int32_t n = 0;
  EXPECT_FALSE(o.doc.ctx.GetInteger(Bytes(text), text.size() + 1, "/N", n));
}

TEST(XrefStream, DictionaryLookUp) {
  ReaderContext ctx;  // no document: references cannot be followed
  struct Case {
    std::string text;
    const char* key;
    ValueKind kind;
    bool found;
    std::string bytes;
  } cases[] = {
      {"<< /Length1 5 /Length 12 >>", "/Length", ValueKind::Integer, true, std::string("\x0c\0\0\0", 4)},
      {"<< /Names [1 2] /N 3 >>", "/N", ValueKind::Integer, true, std::string("\x03\0\0\0", 4)},
      {"<< /N\t3 >>", "/N", ValueKind::Integer, false, ""},
      {"<< /K -7 >>", "/K", ValueKind::Integer, true, std::string("\xf9\xff\xff\xff", 4)},
      {"<< /S (a\\(b\\)c) >>", "/S", ValueKind::String, true, "a(b)c"},
      {"<< /S (x\\101) >>", "/S", ValueKind::String, true, "xA"},
      {"<< /S <FEFF0041> >>", "/S", ValueKind::String, true, std::string("\xfe\xff\x00\x41", 4)},
      {"<< /Filter /FlateDecode >>", "/Filter", ValueKind::Name, true, "/FlateDecode"},
      {"<< /W [1 2 1] >>", "/W", ValueKind::Array, true, "1 2 1"},
      {"<< /W [] >>", "/W", ValueKind::Array, false, ""},
      {"<< /BlackIs1 true >>", "/BlackIs1", ValueKind::Boolean, true, std::string("\x01\0\0\0", 4)},
      {"<< /BlackIs1 True >>", "/BlackIs1", ValueKind::Boolean, false, ""},
      {"<< /DecodeParms << /Predictor 12 /Columns 5 >> >>", "/DecodeParms", ValueKind::Dictionary, true,
       "<< /Predictor 12 /Columns 5 >>"},
      {"<< /DecodeParms << /Predictor 12 >>", "/DecodeParms", ValueKind::Dictionary, true, "<< /Predictor 12 >>"},
      {"<< /Encrypt 7 0 R >>", "/Encrypt", ValueKind::Reference, true, std::string("\x07\0\0\0\0\0\0\0", 8)},
      {"<< /Encrypt 7 >>", "/Encrypt", ValueKind::Reference, false, ""},
  };
  for (const auto& c : cases) {
    std::string got;
    const bool found = ctx.GetBytes(Bytes(c.text), c.text.size() + 1, c.key, c.kind, got);
    EXPECT_EQ(found, c.found) << c.text;
    if (found && c.found) {
      EXPECT_EQ(got, c.bytes) << c.text;
    }
  }
}

TEST(XrefStream, CacheDropsTheOldestReader) {
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  b.Object(3, "<< /Type /Pages /Count 0 /Kids [ ] >>");
  std::map<int, std::pair<int, int>> compressed;
  for (int s = 0; s < 51; ++s) {
    std::size_t first = 0;
    const int member = 200 + s;
    std::string data = ObjStmData({{member, std::to_string(s)}}, first);
    b.Stream(100 + s, "/Type /ObjStm /N 1 /First " + std::to_string(first), data);
    compressed[member] = {100 + s, 0};
  }
  b.XrefStream(300, "", compressed);
  Opened o(b.bytes());
  ASSERT_EQ(o.result, 1) << o.doc.lastError;
  for (int s = 0; s < 50; ++s) {
    ObjectTextHolder t(o.doc.ctx.LoadObjectText(200 + s, 0));
    ASSERT_EQ(t.t.valid, 1u) << s;
  }
  EXPECT_EQ(o.doc.ctx.cache->count(), 49u);  // the 50th reader pushed out the first
  const std::size_t created = o.doc.ctx.cache->created();
  { ObjectTextHolder t(o.doc.ctx.LoadObjectText(201, 0)); }  // still cached
  EXPECT_EQ(o.doc.ctx.cache->created(), created);
  { ObjectTextHolder t(o.doc.ctx.LoadObjectText(200, 0)); }  // opened anew
  EXPECT_EQ(o.doc.ctx.cache->created(), created + 1);
}

TEST(XrefStream, DecodedObjectStreamsHaveABudgetPerDocument) {
  // 60 object streams that each inflate to 16 MiB, each holding one page the tree names:
  // decoding every one would take 960 MiB (and keep most of it in the cache); the document's
  // budget ends it well before.
  constexpr int kStreams = 60;
  std::vector<std::pair<int, std::string>> members;
  for (int k = 0; k < kStreams; ++k) members.push_back({100 + k, "<< /Type /Page /Parent 3 0 R >>"});
  std::size_t first = 0;
  const std::string data = Deflate(ObjStmData(members, first) + std::string(16u << 20, ' '));
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  std::string kids;
  for (int k = 0; k < kStreams; ++k) kids += std::to_string(100 + k) + " 0 R ";
  b.Object(3, "<< /Type /Pages /Count " + std::to_string(kStreams) + " /Kids [ " + kids + "] >>");
  std::map<int, std::pair<int, int>> compressed;
  for (int k = 0; k < kStreams; ++k) {
    b.Stream(200 + k, "/Type /ObjStm /N " + std::to_string(kStreams) + " /First " + std::to_string(first) +
                          " /Filter /FlateDecode", data);
    compressed[100 + k] = {200 + k, k};
  }
  b.XrefStream(300, "", compressed);
  Opened o(b.bytes());
  ASSERT_EQ(o.result, 1) << o.doc.lastError;
  EXPECT_EQ(o.doc.pages.size(), static_cast<std::size_t>(kStreams));
  EXPECT_LE(o.doc.ctx.cache->created() * (16u << 20), kMaxObjectStreamBytesPerDocument + (16u << 20));
}

TEST(XrefStream, ObjectStreamsWithoutEndobjCountAgainstTheBudget) {
  // 500 small object streams, none closed by "endobj" before the last bytes of the file,
  // each holding one page of the tree: every stream's text runs to the end of the file.
  // What is read for them counts against the document's budget.
  constexpr int kStreams = 500;
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  std::string kids;
  for (int k = 0; k < kStreams; ++k) kids += std::to_string(2000 + k) + " 0 R ";
  b.Object(3, "<< /Type /Pages /Count " + std::to_string(kStreams) + " /Kids [ " + kids + "] >>");
  std::map<int, std::pair<int, int>> compressed;
  const std::size_t streamsFrom = b.bytes().size();
  for (int k = 0; k < kStreams; ++k) {
    std::size_t first = 0;
    const std::string data = ObjStmData({{2000 + k, "<< /Type /Page /Parent 3 0 R >>"}}, first);
    b.Stream(4000 + k, "/Type /ObjStm /N 1 /First " + std::to_string(first), data);
    compressed[2000 + k] = {4000 + k, 0};
  }
  // Unclose the streams, keeping every offset; one "endobj" after 1 MiB ends them all.
  std::string& bytes = b.bytes();
  for (std::size_t at = bytes.find("endobj", streamsFrom); at != std::string::npos; at = bytes.find("endobj", at))
    bytes.replace(at, 6, "endobx");
  b.Object(5, "<< /Padding (" + std::string(1u << 20, ' ') + ") >>");
  b.XrefStream(6000, "", compressed);
  auto source = std::make_unique<CountingSource>(b.bytes());
  CountingSource* counter = source.get();
  TestServices services;
  PdfDocument doc;
  ASSERT_EQ(doc.Open(std::move(source), &services), 1) << doc.lastError;
  EXPECT_EQ(doc.pages.size(), static_cast<std::size_t>(kStreams));
  // Without the budget the streams would read about four budgets' worth.
  EXPECT_LT(counter->read, 2 * kMaxObjectStreamBytesPerDocument);
}

TEST(XrefStream, UnclosedSectionsOfAPrevChainCountAgainstABudget) {
  // 1000 cross-reference streams chained by /Prev, none closed by "endobj" before the last
  // bytes of the file: each section's text runs to the end. What is read for the sections
  // is bounded, and the chain is refused once it passes the bound.
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  b.Object(3, "<< /Type /Pages /Count 0 /Kids [ ] >>");
  std::string rows;
  auto row = [&](int type, std::uint32_t a, int c) {
    rows.push_back(static_cast<char>(type));
    for (int k = 3; k >= 0; --k) rows.push_back(static_cast<char>((a >> (8 * k)) & 0xff));
    rows.push_back(static_cast<char>((c >> 8) & 0xff));
    rows.push_back(static_cast<char>(c & 0xff));
  };
  row(0, 0, 65535);
  row(1, static_cast<std::uint32_t>(b.Offset(1)), 0);
  row(0, 0, 0);
  row(1, static_cast<std::uint32_t>(b.Offset(3)), 0);
  std::string& doc = b.bytes();
  std::size_t previous = 0;
  for (int k = 0; k < 1000; ++k) {
    const std::size_t at = doc.size();
    doc += std::to_string(10 + k) + " 0 obj\n<< /Type /XRef /Size 4 /W [1 4 2] /Root 1 0 R " +
           (previous ? "/Prev " + std::to_string(previous) + " " : std::string()) + "/Length " +
           std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\n";
    previous = at;
  }
  doc += "5000 0 obj\n(" + std::string(1u << 20, ' ') + ")\nendobj\n";
  doc += "startxref\n" + std::to_string(previous) + "\n%%EOF\n";
  auto source = std::make_unique<CountingSource>(doc);
  CountingSource* counter = source.get();
  TestServices services;
  PdfDocument d;
  // The chain is refused once it passes the bound; the scan of the file then finds the
  // catalog and its empty page tree.
  EXPECT_EQ(d.Open(std::move(source), &services), 1) << d.lastError;
  EXPECT_TRUE(d.Rebuilt());
  // Without the bound the sections would read about 1 GiB.
  EXPECT_LT(counter->read, 2 * kMaxXrefStreamTextBytesPerDocument);
}
