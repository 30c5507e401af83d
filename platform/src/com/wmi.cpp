// The machine's management service as far as processes go: the namespace "ROOT\CIMV2" with the
// classes "Win32_Process" (method "Create") and "Win32_ProcessStartup". The service starts the
// command line for the caller's user, with that user's own environment, outside every job of
// the caller and as nobody's child here, as the service's own process does it on Windows.
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <win/com.h>
#include <win/layer.h>
#include <win/windows.h>

#include "com/wmi.h"
#include "process/spawn.h"

namespace winlayer::com {
namespace {

// The results the method reports in "ReturnValue".
constexpr LONG kCreateSucceeded = 0;
// Failures map onto 2, 8 and 9 in CreateResultFor, and 21 marks a missing command line.
constexpr LONG kCreateAccessDenied = 2;
constexpr LONG kCreateUnknownFailure = 8;
constexpr LONG kCreatePathNotFound = 9;
constexpr LONG kCreateInvalidParameter = 21;

// Shared IUnknown for every object here: it answers IUnknown and the subclass's one interface,
// counts references atomically and deletes itself on the last Release.
template <class Interface>
class Object : public Interface {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    // IUnknown and the interface named by OwnInterface both give the same pointer; any other IID
    // is refused.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, OwnInterface())) {
      this->AddRef();
      *ppvObject = static_cast<Interface*>(this);
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Object() = default;
  virtual const IID& OwnInterface() const = 0;

 private:
  // Starts at 1, so the creator's reference passes to the caller without an AddRef.
  std::atomic<ULONG> references_{1};
};

// Deep copy: strings are duplicated, interface pointers gain a reference, and every other type
// copies the 8-byte value as is; whatever 'to' held before is overwritten without being released.
HRESULT CopyVariant(VARIANT& to, const VARIANT& from) {
  VariantInit(&to);
  to.vt = from.vt;
  switch (from.vt) {
    case VT_BSTR:
      to.bstrVal = from.bstrVal ? SysAllocString(from.bstrVal) : nullptr;
      // A failed string copy leaves 'to' empty, so the caller never clears a half-made value.
      if (from.bstrVal && !to.bstrVal) {
        to.vt = VT_EMPTY;
        return E_OUTOFMEMORY;
      }
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      to.punkVal = from.punkVal;
      if (to.punkVal) to.punkVal->AddRef();
      break;
    default:
      to.llVal = from.llVal;
      break;
  }
  return S_OK;
}

// Class objects come from GetObject, instances from SpawnInstance on the startup class or on
// Create's input signature, and output objects from GetMethod and ExecMethod.
enum class Kind { ProcessClass, StartupClass, StartupInstance, CreateInput, CreateInputInstance, CreateOutput };

// One class or instance: its kind and the properties it carries.
class ClassObject final : public Object<IWbemClassObject> {
 public:
  // Each property this kind names starts as VT_NULL; the set of names never changes, so Get and
  // Put find only those.
  explicit ClassObject(Kind kind) : kind_(kind) {
    for (const char16_t* name : Names()) {
      VARIANT empty;
      VariantInit(&empty);
      empty.vt = VT_NULL;
      properties_[name] = empty;
    }
  }

  HRESULT Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) override {
    (void)lFlags;
    if (!wszName) return WBEM_E_INVALID_PARAMETER;
    auto it = Find(wszName);
    if (it == properties_.end()) return WBEM_E_NOT_FOUND;
    if (pType) *pType = TypeOf(it->first);
    if (plFlavor) *plFlavor = 0;
    // The copy belongs to the caller, who must clear it; with no pVal only the type is reported.
    return pVal ? CopyVariant(*pVal, it->second) : S_OK;
  }

