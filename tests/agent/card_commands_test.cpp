// The card commands (ids 11 to 29, 50 to 52) run whole through the controller,
// with the virtual issuing card behind the reader link library (a contact or a
// contactless card in a USB reader) or behind the PC/SC link. In the Windows
// builds the PC/SC link is the agent's CCardReader bound to a virtual service.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/commands/obu_issue_ctrl.h"
#include "framework/clock.h"
#include "tests/agent/fixed_time.h"
#include "tests/agent/window_thread.h"
#include "tests/sim/sim_card_links.h"
#include "tests/sim/test_pcsc_link.h"
#include "tests/sim/virtual_issuing_card.h"

using sim::Bytes;
using sim::BytesOf;
using sim::CardPresence;
using sim::HexOf;

namespace {

// Bench gives the first three values a card: on the contact or the contactless USB reader, or
// behind PC/SC. kReaderWithoutCard is a reader with no card, and kNothing offers neither a reader
// nor a PC/SC card.
enum class Link { kContactReader, kContactlessReader, kPcsc, kReaderWithoutCard, kNothing };

// The text is streamed into failure messages so that a parameterised failure names its link.
// kNothing falls to the default.
const char* LinkName(Link link)
{
    switch (link) {
    case Link::kContactReader: return "contact card in the USB reader";
    case Link::kContactlessReader: return "contactless card on the USB reader";
    case Link::kPcsc: return "PC/SC";
    case Link::kReaderWithoutCard: return "USB reader without a card";
    default: return "no reader";
    }
}

// The virtual card, its links and a controller using them. The controller goes
// first at the end, closing the link through them.
struct Bench {
    // The reader links get one simulated reader (0 for the others). Only the contact and
    // contactless links put a card on it. A PC/SC link object is made for every bench, but it
    // reaches the card only for kPcsc. With kReaderWithoutCard, for example, the library has one
    // empty reader and the PC/SC link is made with false. Both links go to the controller, so the
    // tests also show which one it prefers.
    explicit Bench(Link link)
    {
        const bool reader = link == Link::kContactReader || link == Link::kContactlessReader ||
                            link == Link::kReaderWithoutCard;
        const CardPresence presence = link == Link::kContactReader       ? CardPresence::kContact
                                      : link == Link::kContactlessReader ? CardPresence::kContactless
                                                                         : CardPresence::kNone;
        library = std::make_unique<sim::SimReaderLibrary>(card, reader ? 1 : 0, presence);
        pcsc = sim::MakeTestPcscLink(card, link == Link::kPcsc);
        ctrl = std::make_unique<COBUIssueCtrl>();
        ctrl->CardAccess().UseLinks(library.get(), pcsc.get());
    }
    // The controller is reset while the library and the PC/SC link still exist, because destroying
    // it closes whatever link it holds open.
    ~Bench() { ctrl.reset(); }

    // The result starts as "not run", so a command that returns without writing an answer shows up
    // in the comparison. The call's own return is checked separately, with the id in the message.
    CString Run(int id, const CString& param = "")
    {
        CString result = "not run";
        EXPECT_TRUE(ctrl->RunCommand(id, param, result)) << id;
        return result;
    }

    // Gives each command the virtual card received, in arrival order, in HexOf's form. This makes
    // it directly comparable with Hex(...) and kSelect.
    std::vector<std::string> CardLog() const
    {
        std::vector<std::string> log;
        for (const Bytes& command : card.Log())
            log.push_back(HexOf(command));
        return log;
    }

    // The card is declared first, so it exists before the constructor body hands it to the library
    // and the PC/SC link, and it outlives both.
    sim::VirtualIssuingCard card;
    std::unique_ptr<sim::SimReaderLibrary> library;
    std::unique_ptr<sim::TestPcscLink> pcsc;
    std::unique_ptr<COBUIssueCtrl> ctrl;
};

// Brings a hex text written with any grouping into HexOf's form, so that expectations such as
// "2222222222222222" written as one word compare with the card log.
std::string Hex(const char* text)
{
    return HexOf(BytesOf(text));
}

// " 00" n times: zero bytes following others in a log line.
std::string Zeros(int n)
{
    // For example, Zeros(3) is " 00 00 00". It is appended after a Hex(...) text that already ends
    // in a byte, so no separator is needed.
    std::string zeros;
    for (int i = 0; i < n; ++i)
        zeros += " 00";
    return zeros;
}

// The first command of every open in the logs below.
const std::string kSelect = Hex("00 A4 04 00 07 A0 00 00 02 45 00 01");
// Ten comma-ended items. kIssueRecord is what they pack to: 1+1+1+1+2+4+4+1 = 15 bytes of fields,
// followed by 20 and 10 zero bytes, 45 in all.
const char* const kIssueText = "01,00,50,16,6194,20050101,20070101,01,0,0,";
const char* const kIssueRecord = "01 00 50 16 6194 20050101 20070101 01"
                                 " 0000000000000000000000000000000000000000 00000000000000000000";
// The two 16-digit numbers come before the same ten issue items as kIssueText.
const char* const kReIssueText = "2222222222222222,1111111111111111,01,00,50,16,6194,20050101,20070101,01,0,0,";
// Texts with an item that would run past its field.
const char* const kOverlongIssueText = "0100,00,50,16,6194,20050101,20070101,01,0,0,";
// The line above has 0100 in a two-digit field. This one has an 18-digit first number where 16
// fit.
const char* const kOverlongReIssueText = "222222222222222222,1111111111111111,01,00,50,";

// Only the three links that reach a card are parameters. The empty reader and the missing reader
// are tested one by one below.
class EveryLink : public testing::TestWithParam<Link> {};
INSTANTIATE_TEST_SUITE_P(Card, EveryLink,
                         testing::Values(Link::kContactReader, Link::kContactlessReader, Link::kPcsc),
                         [](const testing::TestParamInfo<Link>& info) {
                             // Names the instances; the default serves kPcsc, the only other value
                             // passed.
                             switch (info.param) {
                             case Link::kContactReader: return std::string("ContactReader");
                             case Link::kContactlessReader: return std::string("ContactlessReader");
                             default: return std::string("Pcsc");
                             }
                         });

}  // namespace

