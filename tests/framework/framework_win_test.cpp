// The window framework on real windows under Wine: command routes, frames and
// their end, dialogs with owner-drawn controls, message boxes and their hook.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/app_win.h"
#include "framework/button_win.h"
#include "framework/dialog_win.h"
#include "framework/frame_wnd_win.h"
#include "framework/message_box_win.h"
#include "framework/modal_loop_win.h"
#include "tests/framework/framework_test_ids.h"

namespace {

// These ids belong to no resource, and kFrameCommand is in no map that DerivedTarget reaches, so
// the CommandMap test uses it for an id nobody handles.
constexpr UINT kFrameCommand = 40001;
constexpr UINT kAppCommand = 40002;
constexpr UINT kBaseCommand = 40003;
constexpr UINT kOverriddenCommand = 40004;

// The commands that ran, in order.
std::vector<std::string> g_ran;

// The name given here is the caption the MessageBox hook test expects for an AfxMessageBox call
// made without a caption.
class TestApp : public CWinApp {
public:
    TestApp() : CWinApp("FrameworkTest") {}
    void OnAppCommand() { g_ran.push_back("app"); }
    CORVANE_DECLARE_COMMAND_MAP()
};
CORVANE_COMMAND_MAP(TestApp, CWinApp,
    Command(kAppCommand, &TestApp::OnAppCommand),
)

class BaseTarget : public CCmdTarget {
public:
    void OnBase() { g_ran.push_back("base"); }
    void OnOverridden() { g_ran.push_back("base overridden"); }
    CORVANE_DECLARE_COMMAND_MAP()
};
CORVANE_COMMAND_MAP(BaseTarget, CCmdTarget,
    Command(kBaseCommand, &BaseTarget::OnBase),
    Command(kOverriddenCommand, &BaseTarget::OnOverridden),
)

class DerivedTarget : public BaseTarget {
public:
    void OnOverriddenHere() { g_ran.push_back("derived overridden"); }
    void OnEditChange() { g_ran.push_back("edit change"); }
    CORVANE_DECLARE_COMMAND_MAP()
};
// The kOverriddenCommand row here is found before BaseTarget's row, so "base overridden" never
// runs. The IDC_TEST_EDIT row matches only the notification code EN_CHANGE.
CORVANE_COMMAND_MAP(DerivedTarget, BaseTarget,
    Command(kOverriddenCommand, &DerivedTarget::OnOverriddenHere),
    Command(IDC_TEST_EDIT, &DerivedTarget::OnEditChange, EN_CHANGE),
)

TEST(CommandMap, DerivedRowsFirstThenTheBaseChain)
{
    g_ran.clear();
    DerivedTarget target;
    // Trace: kOverriddenCommand hits the derived row ("derived overridden"), and kBaseCommand
    // falls through to the base map ("base"). kFrameCommand and the edit with code 0 match no row
    // and record nothing, so the only three entries are from the calls that returned true.
    EXPECT_TRUE(target.OnCmdMsg(kOverriddenCommand, 0));
    EXPECT_TRUE(target.OnCmdMsg(kBaseCommand, 0));
    EXPECT_FALSE(target.OnCmdMsg(kFrameCommand, 0)) << "an id of no map";
    EXPECT_FALSE(target.OnCmdMsg(IDC_TEST_EDIT, 0)) << "a click is not the edit's change notice";
    EXPECT_TRUE(target.OnCmdMsg(IDC_TEST_EDIT, EN_CHANGE));
    EXPECT_EQ(g_ran, (std::vector<std::string>{"derived overridden", "base", "edit change"}));
}

// A frame that records its life.
class TestFrame : public CFrameWnd {
public:
    // The destructor writes through `deleted`, so the bool must outlive the frame; the tests read
    // it after the frame has deleted itself.
    explicit TestFrame(bool failCreation, bool* deleted) : m_fail(failCreation), m_deleted(deleted) {}
    ~TestFrame() override { *m_deleted = true; }
    void OnFrameCommand() { g_ran.push_back("frame"); }
    int createCalls = 0;
    CORVANE_DECLARE_COMMAND_MAP()

protected:
    // Returning -1 refuses creation; the second Frame test expects LoadFrame to fail and the frame
    // to be deleted.
    int OnCreate(CREATESTRUCTA* create) override
    {
        ++createCalls;
        if (m_fail) return -1;
        return CFrameWnd::OnCreate(create);
    }

private:
    bool m_fail;
    bool* m_deleted;
};
CORVANE_COMMAND_MAP(TestFrame, CFrameWnd,
    Command(kFrameCommand, &TestFrame::OnFrameCommand),
)

// Runs the messages that are waiting; true when a WM_QUIT with `code` came.
bool PumpUntilQuit(int code)
{
    // It only drains what is already queued and never waits. A WM_QUIT is removed even when its
    // code differs from `code`, and the result is then false.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return static_cast<int>(message.wParam) == code;
        DispatchMessageA(&message);
    }
    return false;
}