  HRESULT Put(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE Type) override {
    (void)lFlags;
    (void)Type;
    if (!wszName) return WBEM_E_INVALID_PARAMETER;
    auto it = Find(wszName);
    if (it == properties_.end()) return WBEM_E_NOT_FOUND;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_NULL;
    // A missing, null or empty value resets the property to VT_NULL; otherwise the variant type
    // must suit the CIM type, and a uint32 may arrive as VT_I4 or VT_UI4.
    if (pVal && pVal->vt != VT_NULL && pVal->vt != VT_EMPTY) {
      const CIMTYPE type = TypeOf(it->first);
      const bool fits = (type == CIM_STRING && pVal->vt == VT_BSTR) ||
                        (type == CIM_OBJECT && (pVal->vt == VT_UNKNOWN || pVal->vt == VT_DISPATCH)) ||
                        (type == CIM_UINT32 && (pVal->vt == VT_I4 || pVal->vt == VT_UI4));
      if (!fits) return WBEM_E_TYPE_MISMATCH;
      if (const HRESULT hr = CopyVariant(value, *pVal); FAILED(hr)) return hr;
    }
    // The copy is made before the old value is released, so a failed copy leaves the property as
    // it was.
    VariantClear(&it->second);
    it->second = value;
    return S_OK;
  }

  HRESULT SpawnInstance(LONG lFlags, IWbemClassObject** ppNewInstance) override {
    (void)lFlags;
    if (!ppNewInstance) return WBEM_E_INVALID_PARAMETER;
    *ppNewInstance = nullptr;
    // Only the startup class and Create's input signature can spawn, each giving a fresh instance
    // whose properties are all null.
    if (kind_ != Kind::StartupClass && kind_ != Kind::CreateInput) return WBEM_E_INVALID_PARAMETER;
    try {
      *ppNewInstance = new ClassObject(kind_ == Kind::StartupClass ? Kind::StartupInstance : Kind::CreateInputInstance);
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT GetMethod(LPCWSTR wszName, LONG lFlags, IWbemClassObject** ppInSignature,
                    IWbemClassObject** ppOutSignature) override {
    (void)lFlags;
    if (ppInSignature) *ppInSignature = nullptr;
    if (ppOutSignature) *ppOutSignature = nullptr;
    if (!wszName) return WBEM_E_INVALID_PARAMETER;
    // Only Win32_Process has a method, only Create, matched without case; the in-signature
    // returned is a class and must still be spawned before ExecMethod takes it.
    if (kind_ != Kind::ProcessClass || !EqualNoCase({wszName, Length(wszName)}, u"Create")) return WBEM_E_NOT_FOUND;
    try {
      if (ppInSignature) *ppInSignature = new ClassObject(Kind::CreateInput);
      if (ppOutSignature) *ppOutSignature = new ClassObject(Kind::CreateOutput);
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  Kind kind() const { return kind_; }
  // Read-only lookup without case for use while the method runs; null when this kind has no such
  // property.
  const VARIANT* Property(const char16_t* name) const {
    for (const auto& [key, value] : properties_)
      if (EqualNoCase(key, name)) return &value;
    return nullptr;
  }
  // Precondition: the name is one of this kind's properties. The value is stored as VT_I4, the
  // type ShowWindow is read back as.
  void SetUint32(const char16_t* name, DWORD value) {
    auto it = Find(name);
    VariantClear(&it->second);
    it->second.vt = VT_I4;
    it->second.ulVal = value;
  }

 protected:
  ~ClassObject() override {
    for (auto& [name, value] : properties_) VariantClear(&value);
  }
  const IID& OwnInterface() const override { return IID_IWbemClassObject; }

 private:
  std::vector<const char16_t*> Names() const {
    switch (kind_) {
      case Kind::StartupClass:
      case Kind::StartupInstance:
        return {u"ShowWindow", u"Title"};
      case Kind::CreateInput:
      case Kind::CreateInputInstance:
        return {u"CommandLine", u"CurrentDirectory", u"ProcessStartupInformation"};
      case Kind::CreateOutput:
        return {u"ProcessId", u"ReturnValue"};
      default:
        return {};
    }
  }
  static CIMTYPE TypeOf(const std::u16string& name) {
    // Types depend on the name alone, whatever the kind; any name not listed is a string.
    if (EqualNoCase(name, u"ProcessStartupInformation")) return CIM_OBJECT;
    if (EqualNoCase(name, u"ProcessId") || EqualNoCase(name, u"ReturnValue") || EqualNoCase(name, u"ShowWindow"))
      return CIM_UINT32;
    return CIM_STRING;
  }
  std::map<std::u16string, VARIANT>::iterator Find(const char16_t* name) {
    const std::u16string_view wanted(name, Length(name));
    // A linear scan, because the map orders keys with case while names here match without it.
    for (auto it = properties_.begin(); it != properties_.end(); ++it)
      if (EqualNoCase(it->first, wanted)) return it;
    return properties_.end();
  }

  Kind kind_;
  std::map<std::u16string, VARIANT> properties_;
};

// File, path and directory errors give 9, access denied gives 2, anything else 8.
LONG CreateResultFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return kCreatePathNotFound;
    case ERROR_ACCESS_DENIED:
      return kCreateAccessDenied;
    default:
      return kCreateUnknownFailure;
  }
}

// Win32_Process.Create: the result code, and the process id when one started.
LONG CreateProcessForCaller(const ClassObject& input, DWORD& processId) {
  const VARIANT* line = input.Property(u"CommandLine");
  // A missing, non-string or empty command line fails with 21 before any token is opened.
  if (!line || line->vt != VT_BSTR || !line->bstrVal || !*line->bstrVal) return kCreateInvalidParameter;
  const VARIANT* folder = input.Property(u"CurrentDirectory");
  const VARIANT* startup = input.Property(u"ProcessStartupInformation");
  const std::u16string user = EffectiveUserName();

  // The service builds the environment from the user's profile, never from the caller's.
  HANDLE token = nullptr;
  LPVOID environment = nullptr;
  // The thread token comes first, so an impersonating caller's user is the one used; failing that,
  // the process token.
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) ||
      OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    // FALSE builds the block from the user's profile without this process's variables; only the
    // block is needed afterwards, so the token is closed at once.
    if (!CreateEnvironmentBlock(&environment, token, FALSE)) environment = nullptr;
    CloseHandle(token);
  }
  // Without an environment nothing is started and the result is 8.
  if (!environment) return kCreateUnknownFailure;

