/*
 * Checks a file-name template against its grammar, splits it into the members of FileNameTemplate,
 * joins those members back into a template, and expands tokens into a sample name; it also formats
 * Bates numbers. Validate and CheckBrackets work on text alone. ParseTemplate first swaps an empty
 * or failing template for the default or fallback one, then fills the prefix, the two token codes,
 * the separator and the extension. BuildSampleFileName runs RebuildTemplate on those members, and
 * ExpandTemplate then asks GetTokenValue for each "<<name>>" with the sample switch on. Text
 * writes go through Put or PutBounded, which cut text to fit the buffer and end it with a
 * terminator.
 */
#include "sheet/file_name_template.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <win/layer.h>

#include "sheet/bates_formats.h"

namespace {

using View = std::u16string_view;

// Indexed by the Token codes: a name's position is its code, so this order must match the enum.
constexpr std::array<const char16_t*, 11> kTokenNames = {u"NONE",  u"DOCNAME", u"USERNAME", u"COMPUTER",
                                                         u"PAGENUM", u"DATE",  u"TIME",     u"TIMEMS",
                                                         u"COUNTER", u"DATETIME", u"BATES"};
// Shares kNone's code in GetTokenType but is not in kTokenNames, so IsKnownToken refuses it.
constexpr View kOriginal = u"ORIGINAL";
constexpr View kOriginalToken = u"<<ORIGINAL>>";
// HasInvalid rejects these characters and ReplaceInvalidCharacters turns them into "-"; "." is
// checked separately, and only on request.
constexpr View kInvalidCharacters = u"\\/:*?\"<>|";
constexpr std::size_t kMaxPrefix = 4;
constexpr std::size_t kMaxExtension = 4;
constexpr std::size_t kMaxSeparator = 64;
constexpr std::size_t kMaxTokenName = 64;
constexpr std::size_t kMinTemplate = 9;
// Size in characters, terminator included, of the locale pattern and of the formatted date or
// time.
constexpr std::size_t kDateTimeChars = 65;
// PAGENUM pads to 4 digits (page 3 gives "0003"); COUNTER pads to 7 (42 gives "0000042").
constexpr int kPageNumberWidth = 4;
constexpr int kCounterWidth = 7;

// A null pointer reads as empty text, so every entry point may take null.
View Of(LPCWSTR text) { return text ? View(text, winlayer::Length(text)) : View(); }

template <std::size_t N>
void Put(WCHAR (&to)[N], View text) {
  // At most N - 1 characters, so the array always ends in a terminator; "ABCDEF" put into the
  // 5-character prefix gives "ABCD".
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(to, text.data(), n * sizeof(WCHAR));
  to[n] = 0;
}

void PutBounded(LPWSTR to, DWORD chars, View text) {
  // Same as Put for a raw buffer; a null buffer or a size of 0 writes nothing.
  if (!to || chars == 0) return;
  const std::size_t n = std::min<std::size_t>(text.size(), chars - 1);
  std::memcpy(to, text.data(), n * sizeof(WCHAR));
  to[n] = 0;
}

bool HasInvalid(View text, bool fullStop) {
  for (char16_t c : text)
    if (kInvalidCharacters.find(c) != View::npos || (fullStop && c == u'.')) return true;
  return false;
}

std::u16string Decimal(long long n) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lld", n);
  return std::u16string(digits, digits + std::strlen(digits));
}

// Pads on the left with zeros up to width; a longer number stays whole, so 12345 at width 4 stays
// "12345".
std::u16string ZeroPadded(long long n, int width) {
  std::u16string digits = Decimal(n);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), u'0');
  return digits;
}

std::u16string Environment(LPCWSTR name) {
  WCHAR value[FileNameTemplate::kTokenValueChars] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, FileNameTemplate::kTokenValueChars);
  // Empty when the variable is unset or empty, or when its value does not fit: the call then
  // returns the size it needs, which is not below the buffer size.
  return n > 0 && n < FileNameTemplate::kTokenValueChars ? std::u16string(value, n) : std::u16string();
}

std::u16string FormattedDate() {
  WCHAR format[kDateTimeChars] = {};
  WCHAR out[kDateTimeChars] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, format, kDateTimeChars);
  if (GetDateFormatW(LOCALE_USER_DEFAULT, 0, nullptr, format, out, kDateTimeChars) <= 0) return {};
  return out;
}

