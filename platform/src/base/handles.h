// The process's handle table. Every kernel object of the layer (file, event, mutex, mapping,
// thread, process, find handle, pipe) lives behind a handle from here; CloseHandle removes the
// handle and the object goes when its last reference does.
#pragma once

#include <memory>

#include <win/types.h>

namespace winlayer {

enum class ObjectKind { File, Find, Event, Mutex, Semaphore, Mapping, Thread, Process, Pipe, Other };

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  virtual ObjectKind Kind() const = 0;
};

// Returns a new handle (never NULL or INVALID_HANDLE_VALUE) for the object.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or nullptr. Sets no last error.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle, ObjectKind kind) {
  auto object = LookupHandle(handle);
  if (!object || object->Kind() != kind) return nullptr;
  return std::static_pointer_cast<T>(object);
}

// Removes the handle; false when there was none.
bool RemoveHandle(HANDLE handle);

}  // namespace winlayer
