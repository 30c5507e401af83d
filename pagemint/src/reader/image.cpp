// A page's image as the page draws it: the image named by the content stream's "Do" (through
// Form XObjects), its colour space, decode array and filters resolved as PDF values, and its
// rows decoded straight into the bitmap block. What the reader cannot show exactly it refuses
// with the code of the cause, never with a plausible but wrong picture.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../dib.h"
#include "pagemint_matrix.h"
#include "reader/document.h"
#include "reader/filters.h"
#include "reader/lexer.h"
#include "reader/limits.h"

namespace pmreader {

namespace {

using pagemint::Matrix;

// The colour models the reader can turn into bitmaps. ImageRoad::Colour refuses every other PDF
// colour family.
enum class Space { Gray, Rgb, Cmyk, Indexed };

// Filled in by ImageRoad::Colour. For Indexed, the base space has already been converted into rgb,
// so building pixels never needs the base again.
struct ColourSpace {
  Space kind = Space::Gray;
  int comps = 1;                    // components of one sample in the data
  std::uint32_t hival = 0;          // Indexed
  std::vector<std::uint8_t> rgb;    // Indexed: (hival + 1) RGB triples
  std::uint32_t available = 0;      // Indexed: entries the lookup really holds
};

// Converts without a colour profile. Each of R, G and B is 255 minus its own ink plus black,
// stopping at 0, so C = 100 and K = 50 give R = 105.
void CmykToRgb(const std::uint8_t* c, std::uint8_t* rgb) {
  for (int k = 0; k < 3; ++k) rgb[k] = static_cast<std::uint8_t>(255 - std::min(255, c[k] + c[3]));
}

// Content-stream tokens: enough of the syntax to skip strings, dictionaries and inline images
// whole and to see operators with their operands.
class ContentScanner {
 public:
  // Keeps pointers into text, so text must outlive the scanner. i_ is the read position and only
  // moves forward.
  explicit ContentScanner(const std::vector<std::uint8_t>& text) : p_(text.data()), n_(text.size()) {}
  // The next token; false at the end. Strings come back as "(" and inline image data is
  // skipped after "ID".
  bool Next(std::string& tok) {
    tok.clear();
    // White space and % comments are skipped before every token. A comment runs to the end of its
    // line.
    for (;;) {
      while (i_ < n_ && IsWhite(p_[i_])) ++i_;
      if (i_ >= n_) return false;
      if (p_[i_] == '%') {
        while (i_ < n_ && p_[i_] != '\r' && p_[i_] != '\n') ++i_;
        continue;
      }
      break;
    }
    const std::uint8_t c = p_[i_];
    // Parentheses nest, and a backslash skips the byte after it, so "(a\)b)" is one token. A
    // string that never closes takes the rest of the content.
    if (c == '(') {
      tok = "(";
      int depth = 0;
      while (i_ < n_) {
        const std::uint8_t x = p_[i_++];
        if (x == '\\') {
          ++i_;
          continue;
        }
        if (x == '(') ++depth;
        if (x == ')' && --depth == 0) break;
      }
      tok = "(";
      return true;
    }
    // Dictionary brackets come back as tokens of their own. The keys and values between them are
    // scanned as ordinary tokens.
    if (c == '<' && i_ + 1 < n_ && p_[i_ + 1] == '<') {
      i_ += 2;
      tok = "<<";
      return true;
    }
    if (c == '>' && i_ + 1 < n_ && p_[i_ + 1] == '>') {
      i_ += 2;
      tok = ">>";
      return true;
    }
    // A hex string also comes back as "(", so callers see every string the same way. Its closing
    // '>' is taken with it.
    if (c == '<') {
      while (i_ < n_ && p_[i_] != '>') ++i_;
      ++i_;
      tok = "(";
      return true;
    }
    // A lone bracket, brace or stray closing delimiter is a one-byte token.
    if (c == '[' || c == ']' || c == '{' || c == '}' || c == ')' || c == '>') {
      ++i_;
      tok.assign(1, static_cast<char>(c));
      return true;
    }
    // Any other token runs to the next white space or delimiter. Its first byte is taken whatever
    // it is, so the scan always moves forward.
    const std::size_t start = i_;
    ++i_;
    while (i_ < n_ && !IsWhite(p_[i_]) && !IsDelim(p_[i_])) ++i_;
    tok.assign(reinterpret_cast<const char*>(p_ + start), i_ - start);
    // inlineAt_ records where the image dictionary starts, so InlineImage can read it again later.
    // SkipInline then moves past the data so that image bytes never turn into tokens.
    if (tok == "BI") {
      inlineAt_ = i_;
      SkipInline();
      return true;
    }
    if (tok == "ID") {
      // Inline image data run to "EI" between white space.
      ++i_;
      while (i_ + 2 < n_ && !(IsWhite(p_[i_]) && p_[i_ + 1] == 'E' && p_[i_ + 2] == 'I' &&
                              (i_ + 3 >= n_ || IsWhite(p_[i_ + 3]))))
        ++i_;
      // Moves past "EI". When no "EI" is found, the scan ends at the end of the content.
      i_ = std::min(n_, i_ + 3);
    }
    return true;
  }

  // The inline image whose "BI" was the last token: its dictionary (keys in full) and its data.
  bool InlineImage(LoadedObject& out) const {
    // Reads key/value pairs from inlineAt_ until an "ID" that stands alone. A key that is not a
    // name, or a value that does not parse, makes the whole image fail.
    out = LoadedObject{};
    std::size_t i = inlineAt_;
    out.value.kind = PdfValue::Kind::Dict;
    for (;;) {
      while (i < n_ && IsWhite(p_[i])) ++i;
      if (i + 2 <= n_ && p_[i] == 'I' && p_[i + 1] == 'D' && (i + 2 == n_ || IsWhite(p_[i + 2]))) break;
      PdfValue key, value;
      if (!ParseValue(p_, n_, i, key) || !key.Is(PdfValue::Kind::Name) || !ParseValue(p_, n_, i, value))
        return false;
      out.value.entries.push_back(PdfEntry{FullKey(key.text), std::move(value)});
    }
    // One white-space byte follows "ID", so the data start three bytes after its 'I'.
    const std::size_t data = std::min(n_, i + 3);
    const std::size_t end = DataEnd(data, out.value);
    out.text.assign(p_ + data, p_ + end);
    out.text.push_back(0);
    // streamData 0 with inlineData set means the data begin at the start of text, which holds
    // nothing else.
    out.streamData = 0;
    out.inlineData = true;
    return true;
  }