std::u16string FormattedTime() {
  WCHAR format[kDateTimeChars] = {};
  WCHAR out[kDateTimeChars] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, format, kDateTimeChars);
  if (GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, format, out, kDateTimeChars) <= 0) return {};
  return out;
}

// The bracket structure: "<<" and ">>" in pairs, at most one token open, exactly two tokens
// before the last "." and two or three in all.
int CheckBrackets(View text) {
  // Reaching the last "." requires a closed stack and exactly two tokens, so the extension after
  // it can hold at most one more.
  const std::size_t lastDot = text.rfind(u'.');
  std::u16string stack;
  int pairs = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c == u'<') {
      // A lone "<" fails; each "<<" counts as one token opened.
      if (i + 1 >= text.size() || text[i + 1] != u'<') return 126;
      stack += u"<<";
      ++pairs;
      // A stack of more than two characters means a second "<<" came before the first was closed,
      // so nesting is refused.
      if (stack.size() > 2) return 126;
      i += 2;
    } else if (c == u'>') {
      if (i + 1 >= text.size() || text[i + 1] != u'>') return 126;
      // Each ">" cancels one "<"; with nothing to cancel it is pushed, so a stray ">>" stays on
      // the stack and fails at the end or at the next "<<".
      for (int k = 0; k < 2; ++k) {
        if (!stack.empty() && stack.back() == u'<')
          stack.pop_back();
        else
          stack += u'>';
      }
      if (stack.size() > 2) return 126;
      i += 2;
    } else {
      // With no "." in the text, lastDot is npos and this check never runs; Validate then fails
      // later, on the missing ">>.".
      if (i == lastDot) {
        if (!stack.empty()) return 126;
        if (pairs < 2) return 124;
        if (pairs > 2) return 125;
      }
      ++i;
    }
  }
  if (!stack.empty()) return 126;
  // Over the whole text, fewer than two tokens and more than three fail, each with its own code.
  if (pairs < 2) return 123;
  if (pairs > 3) return 122;
  return 0;
}

}  // namespace

// Delegates to the zero-fill constructor, so only the members set after it are non-zero.
FileNameTemplate::FileNameTemplate() : FileNameTemplate(kZeroFilled) {
  Put(prefix, u"AAA");
  counter = 1;
}

