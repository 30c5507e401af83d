// Text members: where each lives, the NULL answers, whole-or-nothing setters, the cut annotation
// texts, damaged (unterminated) fields, and the caller-buffer rules of the parameter getter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devmode_test_util.h"

namespace {

using namespace devmode_test;

using TextGetter = LPCWSTR (*)(QuorvaneDEVMODE*);
using TextSetter = BOOL (*)(QuorvaneDEVMODE*, LPCWSTR);

// Tells whether a getter given a null record answers a null pointer or a pointer to an empty
// string.
enum class NullAnswer { Empty, Null };

// One text member: its accessors, its byte offset in the record and its capacity in UTF-16 units.
struct TextCase {
  const char* name;
  TextGetter get;
  TextSetter set;  // null for the members only the builders write
  std::size_t offset;
  std::size_t capacity;  // characters, terminator included
  NullAnswer nullAnswer;
};

// Offsets follow from capacities times two bytes. FileNamePrefix 1824 + 9 × 2 = 1842 is
// FileExtension, and 1842 + 5 × 2 = 1852 is InterfaceName. AnnotationText 6020 + 256 = 6276 is the
// separator, which ends at 6532 where the annotation font begins.
const std::vector<TextCase> kTexts = {
    {"ApplicationPath", DEVMODE_GetApplicationPath, DEVMODE_SetApplicationPath, 256, 260, NullAnswer::Empty},
    {"OutputDirectory", DEVMODE_GetOutputDirectory, DEVMODE_SetOutputDirectory, 784, 260, NullAnswer::Empty},
    {"ImageFileName", DEVMODE_GetImageFileName, DEVMODE_SetImageFileName, 1304, 260, NullAnswer::Null},
    {"IniFileName", DEVMODE_GetIniFileName, DEVMODE_SetIniFileName, 2372, 260, NullAnswer::Empty},
    {"FileNamePrefix", DEVMODE_GetFileNamePrefix, DEVMODE_SetFileNamePrefix, 1824, 9, NullAnswer::Empty},
    {"FileExtension", DEVMODE_GetFileExtension, DEVMODE_SetFileExtension, 1842, 5, NullAnswer::Null},
    {"TiffDllName", DEVMODE_GetTiffDllName, nullptr, 2892, 260, NullAnswer::Empty},
    {"JpegDllName", DEVMODE_GetJpegDllName, nullptr, 3412, 260, NullAnswer::Empty},
    {"ResourceDLLName", DEVMODE_GetResourceDLLName, nullptr, 3932, 260, NullAnswer::Null},
    {"WatermarkFilePortrait", DEVMODE_GetWatermarkFilePortrait, DEVMODE_SetWatermarkFilePortrait, 4972, 260, NullAnswer::Null},
    {"WatermarkFileLandscape", DEVMODE_GetWatermarkFileLandscape, DEVMODE_SetWatermarkFileLandscape, 5492, 260, NullAnswer::Null},
    {"AnnotationText", DEVMODE_GetAnnotationText, DEVMODE_SetAnnotationText, 6020, 128, NullAnswer::Null},
    {"AnnotationSeparator", DEVMODE_GetAnnotationSeparator, DEVMODE_SetAnnotationSeparator, 6276, 128, NullAnswer::Null},
};

// The two annotation texts are the only 128-unit fields in the table, so capacity alone picks them
// out; any other 128-unit field added here would be treated as one.
bool IsAnnotation(const TextCase& c) { return c.capacity == 128; }

// Cycles through 26 letters from first, so Text(3, u'A') is "ABC" and Text(28) ends in "zab". It
// never holds a zero unit, so its length is exactly the one asked for.
std::u16string Text(std::size_t length, char16_t first = u'a') {
  std::u16string s;
  for (std::size_t i = 0; i < length; ++i) s.push_back(static_cast<char16_t>(first + i % 26));
  return s;
}

// Copies all capacity units, terminators and whatever follows them, so comparisons also catch
// stale characters left after the terminator.
std::u16string FieldAt(QuorvaneDEVMODE* dm, std::size_t offset, std::size_t capacity) {
  std::u16string s(capacity, u'\0');
  std::memcpy(s.data(), Bytes(dm) + offset, capacity * sizeof(char16_t));
  return s;
}

// Every getter must answer its table's kind of null answer for a null record, and every setter
// must refuse a null record.
TEST(DevModeTexts, NullRecordAnswersEmptyOrNull) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.name);
    LPCWSTR got = c.get(nullptr);
    if (c.nullAnswer == NullAnswer::Null) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got[0], u'\0');
    }
    if (c.set) {
      EXPECT_EQ(c.set(nullptr, u"x"), FALSE);
    }
  }
}

