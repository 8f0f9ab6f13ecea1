/*
 * Registers window classes on demand and builds a frame window whose title, menu and icon share
 * one resource id. Commands the frame itself does not handle go on to the application. A frame
 * that is the application's main window begins the application's ending when it is closed or
 * destroyed, posts the thread's quit at WM_NCDESTROY, and is cleared from the application before
 * PostNcDestroy deletes it, so a frame has to be allocated with new.
 */
#include "framework/frame_wnd_win.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "framework/app_win.h"

const char* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon)
{
    static std::mutex lock;
    // Names are cached per tuple of style, cursor, background and icon. The map's strings never
    // move, so a returned pointer stays valid for the process.
    static std::map<std::tuple<UINT, HCURSOR, HBRUSH, HICON>, std::string> names;
    std::lock_guard<std::mutex> guard(lock);
    auto key = std::make_tuple(classStyle, cursor, background, icon);
    auto found = names.find(key);
    if (found != names.end()) return found->second.c_str();

    char name[96];
    std::snprintf(name, sizeof name, "CorvaneWnd:%u:%p:%p:%p", classStyle, static_cast<void*>(cursor),
                  static_cast<void*>(background), static_cast<void*>(icon));
    WNDCLASSA windowClass{};
    windowClass.style = classStyle;
    windowClass.lpfnWndProc = &CWnd::StandardWindowProc;
    windowClass.hInstance = AfxGetInstanceHandle();
    windowClass.hIcon = icon;
    windowClass.hCursor = cursor;
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    WNDCLASSA existing{};
    // A class of that name that this instance has already registered is reused. Null is returned
    // only when the class neither exists nor can be registered.
    if (!GetClassInfoA(windowClass.hInstance, name, &existing) && !RegisterClassA(&windowClass))
        return nullptr;
    return names.emplace(key, name).first->second.c_str();
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, void* context)
{
    // PreCreateWindow loads the icon by m_resourceId, so it is set before the window is made.
    m_resourceId = resourceId;
    HINSTANCE instance = AfxGetInstanceHandle();
    CString title = AfxLoadString(resourceId);
    HMENU menu = LoadMenuA(instance, MAKEINTRESOURCEA(resourceId));
    BOOL made = CreateEx(0, nullptr, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, parent ? parent->m_hWnd : nullptr, menu, context);
    // A window that was not made did not take the menu with it.
    if (!made && menu) DestroyMenu(menu);
    return made;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTA& create)
{
    // Only a window without its own class gets the default one; a class that cannot be registered
    // makes PreCreateWindow answer FALSE.
    if (!create.lpszClass) {
        HICON icon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(m_resourceId));
        create.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorA(nullptr, IDC_ARROW),
                                               reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), icon);
        if (!create.lpszClass) return FALSE;
    }
    return TRUE;
}

int CFrameWnd::OnCreate(CREATESTRUCTA*)
{
    return 0;
}

BOOL CFrameWnd::OnCmdMsg(UINT id, UINT code)
{
    if (CWnd::OnCmdMsg(id, code)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(id, code);
}

void CFrameWnd::OnClose()
{
    // The main frame's close is the application's ending, before anything
    // that its destruction takes with it (owned dialogs and screens) goes.
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) app->BeginEnding(0);
    DestroyWindow();
}

LRESULT CFrameWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        // The main frame's destruction is the application's ending.
        CWinApp* app = AfxGetApp();
        // This also covers a destruction that did not go through OnClose.
        if (app && app->m_pMainWnd == this) app->BeginEnding(0);
    }
    if (message == WM_NCDESTROY) {
        CWinApp* app = AfxGetApp();
        // WM_NCDESTROY is the window's last message, so the quit is queued only after the whole
        // window has gone.
        if (app && app->m_pMainWnd == this) PostQuitMessage(0);
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CFrameWnd::PostNcDestroy()
{
    CWinApp* app = AfxGetApp();
    // The pointer is cleared before the delete, so the application never keeps a freed frame.
    if (app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
    delete this;
}
