/*
 * Scales a number by a ratio in 64-bit arithmetic, rounding halves away from zero; returns -1 for
 * a zero divisor or a quotient beyond 0x7FFFFFFF.
 */
#include <cstdint>

#include <win/kernel.h>

extern "C" int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  std::int64_t product = static_cast<std::int64_t>(nNumber) * nNumerator;
  std::int64_t d = nDenominator;
  bool negative = (product < 0) != (d < 0);
  std::int64_t a = product < 0 ? -product : product;
  std::int64_t b = d < 0 ? -d : d;
  std::int64_t q = (a + b / 2) / b;
  if (q > 0x7FFFFFFF) return -1;
  return static_cast<int>(negative ? -q : q);
}