  process::SpawnRequest request;
  request.commandLine = line->bstrVal;
  request.flags = CREATE_UNICODE_ENVIRONMENT;
  request.environment = environment;
  if (folder && folder->vt == VT_BSTR && folder->bstrVal && *folder->bstrVal) request.currentDirectory = folder->bstrVal;
  if (startup && startup->vt == VT_UNKNOWN && startup->punkVal) {
    // Only objects made here carry ShowWindow; any other IUnknown leaves the request's default.
    const auto* settings = dynamic_cast<const ClassObject*>(startup->punkVal);
    // Only the low 16 bits of the stored value are passed on.
    if (const VARIANT* show = settings ? settings->Property(u"ShowWindow") : nullptr; show && show->vt == VT_I4)
      request.showWindow = static_cast<int>(show->ulVal & 0xFFFF);
  }
  request.user = user;
  request.outsideJob = true;
  request.detached = true;
  request.searchCallerFolder = false;
  PROCESS_INFORMATION info{};
  const BOOL started = process::Spawn(request, &info);
  // The error is read before DestroyEnvironmentBlock can overwrite it.
  const DWORD error = started ? 0 : GetLastError();
  DestroyEnvironmentBlock(environment);
  if (!started) return CreateResultFor(error);
  processId = info.dwProcessId;
  // Only the id is reported, so both handles are closed here.
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  process::LogStart("wmi", processId, user, {line->bstrVal, Length(line->bstrVal)});
  return kCreateSucceeded;
}

class Services final : public Object<IWbemServices> {
 public:
  HRESULT GetObject(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx, IWbemClassObject** ppObject,
                    IWbemCallResult** ppCallResult) override {
    (void)lFlags;
    (void)pCtx;
    if (ppCallResult) *ppCallResult = nullptr;
    if (!ppObject) return WBEM_E_INVALID_PARAMETER;
    *ppObject = nullptr;
    if (!strObjectPath) return WBEM_E_INVALID_PARAMETER;
    const std::u16string_view path(strObjectPath, Length(strObjectPath));
    try {
      // Paths are bare class names matched without case; each call returns a new class object
      // holding one reference.
      if (EqualNoCase(path, u"Win32_Process")) {
        *ppObject = new ClassObject(Kind::ProcessClass);
      } else if (EqualNoCase(path, u"Win32_ProcessStartup")) {
        *ppObject = new ClassObject(Kind::StartupClass);
      } else {
        return WBEM_E_NOT_FOUND;
      }
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags, IWbemContext* pCtx,
                     IWbemClassObject* pInParams, IWbemClassObject** ppOutParams,
                     IWbemCallResult** ppCallResult) override {
    (void)lFlags;
    (void)pCtx;
    if (ppCallResult) *ppCallResult = nullptr;
    if (ppOutParams) *ppOutParams = nullptr;
    if (!strObjectPath || !strMethodName) return WBEM_E_INVALID_PARAMETER;
    // The class is checked before the method, so a wrong class reports WBEM_E_INVALID_CLASS even
    // when the method is wrong too.
    if (!EqualNoCase({strObjectPath, Length(strObjectPath)}, u"Win32_Process")) return WBEM_E_INVALID_CLASS;
    if (!EqualNoCase({strMethodName, Length(strMethodName)}, u"Create")) return WBEM_E_INVALID_METHOD;
    // Parameters come from the method's own signature, spawned as an instance.
    const auto* input = dynamic_cast<const ClassObject*>(pInParams);
    // Only an instance spawned from Create's in-signature is taken; the signature class itself or
    // an object from elsewhere is rejected.
    if (!input || input->kind() != Kind::CreateInputInstance) return WBEM_E_INVALID_PARAMETER;
    try {
      DWORD processId = 0;
      // A failed start is not a failed call: the answer is still S_OK, the code goes to
      // ReturnValue, and ProcessId stays null unless the result is 0.
      const LONG result = CreateProcessForCaller(*input, processId);
      auto* output = new ClassObject(Kind::CreateOutput);
      output->SetUint32(u"ReturnValue", static_cast<DWORD>(result));
      if (result == kCreateSucceeded) output->SetUint32(u"ProcessId", processId);
      // Without an out pointer the result is dropped, though the process has already started.
      if (ppOutParams)
        *ppOutParams = output;
      else
        output->Release();
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

 protected:
  const IID& OwnInterface() const override { return IID_IWbemServices; }
};

class Locator final : public Object<IWbemLocator> {
 public:
  HRESULT ConnectServer(const BSTR strNetworkResource, const BSTR, const BSTR, const BSTR, LONG, const BSTR,
                        IWbemContext*, IWbemServices** ppNamespace) override {
    if (!ppNamespace) return WBEM_E_INVALID_PARAMETER;
    *ppNamespace = nullptr;
    if (!strNetworkResource) return WBEM_E_INVALID_PARAMETER;
    // The stop variable, when set to anything but "0", makes every connection fail.
    if (const char* stopped = std::getenv(WINLAYER_WMI_STOPPED_VARIABLE); stopped && *stopped && std::string(stopped) != "0")
      return WBEM_E_FAILED;
    std::u16string_view space(strNetworkResource, Length(strNetworkResource));
    // The local machine may be named in front: "\\.\ROOT\CIMV2".
    if (space.starts_with(u"\\\\.\\")) space.remove_prefix(4);
    if (!EqualNoCase(space, u"ROOT\\CIMV2")) return WBEM_E_INVALID_NAMESPACE;
    try {
      *ppNamespace = new Services;
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

 protected:
  const IID& OwnInterface() const override { return IID_IWbemLocator; }
};

}  // namespace

// The one reference is released by CoCreateInstance once its QueryInterface has run.
IUnknown* NewWbemLocator() { return new Locator; }

}  // namespace winlayer::com
