// The client library loaded with dlopen.
#include <dlfcn.h>

#include "fbclient.h"

namespace db {

const char kClientLibraryName[] = "libfbclient.so.2";

void* OpenClientLibrary(const std::string& name, std::string& reason) {
  // RTLD_NOW binds every symbol at load, so a library with unresolvable dependencies fails here.
  // RTLD_LOCAL keeps its symbols out of the global namespace.
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = dlerror();
    reason = error ? error : "";
  }
  return library;
}

void* ClientFunction(void* library, const char* name) { return dlsym(library, name); }

}  // namespace db
