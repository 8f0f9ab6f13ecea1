// CCorvaneApp: the agent's application object. Start-up brings up common
// controls and OLE, creates the hidden main frame (single instance, Run value,
// firewall rule, tray icon) and starts the command server on port 90; the main
// thread then runs the message loop until the agent's ending, which ends the
// process where it begins (OnEnding).
#pragma once

#include "framework/app_win.h"

class CHTTPServer;

class CCorvaneApp : public CWinApp {
public:
    CCorvaneApp();
    ~CCorvaneApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // "Agent 화면": the developer test panel.
    void OnAppAbout();

    // Whether InitInstance went as far as the command server: client threads may
    // then be running, and the ending ends the process (EndProcess).
    bool ServerMade() const { return m_server != nullptr; }

    CORVANE_DECLARE_COMMAND_MAP()

protected:
    // The ending, wherever the main thread is: no device is granted any more,
    // the server takes no more work, the single-instance claim and the tray
    // icon go, and (once the server was made) the process ends.
    void OnEnding() override;
    // Ends the agent's process at once with `exitCode`: closes the card reader
    // link unless a card command holds it, then terminates the process without
    // waiting for any thread (TerminateNow).
    void EndProcess(int exitCode);
    // The last step of EndProcess: terminates the process. Tests that run an
    // agent inside their own process put a step of their own here.
    virtual void TerminateNow(int exitCode);

private:
    CHTTPServer* m_server = nullptr;  // never deleted: client threads may still use it
};

extern CCorvaneApp g_App;
