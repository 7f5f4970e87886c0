// The hand-over to the main thread: a worker asks for a routine to run on the main
// thread and waits until it has run there. The main thread serves the queued routines
// whenever it calls CheckSynchronize: the window from its event loop, tests and
// command-line users from a plain loop.
#pragma once

#include <functional>

namespace quarnel::MainThread {

// Records the calling thread as the main thread. The process's initial thread holds the
// role from static initialisation on; call this only to hand the role to another thread.
void SetMainThread();
bool IsMainThread();

// Runs routine on the main thread and waits for it. On the main thread itself it runs
// at once. A failure that escapes the routine is carried back and raised here.
void Synchronize(const std::function<void()>& routine);

// Queues routine for the main thread and returns at once, without waiting for it: for
// news a worker must not be held up by. Routines run in the order queued, this kind and
// Synchronize's alike. A failure that escapes the routine is dropped.
void Queue(std::function<void()> routine);

// Main thread: runs every routine queued so far. When none is queued, waits up to
// timeoutMs for one to arrive. Returns whether any routine ran.
bool CheckSynchronize(int timeoutMs = 0);

// Called, on the worker's thread, each time a routine is queued: the window uses it to
// wake its event loop so that it calls CheckSynchronize soon. Empty to clear. A failure
// that escapes it is ignored: the routine stays queued until the main thread serves it.
void SetWakeMainThread(std::function<void()> wake);

} // namespace quarnel::MainThread
