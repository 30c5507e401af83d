// Apartments, class creation, strings and variants of COM, as far as the system uses them.
#include <cstdlib>
#include <cstring>

#include <win/com.h>
#include <win/layer.h>
#include <win/windows.h>

#include "com/wmi.h"

namespace {

// The calling thread's apartment: how often it was entered and in which model.
struct Apartment {
  // Nesting depth of CoInitializeEx on this thread; CoUninitialize lowers it but never below zero.
  int entered = 0;
  // Only the COINIT_APARTMENTTHREADED bit from the first entry; later entries must match it.
  DWORD model = 0;
};
thread_local Apartment tApartment;

int HexDigit(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
bool ParseGuid(LPCOLESTR text, GUID& out) {
  // 38 characters: two braces, 32 hex digits and four dashes.
  if (!text || winlayer::Length(text) != 38 || text[0] != u'{' || text[37] != u'}') return false;
  BYTE bytes[16];
  int at = 1;
  for (int i = 0; i < 16; ++i) {
    // Dashes sit at offsets 9, 14, 19 and 24, just before bytes 4, 6, 8 and 10; each is checked
    // and skipped before the next pair is read.
    if (at == 9 || at == 14 || at == 19 || at == 24) {
      if (text[at] != u'-') return false;
      ++at;
    }
    const int high = HexDigit(text[at]), low = HexDigit(text[at + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<BYTE>(high * 16 + low);
    at += 2;
  }
  // Data1 to Data3 are read big-endian, in the order the text writes them; the last eight bytes
  // are copied in text order.
  out.Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
  out.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
  out.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
  std::memcpy(out.Data4, bytes + 8, 8);
  return true;
}

}  // namespace

namespace winlayer::com {
bool ApartmentEntered() { return tApartment.entered > 0; }
}  // namespace winlayer::com

extern "C" {

HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  // The reserved pointer must be null and only the bits in 0xE may be set.
  if (pvReserved || (dwCoInit & ~0xEu) != 0) return E_INVALIDARG;
  const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
  if (tApartment.entered > 0) {
    // Another model fails without touching the count; the same model nests and answers S_FALSE,
    // and each entry needs its own CoUninitialize.
    if (tApartment.model != model) return RPC_E_CHANGED_MODE;
    ++tApartment.entered;
    return S_FALSE;
  }
  tApartment.entered = 1;
  tApartment.model = model;
  return S_OK;
}

void WINAPI CoUninitialize() {
  if (tApartment.entered > 0) --tApartment.entered;
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // ppv is already null here, so every failure below leaves the caller without an object.
  if (!winlayer::com::ApartmentEntered()) return CO_E_NOTINITIALIZED;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  // The WMI locator is the only class that can be made, and only in-process.
  if (!IsEqualGUID(rclsid, CLSID_WbemLocator) || !(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  try {
    IUnknown* locator = winlayer::com::NewWbemLocator();
    const HRESULT hr = locator->QueryInterface(riid, ppv);
    // The new locator holds one reference and a successful QueryInterface adds the caller's, so
    // this Release leaves only the caller's or frees the locator when the interface was refused.
    locator->Release();
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT WINAPI CoSetProxyBlanket(IUnknown* pProxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD) {
  // The service's objects live in this process: there is no proxy whose security could differ.
  return pProxy ? S_OK : E_INVALIDARG;
}

HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!pclsid) return E_INVALIDARG;
  return ParseGuid(lpsz, *pclsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT WINAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (!lpiid) return E_INVALIDARG;
  return ParseGuid(lpsz, *lpiid) ? S_OK : E_INVALIDARG;
}

BSTR WINAPI SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  const std::size_t length = winlayer::Length(psz);
  // The cap keeps the byte count, length times two, inside the DWORD prefix and the block size far
  // from overflow.
  if (length > 0x3FFFFFF0) return nullptr;
  // The byte length goes before the text, as callers that read it there expect.
  auto* block = static_cast<BYTE*>(std::malloc(sizeof(DWORD) + (length + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  const DWORD bytes = static_cast<DWORD>(length * sizeof(OLECHAR));
  std::memcpy(block, &bytes, sizeof bytes);
  // The pointer handed out lies just past the prefix; SysFreeString and SysStringLen step back by
  // sizeof(DWORD) to reach the block's start.
  auto* text = reinterpret_cast<BSTR>(block + sizeof(DWORD));
  std::memcpy(text, psz, (length + 1) * sizeof(OLECHAR));
  return text;
}

void WINAPI SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(reinterpret_cast<BYTE*>(bstrString) - sizeof(DWORD));
}

UINT WINAPI SysStringLen(BSTR pbstr) {
  if (!pbstr) return 0;
  DWORD bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<BYTE*>(pbstr) - sizeof(DWORD), sizeof bytes);
  // The length comes from the stored byte count rather than from a scan for the terminator.
  return bytes / sizeof(OLECHAR);
}

void WINAPI VariantInit(VARIANTARG* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
  // Zeroing llVal clears the 8-byte integer member of the value union.
  pvarg->llVal = 0;
}

HRESULT WINAPI VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  // Only strings and interface pointers own anything; every other type is dropped by the reset to
  // VT_EMPTY.
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (pvarg->punkVal) pvarg->punkVal->Release();
      break;
    default:
      break;
  }
  VariantInit(pvarg);
  return S_OK;
}

}  // extern "C"