FileNameTemplate::FileNameTemplate(ZeroFilled) {
  // Clears the object byte by byte; this holds only while the class keeps plain arrays and numbers
  // and has no virtual functions.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

void FileNameTemplate::SetTemplate(LPCWSTR text) { Put(templateText, Of(text)); }
void FileNameTemplate::SetDefaultTemplate(LPCWSTR text) { Put(defaultTemplate, Of(text)); }
void FileNameTemplate::SetOriginalExtension(LPCWSTR text) { Put(formatExtension, Of(text)); }
void FileNameTemplate::SetIniFileName(LPCWSTR text) { Put(iniFileName, Of(text)); }
void FileNameTemplate::SetBatesText(LPCWSTR text) { Put(batesText, Of(text)); }

void FileNameTemplate::SetPageNumber(int value) {
  // The text copy holds at most 4 characters, so 12345 is kept as "1234".
  pageNumber = value;
  Put(pageNumberText, Decimal(value));
}

// Wraps at 10,000,000 to fit the 7-digit COUNTER token: 10000005 becomes 5.
void FileNameTemplate::SetCounter(DWORD value) { counter = value % kCounterModulus; }

int FileNameTemplate::Validate(LPCWSTR textPointer) {
  const View text = Of(textPointer);
  // The length limits come before the grammar: 260 characters or more fails, and so does anything
  // under 9.
  if (text.size() >= kTemplateChars) return 120;
  if (text.size() < kMinTemplate) return 121;
  if (int code = CheckBrackets(text)) return code;

  // The extension is what follows the last ">>.". "<<ORIGINAL>>" passes as it is; any other
  // extension must be a literal of at most 4 valid characters with no dot.
  const std::size_t extensionMark = text.rfind(u">>.");
  if (extensionMark == View::npos) return 127;
  const View extension = text.substr(extensionMark + 3);
  if (extension != kOriginalToken) {
    if (extension.size() > kMaxExtension) return 128;
    if (HasInvalid(extension, false)) return 129;
    if (extension.find(u'.') != View::npos) return 130;
  }

  // The prefix is the text before the first "<<", at most 4 valid characters.
  const std::size_t firstOpen = text.find(u"<<");
  if (firstOpen == View::npos) return 126;
  const View prefixText = text.substr(0, firstOpen);
  if (prefixText.size() > kMaxPrefix) return 131;
  if (HasInvalid(prefixText, false)) return 132;

  const std::size_t firstClose = text.find(u">>", firstOpen + 2);
  if (firstClose == View::npos) return 126;
  const std::u16string firstName(text.substr(firstOpen + 2, firstClose - firstOpen - 2));
  if (firstName.empty()) return 133;
  // Both token names must be in kTokenNames, so "ORIGINAL" is refused in either token place.
  if (!IsKnownToken(firstName.c_str())) return 134;

  const std::size_t secondOpen = text.find(u"<<", firstClose + 2);
  const std::size_t secondClose = secondOpen == View::npos ? View::npos : text.find(u">>", secondOpen + 2);
  if (secondOpen == View::npos || secondClose == View::npos) return 126;
  const std::u16string secondName(text.substr(secondOpen + 2, secondClose - secondOpen - 2));
  if (secondName.empty()) return 135;
  if (!IsKnownToken(secondName.c_str())) return 136;

  // The separator is the text between the first ">>" and the second "<<", at most 64 valid
  // characters.
  const View separatorText = text.substr(firstClose + 2, secondOpen - firstClose - 2);
  if (separatorText.size() > kMaxSeparator) return 137;
  if (HasInvalid(separatorText, false)) return 138;

  // A template that starts with two NONE tokens and the dot puts nothing before the extension, and
  // is refused.
  if (text.substr(0, 17) == u"<<NONE>><<NONE>>.") return 139;
  return 0;
}

int FileNameTemplate::GetTokenType(LPCWSTR name) {
  const View n = Of(name);
  // The match is exact and case-sensitive; a name that is not found gives -1.
  if (n == kOriginal) return kNone;
  for (std::size_t i = 0; i < kTokenNames.size(); ++i)
    if (n == kTokenNames[i]) return static_cast<int>(i);
  return -1;
}

void FileNameTemplate::GetTokenName(int code, BOOL brackets, LPWSTR output, DWORD outputChars) {
  // An out-of-range code, including GetTokenType's -1, writes empty text.
  if (code < 0 || code >= static_cast<int>(kTokenNames.size())) return PutBounded(output, outputChars, u"");
  std::u16string name = kTokenNames[code];
  if (brackets) name = u"<<" + name + u">>";
  PutBounded(output, outputChars, name);
}

BOOL FileNameTemplate::IsKnownToken(LPCWSTR name) {
  const View n = Of(name);
  return std::any_of(kTokenNames.begin(), kTokenNames.end(), [n](const char16_t* t) { return n == t; }) ? TRUE
                                                                                                          : FALSE;
}

void FileNameTemplate::GetTokenValue(LPCWSTR name, LPWSTR output, DWORD outputChars, DWORD maxLength,
                                     BOOL sample) const {
  std::u16string value;
  switch (GetTokenType(name)) {
    case kNone:
      // Only ORIGINAL yields text here (the format's extension); NONE yields empty text.
      if (Of(name) == kOriginal) value = formatExtension;
      break;
    case kDocName:
      // The sample uses a fixed placeholder in place of the document name.
      value = sample ? u"DocumentName" : documentName;
      break;
    case kUserName:
      // A stored user name comes first; without one, the USERNAME environment variable is used.
      value = userName[0] ? std::u16string(userName) : Environment(u"USERNAME");
      break;
    case kComputer:
      value = Environment(u"COMPUTERNAME");
      break;
    case kPageNum:
      // Page 1 gives empty text unless pageNumberOnFirstPage is set; page 3 gives "0003".
      if (pageNumberOnFirstPage || pageNumber > 1) value = ZeroPadded(pageNumber, kPageNumberWidth);
      break;
    case kDate:
      value = FormattedDate();
      break;
    case kTime:
      value = FormattedTime();
      break;
    case kTimeMs: {
      SYSTEMTIME now{};
      GetLocalTime(&now);
      char text[32];
      // Hours, minutes, seconds and milliseconds, such as "09:05:07.042".
      std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", now.wHour, now.wMinute, now.wSecond,
                    now.wMilliseconds);
      value.assign(text, text + std::strlen(text));
      break;
    }
    case kCounter:
      value = ZeroPadded(counter, kCounterWidth);
      break;
    case kDateTime:
      value = FormattedDate() + u" " + FormattedTime();
      break;
    case kBates:
      // Without a stored Bates text the value is "1".
      value = batesText[0] ? std::u16string(batesText) : std::u16string(u"1");
      break;
    default:
      // An unknown name is its own value: that is how a literal extension reads.
      value = Of(name);
      break;
  }
  // First cut to maxLength; PutBounded then cuts again to outputChars - 1.
  if (value.size() > maxLength) value.resize(maxLength);
  PutBounded(output, outputChars, value);
}