TEST(Frame, LoadedHiddenFromItsResourcesAndEndedByTheExitCommand)
{
    TestApp app;
    bool deleted = false;
    auto* frame = new TestFrame(false, &deleted);
    // Made the main window so that ID_APP_EXIT closes this frame; the test expects m_pMainWnd to
    // be cleared afterwards.
    app.m_pMainWnd = frame;
    ASSERT_TRUE(frame->LoadFrame(IDR_TEST_FRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
    HWND window = frame->m_hWnd;
    EXPECT_EQ(CWnd::FromHandlePermanent(window), frame);
    EXPECT_EQ(frame->GetWindowText(), "Test frame");
    EXPECT_NE(GetMenu(window), nullptr) << "the menu of the same id";
    EXPECT_FALSE(IsWindowVisible(window));

    // Commands: the frame's own, then the application's.
    g_ran.clear();
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(kFrameCommand, 0), 0);
    // A high word of 1 marks an accelerator. The frame has no row for kAppCommand, so routing
    // carries it on to the application.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(kAppCommand, 1), 0);  // an accelerator
    EXPECT_EQ(g_ran, (std::vector<std::string>{"frame", "app"}));

    // The application's exit: the main frame closes, deletes itself, ends the loop.
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(ID_APP_EXIT, 0), 0);
    EXPECT_TRUE(PumpUntilQuit(0));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST(Frame, CreationRefusedByOnCreateDeletesTheFrame)
{
    TestApp app;
    bool deleted = false;
    auto* frame = new TestFrame(true, &deleted);
    app.m_pMainWnd = frame;
    EXPECT_FALSE(frame->LoadFrame(IDR_TEST_FRAME));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    // Drains what the failed creation left queued, a quit included, so that nothing reaches the
    // next test; the result is not checked.
    PumpUntilQuit(0);
}

TEST(Frame, AppRunReturnsTheQuitCode)
{
    TestApp app;
    // The quit is queued before Run, so Run's loop ends on it at once with code 7.
    PostQuitMessage(7);
    EXPECT_EQ(app.Run(), 7);
    EXPECT_EQ(app.ExitCode(), 7);
}

HWND ShownMenu()
{
    // "#32768" is the system class of popup menu windows; a hidden one does not count as shown.
    HWND menu = FindWindowA("#32768", nullptr);
    return menu && IsWindowVisible(menu) ? menu : nullptr;
}

// A popup menu's loop meets the thread's quit: the application hears of it
// while the menu is still open, the menu ends (Wine's loop would take the quit
// and stay open) and the quit waits in the queue for the loop around.
TEST(ModalLoop, AQuitEndsAPopupMenuAndStaysQueued)
{
    struct MenuApp : TestApp {
        bool menuOpenAtTheEnding = false;
        // Records whether the menu was still on screen when the application was told of the
        // ending.
        void OnEnding() override { menuOpenAtTheEnding = ShownMenu() != nullptr; }
    } app;
    HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, kFrameCommand, "A");
    const DWORD thread = GetCurrentThreadId();
    bool stayedOpen = false;
    // Waits up to 200 × 25 ms = 5 s for the menu, posts quit code 7, then waits up to 300 × 10 ms
    // = 3 s for the menu to close. A menu still open is cancelled, so that TrackPopupMenu returns,
    // and noted in stayedOpen.
    std::thread quitter([&] {
        for (int i = 0; i < 200 && !ShownMenu(); ++i) Sleep(25);
        PostThreadMessageA(thread, WM_QUIT, 7, 0);
        for (int i = 0; i < 300 && ShownMenu(); ++i) Sleep(10);
        if ((stayedOpen = ShownMenu() != nullptr)) PostMessageA(ShownMenu(), WM_CANCELMODE, 0, 0);
    });
    SetForegroundWindow(owner);
    // TrackPopupMenu blocks inside the lambda until the menu ends; the quit posted meanwhile is
    // what the modal loop must report and leave queued.
    corvane::RunModalLoop([&] { return TrackPopupMenu(menu, 0, 100, 100, 0, owner, nullptr); });
    quitter.join();
    DestroyMenu(menu);
    DestroyWindow(owner);
    EXPECT_TRUE(app.menuOpenAtTheEnding);
    EXPECT_EQ(app.ExitCode(), 7);
    EXPECT_FALSE(stayedOpen) << "the quit did not end the menu";
    MSG message;
    // The filter WM_QUIT..WM_QUIT removes only a quit, so success proves it was still waiting.
    EXPECT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the menu took the quit";
}

