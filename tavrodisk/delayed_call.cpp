#include "tavrodisk/delayed_call.h"

#include <uv.h>

#include <memory>

namespace {

// One pending call; owned by its timer handle from the start of the timer to
// the handle's close.
struct PendingCall {
  uv_timer_t timer{};
  napi_env env = nullptr;
  Napi::FunctionReference callback;
  std::unique_ptr<Napi::AsyncContext> context;  // for the host's async hooks
  std::string text;
};

void FreeClosed(uv_handle_t* handle) { delete static_cast<PendingCall*>(handle->data); }

// The reference goes at once, while its environment is still there; the handle's
// memory when the loop has closed it.
void Close(PendingCall* call) {
  call->callback.Reset();
  call->context.reset();
  uv_close(reinterpret_cast<uv_handle_t*>(&call->timer), &FreeClosed);
}

void OnTeardown(void* data) {
  auto* call = static_cast<PendingCall*>(data);
  uv_timer_stop(&call->timer);
  Close(call);
}

void OnTimer(uv_timer_t* timer) {
  auto* call = static_cast<PendingCall*>(timer->data);
  napi_remove_env_cleanup_hook(call->env, &OnTeardown, call);
  Napi::Env env(call->env);
  {
    Napi::HandleScope scope(env);
    // A callback scope, as for any call from the loop: the microtasks that the
    // callback queues run when it returns.
    Napi::CallbackScope callbackScope(env, *call->context);
    call->callback.Value().Call(env.Undefined(), {Napi::String::New(env, call->text)});
    if (env.IsExceptionPending()) napi_fatal_exception(env, env.GetAndClearPendingException().Value());
  }
  Close(call);
}

}  // namespace

bool CallLater(Napi::Env env, Napi::Function callback, uint64_t delayMs, const std::string& text) {
  uv_loop_t* loop = nullptr;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok || loop == nullptr) return false;
  auto call = std::make_unique<PendingCall>();
  if (uv_timer_init(loop, &call->timer) != 0) return false;
  PendingCall* pending = call.release();  // the handle's from here on
  pending->timer.data = pending;
  pending->env = env;
  pending->callback = Napi::Persistent(callback);
  pending->context = std::make_unique<Napi::AsyncContext>(env, "tavrodisk:later");
  pending->text = text;
  uv_unref(reinterpret_cast<uv_handle_t*>(&pending->timer));
  // The loop's clock is the time its iteration began, in whole milliseconds: a
  // timer started on it can fire up to a millisecond and the iteration's work
  // short of delayMs from now. The clock is brought to now and one millisecond
  // added, so that the call never comes early.
  uv_update_time(loop);
  if (napi_add_env_cleanup_hook(env, &OnTeardown, pending) != napi_ok ||
      uv_timer_start(&pending->timer, &OnTimer, delayMs + 1, 0) != 0) {
    napi_remove_env_cleanup_hook(env, &OnTeardown, pending);
    Close(pending);
    return false;
  }
  return true;
}
