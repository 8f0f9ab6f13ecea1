// The system's modal loops on a thread of ours: a dialog box, a message box,
// the print dialog, a popup menu. Each runs through RunModalLoop, which is how
// such a loop says that it met the thread's quit (corvane::NoteQuitMet,
// framework/quit_notice.h) and leaves the quit queued for the loop around it:
//  - while the loop runs, a message filter of the thread (WH_MSGFILTER) looks
//    at the messages it takes: a quit seen there is said at once, and a
//    menu's loop is ended (Wine's menu loop takes the quit off the queue and
//    runs on; Windows' ends and leaves it queued);
//  - once the loop has returned, a quit that it met waits in the queue (put
//    back when the loop took it) and is said, for a loop that ended for it
//    without showing it to the filter.
// Nested loops share the thread's one filter.
#pragma once

#include <windows.h>

namespace corvane {

class ModalLoop {
public:
    ModalLoop();
    ~ModalLoop();
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;
};

// Runs `loop`, a call of the system that runs one modal loop on this thread,
// and returns what it returned.
template <class Loop>
auto RunModalLoop(Loop&& loop) -> decltype(loop())
{
    ModalLoop watched;
    return loop();
}

}  // namespace corvane