 private:
  // Maps inline-image key abbreviations to full keys, so later lookups only need the full names.
  // Unknown keys are kept as they are.
  static std::string FullKey(const std::string& k) {
    if (k == "BPC") return "BitsPerComponent";
    if (k == "CS") return "ColorSpace";
    if (k == "D") return "Decode";
    if (k == "DP") return "DecodeParms";
    if (k == "F") return "Filter";
    if (k == "H") return "Height";
    if (k == "W") return "Width";
    if (k == "IM") return "ImageMask";
    if (k == "I") return "Interpolate";
    if (k == "L") return "Length";
    return k;
  }
  // Unfiltered data have a known length; filtered data run to "EI" between white space.
  std::size_t DataEnd(std::size_t data, const PdfValue& dict) const {
    // Without /Filter, the data length follows from the image size. For example, W 10, H 2, BPC 8
    // and RGB give ceil(10 * 3 * 8 / 8) * 2 = 60 bytes, taken even if "EI" appears inside them. A
    // size that does not fit in the remaining content falls back to searching for "EI".
    if (!dict.Get("Filter")) {
      double w = 0, h = 0, bpc = 1;
      const PdfValue* wv = dict.Get("Width");
      const PdfValue* hv = dict.Get("Height");
      const PdfValue* bv = dict.Get("BitsPerComponent");
      if (wv && hv && wv->AsNumber(w) && hv->AsNumber(h) && (!bv || bv->AsNumber(bpc))) {
        int comps = 1;
        if (const PdfValue* cs = dict.Get("ColorSpace")) {
          if (cs->IsName("RGB") || cs->IsName("DeviceRGB") || cs->IsName("CalRGB")) comps = 3;
          if (cs->IsName("CMYK") || cs->IsName("DeviceCMYK")) comps = 4;
        }
        const double bytes = std::ceil(w * comps * bpc / 8) * h;
        if (bytes >= 0 && bytes <= static_cast<double>(n_ - data)) return data + static_cast<std::size_t>(bytes);
      }
    }
    // Looks for white space, then "EI", then white space or the end. The data end at the white
    // byte just before "EI".
    std::size_t i = data;
    while (i + 2 < n_ && !(IsWhite(p_[i]) && p_[i + 1] == 'E' && p_[i + 2] == 'I' &&
                           (i + 3 >= n_ || IsWhite(p_[i + 3]))))
      ++i;
    return std::min(i, n_);
  }
  // The dictionary is parsed here only to learn the data length. It is parsed again when the image
  // is actually asked for.
  void SkipInline() {
    // Past "ID", its data and "EI"; the dictionary is read again when the image is asked for.
    LoadedObject o;
    std::size_t end = n_;
    // end is the length of the image data when the dictionary parses, or n_ when it does not.
    if (InlineImage(o)) end = static_cast<std::size_t>(o.text.size() - 1);
    // Finds an "ID" with white space on both sides. The data start three bytes past it, as in
    // InlineImage, and are skipped by their length. If the dictionary did not parse, the search
    // for "EI" starts right after "ID".
    std::size_t i = inlineAt_;
    while (i + 2 <= n_ && !(p_[i] == 'I' && p_[i + 1] == 'D' && (i + 2 == n_ || IsWhite(p_[i + 2])) && (i == 0 || IsWhite(p_[i - 1])))) ++i;
    i = std::min(n_, i + 3 + (end == n_ ? 0 : end));
    while (i + 2 <= n_ && !(p_[i] == 'E' && p_[i + 1] == 'I' && (i + 2 == n_ || IsWhite(p_[i + 2]) || IsDelim(p_[i + 2])))) ++i;
    // "EI" may be followed by white space, a delimiter or the end of the content, and the scan
    // resumes just past it.
    i_ = std::min(n_, i + 2);
  }

  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t i_ = 0;
  // Position just after the last "BI" token, read by InlineImage.
  std::size_t inlineAt_ = 0;
};

}  // namespace

// --- streams -----------------------------------------------------------------------------

namespace {

// The filters of a stream and their parameters, in order; false when /Filter is not a name or
// an array of names.
bool ReadFilters(PdfDocument& doc, const PdfValue& dict, std::vector<std::string>& names,
                 std::vector<PdfValue>& parms) {
  names.clear();
  parms.clear();
  PdfValue f, p;
  const PdfValue* fv = dict.Get("Filter");
  // The abbreviated keys are tried only when the full key is missing.
  if (!fv) fv = dict.Get("F");
  if (!fv) return true;
  if (!doc.Resolve(*fv, f)) return false;
  const PdfValue* pv = dict.Get("DecodeParms");
  if (!pv) pv = dict.Get("DP");
  // Parameters that cannot be resolved count as none, so each filter falls back to its defaults.
  if (pv && !doc.Resolve(*pv, p)) p = PdfValue{};
  if (f.Is(PdfValue::Kind::Name)) {
    names.push_back(FullFilterName(f.text));
    // A single filter given an array of parameters takes the array's first entry.
    parms.push_back(p.Is(PdfValue::Kind::Array) ? (p.items.empty() ? PdfValue{} : p.items[0]) : p);
  } else if (f.Is(PdfValue::Kind::Array)) {
    // A filter array longer than kMaxFilters is refused as a whole.
    if (f.items.size() > kMaxFilters) return false;
    for (std::size_t k = 0; k < f.items.size(); ++k) {
      PdfValue name;
      if (!doc.Resolve(f.items[k], name) || !name.Is(PdfValue::Kind::Name)) return false;
      names.push_back(FullFilterName(name.text));
      // Filters beyond the end of a parameter array get null parameters. A dictionary given
      // alongside an array of filters is ignored.
      parms.push_back(p.Is(PdfValue::Kind::Array) && k < p.items.size() ? p.items[k] : PdfValue{});
    }
  } else if (!f.Is(PdfValue::Kind::Null)) {
    return false;
  }
  // Parameters given as references are replaced by the objects they name. When resolving fails,
  // the entry is left as it was.
  for (auto& parm : parms) {
    PdfValue r;
    if (doc.Resolve(parm, r)) parm = r;
  }
  return true;
}

// Returns the fallback when the key is missing, cannot be resolved or is not an integer.
std::int64_t IntParm(PdfDocument& doc, const PdfValue& parms, const char* key, std::int64_t fallback) {
  const PdfValue* v = parms.Get(key);
  PdfValue r;
  if (!v || !doc.Resolve(*v, r) || !r.Is(PdfValue::Kind::Int)) return fallback;
  return r.integer;
}

// Returns the fallback when the key is missing, cannot be resolved or is not a boolean.
bool BoolParm(PdfDocument& doc, const PdfValue& parms, const char* key, bool fallback) {
  const PdfValue* v = parms.Get(key);
  PdfValue r;
  if (!v || !doc.Resolve(*v, r) || !r.Is(PdfValue::Kind::Bool)) return fallback;
  return r.boolean;
}

// One byte-to-byte filter; error is the library's code when it fails.
bool ApplyByteFilter(PdfDocument& doc, const std::string& name, const PdfValue& parms,
                     std::vector<std::uint8_t>& data, std::size_t limit, std::uint32_t& error) {
  // Output goes into out and is swapped into data only on success, so data still holds its input
  // after a failure.
  std::vector<std::uint8_t> out;
  FilterResult r = FilterResult::Ok;
  bool predicted = false;
  if (name == "ASCIIHexDecode") {
    r = AsciiHexDecode(data.data(), data.size(), out, limit);
  } else if (name == "ASCII85Decode") {
    r = Ascii85Decode(data.data(), data.size(), out, limit);
  } else if (name == "RunLengthDecode") {
    r = RunLengthDecode(data.data(), data.size(), out, limit);
  } else if (name == "LZWDecode") {
    // EarlyChange 0 turns early change off. Any other integer, or no value, keeps it on.
    r = LzwDecode(data.data(), data.size(), out, limit, IntParm(doc, parms, "EarlyChange", 1) != 0);
    // Only the LZW and Flate results go through /Predictor below.
    predicted = true;
  } else if (name == "FlateDecode") {
    // The size is not known here: the output grows as it comes, up to the bound.
    const int ir = InflateToGlobal(data.data(), data.size(), out, limit);
    r = ir == kInflateOk ? FilterResult::Ok : ir == kInflateNoMemory ? FilterResult::TooLarge
                                                                     : FilterResult::Damaged;
    predicted = true;
  } else {
    error = kErrCompression;
    return false;
  }
  if (r != FilterResult::Ok) {
    error = kErrDecompression;
    return false;
  }
  if (predicted) {
    const std::int64_t predictor = IntParm(doc, parms, "Predictor", 1);
    // Predictor 10 and above means PNG rows, where each row is one type byte followed by rowBytes
    // bytes. Predictor 2 and every other value except 1 are refused here.
    if (predictor >= 10) {
      const std::int64_t colors = IntParm(doc, parms, "Colors", 1);
      const std::int64_t bpc = IntParm(doc, parms, "BitsPerComponent", 8);
      const std::int64_t columns = IntParm(doc, parms, "Columns", 1);
      if (colors < 1 || colors > 32 || bpc < 1 || bpc > 16 || columns < 1 || columns > 0x7fffffff) {
        error = kErrDecompression;
        return false;
      }
      // For example, 3 colours at 8 bits over 100 columns give 300 bytes a row, or 301 with the
      // type byte.
      const std::size_t rowBytes = static_cast<std::size_t>((colors * bpc * columns + 7) / 8);
      // A trailing partial row is dropped before decoding.
      out.resize(out.size() / (rowBytes + 1) * (rowBytes + 1));
      if (!out.empty() && !DecodePngRows(out.data(), out.size(), static_cast<std::int32_t>(colors),
                                         static_cast<std::int32_t>(bpc), static_cast<std::int32_t>(columns))) {
        error = kErrDecompression;
        return false;
      }
      // Drops the type bytes from the size: two rows of 301 bytes leave 600.
      out.resize(out.size() / (rowBytes + 1) * rowBytes);
    } else if (predictor != 1) {
      error = kErrCompression;
      return false;
    }
  }
  data.swap(out);
  return true;
}

}  // namespace

bool PdfDocument::DecodeStream(const LoadedObject& obj, std::vector<std::uint8_t>& out,
                               std::size_t limit) {
  out.clear();
  const std::uint8_t* raw = nullptr;
  std::size_t size = 0;
  // Stream data that cannot be located is reported as not being a PDF.
  if (!StreamRaw(obj, raw, size)) {
    SetError(kErrNotPdf);
    return false;
  }
  std::vector<std::string> names;
  std::vector<PdfValue> parms;
  if (!ReadFilters(*this, obj.value, names, parms)) {
    SetError(kErrCompression);
    return false;
  }
  // At most limit raw bytes are taken, and each filter in turn is held to the same bound. On any
  // failure out is emptied and lastError holds the filter's code.
  out.assign(raw, raw + std::min(size, limit));
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::uint32_t error = 0;
    if (!ApplyByteFilter(*this, names[k], parms[k], out, limit, error)) {
      out.clear();
      SetError(error);
      return false;
    }
  }
  return true;
}

