// SPDX-License-Identifier: MIT
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace gleanor::platform {

// Opens libraries through the dynamic linker and looks up their symbols; a handle left null by a
// failed open makes each lookup return nullptr.
bool openSharedLibrary(SharedLibrary& library, const char* soname) {
  library.handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  return library.handle != nullptr;
}

void* sharedLibrarySymbol(const SharedLibrary& library, const char* name) {
  if (library.handle == nullptr) return nullptr;
  return ::dlsym(library.handle, name);
}

}  // namespace gleanor::platform
