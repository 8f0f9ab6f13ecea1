// The Windows side of the card access and the receipt: CCardReader binding and
// driving the smart-card service (a virtual one with the virtual issuing card in
// its reader), and the receipt drawn by GDI into a memory bitmap, kept as
// receipt.bmp in the test's build folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "agent/card/card_reader_win.h"
#include "agent/commands/obu_issue_ctrl.h"
#include "tests/agent/fixed_time.h"
#include "agent/commands/receipt_gdi_win.h"
#include "tests/sim/sim_card_links.h"
#include "tests/sim/virtual_winscard_win.h"

using sim::VirtualWinSCard;

namespace {

// The ten service functions in the order they are looked up. The tests compare the virtual
// service's lookup list to this whole vector, so both the order and the count matter.
const std::vector<std::string> kTenFunctions = {
    "SCardEstablishContext", "SCardConnectA",     "SCardBeginTransaction", "SCardGetStatusChangeA",
    "SCardTransmit",         "SCardStatusA",      "SCardListReadersA",     "SCardEndTransaction",
    "SCardDisconnect",       "SCardReleaseContext"};

// The controller with only the PC/SC link (no reader library port opens).
struct PcscBench {
    // Members are built in declaration order, so card and binder already exist when reader and
    // noReader take them. Moving the fields would hand over unbuilt objects.
    PcscBench() : reader(binder), noReader(card, 0, sim::CardPresence::kNone)
    {
        // The state VirtualWinSCard() returns outlives any one bench. Resetting it here clears the
        // calls, lookups, contexts and cards and puts this card in the virtual reader, so each
        // test starts from nothing.
        sim::ResetVirtualWinSCard(&card);
        // The reader-library link is built with CardPresence::kNone, so card commands are left to
        // the PC/SC link.
        ctrl.CardAccess().UseLinks(&noReader, &reader);
    }
    // The result is returned even when RunCommand fails. It has the form "status:value", with 1 or
    // 0 as the status.
    CString Run(int id, const CString& param = "")
    {
        CString result;
        EXPECT_TRUE(ctrl.RunCommand(id, param, result));
        return result;
    }

    sim::VirtualIssuingCard card;
    sim::VirtualWinSCardBinder binder;
    card::CCardReader reader;
    sim::SimReaderLibrary noReader;
    COBUIssueCtrl ctrl;
};

}  // namespace

TEST(CardReader, IssueCardNumberOverPcsc)  // id 13
{
    PcscBench bench;
    EXPECT_EQ(bench.Run(13), "1:102030405060708f");
    EXPECT_EQ(VirtualWinSCard().lookups, kTenFunctions);
    // One command opens and closes the link: it establishes a context, finds the reader, connects,
    // selects, reads, disconnects and releases. SCardBeginTransaction is looked up but never
    // called here.
    EXPECT_EQ(VirtualWinSCard().calls,
              (std::vector<std::string>{"SCardEstablishContext 0", "SCardListReadersA",
                                        "SCardConnectA Virtual Issuing Reader 0 2 3", "SCardStatusA",
                                        "SCardTransmit T0 00 A4 04 00 07 A0 00 00 02 45 00 01",
                                        "SCardTransmit T0 00 B0 88 00 3C", "SCardDisconnect 3",
                                        "SCardReleaseContext"}));
    EXPECT_TRUE(VirtualWinSCard().contexts.empty());
    EXPECT_TRUE(VirtualWinSCard().cards.empty());
}

TEST(CardReader, SendsWithTheNegotiatedProtocol)
{
    PcscBench bench;
    // calls[5] is the second transmit, the read. Its "T1" shows the request header follows the
    // protocol the card reports, not a fixed T0.
    VirtualWinSCard().cardProtocol = SCARD_PROTOCOL_T1;
    EXPECT_EQ(bench.Run(13), "1:102030405060708f");
    EXPECT_EQ(VirtualWinSCard().calls[5], "SCardTransmit T1 00 B0 88 00 3C");
    // Id 29 also succeeds when the protocol is T1.
    EXPECT_EQ(bench.Run(29, "01,00,50,16,6194,20050101,20070101,01,0,0,"), "1:1");
}