// Eleven commands: the open, a read, then the blank write and a second write, each after a read
// and a 90 16, then four 90 1C reads.
TEST_P(EveryLink, InitializeIssueCardSendsElevenCommands)  // id 18
{
    Bench bench(GetParam());
    EXPECT_EQ(bench.Run(18), "1:1") << LinkName(GetParam());
    // Each write carries 3F = 63 data bytes. The blank one is F8 and 62 zeros. The second is 04,
    // two 8-byte numbers, F8 and the 45-byte record: 1+8+8+1+45 = 63.
    const std::vector<std::string> expected = {
        kSelect,
        Hex("00 B0 88 00 3C"),
        Hex("90 16 00 00 3F"),
        Hex("90 18 00 00 3F F8") + Zeros(62),
        Hex("00 B0 88 00 3C"),
        Hex("90 16 00 00 3F"),
        Hex("90 18 00 00 3F 04 2222222222222222 1111111111111111 F8") + " " + Hex(kIssueRecord),
        Hex("90 1C 00 00 3F"),
        Hex("90 1C 00 00 7E"),
        Hex("90 1C 00 00 3F"),
        Hex("90 1C 00 00 3F"),
    };
    EXPECT_EQ(bench.CardLog(), expected);
    // The card keeps what the second write sent.
    EXPECT_EQ(HexOf(bench.card.Block()), Hex("04 2222222222222222 1111111111111111 F8") + " " + Hex(kIssueRecord));
}

TEST_P(EveryLink, InitializeIssueCardFailsWhenNeitherWriteIsAccepted)  // id 18
{
    Bench bench(GetParam());
    // Without a count, every 90 18 write is refused, not just the first.
    bench.card.AnswerStatus(0x18, 0x6985);
    EXPECT_EQ(bench.Run(18), "1:0") << "both writes refused with 69 85";
    // A refused write does not cut the sequence short; the reads after it are still sent.
    EXPECT_EQ(bench.CardLog().size(), 11u) << "every step still ran";
    bench.card.AnswerSilence(0x18);
    EXPECT_EQ(bench.Run(18), "1:0") << "no answer to either write";
    // This clears the silence set above, so that only the next fault applies.
    bench.card.ClearFaults();
    // With a count of 1, only the first write (the blank block) is refused. One accepted write is
    // enough for 1:1.
    bench.card.AnswerStatus(0x18, 0x6985, 1);
    EXPECT_EQ(bench.Run(18), "1:1") << "the blank block refused, the record written";
    EXPECT_EQ(HexOf(bench.card.Block()), Hex("04 2222222222222222 1111111111111111 F8") + " " + Hex(kIssueRecord));
}

// The answer is "1:" followed by the number's eight bytes as lower-case hex, read with one 00 B0
// after the open.
TEST_P(EveryLink, IssueCardNumber)  // id 13
{
    Bench bench(GetParam());
    bench.card.SetCardNumber(BytesOf("12 34 56 78 9A BC DE F0"));
    EXPECT_EQ(bench.Run(13), "1:123456789abcdef0");
    EXPECT_EQ(bench.CardLog(), (std::vector<std::string>{kSelect, Hex("00 B0 88 00 3C")}));

    // A bare 90 00 still answers with the leading 1 but no digits.
    bench.card.AnswerStatus(0xB0, 0x9000);
    EXPECT_EQ(bench.Run(13), "1:") << "a status without data gives no number";
}

// %2C stands for the comma here, so this parameter carries the same items as kIssueText. The
// write's length byte 2E is 46: F8 followed by the 45-byte record.
TEST_P(EveryLink, IssueWithTheExampleRecord)  // id 29
{
    Bench bench(GetParam());
    EXPECT_EQ(bench.Run(29, "01%2C00%2C50%2C16%2C6194%2C20050101%2C20070101%2C01%2C0%2C0%2C"), "1:1");
    EXPECT_EQ(bench.CardLog(),
              (std::vector<std::string>{kSelect, Hex("90 1E 01 00 2E F8") + " " + Hex(kIssueRecord)}));
    EXPECT_EQ(bench.card.State(), sim::VirtualIssuingCard::IssueState::kIssued);
    EXPECT_EQ(HexOf(bench.card.IssueRecord()), Hex(kIssueRecord));

    // The first issue has left the card in kIssued.
    EXPECT_EQ(bench.Run(29, kIssueText), "1:3") << "an issued card refuses a second issue with 69 85";
}

// Answers by status: 90 00 and 6E 00 give 1:1, 69 85 gives 1:3, 6A 82 and 65 81 give 1:0. The
// count of 1 makes each fault apply only to the next 90 1E, so each case is seen alone.
TEST_P(EveryLink, IssueAnswersEachStatus)  // id 29
{
    Bench bench(GetParam());
    const struct {
        uint16_t sw;
        const char* answer;
    } cases[] = {{0x9000, "1:1"}, {0x6985, "1:3"}, {0x6E00, "1:1"}, {0x6A82, "1:0"}, {0x6581, "1:0"}};
    for (const auto& c : cases) {
        bench.card.AnswerStatus(0x1E, c.sw, 1);
        EXPECT_EQ(bench.Run(29, kIssueText), c.answer) << std::hex << c.sw;
    }
    bench.card.AnswerData(0x1E, BytesOf("01 02"), 1);
    EXPECT_EQ(bench.Run(29, kIssueText), "1:11") << "data and 90 00";

    // A card that does not answer: no reply from the reader (2), no answer from
    // the PC/SC service (0).
    bench.card.AnswerSilence(0x1E, 1);
    EXPECT_EQ(bench.Run(29, kIssueText), GetParam() == Link::kPcsc ? "1:0" : "1:2");
}

