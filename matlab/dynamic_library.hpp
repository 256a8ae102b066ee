#pragma once
// One load of a shared library, unloaded when the owner goes away, with the
// lookup of an export by its plain name: Windows and POSIX spellings.

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace bxmex {

#if defined(_WIN32)
constexpr const char* kEstimatorLibraryFile = "Brelox.dll";
#else
constexpr const char* kEstimatorLibraryFile = "libBrelox.so";
#endif

class DynamicLibrary {
 public:
  // The bare file name goes through the platform's ordinary search.
  explicit DynamicLibrary(const char* fileName)
#if defined(_WIN32)
      : handle_(LoadLibraryA(fileName)) {
  }
#else
      : handle_(dlopen(fileName, RTLD_NOW | RTLD_LOCAL)) {
  }
#endif
  ~DynamicLibrary() { unload(); }
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool isLoaded() const { return handle_ != nullptr; }

  // Null when the library has no export of that name.
  template <typename Function>
  Function find(const char* name) const {
#if defined(_WIN32)
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(handle_, name)));
#else
    return reinterpret_cast<Function>(dlsym(handle_, name));
#endif
  }

  void unload() {
    if (handle_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(handle_);
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
  }

 private:
#if defined(_WIN32)
  HMODULE handle_;
#else
  void* handle_;
#endif
};

}  // namespace bxmex
