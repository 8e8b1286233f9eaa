/*
 * Holds no timers and starts no thread: Add returns 0 and Remove returns false.
 */
#include "tavrodisk/util/timer_queue.h"

TimerQueue::TimerQueue() {}
TimerQueue::~TimerQueue() { Shutdown(); }
uint32_t TimerQueue::Add(const int64_t&, Handler&&, const int64_t&) { return 0; }
bool TimerQueue::Remove(uint32_t) { return false; }
void TimerQueue::Shutdown() {}
void TimerQueue::Run() {}