// The card moves blank, issued, returned, re-issued. Each step's refusal comes from the state it
// needs, as in the second return below.
TEST_P(EveryLink, RenewReturnAndReIssue)  // ids 51, 16, 15, 50
{
    Bench bench(GetParam());
    EXPECT_EQ(bench.Run(51, kIssueText), "1:3") << "a blank card cannot be renewed";
    EXPECT_EQ(bench.Run(29, kIssueText), "1:1");
    EXPECT_EQ(bench.Run(51, "01%2C00%2C50%2C16%2C6194%2C20070101%2C20090101%2C01%2C0%2C0%2C"), "1:1");
    EXPECT_EQ(bench.card.RenewCount(), 1);
    EXPECT_EQ(bench.CardLog().back(),
              Hex("90 1E 03 00 2E 78 01 00 50 16 6194 20070101 20090101 01") + Zeros(30));
    EXPECT_EQ(bench.Run(16), "1:1");
    EXPECT_EQ(bench.CardLog().back(), Hex("90 1E 02 00 00"));
    EXPECT_EQ(bench.card.State(), sim::VirtualIssuingCard::IssueState::kReturned);
    EXPECT_EQ(bench.Run(16), "1:3");
    EXPECT_EQ(bench.Run(15), "1:1");
    EXPECT_EQ(bench.CardLog().back(), Hex("90 1E 04 00 00"));
    EXPECT_EQ(bench.card.ReIssueCount(), 1);

    // The log is cleared so that the size below counts only the re-issue's commands.
    bench.card.ClearLog();
    EXPECT_EQ(bench.Run(50, "2222222222222222%2C1111111111111111%2C01%2C00%2C50%2C16%2C6194%2C20050101%2C"
                            "20070101%2C01%2C0%2C0%2C"),
              "1:1");
    EXPECT_EQ(bench.CardLog().size(), 4u) << "select, the two reads, the write";
    EXPECT_EQ(HexOf(bench.card.Block()), Hex("04 2222222222222222 1111111111111111 F8") + " " + Hex(kIssueRecord));
}

// For id 28, 1:0 means every number was taken, the reverse of the other commands' 1. Each number
// goes in its own 90 22 with 8 bytes packed from 16 digits.
TEST_P(EveryLink, AddTwoNumbers)  // id 28
{
    Bench bench(GetParam());
    EXPECT_EQ(bench.Run(28, "6194000000000001%2C6194000000000002%2C"), "1:0");
    EXPECT_EQ(bench.CardLog(), (std::vector<std::string>{kSelect, Hex("90 22 00 00 08 61 94 00 00 00 00 00 01"),
                                                         Hex("90 22 00 00 08 61 94 00 00 00 00 00 02")}));
    EXPECT_EQ(bench.card.OBUNumbers().size(), 2u);
    EXPECT_EQ(bench.Run(14), "1:2");
}

// After the refused second number, the third is never sent, so the card holds only the first and
// the one it already had.
TEST_P(EveryLink, AddThreeNumbersOneRefused)  // id 28
{
    Bench bench(GetParam());
    bench.card.AddNumber(BytesOf("6194000000000002"));  // already on the card: refused with 69 85
    EXPECT_EQ(bench.Run(28, "6194000000000001%2C6194000000000002%2C6194000000000003%2C"), "1:1");
    EXPECT_EQ(bench.CardLog(), (std::vector<std::string>{kSelect, Hex("90 22 00 00 08 61 94 00 00 00 00 00 01"),
                                                         Hex("90 22 00 00 08 61 94 00 00 00 00 00 02")}));
    EXPECT_EQ(bench.card.OBUNumbers().size(), 2u);
}

// An empty list sends nothing and counts as success. An unlisted status, silence and 6E 00 each
// fail the list, and none adds a number.
TEST_P(EveryLink, AddNumbersSucceedsOnlyWhenEveryNumberWasAccepted)  // id 28
{
    Bench bench(GetParam());
    EXPECT_EQ(bench.Run(28, ""), "1:0") << "no number";
    bench.card.AnswerStatus(0x22, 0x6A82, 1);
    EXPECT_EQ(bench.Run(28, "6194000000000001,"), "1:1") << "a status not listed";
    bench.card.AnswerSilence(0x22, 1);
    EXPECT_EQ(bench.Run(28, "6194000000000001,"), "1:1") << "no answer";
    bench.card.AnswerStatus(0x22, 0x6E00, 1);
    EXPECT_EQ(bench.Run(28, "6194000000000001,"), "1:1");
    EXPECT_EQ(bench.card.OBUNumbers().size(), 0u);
}

TEST_P(EveryLink, IssueTextsAreWrittenAsTheyPack)  // ids 29, 51
{
    const struct {
        const char* text;
        const char* record;
    } cases[] = {
        // Field 8 in lower case: 0a packs as 2A.
        {"01,00,50,16,6194,20050101,20070101,0a,0,0,", "01 00 50 16 6194 20050101 20070101 2A"},
        // Seven digits in field 6 pack nothing: the field stays zero.
        {"01,00,50,16,6194,2005011,20070101,01,0,0,", "01 00 50 16 6194 00000000 20070101 01"},
        // The last item without its comma is read as empty.
        {"01,00,50,16,6194,20050101,20070101,01,0,12", "01 00 50 16 6194 20050101 20070101 01"},
        // Other characters pack by their low bits: A1 gives 11, ":" counts 10.
        {"01,00,50,16,6194,20050101,200701A1,01,0,0,", "01 00 50 16 6194 20050101 20070111 01"},
        {"0:,00,50,16,6194,20050101,20070101,01,0,0,", "0A 00 50 16 6194 20050101 20070101 01"},
        // Fewer than ten items: the rest stays zero.
        {"01,00,", "01 00 00 00 0000 00000000 00000000 00"},
    };
    // Each case gets a fresh bench, so the issue starts on a blank card and the renewal after it
    // finds an issued one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Bench bench(GetParam());
        EXPECT_EQ(bench.Run(29, c.text), "1:1");
        // Both writes carry the same 15-byte record and 30 zeros. They differ only in P1 (01
        // against 03) and the first data byte (F8 against 78).
        EXPECT_EQ(bench.CardLog().back(), Hex("90 1E 01 00 2E F8") + " " + Hex(c.record) + Zeros(30));
        EXPECT_EQ(bench.Run(51, c.text), "1:1");
        EXPECT_EQ(bench.CardLog().back(), Hex("90 1E 03 00 2E 78") + " " + Hex(c.record) + Zeros(30));
    }
}

// With only the numbers, the block is 04, the two numbers, F8 and 45 zero bytes, which is again
// 63.
TEST_P(EveryLink, ReIssueWithOnlyTheTwoNumbers)  // id 50
{
    Bench bench(GetParam());
    EXPECT_EQ(bench.Run(50, "2222222222222222%2C1111111111111111%2C"), "1:1");
    EXPECT_EQ(bench.CardLog().size(), 4u) << "select, the two reads, the write";
    EXPECT_EQ(HexOf(bench.card.Block()), Hex("04 2222222222222222 1111111111111111 F8") + Zeros(45));
}

