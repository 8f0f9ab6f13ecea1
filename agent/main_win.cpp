// Entry point of Corvane.exe: the device links go behind the controllers, then
// the framework runs the application object (g_App, see globals_win.cpp). Once
// the command server was made, the agent's ending ends the process where it
// begins (CCorvaneApp::OnEnding), and the loop never returns here; only a start
// that ended before the server (another agent runs, OLE missing) returns.
#include <windows.h>

#include "agent/commands/device_links_win.h"
#include "agent/commands/obu_issue_ctrl.h"
#include "framework/app_win.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    InstallDeviceLinks(g_OBUIssueCtrl);
    return AfxWinMain(instance, previous, commandLine, show);
}
