// Windows: binds the module's Node-API imports to the process that loaded it.
// The module imports Node-API from "node.exe" through a delay-import library,
// so nothing is bound at load time; on the first call the loader asks this hook,
// which answers with the process's own executable. The product's host is an
// Electron executable of another name, which exports the same functions. Linked
// into the module alone; the loader calls the hook on whichever thread makes the
// first call of an import.
#include <windows.h>
#include <delayimp.h>

namespace {

FARPROC WINAPI BindToHostProcess(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
  if (lstrcmpiA(info->szDll, "node.exe") != 0) return nullptr;
  return reinterpret_cast<FARPROC>(GetModuleHandleW(nullptr));
}

}  // namespace

// Declared by <delayimp.h>; this definition takes the place of the runtime's
// empty one.
PfnDliHook __pfnDliNotifyHook2 = BindToHostProcess;