// Answers are 1:0 throughout, because every number that was sent was taken. The differences lie in
// which numbers were sent.
TEST_P(EveryLink, NumberListsAreTakenAsTheyParse)  // id 28
{
    Bench bench(GetParam());
    // %2c is not taken as a comma, so the whole text is one item without its comma and nothing
    // follows the open.
    EXPECT_EQ(bench.Run(28, "6194000000000001%2c"), "1:0") << "a lower-case %2c is no comma: no number";
    EXPECT_EQ(bench.CardLog(), std::vector<std::string>{kSelect});
    EXPECT_EQ(bench.Run(28, "6194000000000001,6194000000000002"), "1:0") << "the last number has no comma";
    // From the last two calls, 0003 and 0005 are added. 61940000000000A6 packs the A by its low
    // bits and lands on the card as 6194000000000016.
    EXPECT_EQ(bench.Run(28, "6194000000000003,619400000000004,6194000000000005,"), "1:0") << "15 digits skipped";
    EXPECT_EQ(bench.Run(28, "61940000000000A6,"), "1:0");
    EXPECT_EQ(bench.card.OBUNumbers(),
              (std::vector<Bytes>{BytesOf("6194000000000001"), BytesOf("6194000000000003"),
                                  BytesOf("6194000000000005"), BytesOf("6194000000000016")}));
}

// Each overlong text answers 1:0 after the open and before any write, so every log entry is a
// SELECT.
TEST_P(EveryLink, TextsThatWouldRunPastTheirFieldAreNotSent)  // ids 29, 50, 51
{
    Bench bench(GetParam());
    EXPECT_EQ(bench.Run(29, kOverlongIssueText), "1:0");
    EXPECT_EQ(bench.Run(29, "01,00,50,16,6194,20050101,20070101,01,0,1234567890123456789012,"), "1:0");
    EXPECT_EQ(bench.Run(51, "01,00,50,16,6194,2005010101,20070101,01,0,0,"), "1:0");
    EXPECT_EQ(bench.Run(50, kOverlongReIssueText), "1:0");
    EXPECT_EQ(bench.Run(50, "2222222222222222,1111111111111111,01,00,50,16,6194,20050101,20070101,0101,0,0,"),
              "1:0");
    for (const std::string& command : bench.CardLog())
        EXPECT_EQ(command, kSelect) << "only the open step reached the card";
    EXPECT_EQ(bench.card.State(), sim::VirtualIssuingCard::IssueState::kBlank);
}

// The re-issue writes the numbers and the issue writes the record, so the block holds both before
// it is read back.
TEST_P(EveryLink, BlockTexts)  // ids 20, 21, 22, 23
{
    Bench bench(GetParam());
    ASSERT_EQ(bench.Run(50, kReIssueText), "1:1");
    ASSERT_EQ(bench.Run(29, kIssueText), "1:1");
    // From the block's second byte, its status word and one 00 after it.
    const std::string block = "2222222222222222" "1111111111111111" "f8"
                              "010050166194200501012007010101" + std::string(60, '0');
    EXPECT_EQ(bench.Run(20), "1:" + block + "9000" + "00");
    // 62 bytes of block give 124 hex characters, plus 4 for 9000, 2 for the trailing 00 and 2 for
    // "1:", 132 in all.
    EXPECT_EQ(bench.Run(20).GetLength(), 2u + 130u);
    EXPECT_EQ(bench.Run(22), "1:" + block + "9000" + "00");
    EXPECT_EQ(bench.Run(23), "1:" + block + "9000" + "00");
    // The long block: the block, the issue state and the issue record.
    const std::string longBlock = block + "01" + "010050166194200501012007010101" + std::string(60, '0') +
                                  std::string(34, '0');
    // 124 + 2 + 90 + 34 = 250 hex characters, 125 bytes after the block's first.
    EXPECT_EQ(bench.Run(21), "1:" + longBlock + "9000" + "00");

    // 69 85 gives 1:3. A bare 90 00 with no block gives 1:10. Silence gives 1:0 on PC/SC and 1:2
    // through the reader library.
    bench.card.AnswerStatus(0x1C, 0x6985, 1);
    EXPECT_EQ(bench.Run(20), "1:3");
    bench.card.AnswerStatus(0x1C, 0x9000, 1);
    EXPECT_EQ(bench.Run(21), "1:10");
    bench.card.AnswerSilence(0x1C, 1);
    EXPECT_EQ(bench.Run(20), GetParam() == Link::kPcsc ? "1:0" : "1:2");
}

// 126 bytes starting 06 44, and the rest 33.
TEST_P(EveryLink, LongBlockStartingWith06)  // id 21
{
    Bench bench(GetParam());
    Bytes data(126, 0x33);
    data[0] = 0x06;
    data[1] = 0x44;
    bench.card.AnswerData(0x1C, data);
    // Through the reader library such a block is read from its third byte.
    const std::string from = GetParam() == Link::kPcsc ? "44" : "";
    // 124 threes give 248 characters. The PC/SC answer also keeps the 44.
    EXPECT_EQ(bench.Run(21), "1:" + from + std::string(124 * 2, '3') + "9000" + "00");
}