// The answer must point into the record at the field's own offset rather than at a copy, so later
// writes to the record show through it.
TEST(DevModeTexts, GetterAnswersTheFieldInPlace) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.name);
    auto dm = NewRecord();
    const std::u16string value = Text(c.capacity - 1);
    std::memcpy(Bytes(dm.get()) + c.offset, value.c_str(), value.size() * sizeof(char16_t));
    LPCWSTR got = c.get(dm.get());
    EXPECT_EQ(reinterpret_cast<const BYTE*>(got), Bytes(dm.get()) + c.offset);
    EXPECT_EQ(std::u16string(got), value);
  }
}

// A text of capacity - 1 units fits with its terminator. A guard byte 0xA5 at the first byte past
// the field, for ApplicationPath 256 + 520 = 776, must survive every write.
TEST(DevModeTexts, SetterTakesWhatFitsWithItsTerminator) {
  for (const TextCase& c : kTexts) {
    if (!c.set) continue;
    SCOPED_TRACE(c.name);
    auto dm = NewRecord();
    // Exactly fills the field: accepted, terminated, nothing after it touched.
    const std::u16string fits = Text(c.capacity - 1);
    PutRaw(dm.get(), c.offset + c.capacity * 2, 1, 0xA5);
    EXPECT_EQ(c.set(dm.get(), fits.c_str()), TRUE);
    // The full field compares equal to the letters plus one terminator, so the last unit was
    // written as zero.
    EXPECT_EQ(FieldAt(dm.get(), c.offset, c.capacity), fits + u'\0');
    EXPECT_EQ(Raw(dm.get(), c.offset + c.capacity * 2, 1), 0xA5u);

    // A shorter text leaves no trace of the longer one.
    EXPECT_EQ(c.set(dm.get(), u"ab"), TRUE);
    // Writing "ab" over the full text zeroes the whole rest of the field, not just the unit after
    // "ab".
    EXPECT_EQ(FieldAt(dm.get(), c.offset, c.capacity), u"ab" + std::u16string(c.capacity - 2, u'\0'));

    // One character too many: the annotation texts are cut, the others refused.
    const std::u16string tooLong = Text(c.capacity, u'A');
    if (IsAnnotation(c)) {
      EXPECT_EQ(c.set(dm.get(), tooLong.c_str()), TRUE);
      // Cut to capacity - 1, 127 units for the annotation texts, and accepted.
      EXPECT_EQ(std::u16string(c.get(dm.get())), tooLong.substr(0, c.capacity - 1));
    } else {
      EXPECT_EQ(c.set(dm.get(), tooLong.c_str()), FALSE);
      // Refused as a whole: the earlier "ab" is still there.
      EXPECT_EQ(std::u16string(c.get(dm.get())), u"ab");
    }
    // A null text is refused for every setter, annotation texts included.
    EXPECT_EQ(c.set(dm.get(), nullptr), FALSE);
    EXPECT_EQ(Raw(dm.get(), c.offset + c.capacity * 2, 1), 0xA5u);
  }
}

// A field filled to its last unit has no terminator; the getter's answer must still end inside the
// field.
TEST(DevModeTexts, UnterminatedFieldReadsCutToItsCapacity) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.name);
    auto dm = NewRecord();
    // The whole field is zeroed first so only the letters written next are in it.
    std::memset(Bytes(dm.get()) + c.offset, 0, c.capacity * 2);
    const std::u16string full = Text(c.capacity);  // no room left for a terminator
    std::memcpy(Bytes(dm.get()) + c.offset, full.data(), full.size() * sizeof(char16_t));
    // The 'Z' right after the field would show up in the answer if reading ran on.
    PutRaw(dm.get(), c.offset + c.capacity * 2, 2, u'Z');  // what a runaway reader would find
    // The answer holds capacity - 1 letters, so neither the last stored letter nor the 'Z'
    // appears.
    EXPECT_EQ(std::u16string(c.get(dm.get())), full.substr(0, c.capacity - 1));
  }
}

