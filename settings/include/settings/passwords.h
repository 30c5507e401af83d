// The reversible encodings in which the settings store keeps passwords. The port monitor and
// exported settings files read them, so their forms are fixed; what a form cannot carry back
// unchanged is refused rather than stored changed.
#pragma once

#include <win/windows.h>

// The one-byte keys of the encodings. Each is a machine-wide setting (a REG_DWORD of that name
// in the maker key under HKEY_LOCAL_MACHINE, shared by every deliverable and the port monitor);
// when it is missing, 0 or above 0xFF, the built-in value below applies.
inline constexpr const WCHAR* kStoredPasswordKeyValue = u"Stored Password Key";
inline constexpr const WCHAR* kPdfPasswordKeyValue = u"PDF Password Key";
inline constexpr BYTE kDefaultStoredPasswordKey = 0x6B;
inline constexpr BYTE kDefaultPdfPasswordKey = 0x9B;
BYTE GetStoredPasswordKey();
BYTE GetPdfPasswordKey();

// Longest PDF password, in characters.
inline constexpr DWORD kMaxPdfPasswordChars = 32;

// Each character XOR-ed with the stored-password key, as two upper-case hexadecimal digits.
// capacity is in characters (2 x length + 1 needed). TRUE when encoded, also for a NULL or empty
// text, which writes nothing. FALSE, writing nothing, when a character is above 0xFF (its high
// byte would be lost) or the output is too small.
BOOL EncodeStoredPassword(LPCWSTR text, LPWSTR output, DWORD capacity);
// Zeroes the output (size in bytes) and decodes complete digit pairs into it, keeping room for
// the terminator. FALSE, output left empty, when the text holds anything but upper-case
// hexadecimal digits.
BOOL DecodeStoredPassword(LPCWSTR encoded, LPWSTR output, DWORD size);
// A password from a pair of INI keys of `file`: the plain key (read up to plainChars characters)
// when present and not empty; else the encoded key (up to encodedChars) decoded. When neither key
// is present the buffer (bufferChars characters, terminator included) keeps what it holds; a
// present but empty plain key with an empty or missing encoded key empties it. FALSE only for
// bad arguments.
BOOL ReadIniPassword(LPWSTR buffer, DWORD bufferChars, LPCWSTR plainKey, DWORD plainChars,
                     LPCWSTR encodedKey, DWORD encodedChars, LPCWSTR section, LPCWSTR file);
// The same with an explicit key.
BOOL EncodeStoredPasswordWithKey(LPCWSTR text, LPWSTR output, DWORD capacity, BYTE key);
BOOL DecodeStoredPasswordWithKey(LPCWSTR encoded, LPWSTR output, DWORD size, BYTE key);

// Appends each character's code in upper-case hexadecimal, lowest digit first, to the text
// already in output (capacity in characters, terminator included). Only characters 0x10 to 0xFF
// give the two digits that decoding pairs back; FALSE, output unchanged, for any other or when
// the output is too small.
BOOL EncodeHexText(LPCWSTR text, LPWSTR output, DWORD capacity);
// Decodes length / 2 digit pairs, low digit first, into output (capacity in characters,
// terminator included); FALSE when it does not fit.
BOOL DecodeHexText(LPCWSTR encoded, LPWSTR output, DWORD capacity);

// The PDF password form: each character XOR-ed with the PDF password key, in place, up to the
// terminator; the same call decodes. A character equal to the key would encode to the terminator,
// so PdfPasswordEncodable refuses such a password.
void XorPdfPassword(LPWSTR text, BYTE key);
BOOL PdfPasswordEncodable(LPCWSTR password, BYTE key);