// The count is read with 00 CA 01 32 02 and answered from its two data bytes, high byte first.
TEST_P(EveryLink, OBUNumberCountAndTerminal)  // ids 14, 24
{
    Bench bench(GetParam());
    EXPECT_EQ(bench.Run(14), "1:0");
    for (int i = 0; i < 12; ++i)
        bench.card.AddNumber(Bytes(8, static_cast<uint8_t>(i)));
    EXPECT_EQ(bench.Run(14), "1:12");
    EXPECT_EQ(bench.CardLog().back(), Hex("00 CA 01 32 02"));
    bench.card.AnswerStatus(0xCA, 0x6A82, 1);
    EXPECT_EQ(bench.Run(14), "1:0") << "a refusal is no count, on every link";
    // Both bytes of the count: 300 is 01 2C.
    for (int i = 12; i < 300; ++i)
        bench.card.AddNumber({0x61, 0x94, 0, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
    EXPECT_EQ(bench.Run(14), "1:300");
    bench.card.AnswerData(0xCA, BytesOf("01 00"), 1);
    // 01 00 is read as 256, confirming the high byte comes first.
    EXPECT_EQ(bench.Run(14), "1:256");

    EXPECT_EQ(bench.Run(24), "1:1");
    EXPECT_EQ(bench.CardLog().back(), Hex("90 1E 06 00 00"));
    bench.card.AnswerData(0x1E, BytesOf("00 01 02"), 1);
    // Like id 29, data with 90 00 is answered 11, not 1.
    EXPECT_EQ(bench.Run(24), "1:11") << "data with 90 00 is not done";
}

// Each bench is made and destroyed within its own line, so no link stays open from one case to the
// next.
TEST(CardCommands, FindCardOnEachLink)  // id 12
{
    EXPECT_EQ(Bench(Link::kContactReader).Run(12), "1:1");
    EXPECT_EQ(Bench(Link::kContactlessReader).Run(12), "1:1");
    EXPECT_EQ(Bench(Link::kPcsc).Run(12), "1:0") << "detection is the reader library's";
    EXPECT_EQ(Bench(Link::kReaderWithoutCard).Run(12), "1:0");
    EXPECT_EQ(Bench(Link::kNothing).Run(12), "0:0");
}

// A leading 0 marks the link that could not be opened. The digit after it differs by command, as
// the expectations list.
TEST(CardCommands, NoReaderAnswers)
{
    Bench bench(Link::kNothing);
    EXPECT_EQ(bench.Run(11), "0:9");
    for (int id : {17, 19, 25, 26})
        EXPECT_EQ(bench.Run(id), "0:9") << id;
    EXPECT_EQ(bench.Run(12), "0:0");
    EXPECT_EQ(bench.Run(13), "0:2");
    EXPECT_EQ(bench.Run(14), "0:N");
    EXPECT_EQ(bench.Run(15), "0:2");
    EXPECT_EQ(bench.Run(16), "0:2");
    EXPECT_EQ(bench.Run(18), "0:0") << "nothing was written";
    EXPECT_EQ(bench.Run(20), "0:2");
    EXPECT_EQ(bench.Run(21), "0:2");
    EXPECT_EQ(bench.Run(24), "0:2");
    // Closing opens nothing, so it answers 1.
    EXPECT_EQ(bench.Run(27), "1:9");
    EXPECT_EQ(bench.Run(28, ""), "0:0");
    EXPECT_EQ(bench.Run(28, "6194000000000001,"), "0:1");
    EXPECT_EQ(bench.Run(29, kIssueText), "0:2");
    EXPECT_EQ(bench.Run(50, kReIssueText), "0:2");
    EXPECT_EQ(bench.Run(51, kIssueText), "0:2");
    // A text too long for its record is told after the link.
    EXPECT_EQ(bench.Run(29, kOverlongIssueText), "0:2");
    EXPECT_EQ(bench.Run(50, kOverlongReIssueText), "0:2");
    EXPECT_EQ(bench.Run(51, kOverlongIssueText), "0:2");
    EXPECT_TRUE(bench.card.Log().empty());
    // Twenty-two opens: 11, 17, 19, 25, 26, then 12 to 16, 18, 20, 21, 24, both id 28 runs (even
    // the empty one) and the six 29, 50 and 51 runs. Only 27 is left out.
    EXPECT_EQ(bench.pcsc->Connects(), 22) << "every open tried PC/SC once; id 27 does not open";
}

// The reader's port opens, so answers start with 1. Commands that need the card then answer as the
// card's absence dictates.
TEST(CardCommands, ReaderWithoutCardAnswers)
{
    Bench bench(Link::kReaderWithoutCard);
    EXPECT_EQ(bench.Run(11), "1:9");
    EXPECT_EQ(bench.Run(13), "1:");
    EXPECT_EQ(bench.Run(14), "1:0");
    EXPECT_EQ(bench.Run(29, kIssueText), "1:2");
    // ... and after the card.
    EXPECT_EQ(bench.Run(29, kOverlongIssueText), "1:2");
    EXPECT_EQ(bench.Run(50, kOverlongReIssueText), "1:2");
    EXPECT_EQ(bench.Run(51, kOverlongIssueText), "1:2");
    EXPECT_EQ(bench.Run(20), "1:2");
    EXPECT_EQ(bench.Run(28, "6194000000000001,"), "1:1");
    EXPECT_EQ(bench.Run(18), "1:0") << "no card took either write";
    EXPECT_EQ(bench.pcsc->Connects(), 0) << "the reader library's port wins, card or no card";
}

// Opening asks for port 100 and then port 101, which this one-reader library does not open. It
// then powers the card on and sends the SELECT through Case3.
TEST(CardCommands, OpenLeavesTheReaderOpenAndCloseClosesIt)  // ids 11, 27
{
    Bench bench(Link::kContactReader);
    EXPECT_EQ(bench.Run(27), "1:9") << "nothing open";
    EXPECT_EQ(bench.Run(11), "1:9");
    EXPECT_TRUE(bench.library->IsOpen(100));
    EXPECT_EQ(bench.ctrl->CardAccess().ReaderKind(), card::kReaderLibrary);
    EXPECT_EQ(bench.library->Calls(),
              (std::vector<std::string>{"InitPort 100", "InitPort 101", "PowerOn 100", "Case3 100 " + kSelect}));

    EXPECT_EQ(bench.Run(11), "1:9");
    // The fifth call shows that reopening closes port 100 first.
    EXPECT_EQ(bench.library->Calls()[4], "ClosePort 100") << "an open link is closed before it is opened again";
    EXPECT_EQ(bench.Run(27), "1:9");
    EXPECT_FALSE(bench.library->IsOpen(100));
    EXPECT_EQ(bench.library->Calls().back(), "ClosePort 100");
    EXPECT_EQ(bench.ctrl->CardAccess().ReaderKind(), card::kReaderNone);
    EXPECT_EQ(bench.Run(27), "1:9");
    // After a close, ReaderKind is none, so a further 27 makes no ClosePort call.
    EXPECT_EQ(bench.library->Calls().back(), "ClosePort 100") << "nothing more to close";

    // On PC/SC, 17 and 11 each connect again (two connects), but the card stays connected until
    // 27.
    Bench pcsc(Link::kPcsc);
    EXPECT_EQ(pcsc.Run(17), "1:9");
    EXPECT_TRUE(pcsc.pcsc->Connected());
    EXPECT_EQ(pcsc.Run(11), "1:9");
    EXPECT_EQ(pcsc.pcsc->Connects(), 2);
    EXPECT_TRUE(pcsc.pcsc->Connected());
    EXPECT_EQ(pcsc.Run(27), "1:9");
    EXPECT_FALSE(pcsc.pcsc->Connected());
}

// Commands other than the opening ids leave the port closed once they answer. The parameter
// commands get "x" as their text.
TEST(CardCommands, EveryOtherCommandClosesTheReader)
{
    Bench bench(Link::kContactlessReader);
    for (int id : {12, 13, 14, 15, 16, 18, 20, 21, 22, 23, 24}) {
        bench.Run(id);
        EXPECT_FALSE(bench.library->IsOpen(100)) << id;
    }
    for (int id : {28, 29, 50, 51, 52}) {
        bench.Run(id, "x");
        EXPECT_FALSE(bench.library->IsOpen(100)) << id;
    }
}

// After PowerOn, a contactless card is detected with a Transparent 4C. Each card command is then
// wrapped in a Transparent 61 on port 100.
TEST(CardCommands, ContactlessCardGoesThroughTheTransparentChannel)
{
    Bench bench(Link::kContactlessReader);
    EXPECT_EQ(bench.Run(13), "1:102030405060708f");
    EXPECT_EQ(bench.library->Calls(),
              (std::vector<std::string>{"InitPort 100", "InitPort 101", "PowerOn 100", "Transparent 4C 100 03 00 00 00",
                                        "Transparent 61 100 " + kSelect, "Transparent 61 100 00 B0 88 00 3C",
                                        "ClosePort 100"}));

    // The card leaves the field: detection finds nothing, and the commands still
    // go out through the transparent channel.
    bench.library->SetPresence(CardPresence::kNone);
    // Only the calls from the detection run are compared below.
    const size_t before = bench.library->Calls().size();
    EXPECT_EQ(bench.Run(12), "1:0");
    // With no card, the SELECT still goes out. Detection then powers on and probes once more
    // before the port is closed, and 1:0 comes back.
    EXPECT_EQ(std::vector<std::string>(bench.library->Calls().begin() + before, bench.library->Calls().end()),
              (std::vector<std::string>{"InitPort 100", "InitPort 101", "PowerOn 100", "Transparent 4C 100 03 00 00 00",
                                        "Transparent 61 100 " + kSelect, "PowerOn 100",
                                        "Transparent 4C 100 03 00 00 00", "ClosePort 100"}));
}

// With two readers, ports 100 and 101 open and 102 is tried. The command uses 100, and both are
// closed when it answers.
TEST(CardCommands, TwoReadersBothClosed)
{
    sim::VirtualIssuingCard card;
    sim::SimReaderLibrary library(card, 2, CardPresence::kContact);
    {
        COBUIssueCtrl ctrl;
        ctrl.CardAccess().UseLinks(&library, nullptr);
        CString result;
        ctrl.RunCommand(13, "", result);
        EXPECT_EQ(result, "1:102030405060708f");
        EXPECT_EQ(library.Calls().front(), "InitPort 100");
        EXPECT_EQ(library.Calls()[2], "InitPort 102");
        EXPECT_FALSE(library.IsOpen(100));
        EXPECT_FALSE(library.IsOpen(101));
    }
}

// Opening ids leave the link open, so only the controller's destruction can close it. The two
// halves check this for the reader port and for a PC/SC card.
TEST(CardCommands, DestroyingTheControllerClosesTheLink)
{
    sim::VirtualIssuingCard card;
    sim::SimReaderLibrary library(card, 1, CardPresence::kContact);
    auto pcsc = sim::MakeTestPcscLink(card, true);
    {
        COBUIssueCtrl ctrl;
        ctrl.CardAccess().UseLinks(&library, pcsc.get());
        CString result;
        ctrl.RunCommand(11, "", result);
        EXPECT_TRUE(library.IsOpen(100));
    }
    EXPECT_FALSE(library.IsOpen(100)) << "the destroyed controller closes the reader library's port";

    // With no reader, id 26 falls to PC/SC and leaves the card connected.
    sim::SimReaderLibrary noReader(card, 0, CardPresence::kNone);
    {
        COBUIssueCtrl ctrl;
        ctrl.CardAccess().UseLinks(&noReader, pcsc.get());
        CString result;
        ctrl.RunCommand(26, "", result);
        EXPECT_EQ(result, "1:9");
        EXPECT_TRUE(pcsc->Connected());
    }
    EXPECT_FALSE(pcsc->Connected()) << "the destroyed controller closes the PC/SC card";
}

namespace {

// A PC/SC link whose card answers (90 00) only once the test lets it, and
// which notes a close that comes while a command is on the line.
class HeldPcscLink : public card::IPcscLink {
public:
    // Connect always succeeds, so a command reaches Transmit at once.
    bool Connect() override { return true; }
    // Transmit marks the line busy and wakes WaitTransmitting. It then blocks until Release, and
    // answers 90 00 to whatever was sent.
    bool Transmit(const uint8_t*, size_t, uint8_t* reply, size_t, size_t& replyLength) override
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_transmitting = true;
        m_changed.notify_all();
        // m_released is never reset. A Release that comes first, or any later Transmit, passes
        // straight through.
        m_changed.wait(hold, [this] { return m_released; });
        m_transmitting = false;
        reply[0] = 0x90;
        reply[1] = 0x00;
        replyLength = 2;
        return true;
    }
    // A close is only noted, never acted on, so the test can see whether it came while a command
    // was on the line.
    void Close() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_transmitting) m_closedDuringCommand = true;
    }
    // False when no command came onto the line within 5 s.
    bool WaitTransmitting()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // The predicate's value is returned: true as soon as a Transmit has started, false after 5
        // s without one.
        return m_changed.wait_for(hold, std::chrono::milliseconds(5000), [this] { return m_transmitting; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    bool ClosedDuringCommand()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_closedDuringCommand;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_transmitting = false;
    bool m_released = false;
    bool m_closedDuringCommand = false;
};

}  // namespace

// The client blocks in Transmit. The controller's destruction on a second thread must not finish
// or close the link until that command is released.
TEST(CardCommands, DestroyingTheControllerWaitsForTheCardCommandUnderWay)
{
    HeldPcscLink link;
    auto ctrl = std::make_unique<COBUIssueCtrl>();
    ctrl->CardAccess().UseLinks(nullptr, &link);
    std::thread client([&] { ctrl->FindCard(); });
    EXPECT_TRUE(link.WaitTransmitting());
    std::atomic<bool> ended{false};
    std::thread destroying([&] {
        ctrl.reset();
        ended = true;
    });
    // 200 ms gives the destruction time to run ahead if it did not wait.
    corvane::SleepMs(200);
    EXPECT_FALSE(ended) << "the destruction waits for the command";
    EXPECT_FALSE(link.ClosedDuringCommand());
    link.Release();
    client.join();
    destroying.join();
    EXPECT_TRUE(ended);
}

namespace {

// Every card command with a parameter it takes.
struct CardRequest {
    int id;
    const char* param;
};
// One entry per card id, with a parameter that each command accepts.
const CardRequest kEveryCardRequest[] = {
    {11, ""}, {12, ""}, {13, ""}, {14, ""}, {15, ""}, {16, ""}, {17, ""}, {18, ""}, {19, ""}, {20, ""},
    {21, ""}, {22, ""}, {23, ""}, {24, ""}, {25, ""}, {26, ""}, {27, ""}, {28, "6194000000000001,"},
    {29, kIssueText}, {50, kReIssueText}, {51, kIssueText}, {52, "1"},
};

// What each answers when no reader link can be opened.
std::vector<std::string> NoLinkAnswers()
{
    // All requests run in order on one bench with no reader, so these are the answers the refused
    // commands below must match.
    Bench nothing(Link::kNothing);
    std::vector<std::string> answers;
    for (const CardRequest& request : kEveryCardRequest)
        answers.push_back(nothing.Run(request.id, request.param).str());
    return answers;
}

// A PC/SC link that, the first time it carries a command, runs `during` first
// (as a click dispatched while a card command waits).
class InterruptedPcscLink : public card::IPcscLink {
public:
    // Forwards every call to the wrapped link and interposes only once.
    InterruptedPcscLink(card::IPcscLink& link, std::function<void()> during)
        : m_link(link), m_during(std::move(during))
    {
    }
    bool Connect() override { return m_link.Connect(); }
    bool Transmit(const uint8_t* request, size_t length, uint8_t* reply, size_t capacity, size_t& replyLength) override
    {
        // The function is moved out and cleared before it runs. A Transmit reached from inside
        // `during` then goes straight to the link instead of starting it again, and the function
        // stays alive while it runs.
        if (m_during) {
            const std::function<void()> during = std::move(m_during);
            m_during = nullptr;
            during();
        }
        return m_link.Transmit(request, length, reply, capacity, replyLength);
    }
    void Close() override { m_link.Close(); }

private:
    card::IPcscLink& m_link;
    std::function<void()> m_during;
};

}  // namespace

TEST(CardCommands, ARefusedCardCommandAnswersAsWithoutAReaderAndLeavesTheCardAlone)
{
    const std::vector<std::string> noLink = NoLinkAnswers();
    // The baseline for the nested run below: command 13 on its own through PC/SC.
    const std::string alone = Bench(Link::kPcsc).Run(13).str();
    ASSERT_EQ(alone, "1:102030405060708f");

    // Nested: every card command started on the thread whose command is on the
    // card.
    Bench bench(Link::kPcsc);
    std::vector<std::string> nested;
    // At command 13's first Transmit, its SELECT, every card command is run on the same thread.
    InterruptedPcscLink link(*bench.pcsc, [&] {
        for (const CardRequest& request : kEveryCardRequest)
            nested.push_back(bench.Run(request.id, request.param).str());
    });
    bench.ctrl->CardAccess().UseLinks(nullptr, &link);
    // The outer command still answers as if it had run alone.
    EXPECT_EQ(bench.Run(13), alone);
    EXPECT_EQ(nested, noLink);
    // One connect, and only the outer command's two card commands, show the nested commands never
    // reached the link.
    EXPECT_EQ(bench.pcsc->Connects(), 1);
    EXPECT_EQ(bench.card.Log().size(), 2u) << "the SELECT and the read only";

    // The window thread while a page client's command waits on a silent card.
    HeldPcscLink silent;
    auto ctrl = std::make_unique<COBUIssueCtrl>();
    ctrl->CardAccess().UseLinks(nullptr, &silent);
    CString clientAnswer;
    // The client's find is held on the silent card while the window thread runs every card
    // command.
    std::thread client([&] { ctrl->RunCommand(12, "", clientAnswer); });
    EXPECT_TRUE(silent.WaitTransmitting());
    std::vector<std::string> onWindowThread;
    bool answeredAtOnce = false;
    {
        WindowThread window([&] {
            for (const CardRequest& request : kEveryCardRequest) {
                CString answer;
                ctrl->RunCommand(request.id, request.param, answer);
                onWindowThread.push_back(answer.str());
            }
        });
        // The window thread must finish within 3 s while the client's command is still held, so
        // its commands were refused at once.
        answeredAtOnce = window.DoneWithin(3000);
        EXPECT_FALSE(silent.ClosedDuringCommand());
        silent.Release();
    }
    client.join();
    EXPECT_TRUE(answeredAtOnce);
    EXPECT_EQ(onWindowThread, noLink);
    // 1:0 is id 12's PC/SC answer, as in FindCardOnEachLink.
    EXPECT_EQ(clientAnswer, "1:0") << "as alone";
    EXPECT_FALSE(silent.ClosedDuringCommand());
}

// Two threads each run forty commands, ids 13 and 14. The answers must all match the single-thread
// ones.
TEST(CardCommands, RequestsOfTwoConnectionsTakeTurns)
{
    for (Link link : {Link::kContactReader, Link::kPcsc}) {
        Bench bench(link);
        std::vector<std::string> answers[2];
        auto client = [&](int n, int id) {
            for (int i = 0; i < 40; ++i)
                answers[n].push_back(bench.Run(id).str());
        };
        std::thread first(client, 0, 13);
        std::thread second(client, 1, 14);
        first.join();
        second.join();
        for (const std::string& answer : answers[0])
            EXPECT_EQ(answer, "1:102030405060708f") << LinkName(link);
        for (const std::string& answer : answers[1])
            EXPECT_EQ(answer, "1:0") << LinkName(link);
        // 80 commands of two card commands each, the SELECT and one read, make 160.
        EXPECT_EQ(bench.card.Log().size(), 160u);
    }
}

// ------------------------------------------------------------------ receipt

namespace {

// TextOut calls go to `lines` with their y, the other calls to `calls`.
struct PrintJob {
    std::vector<std::string> calls;
    std::vector<std::pair<int, std::string>> lines;  // y, bytes
    std::string refused;  // the call the printer refuses ("TextOut 8": line 8's), none when empty
};

// Records a print job into a PrintJob. It refuses only the call whose name matches `refused`, and
// notes its own destruction as DeleteDC.
class RecordingContext : public IPrintContext {
public:
    explicit RecordingContext(PrintJob& job) : m_job(job) {}
    ~RecordingContext() override { m_job.calls.push_back("DeleteDC"); }
    bool StartDoc(const char* name) override { return Record(std::string("StartDoc ") + name, "StartDoc"); }
    bool StartPage() override { return Record("StartPage"); }
    bool TextOut(int x, int y, const char* bytes, int count) override
    {
        EXPECT_EQ(x, 0);
        m_job.lines.emplace_back(y, std::string(bytes, static_cast<size_t>(count)));
        // A line is named by y / LineHeight: y 160 / 20 is "TextOut 8".
        return m_job.refused != "TextOut " + std::to_string(y / LineHeight());
    }
    bool EndPage() override { return Record("EndPage"); }
    bool EndDoc() override { return Record("EndDoc"); }
    int LineHeight() override { return 20; }

private:
    // StartDoc is recorded with its document name, but refused by its bare name, which is passed
    // as `name`.
    bool Record(const std::string& call, const std::string& name = "")
    {
        m_job.calls.push_back(call);
        return m_job.refused != (name.empty() ? call : name);
    }
    PrintJob& m_job;
};

// Counts how often it is shown. Cancelled, it returns no context, so nothing is recorded in the
// job.
class RecordingDialog : public IPrintDialog {
public:
    explicit RecordingDialog(PrintJob& job, bool cancel = false) : m_job(job), m_cancel(cancel) {}
    std::unique_ptr<IPrintContext> Show() override
    {
        ++shown;
        if (m_cancel)
            return nullptr;
        return std::make_unique<RecordingContext>(m_job);
    }
    int shown = 0;

private:
    PrintJob& m_job;
    bool m_cancel;
};

// The whole job with no refusal. The TextOut calls appear in `lines`, not here.
const std::vector<std::string> kWholeJob = {"StartDoc IssueSystem", "StartPage", "EndPage", "EndDoc", "DeleteDC"};

// Turns a hex text into raw bytes for comparison with printed bytes.
std::string Cp949(const char* hex)
{
    const Bytes bytes = BytesOf(hex);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(CardCommands, ReceiptLinesByteForByte)  // id 52
{
    Bench bench(Link::kPcsc);
    PrintJob job;
    RecordingDialog dialog(job);
    // FixedTime supplies the time for the date line.
    bench.ctrl->UseReceiptPrinter(&dialog, FixedTime);
    // The amount text is printed as given, %2C included, on the line at y 160.
    EXPECT_EQ(bench.Run(52, "15%2C000"), "1:TRUE");

    EXPECT_EQ(job.calls, kWholeJob);
    const std::string lf = "\x0A\x0D";
    // Lines fall every 20 units from 0 to 520. No TextOut comes at 420 or 480, so 25 lines are
    // printed.
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "\x1B\x61\x01"},
        {20, "\x1B\x21\x30"},
        {40, "\x1B\x2D\x01"},
        {60, Cp949("BFB5 20202020 BCF6 20202020 C1F5")},  // 영    수    증
        {80, lf},
        {100, lf},
        {120, "\x1B\x40"},
        {140, std::string("\x1B\x2D\x00\x00", 4)},
        {160, Cp949("20 B1DD 2020202020 BED7 2020 3A 2020") + "15%2C000" + Cp949("BFF8 C1A4")},
        {180, lf},
        {200, " 내     역 : OBU선수임대료"},
        {220, lf},
        {240, std::string(20, ' ') + "상기금액을 정히 영수함"},
        {260, lf},
        {280, " 일     자 :  2024.3.5 9:7:0"},
        {300, lf},
        {320, lf},
        {340, " 사업자등록번호 : 314-27-58160"},
        {360, lf},
        {380, lf},
        {400, "  0. 발행기관 :  미리내상사 본사(인)"},
        {440, lf},
        {460, lf},
        {500, "본 영수증은 OBU선수임대료"},
        {520, " 수수에 관한 확인증서 입니다."},
    };
    EXPECT_EQ(job.lines, expected);
}

// With no reader, the receipt's answer begins with 0, whether or not it prints.
TEST(CardCommands, ReceiptCancelledOrWithoutReader)  // id 52
{
    Bench bench(Link::kNothing);
    PrintJob job;
    RecordingDialog cancelled(job, true);
    bench.ctrl->UseReceiptPrinter(&cancelled, FixedTime);
    EXPECT_EQ(bench.Run(52, "15000"), "0:FALSE") << "nothing printed";
    EXPECT_EQ(cancelled.shown, 1);
    EXPECT_TRUE(job.calls.empty()) << "no document is started";

    bench.ctrl->UseReceiptPrinter(nullptr, FixedTime);
    EXPECT_EQ(bench.Run(52, "15000"), "0:FALSE") << "no printer to print on";
    EXPECT_TRUE(job.calls.empty());

    RecordingDialog dialog(job);
    bench.ctrl->UseReceiptPrinter(&dialog, FixedTime);
    EXPECT_EQ(bench.Run(52, ""), "0:TRUE");
    ASSERT_EQ(job.lines.size(), 25u);
    EXPECT_EQ(job.lines[8].second, " 금     액  :  원정");
}

// A printer that refuses any one call of the job: the answer says the receipt
// did not print, and the rest of the job is still sent and the context deleted.
TEST(CardCommands, ReceiptRefusedByThePrinter)  // id 52
{
    // The first line (y 0), the amount (y 160) and the last (y 520), plus each of the other job
    // calls.
    for (const char* refused : {"StartDoc", "StartPage", "TextOut 0", "TextOut 8", "TextOut 26", "EndPage", "EndDoc"}) {
        Bench bench(Link::kPcsc);
        PrintJob job;
        job.refused = refused;
        RecordingDialog dialog(job);
        bench.ctrl->UseReceiptPrinter(&dialog, FixedTime);
        EXPECT_EQ(bench.Run(52, "15000"), "1:FALSE") << refused;
        EXPECT_EQ(job.calls, kWholeJob) << refused;
        EXPECT_EQ(job.lines.size(), 25u) << refused;
    }
}