TEST(CardReader, ServiceBoundOnceAndFailedOpensReleaseTheirContext)
{
    PcscBench bench;
    // Each failure has its own code: no card gives "0:9", no reader gives "0:N", and no service
    // gives "0:2". After each failed open, contexts must end empty.
    VirtualWinSCard().cardPresent = false;
    EXPECT_EQ(bench.Run(11), "0:9");
    EXPECT_TRUE(VirtualWinSCard().contexts.empty()) << "a connect that found no card releases its context";
    VirtualWinSCard().readerPresent = false;
    EXPECT_EQ(bench.Run(14), "0:N");
    EXPECT_TRUE(VirtualWinSCard().contexts.empty());
    VirtualWinSCard().establishResult = SCARD_E_NO_SERVICE;
    EXPECT_EQ(bench.Run(13), "0:2");

    VirtualWinSCard().establishResult = SCARD_S_SUCCESS;
    VirtualWinSCard().readerPresent = true;
    VirtualWinSCard().cardPresent = true;
    // Id 11 leaves its link open, one context and one card, until id 27 closes it.
    EXPECT_EQ(bench.Run(11), "1:9");
    EXPECT_EQ(VirtualWinSCard().contexts.size(), 1u);
    EXPECT_EQ(bench.Run(11), "1:9");
    EXPECT_EQ(VirtualWinSCard().contexts.size(), 1u) << "opening again closes the open link first";
    EXPECT_EQ(VirtualWinSCard().cards.size(), 1u);
    EXPECT_EQ(bench.binder.Loads(), 1) << "the library is loaded once";
    EXPECT_EQ(VirtualWinSCard().lookups, kTenFunctions) << "and its functions looked up once";
    EXPECT_EQ(bench.Run(27), "1:9");
    EXPECT_TRUE(VirtualWinSCard().contexts.empty());
    EXPECT_TRUE(VirtualWinSCard().cards.empty());
}

TEST(CardReader, MissingFunctionMeansNoPcsc)
{
    // The loop tries one function early in the list and the last one. A fresh bench each time
    // resets the withheld set and the recorded calls.
    for (const std::string& missing : {std::string("SCardBeginTransaction"), std::string("SCardReleaseContext")}) {
        PcscBench bench;
        VirtualWinSCard().withheld = {missing};
        EXPECT_EQ(bench.Run(13), "0:2") << missing;
        EXPECT_TRUE(VirtualWinSCard().calls.empty()) << "nothing called when one of the ten is missing";
        EXPECT_EQ(VirtualWinSCard().lookups.back(), missing) << "the lookup stops at the first missing one";
    }
    // No library at all.
    struct NoLibrary : card::IModuleBinder {
        HMODULE Load(const char*) override { return nullptr; }
        FARPROC Find(HMODULE, const char*) override { return nullptr; }
    } none;
    // This binder returns null from Load, so Connect fails. Close is then called on a link that
    // never opened.
    card::CCardReader reader(none);
    EXPECT_FALSE(reader.Connect());
    reader.Close();
}

TEST(CardReader, SilenceIsNoAnswer)
{
    PcscBench bench;
    // The argument matches the command's second APDU byte, as 0xB0 does with the read in the first
    // test. A silenced command still reports status 1, with an empty value or 0, so silence is not
    // counted as a failure.
    bench.card.AnswerSilence(0x1E);
    EXPECT_EQ(bench.Run(29, "01,00,50,16,6194,20050101,20070101,01,0,0,"), "1:0");
    EXPECT_EQ(bench.Run(16), "1:0");
    bench.card.AnswerSilence(0xB0);
    EXPECT_EQ(bench.Run(13), "1:");
    bench.card.AnswerSilence(0x1C);
    EXPECT_EQ(bench.Run(20), "1:0");
    bench.card.AnswerSilence(0xCA);
    EXPECT_EQ(bench.Run(14), "1:0");
}

TEST(CardReader, DestroyingTheControllerDisconnectsTheCard)
{
    // The card, binder, reader and library are declared outside the inner block, so they outlive
    // the controller that holds pointers to them.
    sim::VirtualIssuingCard card;
    sim::VirtualWinSCardBinder binder;
    card::CCardReader reader(binder);
    sim::SimReaderLibrary noReader(card, 0, sim::CardPresence::kNone);
    sim::ResetVirtualWinSCard(&card);
    {
        COBUIssueCtrl ctrl;
        ctrl.CardAccess().UseLinks(&noReader, &reader);
        CString result;
        ctrl.RunCommand(25, "", result);
        EXPECT_EQ(result, "1:9");
        EXPECT_EQ(VirtualWinSCard().cards.size(), 1u);
    }
    EXPECT_TRUE(VirtualWinSCard().cards.empty());
    EXPECT_TRUE(VirtualWinSCard().contexts.empty());
    EXPECT_EQ(VirtualWinSCard().calls.back(), "SCardReleaseContext");
    // Destroying the controller disconnects the card first and releases the context last.
    EXPECT_EQ(VirtualWinSCard().calls[VirtualWinSCard().calls.size() - 2], "SCardDisconnect 3");
}

// ------------------------------------------------------------------ receipt