// --- page images -------------------------------------------------------------------------

namespace {

// The steps that lead from a page to one image. error keeps the first refusal, which
// LoadImageAndInfo reports in place of its own general code.
struct ImageRoad {
  PdfDocument& doc;
  std::uint32_t error = 0;

  // An attribute of the page or the nearest /Pages node above it that has it.
  bool Inherited(const PdfValue& page, const char* key, PdfValue& out) {
    // Follows /Parent links for at most kMaxInheritDepth nodes. A key that is found but cannot be
    // resolved fails there, without looking further up.
    PdfValue node = page;
    for (std::uint32_t depth = 0; depth < kMaxInheritDepth; ++depth) {
      if (const PdfValue* v = node.Get(key)) return doc.Resolve(*v, out);
      const PdfValue* parent = node.Get("Parent");
      PdfValue next;
      // A parent that is missing, not a reference or not a dictionary ends the search with false.
      if (!parent || !parent->Is(PdfValue::Kind::Ref) || !doc.Resolve(*parent, next) ||
          !next.Is(PdfValue::Kind::Dict))
        return false;
      node = std::move(next);
    }
    return false;
  }

  // The decoded content of a page's /Contents (a stream or an array of streams), or of a form.
  bool Content(const PdfValue& contents, std::vector<std::uint8_t>& out) {
    out.clear();
    std::vector<PdfValue> parts;
    // A reference may name a single stream or an array of streams. In the array case, its items
    // become the parts.
    if (contents.Is(PdfValue::Kind::Ref)) {
      LoadedObject probe;
      if (!doc.LoadParsed(contents.number, probe)) return false;
      if (probe.value.Is(PdfValue::Kind::Array)) parts = probe.value.items;
      else parts.push_back(contents);
    } else if (contents.Is(PdfValue::Kind::Array)) {
      parts = contents.items;
    }
    for (const PdfValue& part : parts) {
      // Items that are not references are skipped. A part that fails to load or decode fails the
      // whole content.
      if (!part.Is(PdfValue::Kind::Ref)) continue;
      LoadedObject s;
      std::vector<std::uint8_t> bytes;
      if (!doc.LoadParsed(part.number, s) || !doc.DecodeStream(s, bytes, kMaxDecodedStreamBytes))
        return false;
      // The joined content stays within kMaxDecodedStreamBytes, counting the newline added after
      // each part. The newline keeps a token at the end of one part from joining the next.
      if (out.size() + bytes.size() + 1 > kMaxDecodedStreamBytes) return false;
      out.insert(out.end(), bytes.begin(), bytes.end());
      out.push_back('\n');
    }
    return true;
  }

  bool XObject(const PdfValue& resources, const std::string& name, LoadedObject& out) {
    PdfValue xobjects;
    const PdfValue* x = resources.Get("XObject");
    if (!x || !doc.Resolve(*x, xobjects)) return false;
    const PdfValue* entry = xobjects.Get(name);
    // LoadParsedHead lets a large image's data stay in the file. An entry that is not a stream
    // does not count as an XObject.
    return entry && entry->Is(PdfValue::Kind::Ref) && doc.LoadParsedHead(entry->number, out) &&
           out.streamData != kNoStream;
  }

  static bool IsSubtype(const LoadedObject& o, const char* subtype) {
    const PdfValue* s = o.value.Get("Subtype");
    return s && s->IsName(subtype);
  }

  bool FormMatrix(const LoadedObject& form, Matrix& m) {
    PdfValue v;
    // A missing or malformed /Matrix leaves the identity, and the function always returns true.
    m = Matrix{};
    const PdfValue* mv = form.value.Get("Matrix");
    if (!mv || !doc.Resolve(*mv, v) || !v.Is(PdfValue::Kind::Array) || v.items.size() != 6) return true;
    double k[6];
    for (int i = 0; i < 6; ++i)
      if (!v.items[static_cast<std::size_t>(i)].AsNumber(k[i])) return true;
    m = {k[0], k[1], k[2], k[3], k[4], k[5]};
    return true;
  }

