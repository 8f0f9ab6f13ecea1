/*
 * Lets receipts be printed through Windows GDI: CPrintDialogWin::Show runs the print dialog and
 * wraps the chosen printer's device context in a CGdiPrintContext, which owns it. Callers then
 * bracket output with StartDoc, StartPage, TextOut, EndPage and EndDoc, each reporting success as
 * a bool.
 */
#include "agent/commands/receipt_gdi_win.h"

#include <commdlg.h>

#include "framework/modal_loop_win.h"

CGdiPrintContext::~CGdiPrintContext()
{
    DeleteDC(m_dc);
}

bool CGdiPrintContext::StartDoc(const char* documentName)
{
    DOCINFOA info = {};
    info.cbSize = sizeof info;
    info.lpszDocName = documentName;
    return ::StartDocA(m_dc, &info) > 0;  // the job's number
}

bool CGdiPrintContext::StartPage()
{
    return ::StartPage(m_dc) > 0;
}

bool CGdiPrintContext::TextOut(int x, int y, const char* bytes, int count)
{
    return ::TextOutA(m_dc, x, y, bytes, count) != FALSE;
}

bool CGdiPrintContext::EndPage()
{
    return ::EndPage(m_dc) > 0;
}

bool CGdiPrintContext::EndDoc()
{
    return ::EndDoc(m_dc) > 0;
}

int CGdiPrintContext::LineHeight()
{
    TEXTMETRICA metrics = {};
    // Zero when the metrics cannot be read.
    if (!GetTextMetricsA(m_dc, &metrics))
        return 0;
    return metrics.tmHeight + metrics.tmExternalLeading;
}

std::unique_ptr<IPrintContext> CPrintDialogWin::Show()
{
    PRINTDLGA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = nullptr;
    // PD_RETURNDC makes the dialog hand back a device context for the chosen printer.
    dialog.Flags = PD_RETURNDC;
    // The dialog's loop ends for a quit and leaves it queued (framework/modal_loop_win.h).
    corvane::RunModalLoop([&] { return PrintDlgA(&dialog); });
    // Only the device context is kept, so the dialog's setting blocks are freed here.
    if (dialog.hDevMode)
        GlobalFree(dialog.hDevMode);
    if (dialog.hDevNames)
        GlobalFree(dialog.hDevNames);
    // No device context when the operator cancelled or no printer was there.
    if (!dialog.hDC)
        return nullptr;
    return std::make_unique<CGdiPrintContext>(dialog.hDC);
}
