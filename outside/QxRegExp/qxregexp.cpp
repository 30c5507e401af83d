// QxRegExp: the regular-expression library's exports, in UTF-16.
//
//   BOOL RegExpMatch(LPCWSTR expression, LPCWSTR text, LPCWSTR format, LPWSTR* result,
//                    int* resultLength)
//       TRUE with *result a new terminated text (its length in characters, terminator not
//       counted, in *resultLength) when the expression matches somewhere in the text: the
//       format applied as the replacement of the first match ($1, ${name}, \$ as in ICU), or
//       the match itself when the format is null or empty. FALSE with *result null otherwise:
//       no match, a bad expression, or an expression that runs past the time limit.
//       A null text is searched as an empty one.
//   void FreeResult(LPWSTR result)
//       releases a result of RegExpMatch; null is allowed.
#include <memory>
#include <new>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <win/windows.h>

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Steps of the match engine (in the order of milliseconds each): an expression that backtracks
// without end over a page of text stops here and counts as no match.
constexpr int32_t kMatchTimeLimit = 2000;

bool Empty(LPCWSTR text) { return !text || !*text; }

}  // namespace

QX_EXPORT BOOL RegExpMatch(LPCWSTR expression, LPCWSTR text, LPCWSTR format, LPWSTR* result, int* resultLength) {
  if (result) *result = nullptr;
  if (resultLength) *resultLength = 0;
  if (Empty(expression) || !result || !resultLength) return FALSE;
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(icu::UnicodeString(expression), 0, where, status));
  if (U_FAILURE(status) || !pattern) return FALSE;
  const icu::UnicodeString input = text ? icu::UnicodeString(text) : icu::UnicodeString();
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
  if (U_FAILURE(status) || !matcher) return FALSE;
  matcher->setTimeLimit(kMatchTimeLimit, status);
  if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return FALSE;

  icu::UnicodeString out;
  if (Empty(format)) {
    out = matcher->group(status);
  } else {
    // appendReplacement brings the text before the match along; only the replacement is wanted.
    const int32_t start = matcher->start(status);
    matcher->appendReplacement(out, icu::UnicodeString(format), status);
    if (U_SUCCESS(status)) out.remove(0, start);
  }
  if (U_FAILURE(status) || out.isBogus()) return FALSE;
  auto* copy = new (std::nothrow) WCHAR[static_cast<std::size_t>(out.length()) + 1];
  if (!copy) return FALSE;
  out.extract(0, out.length(), copy);
  copy[out.length()] = u'\0';
  *result = copy;
  *resultLength = out.length();
  return TRUE;
}

QX_EXPORT void FreeResult(LPWSTR result) { delete[] result; }