void FileNameTemplate::ParseTemplate() {
  // An empty template, or one that fails Validate, is replaced by defaultTemplate, or by
  // kFallbackTemplate when that is empty. The replacement is used as it stands.
  if (!templateText[0] || Validate(templateText) != 0)
    Put(templateText, defaultTemplate[0] ? View(defaultTemplate) : View(kFallbackTemplate));
  const View text(templateText);

  const std::size_t firstOpen = text.find(u"<<");
  // Without any "<<", the whole text cut to 4 characters becomes the prefix.
  Put(prefix, text.substr(0, std::min(firstOpen == View::npos ? text.size() : firstOpen, kMaxPrefix)));

  auto nameBetween = [&](std::size_t open, std::size_t close) {
    return std::u16string(text.substr(open + 2, std::min(close - open - 2, kMaxTokenName)));
  };
  const std::size_t firstClose = firstOpen == View::npos ? View::npos : text.find(u">>", firstOpen + 2);
  // A token that is missing reads as kNone.
  firstToken = firstClose == View::npos ? kNone : GetTokenType(nameBetween(firstOpen, firstClose).c_str());

  const std::size_t secondOpen = firstClose == View::npos ? View::npos : text.find(u"<<", firstClose + 2);
  if (firstClose != View::npos && secondOpen != View::npos)
    Put(separator, text.substr(firstClose + 2, std::min(secondOpen - firstClose - 2, kMaxSeparator)));
  else
    separator[0] = 0;
  const std::size_t secondClose = secondOpen == View::npos ? View::npos : text.find(u">>", secondOpen + 2);
  secondToken = secondClose == View::npos ? kNone : GetTokenType(nameBetween(secondOpen, secondClose).c_str());

  // After the last "." comes either a bracketed token, whose name is taken up to ">>", or literal
  // text.
  std::u16string extensionName;
  const std::size_t dot = text.rfind(u'.');
  if (dot != View::npos) {
    const View after = text.substr(dot + 1);
    if (after.substr(0, 2) == u"<<") {
      const std::size_t close = after.find(u">>", 2);
      extensionName = after.substr(2, std::min((close == View::npos ? after.size() : close) - 2, kMaxTokenName));
    } else {
      extensionName = after;
    }
  }
  // kNone covers ORIGINAL and an empty extension, and means the format's own extension cut to 4
  // characters. A literal such as "pdf" gets -1 here, and GetTokenValue's default case returns
  // "pdf" itself.
  if (GetTokenType(extensionName.c_str()) == kNone) {
    customExtension = 0;
    Put(extension, View(formatExtension).substr(0, kMaxExtension));
  } else {
    customExtension = 1;
    GetTokenValue(extensionName.c_str(), extension, kExtensionChars, kMaxExtension, FALSE);
  }
}

void FileNameTemplate::RebuildTemplate(LPWSTR output, DWORD outputChars) const {
  // Room for a 64-character name plus the four bracket characters.
  WCHAR first[kTokenNameChars + 4] = {};
  WCHAR second[kTokenNameChars + 4] = {};
  GetTokenName(firstToken, TRUE, first, std::size(first));
  GetTokenName(secondToken, TRUE, second, std::size(second));
  // For example, prefix "AAA", DOCNAME, separator "_" and COUNTER, with no custom extension, give
  // "AAA<<DOCNAME>>_<<COUNTER>>.<<ORIGINAL>>".
  std::u16string text = std::u16string(prefix) + first + separator + second + u".";
  text += customExtension ? View(extension) : kOriginalToken;
  PutBounded(output, outputChars, text);
}

