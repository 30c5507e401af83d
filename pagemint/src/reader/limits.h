// Bounds of the PDF reader. The library runs inside programs that open files they did not
// write, so every quantity a file controls is checked against one of these before it is used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pmreader {

// Rows of the object table: object numbers 0 to 90049. A larger number in a file is refused,
// never written past the table.
inline constexpr std::uint32_t kObjectTableRows = 90050;

// Entries of the page table; pages beyond it are not collected.
inline constexpr std::uint32_t kMaxPages = 30000;

// Cross-reference sections followed through /Prev. Real update chains are a few dozen long;
// together with the set of visited offsets this ends every cycle.
inline constexpr std::uint32_t kMaxXrefSections = 4096;

// Subsections within one classic section, and entries per subsection (one per object row).
inline constexpr std::uint32_t kMaxXrefSubsections = 4096;

// Depth of the page tree walk; every node is also visited at most once.
inline constexpr std::uint32_t kMaxPageTreeDepth = 64;

// Indirect references followed in a row while resolving one value (a chain that comes back
// to itself ends here).
inline constexpr std::uint32_t kMaxReferenceDepth = 16;

// Rebuilds of the object map by scanning, per open document. A rebuilt map that still does
// not give an object text will not get better by scanning again.
inline constexpr std::uint32_t kMaxRebuilds = 1;

// Decoded size of one stream (object streams, cross-reference streams, content streams,
// image data after inflation). The library is 32-bit: a letter page at 1200 dpi in 24 bits
// (about 400 MiB) still fits, and a larger block would not fit beside the host's own data.
inline constexpr std::size_t kMaxDecodedStreamBytes = 512u * 1024u * 1024u;

// Decoded cross-reference stream: one row per object of the table, each row at most three
// fields of kMaxXrefFieldWidth bytes and a predictor byte.
inline constexpr std::size_t kMaxXrefStreamBytes = 4u * 1024u * 1024u;

// Decoded object stream: such streams hold dictionaries and arrays, never stream data.
inline constexpr std::size_t kMaxObjectStreamBytes = 64u * 1024u * 1024u;

// Object-stream bytes read and decoded in one document, all together: room for the largest
// stream twice. The cache holds a few dozen streams, so a document whose objects lie in many
// large (or unclosed) streams would otherwise read and decode one after another without
// end; real documents' object streams hold a few hundred small objects each.
inline constexpr std::uint64_t kMaxObjectStreamBytesPerDocument = 2ull * kMaxObjectStreamBytes;

// Packed bitmap size (header, palette, rows) that an image may produce: width x height x
// depth is checked against it before anything is allocated.
inline constexpr std::uint64_t kMaxBitmapBytes = 512ull * 1024ull * 1024ull;

// Width and height of an image in pixels (a 32-bit DIB header holds signed values).
inline constexpr std::uint32_t kMaxImageDimension = 0x7fffffff;

// Digits of one number in object text; longer runs are not numbers the reader accepts.
inline constexpr std::size_t kMaxNumberDigits = 99;

// Longest name (with its '/') the name extraction keeps.
inline constexpr std::size_t kMaxNameBytes = 127;

// Object streams kept open at once.
inline constexpr std::size_t kObjectStreamCacheSize = 50;

// Members taken from the header of one object stream.
inline constexpr std::size_t kMaxObjectStreamMembers = 1u << 20;

// Content-stream operands kept on the stack and matrices saved with "q".
inline constexpr std::size_t kMaxContentOperands = 4096;
inline constexpr std::size_t kMaxSavedMatrices = 256;

// Text of the cross-reference streams of one document, all sections of its /Prev chain
// together: four full-size streams. A section without its "endobj" runs on to the next one
// in the file, and a long chain of such sections would each read on.
inline constexpr std::uint64_t kMaxXrefStreamTextBytesPerDocument = 4ull * kMaxXrefStreamBytes;

// /W field widths of a cross-reference stream: 4 bytes hold every 32-bit value; wider fields
// keep their low 32 bits, but a width beyond this is not a cross-reference stream.
inline constexpr std::uint32_t kMaxXrefFieldWidth = 8;

}  // namespace pmreader

namespace pmreader {

// Nesting of arrays and dictionaries within one parsed value.
inline constexpr std::uint32_t kMaxValueDepth = 64;

// Form XObjects followed from a page to its image.
inline constexpr std::uint32_t kMaxFormDepth = 8;

// /Parent links followed for inherited page attributes.
inline constexpr std::uint32_t kMaxInheritDepth = 64;

// Filters in one stream's /Filter array.
inline constexpr std::size_t kMaxFilters = 8;

// Object streams whose member lists a rebuild reads while scanning a damaged document.
inline constexpr std::size_t kMaxRebuildObjectStreams = 4096;

}  // namespace pmreader
