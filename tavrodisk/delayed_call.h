// A call of a JavaScript function later, on the event loop's timer of the
// environment that runs it, so that a delay never blocks the JavaScript thread.
// The timer keeps no process alive and is cancelled when its environment is torn
// down (a Worker that ends, the main thread at exit). JavaScript thread of env only.
#pragma once

#include <napi.h>

#include <cstdint>
#include <string>

// Calls callback(text), receiver undefined, delayMs from now. An exception that
// the callback throws goes to the host as an uncaught exception. False when no
// timer could be set up (nothing will be called then).
bool CallLater(Napi::Env env, Napi::Function callback, uint64_t delayMs, const std::string& text);
