#include <dlfcn.h>

#include <iostream>

#include "platform/module_pin.h"

bool PinModuleLibrary() {
  // Any address inside the library names it.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PinModuleLibrary), &info) == 0 || info.dli_fname == nullptr) {
    std::cerr << "PinModuleLibrary: the module's library cannot be found" << std::endl;
    return false;
  }
  // RTLD_NOLOAD: only the library already loaded, now marked never to be unloaded.
  // The handle's reference is never given back, so it may be dropped here.
  if (dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr) {
    const char* reason = dlerror();
    std::cerr << "PinModuleLibrary: " << (reason != nullptr ? reason : info.dli_fname) << std::endl;
    return false;
  }
  return true;
}