// The parameter starts at an odd byte and spans 64 units or 128 bytes, ending at 6799 where
// DriverType begins.
constexpr std::size_t kParameter = 6671;
constexpr std::size_t kParameterCapacity = 64;

TEST(DevModeTexts, CustomParameterLivesAtItsOddOffset) {
  auto dm = NewRecord();
  // The Bates byte sits right before the parameter; its 0x5A shows whether the setter writes
  // before its own offset.
  PutRaw(dm.get(), 6670, 1, 0x5A);  // Bates format just before it
  const std::u16string value = Text(kParameterCapacity - 1);
  EXPECT_EQ(DEVMODE_SetCustomStartApplicationParameter(dm.get(), value.c_str()), TRUE);
  EXPECT_EQ(FieldAt(dm.get(), kParameter, kParameterCapacity), value + u'\0');
  EXPECT_EQ(Raw(dm.get(), 6670, 1), 0x5Au);
  // The terminator of a full 63-unit value occupies 6797 and 6798, so DriverType at 6799 must stay
  // zero.
  EXPECT_EQ(Raw(dm.get(), 6799, 4), 0u);
  // 64 units leave no room for the terminator: refused, and the earlier value stays whole.
  EXPECT_EQ(DEVMODE_SetCustomStartApplicationParameter(dm.get(), Text(64).c_str()), FALSE);
  EXPECT_EQ(FieldAt(dm.get(), kParameter, kParameterCapacity), value + u'\0');
  EXPECT_EQ(DEVMODE_SetCustomStartApplicationParameter(nullptr, u"x"), FALSE);
}

// The caller's buffer: always terminated, never written past its size, TRUE only when whole.
TEST(DevModeTexts, CustomParameterCopyRespectsTheCallersBuffer) {
  auto dm = NewRecord();
  ASSERT_EQ(DEVMODE_SetCustomStartApplicationParameter(dm.get(), u"0123456789"), TRUE);
  // The stored parameter has 10 units and needs 11 with its terminator. Sizes 12 and 11 succeed;
  // 10 cuts it to 9 units; 2 leaves one unit; 1 leaves only the terminator.
  struct Case {
    DWORD size;
    BOOL result;
    std::u16string text;
  } const cases[] = {
      {12, TRUE, u"0123456789"},
      {11, TRUE, u"0123456789"},  // exact fit with the terminator
      {10, FALSE, u"012345678"},  // one short: cut, still terminated
      {2, FALSE, u"0"},
      {1, FALSE, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Index c.size is the guard, just past the size the getter is told about.
    std::vector<WCHAR> buffer(c.size + 1, u'#');  // one guard character after the buffer
    EXPECT_EQ(DEVMODE_GetCustomStartApplicationParameter(dm.get(), buffer.data(), c.size),
              c.result);
    EXPECT_EQ(std::u16string(buffer.data()), c.text);
    EXPECT_EQ(buffer[c.size], u'#');
  }
  WCHAR guard = u'#';
  // A zero size writes nothing at all, not even a terminator.
  EXPECT_EQ(DEVMODE_GetCustomStartApplicationParameter(dm.get(), &guard, 0), FALSE);
  EXPECT_EQ(guard, u'#');
  // A null buffer is refused.
  EXPECT_EQ(DEVMODE_GetCustomStartApplicationParameter(dm.get(), nullptr, 10), FALSE);

  WCHAR buffer[4] = {u'#', u'#', u'#', u'#'};
  // A null record reads as an empty parameter and counts as a whole copy.
  EXPECT_EQ(DEVMODE_GetCustomStartApplicationParameter(nullptr, buffer, 4), TRUE);
  EXPECT_EQ(buffer[0], u'\0');
}

// All 64 stored units are letters. The copy stops at 63, and since that is everything readable, a
// large buffer still gets TRUE.
TEST(DevModeTexts, UnterminatedCustomParameterIsCopiedCut) {
  auto dm = NewRecord();
  const std::u16string full = Text(kParameterCapacity);
  std::memcpy(Bytes(dm.get()) + kParameter, full.data(), full.size() * sizeof(char16_t));
  std::vector<WCHAR> buffer(100, u'#');
  EXPECT_EQ(DEVMODE_GetCustomStartApplicationParameter(dm.get(), buffer.data(), 100), TRUE);
  EXPECT_EQ(std::u16string(buffer.data()), full.substr(0, kParameterCapacity - 1));
}

}  // namespace