  // The first image the content draws: "Do" of an image, or of a form that draws one.
  bool Drawn(const PdfValue& resources, const std::vector<std::uint8_t>& content, Matrix ctm,
             std::uint32_t depth, LoadedObject& image, bool& flip) {
    // Tracks the graphics state only as far as the current matrix. q saves it, with saves beyond
    // kMaxSavedMatrices dropped, and Q restores it. flip is set when the image is drawn with a
    // negative d, meaning its y axis is reversed.
    ContentScanner scan(content);
    std::vector<Matrix> saved;
    std::vector<std::string> operands;
    std::string tok;
    while (scan.Next(tok)) {
      if (tok == "q") {
        if (saved.size() < kMaxSavedMatrices) saved.push_back(ctm);
      } else if (tok == "Q") {
        if (!saved.empty()) {
          ctm = saved.back();
          saved.pop_back();
        }
      } else if (tok == "cm") {
        // cm takes the last six operands. If any of them is not wholly a number, the matrix is
        // left unchanged.
        if (operands.size() >= 6) {
          double v[6];
          bool ok = true;
          for (int k = 0; k < 6; ++k) {
            const std::string& o = operands[operands.size() - 6 + static_cast<std::size_t>(k)];
            char* end = nullptr;
            v[k] = std::strtod(o.c_str(), &end);
            ok = ok && end && *end == 0 && !o.empty();
          }
          // The new matrix applies before the current one. For example, "100 0 0 -50 0 50 cm"
          // under the identity gives d = -50, so an image drawn under it gets flip set.
          if (ok) ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]} * ctm;
        }
      } else if (tok == "BI") {
        LoadedObject inl;
        if (scan.InlineImage(inl)) {
          image = std::move(inl);
          flip = ctm.d < 0;
          return true;
        }
      } else if (tok == "Do") {
        // The operand of Do must be a name token. It is parsed as a PDF value to get the name's
        // text.
        if (!operands.empty() && operands.back().size() > 1 && operands.back()[0] == '/') {
          PdfValue nameValue;
          std::size_t pos = 0;
          const std::string& o = operands.back();
          if (ParseValue(reinterpret_cast<const std::uint8_t*>(o.data()), o.size(), pos, nameValue)) {
            LoadedObject x;
            if (XObject(resources, nameValue.text, x)) {
              if (IsSubtype(x, "Image")) {
                image = std::move(x);
                flip = ctm.d < 0;
                return true;
              }
              // A form is searched with its own matrix. If it draws no image, scanning goes on in
              // the outer content.
              if (IsSubtype(x, "Form") && depth < kMaxFormDepth && FormInner(resources, x, ctm, depth, image, flip))
                return true;
            }
          }
        }
      }
      // Every token other than the handled operators, including other operators, is kept as a
      // possible operand, and the handled operators clear the list. When the list reaches
      // kMaxContentOperands, its oldest half is dropped.
      if (tok != "q" && tok != "Q" && tok != "cm" && tok != "Do" && tok != "BI") {
        if (operands.size() >= kMaxContentOperands) operands.erase(operands.begin(), operands.begin() + kMaxContentOperands / 2);
        operands.push_back(tok);
      } else {
        operands.clear();
      }
    }
    return false;
  }

  bool FormInner(const PdfValue& outer, const LoadedObject& form, const Matrix& ctm,
                 std::uint32_t depth, LoadedObject& image, bool& flip) {
    // A form without its own /Resources dictionary uses the caller's.
    PdfValue res = outer;
    if (const PdfValue* r = form.value.Get("Resources")) {
      PdfValue own;
      if (doc.Resolve(*r, own) && own.Is(PdfValue::Kind::Dict)) res = std::move(own);
    }
    std::vector<std::uint8_t> content;
    if (!doc.DecodeStream(form, content, kMaxDecodedStreamBytes)) return false;
    Matrix m;
    FormMatrix(form, m);
    // The form's matrix applies before the current one. depth grows here, so kMaxFormDepth bounds
    // how deeply forms nest.
    return Drawn(res, content, m * ctm, depth + 1, image, flip);
  }

  // Without a drawing to follow: the first image among the XObjects, forms searched in order.
  bool FirstImage(const PdfValue& resources, std::uint32_t depth, LoadedObject& image) {
    // Searches the XObject dictionary in its stored order and goes into each form depth-first with
    // that form's resources. No matrix is known on this path, so the caller leaves flip unset.
    PdfValue xobjects;
    const PdfValue* x = resources.Get("XObject");
    if (!x || !doc.Resolve(*x, xobjects) || !xobjects.Is(PdfValue::Kind::Dict)) return false;
    for (const auto& [name, v] : xobjects.entries) {
      LoadedObject o;
      // Entries that are not references, or that fail to load, are skipped.
      if (!v.Is(PdfValue::Kind::Ref) || !doc.LoadParsedHead(v.number, o)) continue;
      if (IsSubtype(o, "Image")) {
        image = std::move(o);
        return true;
      }
      if (IsSubtype(o, "Form") && depth < kMaxFormDepth) {
        PdfValue res = resources;
        if (const PdfValue* r = o.value.Get("Resources")) {
          PdfValue own;
          if (doc.Resolve(*r, own) && own.Is(PdfValue::Kind::Dict)) res = std::move(own);
        }
        if (FirstImage(res, depth + 1, image)) return true;
      }
    }
    return false;
  }

  // The colour space as PDF defines it, through references and the resources' named spaces.
  bool Colour(const PdfValue& value, const PdfValue& resources, ColourSpace& cs, std::uint32_t depth) {
    // A depth above 4 ends chains of named spaces, ICC alternates and Indexed bases.
    if (depth > 4) return Refuse(kErrCompression);
    PdfValue v;
    if (!doc.Resolve(value, v)) return Refuse(kErrReadingFile);
    std::string family;
    if (v.Is(PdfValue::Kind::Name)) family = v.text;
    else if (v.Is(PdfValue::Kind::Array) && !v.items.empty() && v.items[0].Is(PdfValue::Kind::Name))
      family = v.items[0].text;
    else return Refuse(kErrCompression);
    // Calibrated spaces are read as their device counterparts.
    if (family == "DeviceGray" || family == "G" || family == "CalGray") {
      cs = {Space::Gray, 1, 0, {}};
      return true;
    }
    if (family == "DeviceRGB" || family == "RGB" || family == "CalRGB") {
      cs = {Space::Rgb, 3, 0, {}};
      return true;
    }
    if (family == "DeviceCMYK" || family == "CMYK") {
      cs = {Space::Cmyk, 4, 0, {}};
      return true;
    }
    // For ICCBased, the profile's /N of 1, 3 or 4 chooses the device space. Without such an /N the
    // /Alternate is used, and without that the space is refused.
    if (family == "ICCBased" && v.items.size() >= 2) {
      PdfValue n;
      LoadedObject profile;
      if (!v.items[1].Is(PdfValue::Kind::Ref) || !doc.LoadParsed(v.items[1].number, profile))
        return Refuse(kErrReadingFile);
      const PdfValue* nv = profile.value.Get("N");
      if (nv && doc.Resolve(*nv, n) && n.Is(PdfValue::Kind::Int)) {
        if (n.integer == 1) return Colour(NameValue("DeviceGray"), resources, cs, depth + 1);
        if (n.integer == 3) return Colour(NameValue("DeviceRGB"), resources, cs, depth + 1);
        if (n.integer == 4) return Colour(NameValue("DeviceCMYK"), resources, cs, depth + 1);
      }
      if (const PdfValue* alt = profile.value.Get("Alternate")) return Colour(*alt, resources, cs, depth + 1);
      return Refuse(kErrCompression);
    }
    // The array is [/Indexed base hival lookup]. Its base may not itself be Indexed.
    if ((family == "Indexed" || family == "I") && v.items.size() >= 4) {
      ColourSpace base;
      if (!Colour(v.items[1], resources, base, depth + 1)) return false;
      if (base.kind == Space::Indexed) return Refuse(kErrCompression);
      PdfValue hv, lookup;
      // An hival outside 0 to 255 is refused as a bad palette.
      if (!doc.Resolve(v.items[2], hv) || !hv.Is(PdfValue::Kind::Int) || hv.integer < 0 || hv.integer > 255)
        return Refuse(kErrInvalidPalette);
      cs.kind = Space::Indexed;
      cs.comps = 1;
      cs.hival = static_cast<std::uint32_t>(hv.integer);
      std::vector<std::uint8_t> bytes;
      if (v.items[3].Is(PdfValue::Kind::Ref)) {
        LoadedObject o;
        if (!doc.LoadParsed(v.items[3].number, o)) return Refuse(kErrInvalidPalette);
        if (o.streamData != kNoStream) {
          if (!doc.DecodeStream(o, bytes, 4 * 256 + 1024)) return Refuse(kErrInvalidPalette);
        } else if (o.value.Is(PdfValue::Kind::String)) {
          bytes.assign(o.value.text.begin(), o.value.text.end());
        } else {
          return Refuse(kErrInvalidPalette);
        }
      } else if (v.items[3].Is(PdfValue::Kind::String)) {
        bytes.assign(v.items[3].text.begin(), v.items[3].text.end());
      } else {
        return Refuse(kErrInvalidPalette);
      }
      // Entries the lookup does not hold stay black.
      cs.rgb.assign(3 * (cs.hival + 1), 0);
      // Each entry takes base.comps bytes. A short lookup ends the loop, so available counts only
      // the entries it really holds. For example, hival 3 with an RGB base and 9 bytes gives
      // available 3.
      cs.available = 0;
      for (std::uint32_t e = 0; e <= cs.hival; ++e) {
        const std::size_t at = static_cast<std::size_t>(e) * static_cast<std::size_t>(base.comps);
        if (at + static_cast<std::size_t>(base.comps) > bytes.size()) break;
        cs.available = e + 1;
        std::uint8_t* rgb = cs.rgb.data() + 3 * e;
        if (base.kind == Space::Gray) rgb[0] = rgb[1] = rgb[2] = bytes[at];
        else if (base.kind == Space::Rgb) std::memcpy(rgb, bytes.data() + at, 3);
        else CmykToRgb(bytes.data() + at, rgb);
      }
      return true;
    }
    // A bare name not matched above is looked up in the resources' /ColorSpace dictionary.
    if (v.Is(PdfValue::Kind::Name)) {
      // A space named in the resources.
      PdfValue spaces;
      const PdfValue* s = resources.Get("ColorSpace");
      if (s && doc.Resolve(*s, spaces))
        if (const PdfValue* named = spaces.Get(v.text)) return Colour(*named, resources, cs, depth + 1);
    }
    // Separation, DeviceN, Lab, Pattern: no picture this reader can show exactly.
    return Refuse(kErrCompression);
  }

  static PdfValue NameValue(const char* name) {
    PdfValue v;
    v.kind = PdfValue::Kind::Name;
    v.text = name;
    return v;
  }

  // Only the first code is kept. Since inner calls fail first, the cause nearest the problem
  // survives the chain of returns.
  bool Refuse(std::uint32_t code) {
    if (error == 0) error = code;
    return false;
  }
};

// Header and palette of a packed bitmap in the caller's block.
std::uint8_t* StartBlock(DibBlock& block, std::uint32_t width, std::uint32_t height, int bits,
                         std::uint32_t& error) {
  // The size is checked against the bound before any memory is asked for.
  if (!DibWithinBound(width, height, bits)) {
    error = kErrInvalidImageSize;
    return nullptr;
  }
  const std::uint64_t stride = DibStride(width, bits);
  // The palette has 2 entries for 1-bit, 256 for 8-bit and none for 24-bit.
  const std::size_t palette = bits == 1 ? 2 : bits == 8 ? 256 : 0;
  const std::uint64_t total = kDibHeaderSize + palette * 4 + stride * height;
  std::uint8_t* p = block.Allocate(static_cast<std::size_t>(total));
  if (!p) {
    error = kErrMemory;
    return nullptr;
  }
  // Sets only the header size, width, height, plane count, bit count and image size. Every other
  // field stays zero from Allocate. The positive height makes the rows bottom-up.
  auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(p + at, &v, 4); };
  put(0, 40);
  put(4, width);
  put(8, height);
  p[12] = 1;
  p[14] = static_cast<std::uint8_t>(bits);
  put(20, static_cast<std::uint32_t>(stride * height));
  return p;
}

