// Inflation of Flate streams with a bound on the decoded size, and the decoding parameters
// and PNG predictors of object streams and cross-reference streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "reader/limits.h"

namespace pmreader {

class ReaderContext;

// Results of InflateToGlobal.
inline constexpr int kInflateOk = 0;
inline constexpr int kInflateNoMemory = 2;  // the output would pass the bound
inline constexpr int kInflateDataError = 9;

// Inflates zlib data. The output never grows beyond limit bytes: data that would inflate
// further are refused with kInflateNoMemory, as a buffer that cannot be allocated.
int InflateToGlobal(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& out,
                    std::size_t limit = kMaxDecodedStreamBytes);

// Inflates at most limit bytes of output and keeps what came: for image and content data,
// where the rows that inflated are used even when the rest of the stream is damaged.
enum class PrefixResult { Complete, TooLarge, Damaged };
PrefixResult InflatePrefix(const std::uint8_t* data, std::size_t length, std::size_t limit,
                           std::vector<std::uint8_t>& out);

// As InflatePrefix, into a buffer the caller owns (a bitmap block, say): at most capacity
// bytes, produced says how many came. Bytes of the buffer beyond produced may have been
// written and hold nothing meaningful.
PrefixResult InflatePrefixInto(const std::uint8_t* data, std::size_t length, std::uint8_t* out,
                               std::size_t capacity, std::size_t& produced);

struct CcittDecodeParms {
  std::int32_t Encoding = 3;
  std::int32_t Columns = 1728;
  std::int32_t EndOfLine = 0;
  std::int32_t EncodedByteAlign = 0;
  std::int32_t Rows = 0;
  std::int32_t EndOfBlock = 1;
  std::int32_t BlackIs1 = 0;
  std::int32_t DamagedRowsBeforeError = 0;
  // Negative Columns, Rows or DamagedRowsBeforeError are refused (nothing stored).
  bool Store(const CcittDecodeParms& values);
};

class CDecodeParms {
 public:
  class CDecodeParmsPredictor {
   public:
    CDecodeParmsPredictor(std::int32_t predictor, std::int32_t columns, std::int32_t colors,
                          std::int32_t bitsPerComponent)
        : Predictor(predictor), Colors(colors), BitsPerComponent(bitsPerComponent),
          Columns(columns) {}
    virtual ~CDecodeParmsPredictor() = default;
    std::int32_t Predictor;
    std::int32_t Colors = 1;
    std::int32_t BitsPerComponent = 8;
    std::int32_t Columns = 1;
    std::int32_t EarlyChange = 1;
    std::unique_ptr<CcittDecodeParms> Ccitt;
    std::int32_t ColorTransform = -1;
  };

  explicit CDecodeParms(ReaderContext* owner) : owner_(owner) {}
  CDecodeParms& operator=(const CDecodeParmsPredictor& record);

  // Reads a /DecodeParms dictionary text (as the Dictionary look-up returns it). Always 1.
  int ParseDecodeParms(const std::uint8_t* text, std::size_t length);
  // Undoes the predictor in place; 1 on success, 0 for an unsupported predictor or bad rows.
  int ApplyPredictor(std::uint8_t* data, std::size_t length) const;

  CDecodeParmsPredictor* predictor() const { return predictor_.get(); }
  void SetPredictor(std::unique_ptr<CDecodeParmsPredictor> p) { predictor_ = std::move(p); }

 private:
  CDecodeParmsPredictor& EnsureRecord();
  std::unique_ptr<CDecodeParmsPredictor> predictor_;
  ReaderContext* owner_;
};

// PNG row decoding (predictors 10 to 15) in place; false for a bad filter byte or a short row.
bool DecodePngRows(std::uint8_t* data, std::size_t length, std::int32_t colors,
                   std::int32_t bitsPerComponent, std::int32_t columns);

}  // namespace pmreader