// An owner-drawn button that counts its paintings.
class CountingButton : public CButton {
public:
    std::atomic<int> draws{0};
    void DrawItem(DRAWITEMSTRUCT* item) override
    {
        ++draws;
        FillRect(item->hDC, &item->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
};

class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(IDD_TEST_DIALOG) {}
    CountingButton button;
    int drawsAtClick = -1;
    bool okRan = false;
    void OnDrawnClicked()
    {
        // Snapshot of the paint count at the click. EndDialog(42) sets the value DoModal returns.
        drawsAtClick = button.draws;
        EndDialog(42);
    }
    void OnEditChange() { g_ran.push_back("edit change"); }
    CORVANE_DECLARE_COMMAND_MAP()

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Binds the button object to the template's control, so the dialog can hand WM_DRAWITEM on
        // to its DrawItem.
        button.SubclassDlgItem(IDC_TEST_DRAWN, this);
        // This is the only EN_CHANGE the test expects; g_ran must hold exactly one "edit change".
        SetDlgItemText(IDC_TEST_EDIT, "abc");  // sends EN_CHANGE
        SetTimer(1, 300);
        return TRUE;
    }
    void OnTimer(UINT_PTR id) override
    {
        // Killed first, so that the click is posted only once.
        KillTimer(id);
        // Click the owner-drawn button once it had time to be painted.
        PostMessage(WM_COMMAND, MAKEWPARAM(IDC_TEST_DRAWN, BN_CLICKED),
                    reinterpret_cast<LPARAM>(button.m_hWnd));
    }
};
CORVANE_COMMAND_MAP(TestDialog, CDialog,
    Command(IDC_TEST_DRAWN, &TestDialog::OnDrawnClicked),
    Command(IDC_TEST_EDIT, &TestDialog::OnEditChange, EN_CHANGE),
)

TEST(Dialog, ModalWithOwnerDrawnButtonAndCommandMap)
{
    TestApp app;
    g_ran.clear();
    TestDialog dialog;
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_GT(dialog.drawsAtClick, 0) << "the parent handed WM_DRAWITEM to the button";
    EXPECT_EQ(g_ran, (std::vector<std::string>{"edit change"}));
    EXPECT_EQ(dialog.m_hWnd, nullptr) << "unbound once the window is gone";
    EXPECT_EQ(dialog.button.m_hWnd, nullptr);
}

