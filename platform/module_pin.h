// Keeps the module's library (and so the libraries it links, the engine among
// them) mapped until the process ends.
//
// The host unloads an addon when the last environment that loaded it goes away,
// as when a worker thread ends. Code of the module may still run then: the close
// callback of a watcher handle that the loop calls after the environment, the
// last instructions of a worker thread that has just told teardown it is done,
// the reaper of a viewer, or a thread that outlived the bounded wait of teardown
// on an addon left allocated for it. None of them can run on unmapped code.
//
// Any thread may call it; calling it again does no harm.
#pragma once

// False when the library could not be pinned (the reason is on standard error).
bool PinModuleLibrary();
