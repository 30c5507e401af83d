// The export's sinks: the buffered file's exact bytes and order, the text forms of numbers and
// records, and that a failed write leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <settings/settings.h>
#include <winlayer/state_root_test.h>

#include "../test_record.h"

namespace {

// Builds the exact bytes expected on disk. Every file starts with the UTF-16LE byte order mark FF
// FE and an empty line (0D 00 0A 00), then each char16_t as low byte then high byte, so u"A" adds
// 41 00.
std::vector<BYTE> Bytes(const std::u16string& text) {
  std::vector<BYTE> out = {0xFF, 0xFE, 0x0D, 0x00, 0x0A, 0x00};
  for (char16_t c : text) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  return out;
}

class WriterTest : public winlayer::testing::StateRootTest {
 protected:
  // Root() comes from the state-root fixture; each test's files sit directly under it.
  std::string Native(const std::string& name) const { return Root() + "/" + name; }
  // Widens each char on its own, so it yields the right UTF-16 path only for ASCII names like the
  // ones used here.
  std::u16string Path(const std::string& name) const {
    const std::string n = Native(name);
    return std::u16string(n.begin(), n.end());
  }
  // Reads the raw file; a missing file gives an empty vector rather than an error.
  std::vector<BYTE> ReadBytes(const std::string& name) const {
    std::ifstream in(Native(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

// Sections come out in first-write order (S, T, s), and a rewritten key keeps its slot while
// taking the last value (A=4). X was removed and written again after Y, yet it stays ahead of Y.
// The lower-case s section loses its only key, but its header is still written.
TEST_F(WriterTest, BufferedFileKeepsFirstWriteOrderAndTakesLastValue) {
  BufferedIniWriter writer(Path("order.ini").c_str());
  writer.WriteString(u"S", u"A", u"1");
  writer.WriteString(u"T", u"X", u"2");
  writer.WriteString(u"S", u"B", u"3");
  writer.WriteString(u"S", u"A", u"4");
  // A key removed and written again returns to its first place.
  writer.WriteString(u"T", u"Y", u"5");
  writer.WriteString(u"T", u"X", nullptr);
  writer.WriteString(u"T", u"X", u"6");
  // Names differ with case: a second section.
  writer.WriteString(u"s", u"Gone", u"1");
  writer.WriteString(u"s", u"Gone", nullptr);
  ASSERT_EQ(writer.Flush(), 1);
  EXPECT_EQ(ReadBytes("order.ini"),
            Bytes(u"[S]\r\nA=4\r\nB=3\r\n[T]\r\nX=6\r\nY=5\r\n[s]\r\n"));
  // Flushing again writes the same file again.
  ASSERT_EQ(writer.Flush(), 1);
  // A second Flush must reproduce exactly what Render returns, so Render is the single source of
  // the file's bytes.
  EXPECT_EQ(ReadBytes("order.ini"), writer.Render());
}

// With nothing written, the file holds only the six lead bytes: the mark and one CRLF.
TEST_F(WriterTest, EmptyBufferedWriterWritesOnlyTheLead) {
  BufferedIniWriter writer(Path("empty.ini").c_str());
  ASSERT_EQ(writer.Flush(), 1);
  EXPECT_EQ(ReadBytes("empty.ini"), Bytes(u""));
}

// Records are written as uppercase hex followed by one checksum byte, the low byte of the byte
// sum. Here 01+02 gives 03, and FF+01 = 0x100 gives 00. An empty record is just the checksum 00.
// INT32_MIN is spelled out in full.
TEST_F(WriterTest, NumbersAndRecordsAsText) {
  BufferedIniWriter writer(Path("forms.ini").c_str());
  const BYTE two[] = {0x01, 0x02};
  const BYTE wrap[] = {0xFF, 0x01};
  writer.WriteInt(u"N", u"neg", -5);
  writer.WriteInt(u"N", u"zero", 0);
  writer.WriteInt(u"N", u"min", INT32_MIN);
  writer.WriteStruct(u"N", u"two", two, 2);
  writer.WriteStruct(u"N", u"wrap", wrap, 2);
  writer.WriteStruct(u"N", u"none", nullptr, 0);
  ASSERT_EQ(writer.Flush(), 1);
  EXPECT_EQ(ReadBytes("forms.ini"),
            Bytes(u"[N]\r\nneg=-5\r\nzero=0\r\nmin=-2147483648\r\ntwo=010203\r\nwrap=FF0100\r\n"
                  u"none=00\r\n"));
  // The platform's reader takes the record back from the buffered file.
  BYTE back[2] = {};
  // Reading the value back with the platform call checks that the checksum matches what the
  // platform itself expects.
  EXPECT_TRUE(GetPrivateProfileStructW(u"N", u"wrap", back, 2, Path("forms.ini").c_str()));
  EXPECT_EQ(back[0], 0xFF);
  EXPECT_EQ(back[1], 0x01);
}

TEST_F(WriterTest, FailedFlushLeavesNoFileAndKeepsTheOldOne) {
  // Flush returns 0 on failure and does not create missing parent directories.
  BufferedIniWriter missing(Path("no/such/dir/x.ini").c_str());
  missing.WriteString(u"S", u"A", u"1");
  EXPECT_EQ(missing.Flush(), 0);
  EXPECT_FALSE(std::filesystem::exists(Native("no")));

  // A target that cannot be replaced keeps its content and no temporary file is left over.
  std::filesystem::create_directory(Native("taken.ini"));
  BufferedIniWriter blocked(Path("taken.ini").c_str());
  blocked.WriteString(u"S", u"A", u"1");
  EXPECT_EQ(blocked.Flush(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Native("taken.ini")));
  // The temporary file uses the target name plus "tmp~"; it must be gone after the failure.
  EXPECT_FALSE(std::filesystem::exists(Native("taken.ini.tmp~")));
}

TEST_F(WriterTest, IniFileWriterMergesIntoTheFile) {
  const std::u16string file = Path("merge.ini");
  ASSERT_TRUE(WritePrivateProfileStringW(u"Keep", u"Old", u"1", file.c_str()));
  std::unique_ptr<SettingsWriter> writer = std::make_unique<IniFileWriter>(file.c_str());
  const BYTE rec[] = {0x10, 0x20, 0x30};
  // Section names match without regard to case, so KEEP lands in the existing Keep section; each
  // write returns nonzero on success.
  EXPECT_NE(writer->WriteString(u"KEEP", u"New", u"2"), 0);
  EXPECT_NE(writer->WriteInt(u"Keep", u"Num", -7), 0);
  EXPECT_NE(writer->WriteStruct(u"Keep", u"Rec", rec, 3), 0);
  EXPECT_EQ(writer->Flush(), 1);
  WCHAR text[32] = {};
  GetPrivateProfileStringW(u"Keep", u"Old", u"", text, 32, file.c_str());
  EXPECT_EQ(std::u16string(text), u"1");
  GetPrivateProfileStringW(u"keep", u"New", u"", text, 32, file.c_str());
  EXPECT_EQ(std::u16string(text), u"2");
  // The platform reads -7 back as an unsigned value, so the expected value is the wrapped UINT.
  EXPECT_EQ(GetPrivateProfileIntW(u"Keep", u"Num", 0, file.c_str()), static_cast<UINT>(-7));
  BYTE back[3] = {};
  EXPECT_TRUE(GetPrivateProfileStructW(u"Keep", u"Rec", back, 3, file.c_str()));
  EXPECT_EQ(back[2], 0x30);
  // A NULL value removes the key, in the file once flushed.
  EXPECT_NE(writer->WriteString(u"Keep", u"Old", nullptr), 0);
  GetPrivateProfileStringW(u"Keep", u"Old", u"gone", text, 32, file.c_str());
  // The removal is held until Flush; until then the file still has the old value.
  EXPECT_EQ(std::u16string(text), u"1");
  EXPECT_EQ(writer->Flush(), 1);
  GetPrivateProfileStringW(u"Keep", u"Old", u"gone", text, 32, file.c_str());
  EXPECT_EQ(std::u16string(text), u"gone");
}

TEST_F(WriterTest, CallbacksForwardAndRefuseAMissingWriter) {
  // Each callback returns 0 when given no writer.
  EXPECT_EQ(WriterWriteString(u"S", u"K", u"v", nullptr), 0);
  EXPECT_EQ(WriterWriteInt(u"S", u"K", 1, nullptr), 0);
  EXPECT_EQ(WriterWriteStruct(u"S", u"K", nullptr, 0, nullptr), 0);
  // The base class accepts no writes and cannot flush; both return 0.
  SettingsWriter base(u"unused");
  EXPECT_EQ(base.WriteString(u"S", u"K", u"v"), 0);
  EXPECT_EQ(base.Flush(), 0);

  // The FTP export goes through the callbacks into a real writer.
  qvtest::TestRecord record(u"Writer PDF");
  BufferedIniWriter writer(Path("ftp.ini").c_str());
  // The callbacks are passed as plain function pointers, with the writer as context. The result is
  // checked through the section the export names "FTP Connection 1".
  EXPECT_TRUE(ExportFtpConnection(record, &writer, 0, 1, &WriterWriteString, &WriterWriteInt));
  ASSERT_EQ(writer.Flush(), 1);
  WCHAR text[32] = {};
  GetPrivateProfileStringW(u"FTP Connection 1", u"FTP Upload Document", u"", text, 32,
                           Path("ftp.ini").c_str());
  EXPECT_EQ(std::u16string(text), u"1");
}

}  // namespace