class EscapeDialog : public CDialog {
public:
    EscapeDialog() : CDialog(IDD_TEST_DIALOG) {}

protected:
    BOOL OnInitDialog() override
    {
        // Posted rather than sent, so the modal loop is already running when the cancel arrives;
        // with no handler of its own, the dialog ends with IDCANCEL.
        PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
    }
};

TEST(Dialog, CancelEndsWithIdCancelByDefault)
{
    TestApp app;
    EscapeDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(Dialog, MissingTemplateGivesMinusOne)
{
    TestApp app;
    // No template has id 9999, so DoModal cannot create the dialog and gives -1.
    CDialog dialog(9999);
    EXPECT_EQ(dialog.DoModal(), -1);
}

TEST(MessageBox, HookAnswersInPlaceOfTheOperatorOnEveryThread)
{
    TestApp app;
    std::vector<corvane::MessageBoxRequest> seen;
    std::mutex lock;
    // Answers IDYES in place of showing a box. It runs on whichever thread asks, hence the lock
    // around `seen`.
    corvane::SetMessageBoxHook([&](const corvane::MessageBoxRequest& request) {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(request);
        return IDYES;
    });
    EXPECT_EQ(AfxMessageBox(IDS_TEST_KOREAN, MB_YESNO), IDYES);
    DWORD workerId = 0;
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        // A CWnd bound to no window; its MessageBox still reaches the hook, with the worker's
        // thread id.
        CWnd nobody;
        nobody.MessageBox("from a worker", "확인", MB_OK | MB_ICONERROR);
    });
    worker.join();
    // Cleared so that later tests show real boxes.
    corvane::SetMessageBoxHook(nullptr);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "OLE를 초기화할 수 없습니다.") << "the string resource in code page 949";
    EXPECT_EQ(seen[0].caption, "FrameworkTest");
    EXPECT_EQ(seen[0].type, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(seen[0].threadId, GetCurrentThreadId());
    EXPECT_EQ(seen[1].text, "from a worker");
    EXPECT_EQ(seen[1].caption, "확인");
    EXPECT_EQ(seen[1].threadId, workerId);
}

// Finds a shown message box of this process whose text is `text`.
struct BoxSearch {
    const char* text;
    HWND found;
};
// An EnumWindows callback. It keeps only visible windows of dialog class "#32770" in this process,
// and returning FALSE stops the enumeration at the first match.
BOOL CALLBACK FindBox(HWND window, LPARAM lParam)
{
    auto* search = reinterpret_cast<BoxSearch*>(lParam);
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (std::string(className) != "#32770" || pid != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    // The box's text is its static control 0xFFFF.
    if (WindowTextOf(GetDlgItem(window, 0xFFFF)) == search->text) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

TEST(MessageBox, WithoutHookARealBoxThatATestCanFindAndDismiss)
{
    TestApp app;
    std::atomic<bool> dismissed{false};
    // Polls up to 100 times at 100 ms intervals (about 10 s), then posts an IDOK click, which
    // makes AfxMessageBox return IDOK.
    std::thread dismisser([&] {
        BoxSearch search{"실제 상자", nullptr};
        for (int i = 0; i < 100 && !search.found; ++i) {
            Sleep(100);
            EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        }
        if (search.found) {
            PostMessageA(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            dismissed = true;
        }
    });
    EXPECT_EQ(AfxMessageBox("실제 상자", MB_OK), IDOK);
    dismisser.join();
    EXPECT_TRUE(dismissed);
}

TEST(Strings, LoadStringGivesAnsiTextOrEmpty)
{
    // 4242 has no string resource, so the result is empty rather than an error.
    EXPECT_EQ(AfxLoadString(AFX_IDS_APP_TITLE), "FrameworkTest");
    EXPECT_EQ(AfxLoadString(IDS_TEST_KOREAN), "OLE를 초기화할 수 없습니다.");
    EXPECT_EQ(AfxLoadString(4242), "");
}

}  // namespace
