#include <windows.h>

#include <iostream>

#include "platform/module_pin.h"

bool PinModuleLibrary() {
  // Any address inside the DLL names it; a pinned module stays loaded until the
  // process ends, whatever FreeLibrary calls follow.
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCWSTR>(&PinModuleLibrary), &module)) {
    std::cerr << "PinModuleLibrary: " << GetLastError() << std::endl;
    return false;
  }
  return true;
}
