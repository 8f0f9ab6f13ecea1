/*
 * Nested modal loops on one thread share a single WH_MSGFILTER hook, counted in t_loops. A quit
 * seen by the filter is recorded, and when each loop ends the quit is made sure to be queued and
 * is noted.
 */
#include "framework/modal_loop_win.h"

#include "framework/quit_notice.h"

namespace corvane {
namespace {

thread_local HHOOK t_filter = nullptr;
thread_local int t_loops = 0;
// A quit that the filter saw, which the loop may have taken off the queue.
thread_local bool t_quitSeen = false;
thread_local int t_quitCode = 0;

LRESULT CALLBACK QuitFilter(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (code >= 0 && message && message->message == WM_QUIT) {
        t_quitSeen = true;
        t_quitCode = static_cast<int>(message->wParam);
        NoteQuitMet(t_quitCode);
        if (code == MSGF_MENU) EndMenu();
    }
    return CallNextHookEx(t_filter, code, wParam, lParam);
}

}  // namespace

ModalLoop::ModalLoop()
{
    // Only the outermost loop installs the filter.
    if (t_loops++ == 0) t_filter = SetWindowsHookExA(WH_MSGFILTER, QuitFilter, nullptr, GetCurrentThreadId());
}

ModalLoop::~ModalLoop()
{
    MSG quit;
    // The quit is still queued: it only has to be noted.
    if (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
        t_quitSeen = false;
        NoteQuitMet(static_cast<int>(quit.wParam));
    } else if (t_quitSeen) {
        t_quitSeen = false;
        PostQuitMessage(t_quitCode);
        NoteQuitMet(t_quitCode);
    }
    // The last loop to end removes the shared filter.
    if (--t_loops == 0 && t_filter) {
        UnhookWindowsHookEx(t_filter);
        t_filter = nullptr;
    }
}

}  // namespace corvane