// Image rows as they come out of the filters, into the bitmap's rows.
class RowSink {
 public:
  struct Shape {
    std::uint32_t width = 0, height = 0;
    int bpc = 8, comps = 1;
    Space space = Space::Gray;
    int bits = 8;            // of the bitmap
    bool invert[4] = {};     // decode [1 0] per component
    std::uint32_t hival = 255;
    bool flip = false;
    int predictor = 1;       // 1, 2 (TIFF) or 10 to 15 (PNG)
  };
  RowSink(const Shape& s, std::uint8_t* pixels, std::uint32_t stride)
      : s_(s), pixels_(pixels), stride_(stride) {
    // rowBytes_ is one source row packed into whole bytes, so width 10 with 1 component at 4 bits
    // gives 5 bytes. With a PNG predictor, each input row also carries a type byte.
    rowBytes_ = static_cast<std::size_t>((static_cast<std::uint64_t>(s.width) * s.comps * s.bpc + 7) / 8);
    inRow_ = rowBytes_ + (s.predictor >= 10 ? 1 : 0);
    cur_.assign(inRow_, 0);
    prior_.assign(rowBytes_, 0);
  }
  // Takes bytes; false once the rows are full and more bytes come.
  bool Feed(const std::uint8_t* p, std::size_t n) {
    // Bytes fill cur_ one input row at a time, and each full row is written out. A row left
    // partial when the data end is not written.
    while (n > 0) {
      // Bytes that arrive after the last row are refused.
      if (row_ >= s_.height) return false;
      const std::size_t take = std::min(n, inRow_ - fill_);
      std::memcpy(cur_.data() + fill_, p, take);
      fill_ += take;
      p += take;
      n -= take;
      if (fill_ == inRow_) {
        if (!EmitRow()) return false;
        fill_ = 0;
      }
    }
    return true;
  }
  bool damaged() const { return damaged_; }
  unsigned maxIndex() const { return maxIndex_; }
  std::uint32_t rows() const { return row_; }
  bool full() const { return row_ >= s_.height; }

 private:
  bool EmitRow() {
    std::uint8_t* src = cur_.data();
    if (s_.predictor >= 10) {
      // The PNG filter byte, then the row against the one before it.
      const std::uint8_t type = cur_[0];
      src = cur_.data() + 1;
      // bpp is the distance back to the same byte of the previous pixel. It is at least 1, even
      // for samples smaller than a byte.
      const std::size_t bpp = std::max<std::size_t>(1, static_cast<std::size_t>(s_.comps * s_.bpc + 7) / 8);
      for (std::size_t i = 0; i < rowBytes_; ++i) {
        const unsigned a = i >= bpp ? src[i - bpp] : 0;
        const unsigned b = prior_[i];
        const unsigned c = i >= bpp ? prior_[i - bpp] : 0;
        unsigned x = src[i];
        switch (type) {
          case 0: break;
          case 1: x += a; break;
          case 2: x += b; break;
          // Average filter: the integer mean of the byte to the left and the byte above.
          case 3: x += (a + b) / 2; break;
          // Paeth filter: adds whichever of a, b and c is closest to a + b - c, with ties going to
          // a, then b.
          case 4: {
            const int pp = static_cast<int>(a + b) - static_cast<int>(c);
            const int pa = std::abs(pp - static_cast<int>(a));
            const int pb = std::abs(pp - static_cast<int>(b));
            const int pc = std::abs(pp - static_cast<int>(c));
            x += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            break;
          }
          // An unknown filter type marks the data as damaged and stops the feed.
          default:
            damaged_ = true;
            return false;
        }
        src[i] = static_cast<std::uint8_t>(x);
      }
      // The decoded row becomes the prior row for the next one.
      std::memcpy(prior_.data(), src, rowBytes_);
    } else if (s_.predictor == 2) {
      // TIFF horizontal differencing of 8-bit components.
      for (std::size_t i = static_cast<std::size_t>(s_.comps); i < rowBytes_; ++i)
        src[i] = static_cast<std::uint8_t>(src[i] + src[i - static_cast<std::size_t>(s_.comps)]);
    }
    // Data rows run top-down and the bitmap is bottom-up. Unless flip is set, the first row goes
    // into the last memory row.
    const std::uint32_t memRow = s_.flip ? row_ : s_.height - 1 - row_;
    Convert(src, pixels_ + static_cast<std::size_t>(memRow) * stride_);
    ++row_;
    return true;
  }

  unsigned Sample(const std::uint8_t* src, std::uint64_t index) const {
    if (s_.bpc == 8) return src[index];
    // Samples are read most significant bits first, so with bpc 4 index 3 is the low half of byte
    // 1.
    const std::uint64_t bit = index * static_cast<std::uint64_t>(s_.bpc);
    const unsigned byte = src[bit / 8];
    return (byte >> (8 - s_.bpc - static_cast<int>(bit % 8))) & ((1u << s_.bpc) - 1);
  }

  void Convert(const std::uint8_t* src, std::uint8_t* dst) const {
    const std::uint32_t w = s_.width;
    if (s_.bits == 1) {
      // Palette order carries any inversion.
      std::memcpy(dst, src, rowBytes_);
      return;
    }
    // maxv is the highest sample value, so bpc 2 gives 3 and a sample of 2 becomes 2 * 255 / 3 =
    // 170.
    const unsigned maxv = (1u << s_.bpc) - 1;
    if (s_.bits == 8) {
      for (std::uint32_t x = 0; x < w; ++x) {
        unsigned v = Sample(src, x);
        // Indexed samples above hival are clamped in the picture. maxIndex_ still records the
        // largest one, so the caller can refuse pixels that the lookup lacks.
        if (s_.space == Space::Indexed) {
          maxIndex_ = std::max(maxIndex_, v);
          dst[x] = static_cast<std::uint8_t>(std::min(v, s_.hival));
        } else {
          if (s_.invert[0]) v = maxv - v;
          dst[x] = static_cast<std::uint8_t>(v * 255 / maxv);
        }
      }
      return;
    }
    // 24 bits: blue, green, red.
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t c[4];
      for (int k = 0; k < s_.comps; ++k) {
        unsigned v = Sample(src, static_cast<std::uint64_t>(x) * s_.comps + k);
        if (s_.invert[k]) v = maxv - v;
        c[k] = static_cast<std::uint8_t>(v * 255 / maxv);
      }
      std::uint8_t rgb[3];
      if (s_.space == Space::Cmyk) CmykToRgb(c, rgb);
      else std::memcpy(rgb, c, 3);
      dst[3 * x] = rgb[2];
      dst[3 * x + 1] = rgb[1];
      dst[3 * x + 2] = rgb[0];
    }
  }

  Shape s_;
  std::uint8_t* pixels_;
  std::uint32_t stride_;
  std::size_t rowBytes_ = 0, inRow_ = 0, fill_ = 0;
  std::vector<std::uint8_t> cur_, prior_;
  std::uint32_t row_ = 0;
  bool damaged_ = false;
  // mutable because Convert is const but still records the largest index.
  mutable unsigned maxIndex_ = 0;
};

// Rows that need no conversion are inflated in one piece into the bitmap's own pixel area and
// laid out there: padded to the stride, bottom-up, red and blue exchanged. The page's peak
// memory is then the bitmap and the compressed data.
// zlib data of the file into out; false when they give more than capacity bytes. Damaged or
// short data keep what came.
bool InflateFileInto(ByteSource& file, std::uint64_t offset, std::uint64_t size, std::uint8_t* out,
                     std::size_t capacity, std::size_t& produced) {
  produced = 0;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  // The compressed data are read from the file 1 MiB at a time.
  constexpr std::size_t kChunk = 1u << 20;
  std::vector<std::uint8_t> in(kChunk);
  std::uint64_t read = 0;
  bool ok = true;
  std::uint8_t probe = 0;
  bool full = false;
  for (;;) {
    if (zs.avail_in == 0) {
      if (read >= size) break;
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - read));
      // A failed read ends the loop and keeps what was already produced, the same as short data.
      const std::size_t got = file.ReadExact(offset + read, in.data(), want) ? want : 0;
      if (got == 0) break;
      read += got;
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(got);
    }
    // Once the rows are full, inflate writes into a one-byte probe, and any byte it produces there
    // means the data hold more than the image. Each turn offers at most 2^30 bytes so the count
    // fits in avail_out.
    const std::size_t room = full ? 1 : std::min<std::size_t>(capacity - produced, 1u << 30);
    zs.next_out = full ? &probe : out + produced;
    zs.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t made = room - zs.avail_out;
    if (full && made > 0) {
      ok = false;  // more than the rows hold
      break;
    }
    if (!full) produced += made;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (!full && produced == capacity) full = true;
    // No output while input is still waiting ends the loop rather than repeating it.
    if (made == 0 && zs.avail_in != 0 && rc == Z_BUF_ERROR) break;
  }
  inflateEnd(&zs);
  return ok;
}

