/*
 * Implements the application object and the Afx helpers around one global pointer set by the
 * constructor. AfxWinMain records the instance and main thread, runs InitInstance, then Run's
 * message loop, which ends in ExitInstance. A quit met on the main thread reaches OnQuitMet, which
 * begins the ending once through BeginEnding.
 */
#include "framework/app_win.h"

#include <objbase.h>
#include <ole2.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "framework/quit_notice.h"

namespace {

CWinApp* g_application = nullptr;
bool g_oleStarted = false;

}  // namespace

CORVANE_COMMAND_MAP(CWinApp, CCmdTarget,
    Command(ID_APP_EXIT, &CWinApp::OnAppExit),
)

CWinApp::CWinApp(const char* appName) : m_appName(appName ? appName : "")
{
    // The destructor clears this pointer only while it still names this object.
    g_application = this;
    m_mainThreadId = GetCurrentThreadId();
    corvane::SetQuitListener(&CWinApp::OnQuitMet);
}

CWinApp::~CWinApp()
{
    if (g_application == this) g_application = nullptr;
}

BOOL CWinApp::InitInstance()
{
    if (!m_appId.IsEmpty()) {
        // With -1 the length counts the terminator, so the buffer holds it too.
        int length = MultiByteToWideChar(CP_ACP, 0, m_appId.c_str(), -1, nullptr, 0);
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_ACP, 0, m_appId.c_str(), -1, wide.data(), length);
        SetCurrentProcessExplicitAppUserModelID(wide.c_str());
    }
    return TRUE;
}

BOOL CWinApp::PreTranslateMessage(MSG* message)
{
    // Messages of child controls are offered to their top-level window, so a dialog sees its
    // controls' keys.
    HWND root = message->hwnd ? GetAncestor(message->hwnd, GA_ROOT) : nullptr;
    CWnd* window = CWnd::FromHandlePermanent(root);
    return window && window->PreTranslateMessage(message);
}

int CWinApp::Run()
{
    MSG message;
    BOOL got;
    while ((got = GetMessageA(&message, nullptr, 0, 0)) != 0) {
        // On -1 the loop stops and the exit code keeps its earlier value.
        if (got == -1) break;
        if (PreTranslateMessage(&message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // The loop met the quit (GetMessage fails only for a window handle, and none
    // is given), said as every loop of the thread says it.
    if (got == 0) m_exitCode = static_cast<int>(message.wParam);
    corvane::NoteQuitMet(m_exitCode);
    // A quit that came while the main frame still exists: the frame goes now (and
    // what it shows outside, such as a tray icon, with it), without posting a
    // quit of its own.
    if (CWnd* main = m_pMainWnd) {
        // Cleared before the window goes, so AfxGetMainWnd gives null while the frame is
        // destroyed.
        m_pMainWnd = nullptr;
        if (main->m_hWnd) ::DestroyWindow(main->m_hWnd);
    }
    return ExitInstance();
}

int CWinApp::ExitInstance()
{
    return m_exitCode;
}

void CWinApp::BeginEnding(int exitCode)
{
    // The exchange lets only the first caller, on any thread, keep the exit code and run OnEnding.
    if (m_ending.exchange(true)) return;
    m_exitCode = exitCode;
    OnEnding();
}

void CWinApp::OnEnding() {}

void CWinApp::OnQuitMet(int exitCode)
{
    CWinApp* app = AfxGetApp();
    // A quit met on any other thread does not begin the ending.
    if (app && GetCurrentThreadId() == app->m_mainThreadId) app->BeginEnding(exitCode);
}

void CWinApp::OnAppExit()
{
    // SendMessage runs the close synchronously on the window's thread.
    if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

void CWinApp::SetRegistryKey(const char* company)
{
    m_registryKey = company ? company : "";
}

CWinApp* AfxGetApp() { return g_application; }

CWnd* AfxGetMainWnd()
{
    return g_application ? g_application->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle()
{
    if (g_application && g_application->m_hInstance) return g_application->m_hInstance;
    // Without an application or its instance, the module of the running executable is used.
    return GetModuleHandleA(nullptr);
}

const char* AfxGetAppName()
{
    return g_application ? g_application->AppName().c_str() : "";
}

CString AfxLoadString(UINT id)
{
    // LoadStringA cannot tell a cut text from a whole one: grow until it fits.
    for (int size = 256; size <= 65536; size *= 4) {
        std::vector<char> text(static_cast<size_t>(size));
        int length = LoadStringA(AfxGetInstanceHandle(), id, text.data(), size);
        if (length <= 0) return CString();
        if (length < size - 2) return CString(text.data(), static_cast<size_t>(length));
    }
    return CString();
}

int AfxWinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    app->m_hInstance = instance;
    // Set again here: the thread running WinMain is the main thread, whichever thread built the
    // object.
    app->m_mainThreadId = GetCurrentThreadId();
    if (app->m_appName.IsEmpty()) app->m_appName = AfxLoadString(AFX_IDS_APP_TITLE);
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

BOOL AfxOleInit()
{
    // Repeated calls start OLE only once; a failed start leaves the flag unset so a later call
    // tries again.
    if (g_oleStarted) return TRUE;
    HRESULT result = OleInitialize(nullptr);
    if (FAILED(result)) return FALSE;
    g_oleStarted = true;
    return TRUE;
}

void AfxOleTerm(BOOL)
{
    if (!g_oleStarted) return;
    // Cleared first, so a second call does not uninitialize OLE twice.
    g_oleStarted = false;
    OleUninitialize();
}
