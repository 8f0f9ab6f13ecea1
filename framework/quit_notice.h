// The one way to say that a thread's quit (WM_QUIT in the Windows builds) was
// met. Every loop or wait that runs on the agent's main thread says it here,
// with the quit's exit code, and leaves the quit queued for the loop around it:
//  - the application's message loop (CWinApp::Run);
//  - the system's modal loops: dialogs and the screens (CDialog::DoModal),
//    message boxes (corvane::ShowMessageBox), the print dialog and the tray
//    menu, each run through corvane::RunModalLoop (framework/modal_loop_win.h);
//  - a device exchange's wait (the message pump, obulink/obulink_platform_win.cpp).
// The application listens: on its main thread the quit begins the agent's
// ending there and then, wherever that thread is (CWinApp::BeginEnding); on
// other threads it means nothing. Saying it again changes nothing.
#pragma once

namespace corvane {

using QuitListener = void (*)(int exitCode);

void SetQuitListener(QuitListener listener);
// Called on the thread whose quit was met, with the quit's exit code.
void NoteQuitMet(int exitCode);

}  // namespace corvane