std::uint32_t InflateInPlace(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels,
                             std::uint32_t width, std::uint32_t height, int bits, bool flip,
                             std::uint32_t& rows, ByteSource* file = nullptr,
                             std::uint64_t fileData = 0, std::uint64_t fileSize = 0) {
  // Rows are inflated packed back to back at the start of pixels and then spread out to the
  // stride. Moving from the last row down means a memmove never overwrites a row that has not
  // moved yet.
  const std::size_t stride = DibStride(width, bits);
  const std::size_t rowBytes = static_cast<std::size_t>(SourceRowBytes(width, bits));
  std::size_t produced = 0;
  if (file) {
    // Straight from the file in chunks: neither the compressed nor the decoded image is
    // ever held apart from the bitmap.
    if (!InflateFileInto(*file, fileData, fileSize, pixels, rowBytes * height, produced)) return kErrDecompression;
  } else {
    // In memory, only a TooLarge result fails. Damaged data keep what was produced.
    const PrefixResult r = InflatePrefixInto(data, size, pixels, rowBytes * height, produced);
    if (r == PrefixResult::TooLarge) return kErrDecompression;
  }
  // Counts the rows that got at least one byte: rowBytes 100 with 250 bytes produced gives 3.
  rows = static_cast<std::uint32_t>(std::min<std::size_t>(height, rowBytes ? (produced + rowBytes - 1) / rowBytes : 0));
  // Beyond what came, nothing: a last partial row keeps its bytes, the rest is zero.
  std::memset(pixels + produced, 0, stride * height - produced);
  if (stride != rowBytes) {
    for (std::size_t k = rows; k-- > 0;) {
      std::memmove(pixels + k * stride, pixels + k * rowBytes, rowBytes);
      std::memset(pixels + k * stride + rowBytes, 0, stride - rowBytes);
    }
  }
  // Data come top-down. Without flip, the rows are reversed to suit the bottom-up bitmap.
  if (!flip) {
    std::vector<std::uint8_t> temp(stride);
    for (std::size_t k = 0; k < height / 2; ++k) {
      std::uint8_t* a = pixels + k * stride;
      std::uint8_t* b = pixels + (height - 1 - k) * stride;
      std::memcpy(temp.data(), a, stride);
      std::memcpy(a, b, stride);
      std::memcpy(b, temp.data(), stride);
    }
  }
  // The data's red-green-blue order becomes the bitmap's blue-green-red.
  if (bits == 24)
    for (std::size_t k = 0; k < height; ++k)
      for (std::size_t x = 0; x + 2 < rowBytes; x += 3) std::swap(pixels[k * stride + x], pixels[k * stride + x + 2]);
  return 0;
}

// Inflates straight into the rows: no copy of the whole decoded image is ever held.
std::uint32_t InflateIntoRows(const std::uint8_t* data, std::size_t size, RowSink& sink) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return kErrMemory;
  // Output comes in 64 KiB pieces, each fed to sink. Apart from the bitmap, memory use is this
  // chunk plus the sink's row buffers.
  std::vector<std::uint8_t> chunk(64 * 1024);
  std::size_t consumed = 0;
  std::uint32_t result = 0;
  for (;;) {
    // At most 2^30 input bytes are offered each turn, so the count fits in avail_in.
    const std::size_t inChunk = std::min<std::size_t>(size - consumed, 1u << 30);
    zs.next_in = const_cast<Bytef*>(data + consumed);
    zs.avail_in = static_cast<uInt>(inChunk);
    zs.next_out = chunk.data();
    zs.avail_out = static_cast<uInt>(chunk.size());
    const int rc = inflate(&zs, Z_NO_FLUSH);
    consumed += inChunk - zs.avail_in;
    const std::size_t produced = chunk.size() - zs.avail_out;
    if (produced > 0 && !sink.Feed(chunk.data(), produced)) {
      // More data than the rows hold, or a row the predictor cannot undo.
      result = kErrDecompression;
      break;
    }
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;  // damaged: the rows that came stay
    if (produced == 0 && (zs.avail_in == 0 || rc == Z_BUF_ERROR)) break;  // cut short
  }
  inflateEnd(&zs);
  return result;
}

}  // namespace

bool PdfDocument::LoadImageAndInfo(std::uint32_t page, std::vector<std::uint8_t>& dib,
                                   std::uint32_t* compression, std::uint32_t* colourType) {
  // Wraps the vector so the bitmap is built directly inside it.
  VectorDib block(dib);
  return LoadImageAndInfo(page, block, compression, colourType);
}