void FileNameTemplate::ExpandTemplate(LPCWSTR templatePointer, LPWSTR output, DWORD outputChars) const {
  const View text = Of(templatePointer);
  std::u16string expanded;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find(u"<<", at);
    const std::size_t close = open == View::npos ? View::npos : text.find(u">>", open + 2);
    // The loop stops at the first "<<" with no ">>" after it; the rest of the text is copied
    // literally.
    if (close == View::npos) break;
    expanded += text.substr(at, open - at);
    const std::u16string name(text.substr(open + 2, std::min(close - open - 2, kMaxTokenName)));
    WCHAR value[kTokenValueChars] = {};
    // The sample switch is on, so DOCNAME shows "DocumentName".
    GetTokenValue(name.c_str(), value, kTokenValueChars, kTokenValueChars - 1, TRUE);
    expanded += value;
    at = close + 2;
  }
  expanded += text.substr(at);
  // Both passes edit the string's own buffer; the text keeps its length or loses one character, so
  // size + 1 covers the terminator. With an empty format extension,
  // "<<DOCNAME>><<NONE>>.<<ORIGINAL>>" becomes "DocumentName." and then "DocumentName".
  ReplaceInvalidCharacters(expanded.c_str(), expanded.data(), static_cast<DWORD>(expanded.size() + 1), FALSE);
  RemoveTrailingDot(expanded.c_str(), expanded.data(), static_cast<DWORD>(expanded.size() + 1));
  // Passing c_str() makes the copy stop at the terminator RemoveTrailingDot wrote, not at the
  // string's earlier size.
  PutBounded(output, outputChars, expanded.c_str());
}

void FileNameTemplate::BuildSampleFileName(LPWSTR output, DWORD outputChars) const {
  WCHAR rebuilt[kTemplateChars] = {};
  // The sample is built from the parsed members rather than templateText, so it shows what
  // RebuildTemplate would produce.
  RebuildTemplate(rebuilt, kTemplateChars);
  ExpandTemplate(rebuilt, output, outputChars);
  ReplaceInvalidCharacters(output, output, outputChars, FALSE);
}

int FileNameTemplate::ReplaceInvalidCharacters(LPCWSTR input, LPWSTR output, DWORD outputChars, BOOL fullStop) {
  if (!input || !output || outputChars == 0) return 0;
  // Works on a copy, so input and output may be the same buffer.
  const std::u16string text(Of(input));
  int replaced = 0;
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (HasInvalid(View(&c, 1), fullStop != FALSE)) {
      out += u'-';
      ++replaced;
    } else {
      out += c;
    }
  }
  PutBounded(output, outputChars, out);
  return replaced;
}

void FileNameTemplate::RemoveTrailingDot(LPCWSTR input, LPWSTR output, DWORD outputChars) {
  if (!input || !output) return;
  std::u16string text(Of(input));
  // Only one dot is dropped: "a.." becomes "a.".
  if (!text.empty() && text.back() == u'.') text.pop_back();
  PutBounded(output, outputChars, text);
}

BOOL FileNameTemplate::IsNameEmpty() const {
  // The extension does not count: a name with only an extension is empty.
  return !prefix[0] && !separator[0] && firstToken == kNone && secondToken == kNone ? TRUE : FALSE;
}

void FormatBatesNumber(const BatesFormat* format, int pageNumber, int documentNumber, LPWSTR output,
                       DWORD outputChars) {
  if (!output || outputChars == 0) return;
  if (!format) return PutBounded(output, outputChars, u"");
  // Wide arithmetic: a stored start number near the int limit must not wrap.
  long long n = format->ResetAtEveryPrinting ? format->ResetNumber
                                             : static_cast<long long>(format->StartWith) + pageNumber - 1;
  // With ResetAtEveryPrinting the number is ResetNumber, whatever the page. Otherwise it is
  // StartWith + page - 1: StartWith 100 on page 3 gives 102. When IncreaseOnEachDocument is off,
  // documentNumber - 1 is added as well, so document 2 of that example gives 103.
  if (!format->IncreaseOnEachDocument) n += static_cast<long long>(documentNumber) - 1;
  std::u16string digits = Decimal(n);
  // Padding needs both a length and a character: length 6 with '0' turns 103 into "000103". A
  // longer number is not cut.
  if (format->NumberLength != 0 && format->PaddingCharacter != 0 && digits.size() < format->NumberLength)
    digits.insert(0, format->NumberLength - digits.size(), format->PaddingCharacter);
  PutBounded(output, outputChars, digits);
}