namespace {

// The bitmap, its white fill, the ink scan and the saved file all use this page size.
constexpr int kPageWidth = 640;
constexpr int kPageHeight = 900;

// A memory device context drawing into a bitmap: the lines are drawn for real,
// and the document and page calls, which a bitmap has no use for, succeed.
class BitmapContext : public CGdiPrintContext {
public:
    using CGdiPrintContext::CGdiPrintContext;
    // Only the drawing reaches the bitmap. These document and page calls make no device call and
    // report success.
    bool StartDoc(const char*) override { return true; }
    bool StartPage() override { return true; }
    bool EndPage() override { return true; }
    bool EndDoc() override { return true; }
};

// A print dialog that "returns" a memory device context drawing into a bitmap.
class BitmapDialog : public IPrintDialog {
public:
    BitmapDialog()
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = kPageWidth;
        // A negative height makes row 0 the top of the page, which is the row order Inked and Save
        // assume.
        info.bmiHeader.biHeight = -kPageHeight;  // top-down
        info.bmiHeader.biPlanes = 1;
        // At 24 bits each pixel is 3 bytes, and Stride and Inked count on that.
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        // m_bits receives the pixel memory of the bitmap. The dialog owns that memory, so it must
        // outlive every context it returns and the call to Save.
        m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
    }
    ~BitmapDialog() override { DeleteObject(m_bitmap); }

    std::unique_ptr<IPrintContext> Show() override
    {
        // Each Show makes a new memory context on the same bitmap and paints it white. After that,
        // any byte other than 0xFF can only come from drawing.
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, m_bitmap);
        PatBlt(dc, 0, 0, kPageWidth, kPageHeight, WHITENESS);
        return std::make_unique<BitmapContext>(dc);
    }

    // Rows are padded to a multiple of 4 bytes: (640*3 + 3) & ~3 = 1920, since 1920 is already a
    // multiple of 4.
    static int Stride() { return (kPageWidth * 3 + 3) & ~3; }
    bool Inked(int y) const
    {
        // Only the 1920 pixel bytes of row y are read, never the padding.
        const auto* row = static_cast<const uint8_t*>(m_bits) + static_cast<size_t>(y) * Stride();
        for (int x = 0; x < kPageWidth * 3; ++x)
            if (row[x] != 0xFF)
                return true;
        return false;
    }

    void Save(const char* path) const
    {
        // 1920 * 900 = 1,728,000 bytes of pixels.
        const DWORD imageSize = static_cast<DWORD>(Stride() * kPageHeight);
        BITMAPFILEHEADER file = {};
        BITMAPINFOHEADER header = {};
        header.biSize = sizeof header;
        header.biWidth = kPageWidth;
        // The height stays negative so the file keeps the same top-down row order as m_bits, which
        // is written unchanged.
        header.biHeight = -kPageHeight;
        header.biPlanes = 1;
        header.biBitCount = 24;
        header.biCompression = BI_RGB;
        header.biSizeImage = imageSize;
        // This is the bitmap file signature. The pixels begin right after both headers, at 14 + 40
        // = 54 bytes, so the file size is 1,728,054.
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof file + sizeof header;
        file.bfSize = file.bfOffBits + imageSize;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&file), sizeof file);
        out.write(reinterpret_cast<const char*>(&header), sizeof header);
        out.write(static_cast<const char*>(m_bits), imageSize);
    }

private:
    HBITMAP m_bitmap = nullptr;
    void* m_bits = nullptr;
};


}  // namespace

TEST(Receipt, DrawnLineUnderLineIntoABitmap)  // id 52
{
    PcscBench bench;
    BitmapDialog dialog;
    bench.ctrl.UseReceiptPrinter(&dialog, FixedTime);
    // Id 52 with "15000" draws the receipt through the dialog's context and reports "1:TRUE".
    EXPECT_EQ(bench.Run(52, "15000"), "1:TRUE");
    dialog.Save("receipt.bmp");

    // The lines do not fall on one another: the ink makes separate bands, one
    // for each text line at least (the line breaks draw nothing visible).
    int bands = 0;
    // A band starts at each inked row whose previous row was blank. For rows blank, ink, ink,
    // blank, ink the count is 2, because a bool adds as 0 or 1.
    bool inBand = false;
    for (int y = 0; y < kPageHeight; ++y) {
        const bool inked = dialog.Inked(y);
        bands += inked && !inBand;
        inBand = inked;
    }
    EXPECT_GE(bands, 10) << "see receipt.bmp";
    // This only checks that Save left a readable receipt.bmp behind.
    EXPECT_TRUE(std::ifstream("receipt.bmp").good());
}