bool PdfDocument::LoadImageAndInfo(std::uint32_t page, DibBlock& dib, std::uint32_t* compression,
                                   std::uint32_t* colourType) {
  // The block is cleared and BlackIs1 and DecodeNormal are reset first, so a failed call leaves no
  // old image or flags behind.
  dib.Clear();
  BlackIs1 = 0;
  DecodeNormal = 1;
  // page is zero-based. The 0xffffffff test stops page + 1 from wrapping to 0.
  if (page == 0xffffffffu || page + 1 > NumberOfPages || page >= pages.size()) {
    SetError(kErrPageNumber);
    return false;
  }
  ImageRoad road{*this};
  // Reports the first refusal that road recorded, if there is one, and the given code otherwise.
  auto fail = [&](std::uint32_t code) {
    dib.Clear();
    SetError(road.error ? road.error : code);
    return false;
  };
  LoadedObject pg;
  if (!LoadParsed(pages[page], pg) || !pg.value.Is(PdfValue::Kind::Dict)) return fail(kErrReadingFile);

  // Page size in points from the (inherited) media box; 612 x 792 without one.
  std::uint32_t pageW = 612, pageH = 792;
  PdfValue box;
  if (road.Inherited(pg.value, "MediaBox", box) && box.Is(PdfValue::Kind::Array) && box.items.size() == 4) {
    double v[4];
    bool ok = true;
    for (int k = 0; k < 4; ++k) ok = ok && box.items[static_cast<std::size_t>(k)].AsNumber(v[k]);
    if (ok) {
      // Width and height are the box's extents whichever corner comes first, so [0 0 612 792]
      // gives 612 x 792. A box too large for 32 bits keeps the default.
      const double w = std::fabs(v[2] - v[0]), h = std::fabs(v[3] - v[1]);
      if (w < 4294967295.0 && h < 4294967295.0) {
        pageW = static_cast<std::uint32_t>(w);
        pageH = static_cast<std::uint32_t>(h);
      }
    }
  }
  PdfValue resources;
  if (!road.Inherited(pg.value, "Resources", resources) || !resources.Is(PdfValue::Kind::Dict))
    return fail(kErrReadingFile);

  LoadedObject img;
  bool flip = false;
  std::vector<std::uint8_t> content;
  const PdfValue* contents = pg.value.Get("Contents");
  // lastError is saved and restored because the calls below can set it on paths that end in a
  // fallback instead of a failure.
  const std::uint32_t before = lastError;
  // The image the content draws is preferred. If the content cannot be read or draws no image, the
  // first image among the resources' XObjects is taken, with flip cleared.
  if (!(contents && road.Content(*contents, content) &&
        road.Drawn(resources, content, Matrix{}, 0, img, flip))) {
    lastError = before;
    road.error = 0;
    flip = false;
    if (!road.FirstImage(resources, 0, img)) return fail(kErrReadingFile);
  }
  lastError = before;
  const PdfValue& d = img.value;

  // Reads an integer key, trying the abbreviation when one is given. A value that is missing or
  // not an integer makes it return false.
  auto intKey = [&](const char* key, const char* abbreviation, std::int64_t& out) {
    const PdfValue* v = d.Get(key);
    if (!v && abbreviation) v = d.Get(abbreviation);
    PdfValue r;
    if (!v || !Resolve(*v, r) || !r.Is(PdfValue::Kind::Int)) return false;
    out = r.integer;
    return true;
  };
  std::int64_t width = 0, height = 0, bpc = 0;
  bool mask = false;
  if (const PdfValue* m = d.Get("ImageMask")) {
    PdfValue r;
    mask = Resolve(*m, r) && r.Is(PdfValue::Kind::Bool) && r.boolean;
  }
  if (!intKey("Width", "W", width) || !intKey("Height", "H", height)) return fail(kErrReadingFile);
  // Only an image mask may leave out BitsPerComponent, and it then takes 1.
  if (!intKey("BitsPerComponent", "BPC", bpc)) {
    if (!mask) return fail(kErrReadingFile);
    bpc = 1;
  }
  if (width <= 0 || height <= 0 || width > kMaxImageDimension || height > kMaxImageDimension)
    return fail(kErrInvalidImageSize);

  ColourSpace cs;
  // A mask is read as 1-bit gray, and any colour space it names is ignored.
  if (mask) {
    cs = {Space::Gray, 1, 0, {}};
    if (bpc != 1) return fail(kErrCompression);
  } else {
    const PdfValue* c = d.Get("ColorSpace");
    if (!c) c = d.Get("CS");
    if (!c) return fail(kErrCompression);
    if (!road.Colour(*c, resources, cs, 0)) return fail(kErrCompression);
  }

  std::vector<std::string> names;
  std::vector<PdfValue> parms;
  if (!ReadFilters(*this, d, names, parms)) return fail(kErrCompression);
  // flags names every filter in the chain, and kFlagNone means there are none. ASCIIHex and LZW
  // have no flag and add nothing.
  std::uint32_t flags = names.empty() ? kFlagNone : 0;
  for (const auto& n : names) {
    if (n == "DCTDecode") flags |= kFlagDct;
    if (n == "CCITTFaxDecode") flags |= kFlagCcitt;
    if (n == "RunLengthDecode") flags |= kFlagRunLength;
    if (n == "FlateDecode") flags |= kFlagFlate;
    if (n == "ASCII85Decode") flags |= kFlagAscii85;
  }
  const std::string last = names.empty() ? std::string() : names.back();
  // Only the last filter may be an image codec. Every filter before it must be a byte filter.
  const bool codec = last == "DCTDecode" || last == "CCITTFaxDecode";

  // /Decode: [0 1] per component as it stands, [1 0] inverted; other ranges have no exact
  // picture here.
  bool invert[4] = {};
  if (const PdfValue* dv = d.Get("Decode")) {
    PdfValue arr;
    if (!Resolve(*dv, arr) || !arr.Is(PdfValue::Kind::Array) ||
        arr.items.size() != 2 * static_cast<std::size_t>(cs.comps))
      return fail(kErrCompression);
    for (int k = 0; k < cs.comps; ++k) {
      double lo = 0, hi = 0;
      if (!arr.items[2 * static_cast<std::size_t>(k)].AsNumber(lo) ||
          !arr.items[2 * static_cast<std::size_t>(k) + 1].AsNumber(hi))
        return fail(kErrCompression);
      // For Indexed, the identity range is [0 2^bpc-1], so bpc 4 gives [0 15]. A 1-bit Indexed
      // image may also use [0 hival].
      const double top = cs.kind == Space::Indexed ? std::pow(2.0, static_cast<double>(bpc)) - 1 : 1;
      if (lo == 0 && (hi == top || (cs.kind == Space::Indexed && hi == cs.hival && bpc == 1))) continue;
      if (cs.kind != Space::Indexed && lo == 1 && hi == 0) {
        invert[k] = true;
        continue;
      }
      // An inverted range is accepted for Indexed only at 1 bit, where it is carried by swapping
      // the two palette entries.
      if (cs.kind == Space::Indexed && bpc == 1 && lo == 1 && hi == 0) {
        invert[k] = true;
        continue;
      }
      return fail(kErrCompression);
    }
  }
  // DecodeNormal is 0 when the first component is inverted, and the palette code reads it below.
  DecodeNormal = invert[0] ? 0 : 1;

  // Colour type of the bitmap.
  int bits;
  // 1-bit gray and Indexed images stay 1-bit. Other gray and Indexed images become 8-bit palette
  // bitmaps, and RGB and CMYK become 24-bit.
  if (bpc == 1 && (cs.kind == Space::Gray || cs.kind == Space::Indexed)) bits = 1;
  else if (cs.kind == Space::Gray || cs.kind == Space::Indexed) bits = 8;
  else bits = 24;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8) return fail(kErrCompression);
  // DCT needs 8-bit samples and CCITT needs 1-bit samples, and neither can be combined with an
  // Indexed space.
  if (codec && (bpc != (last == "CCITTFaxDecode" ? 1 : 8) || cs.kind == Space::Indexed))
    return fail(kErrCompression);
  const int type = bits == 1 ? kColour1 : bits == 8 ? kColour8 : kColour24;
  ColourType = type;
  if (compression) *compression = flags;
  if (colourType) *colourType = static_cast<std::uint32_t>(type);

  // Flate rows that need no conversion are inflated from the file straight into the bitmap.
  const bool plainRows = (bits == 1) || (bits == 8 && bpc == 8 && (cs.kind == Space::Indexed || !invert[0])) ||
                         (bits == 24 && bpc == 8 && cs.kind == Space::Rgb && !invert[0] && !invert[1] && !invert[2]);
  // Plain rows are bytes that already match the bitmap apart from padding, row order and red/blue
  // order. fromFile holds only for a head-only object whose single filter is Flate with no
  // predictor. Those rows are inflated from the file without the compressed data ever being held.
  const bool fromFile = img.headOnly && names.size() == 1 && last == "FlateDecode" && plainRows &&
                        IntParm(*this, parms.back(), "Predictor", 1) == 1;
  const std::uint8_t* raw = nullptr;
  std::size_t rawSize = 0;
  // Otherwise the raw data must lie within the loaded text.
  if (!fromFile && !StreamRaw(img, raw, rawSize)) return fail(kErrNotPdf);

  // Filters before the last one are undone whole (they hold the compressed data).
  std::vector<std::uint8_t> staged;
  const std::uint8_t* data = raw;
  std::size_t size = rawSize;
  // firstStreamed counts the filters undone whole into staged. That is all but the last when the
  // last is Flate or a codec, and all of them otherwise, so ASCII85 then LZW is undone completely
  // and fed as plain bytes.
  std::size_t firstStreamed = names.empty() ? 0 : names.size() - 1;
  if (!names.empty() && (last != "FlateDecode" && !codec)) firstStreamed = names.size();
  if (firstStreamed > 0) {
    staged.assign(raw, raw + rawSize);
    for (std::size_t k = 0; k < firstStreamed; ++k) {
      std::uint32_t e = 0;
      if (!ApplyByteFilter(*this, names[k], parms[k], staged, kMaxDecodedStreamBytes, e)) return fail(e);
    }
    data = staged.data();
    size = staged.size();
  }

  const std::uint32_t w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  std::uint32_t err = 0;

  if (last == "DCTDecode") {
    pagemint::JpegFrame frame;
    // When the JPEG frame header can be read, it is checked before the data reach the codec.
    if (pagemint::ReadJpegFrame(data, size, frame)) {
      // Four-component JPEG (CMYK, often stored inverted) is refused rather than guessed.
      if (frame.components == 4 || cs.kind == Space::Cmyk) return fail(kErrCompression);
      if (frame.width != 0 && frame.height != 0 &&
          !DibWithinBound(frame.width, frame.height, frame.components == 1 ? 8 : 24))
        return fail(kErrInvalidImageSize);
    }
    // The JPEG decoder comes from the library's services, so without services there is none.
    if (!services_) return fail(kErrCompression);
    std::vector<std::uint8_t> out;
    if (!services_->DecodeJpeg(std::vector<std::uint8_t>(data, data + size), out, err))
      return fail(err ? err : kErrDecompression);
    DibInfo info;
    // An inverted Decode is applied to the decoded bitmap. Palette bitmaps get their palette
    // colours inverted, and all others get every byte from bitsOffset on inverted.
    if (invert[0] && ReadDibInfo(out.data(), out.size(), info)) {
      if (info.bits <= 8) {
        for (std::uint32_t e = 0; e < info.colours; ++e)
          for (int k = 0; k < 3; ++k) out[40 + 4 * e + static_cast<std::size_t>(k)] ^= 0xff;
      } else {
        for (std::size_t i = info.bitsOffset; i < out.size(); ++i) out[i] ^= 0xff;
      }
    }
    std::uint8_t* p = dib.Allocate(out.size());
    if (!p) return fail(kErrMemory);
    std::memcpy(p, out.data(), out.size());
  } else if (last == "CCITTFaxDecode") {
    // K below 0 selects Group 4. K of 0 or more, or EncodedByteAlign, is refused.
    const PdfValue& cp = parms.back();
    // The codec reads Group 4 only; other encodings would come out as noise.
    if (IntParm(*this, cp, "K", 0) >= 0 || BoolParm(*this, cp, "EncodedByteAlign", false))
      return fail(kErrCompression);
    BlackIs1 = BoolParm(*this, cp, "BlackIs1", false) ? 1 : 0;
    std::vector<std::uint8_t> out;
    if (!NewDib(w, h, 1, out, err)) return fail(err);
    // The palette order carries both BlackIs1 and the Decode inversion, so the two cancel out when
    // both are set.
    SetTwoColourPalette(out, (BlackIs1 == 0) != (DecodeNormal != 0));
    if (!services_) return fail(kErrCompression);
    if (!services_->DecodeCcitt(std::vector<std::uint8_t>(data, data + size), w, h, out, err))
      return fail(err ? err : kErrDecompression);
    std::uint8_t* p = dib.Allocate(out.size());
    if (!p) return fail(kErrMemory);
    std::memcpy(p, out.data(), out.size());
  } else {
    // 24-bit output is built only from 8-bit samples.
    if (bits == 24 && bpc != 8) return fail(kErrCompression);
    RowSink::Shape shape;
    shape.width = w;
    shape.height = h;
    shape.bpc = static_cast<int>(bpc);
    shape.comps = cs.comps;
    shape.space = cs.kind;
    shape.bits = bits;
    std::copy(invert, invert + 4, shape.invert);
    shape.hival = cs.hival;
    shape.flip = flip;
    // The last filter's /Predictor, for Flate or LZW, is passed to the sink, which undoes it row
    // by row.
    if (last == "FlateDecode" || last == "LZWDecode") {
      const PdfValue& pp = parms.back();
      const std::int64_t predictor = IntParm(*this, pp, "Predictor", 1);
      // TIFF prediction is accepted only at 8 bits and PNG types only from 10 to 15, and every
      // other value is refused.
      if (predictor != 1) {
        // The predictor's rows must be the image's rows.
        if (IntParm(*this, pp, "Colors", 1) != cs.comps || IntParm(*this, pp, "BitsPerComponent", 8) != bpc ||
            IntParm(*this, pp, "Columns", 1) != width || (predictor == 2 && bpc != 8) ||
            (predictor != 2 && (predictor < 10 || predictor > 15)))
          return fail(kErrCompression);
        shape.predictor = static_cast<int>(predictor);
      }
    }
    std::uint8_t* p = StartBlock(dib, w, h, bits, err);
    if (!p) return fail(err);
    std::uint8_t* palette = p + kDibHeaderSize;
    if (bits == 1) {
      // For 1-bit Indexed, palette entries 0 and 1 take lookup entries 0 and 1, swapped when
      // inverted and clamped to hival. They are written blue, green, red.
      if (cs.kind == Space::Indexed) {
        for (int e = 0; e < 2; ++e) {
          const std::uint32_t src = std::min<std::uint32_t>(static_cast<std::uint32_t>(invert[0] ? 1 - e : e), cs.hival);
          palette[4 * e] = cs.rgb[3 * src + 2];
          palette[4 * e + 1] = cs.rgb[3 * src + 1];
          palette[4 * e + 2] = cs.rgb[3 * src];
        }
      } else {
        // SetTwoColourPalette works on a whole bitmap vector, so it writes into a copy of the
        // header and palette, and the palette is then copied back.
        std::vector<std::uint8_t> tmp(p, p + kDibHeaderSize + 8);
        SetTwoColourPalette(tmp, DecodeNormal != 0);
        std::memcpy(palette, tmp.data() + kDibHeaderSize, 8);
      }
    } else if (bits == 8) {
      // 8-bit palettes use the Indexed lookup, with entries above hival left black from the
      // zero-filled block, or else a gray ramp.
      for (std::uint32_t e = 0; e < 256; ++e) {
        std::uint8_t* q = palette + 4 * e;
        if (cs.kind == Space::Indexed) {
          if (e <= cs.hival) {
            q[0] = cs.rgb[3 * e + 2];
            q[1] = cs.rgb[3 * e + 1];
            q[2] = cs.rgb[3 * e];
          }
        } else {
          q[0] = q[1] = q[2] = static_cast<std::uint8_t>(e);
        }
      }
    }
    const std::size_t palBytes = bits == 1 ? 8 : bits == 8 ? 1024 : 0;
    RowSink sink(shape, p + kDibHeaderSize + palBytes, DibStride(w, bits));
    // inPlace is Flate with no predictor on plain rows, inflated straight into the pixel area.
    // fromFile always implies it.
    const bool inPlace = last == "FlateDecode" && shape.predictor == 1 && plainRows;
    std::uint32_t rowsIn = 0;
    unsigned maxIndex = 0;
    if (inPlace) {
      std::uint8_t* pixels = p + kDibHeaderSize + palBytes;
      if (fromFile)
        err = InflateInPlace(nullptr, 0, pixels, w, h, bits, flip, rowsIn, src_, img.fileData, img.fileDataSize);
      else
        err = InflateInPlace(data, size, pixels, w, h, bits, flip, rowsIn);
      // Index values above hival are clamped in place, and the largest is recorded for the palette
      // check below.
      if (bits == 8 && cs.kind == Space::Indexed) {
        const std::size_t stride = DibStride(w, 8);
        for (std::size_t k = 0; k < h; ++k)
          for (std::size_t x = 0; x < w; ++x) {
            std::uint8_t& v = pixels[k * stride + x];
            maxIndex = std::max<unsigned>(maxIndex, v);
            if (v > cs.hival) v = static_cast<std::uint8_t>(cs.hival);
          }
      }
    } else if (last == "FlateDecode") {
      err = InflateIntoRows(data, size, sink);
    } else if (!sink.Feed(data, size)) {
      err = kErrDecompression;
    }
    if (!inPlace) {
      rowsIn = sink.rows();
      maxIndex = sink.maxIndex();
    }
    // For 1-bit images, the lookup must hold both entries in use, or one when hival is 0.
    if (sink.damaged()) err = kErrDecompression;
    // A pixel whose palette entry the lookup does not hold has no colour to show.
    if (err == 0 && cs.kind == Space::Indexed &&
        (bits == 1 ? cs.available < std::min<std::uint32_t>(2, cs.hival + 1) : maxIndex >= cs.available))
      err = kErrInvalidPalette;
    // Data that give not one row are no picture.
    if (err == 0 && rowsIn == 0) err = kErrDecompression;
    if (err) return fail(err);
  }
  // Every path that succeeds reaches this point. The header fields at offsets 24 and 28 are set
  // from the bitmap size and the page size.
  if (dib.size() >= kDibHeaderSize) {
    std::vector<std::uint8_t> head(dib.data(), dib.data() + kDibHeaderSize);
    // Resolution from the page size, written into the block's header.
    DibInfo info;
    const std::uint32_t dw = static_cast<std::uint32_t>(head[4] | head[5] << 8 | head[6] << 16 | static_cast<std::uint32_t>(head[7]) << 24);
    std::int32_t dh;
    std::memcpy(&dh, head.data() + 8, 4);
    if (pageW != 0 && pageH != 0 && dw != 0 && dh != 0) {
      // For example, a 2550-pixel-wide image on a 612-point page gives 2550 * 2834 / 612, about
      // 11808.
      const float x = static_cast<float>(dw) * 2834.0f / static_cast<float>(pageW);
      // A negative height, a top-down bitmap from a codec, counts by its size alone.
      const float y = static_cast<float>(static_cast<std::uint32_t>(dh < 0 ? -static_cast<std::int64_t>(dh) : dh)) * 2834.0f / static_cast<float>(pageH);
      // Values at or above 2^31 - 1 are capped there.
      const std::uint32_t xv = x >= 2147483647.0f ? 0x7fffffffu : static_cast<std::uint32_t>(x);
      const std::uint32_t yv = y >= 2147483647.0f ? 0x7fffffffu : static_cast<std::uint32_t>(y);
      std::memcpy(dib.data() + 24, &xv, 4);
      std::memcpy(dib.data() + 28, &yv, 4);
    }
    (void)info;
  }
  return true;
}

}  // namespace pmreader
