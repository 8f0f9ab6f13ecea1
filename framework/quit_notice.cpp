/*
 * Holds the single process-wide listener that is told each quit met.
 */
#include "framework/quit_notice.h"

#include <atomic>

namespace corvane {
namespace {

// Atomic, so the listener can be set while other threads report quits; null means nobody listens.
std::atomic<QuitListener> g_listener{nullptr};

}  // namespace

void SetQuitListener(QuitListener listener)
{
    g_listener = listener;
}

void NoteQuitMet(int exitCode)
{
    if (QuitListener listener = g_listener.load()) listener(exitCode);
}

}  // namespace corvane
