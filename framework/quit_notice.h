// A quit of the thread (WM_QUIT in the Windows builds) met by a wait of our own
// below the application, such as a device exchange's message pump: the wait
// leaves the quit queued for the thread's own loop and says so here. The
// application listens: on its main thread the quit begins the agent's ending
// at once, wherever that thread is.
#pragma once

namespace corvane {

using QuitListener = void (*)(int exitCode);

void SetQuitListener(QuitListener listener);
// Called on the thread whose quit was met, with the quit's exit code.
void NoteQuitMet(int exitCode);

}  // namespace corvane
