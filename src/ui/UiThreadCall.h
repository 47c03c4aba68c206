#pragma once

#include <functional>

class QObject;

namespace ui {

// Runs a call on the thread of `receiver` and returns when it has run: a
// direct call on that thread, otherwise a queued call the caller waits for,
// the synchronous send of a window message. The wait uses standard primitives
// (not Qt's blocking connection) so that ThreadSanitizer sees the hand-over.
// If the receiver is destroyed before the call runs, the call is dropped and
// the caller is released. Never use it from a thread the receiver's thread
// may itself be waiting for.
void RunOnThreadOf(QObject& receiver, const std::function<void()>& call);

} // namespace ui
