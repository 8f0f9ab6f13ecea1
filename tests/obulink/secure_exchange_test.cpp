// The secure exchange against the OBU simulator (whole runs on the receive
// thread, with a scaled clock) and its receive state machine driven report by
// report with hostile answers (run under AddressSanitizer in the host build).
#include "obulink/secure_exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/clock.h"
#include "tests/obulink/test_transaction.h"
#include "tests/sim/obu_simulator.h"
#include "tests/sim/reference_aes.h"
#include "tests/sim/scaled_clock.h"
#include "tests/sim/sim_hid_platform.h"

namespace {

// The product key handed to both the simulator and each transaction; the handshake is only
// accepted when the two match, and a different key from the simulator makes the exchange Refused.
const uint8_t kProduct[16] = {0x3C, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                              0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0};
// FixedRandom hands out its values in order, so the first draw goes into the random-key request
// and becomes bytes 8 to 15 of the first message the simulator records.
const uint8_t kHandshakeRandom[8] = {0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78};
// The second draw becomes bytes 8 to 15 of the command message, and it is also part of the key the
// answer is sealed under.
const uint8_t kCommandRandom[8] = {0x90, 0x81, 0x72, 0x63, 0x54, 0x45, 0x36, 0xFE};

// Counts how often a waiting loop pumps messages, so a test can show that the wait did not just
// block.
class CountingPump : public MessagePump {
public:
    void DispatchPending(uint32_t idleMs) override
    {
        ++calls;
        // Sleeping for the idle time it is given keeps a loop that calls this from spinning.
        corvane::SleepMs(idleMs);
    }
    // Atomic, so the test thread can read the count whichever thread did the pumping.
    std::atomic<int> calls{0};
};

// ---- Whole exchanges against the simulator ----

class ExchangeWithObu : public ::testing::Test {
protected:
    // Shared by the platform and the clock, so simulated device timeouts and the exchange's waits
    // run at the same speed.
    static constexpr double kScale = 50;  // 10000 ms of waiting take 200 ms

    void SetUp() override
    {
        // The simulator becomes the peer of the first device added, so OpenDevice(0) opens a
        // device that the simulated OBU answers.
        sim.AddDevice("Wendra-OBU").peer = &obu;
        ASSERT_EQ(device.OpenDevice(0), kHidDone);
    }
    // The handle is closed explicitly here, before the members it uses (the platform and the peer)
    // are destroyed.
    void TearDown() override { device.CloseHandleAndReset(); }

    // Every whole-exchange case goes through this helper. It installs the scaled clock, the pump
    // and the fixed random source, then measures elapsedMs in scaled milliseconds, so the limit
    // reads as 10000 even though it passes in about 200 ms of real time.
    ExchangeOutcome Run(TestTransaction& tx)
    {
        tx.SetServices({&clock, &pump});
        tx.SetRandomSource(random);
        const uint64_t start = clock.NowMs();
        const ExchangeOutcome outcome = tx.Run();
        elapsedMs = clock.NowMs() - start;
        return outcome;
    }

    SimHidPlatform sim{kScale};
    // Declared after sim, so sim is installed as the active HID platform only while it exists: it
    // is constructed after sim and destroyed before it.
    ScopedHidPlatform active{sim};
    ScaledClock clock{kScale};
    CountingPump pump;
    // Two draws are queued: the handshake's AppRandom first, then the command's.
    FixedRandom random{{kHandshakeRandom, kCommandRandom}};
    // obu is used only through the pointer set up in SetUp, so its place after sim and before
    // device is enough.
    ObuSimulator obu{kProduct};
    CHIDDevice device;
    // Set by Run only. Cases that call tx.Run() directly do not update it.
    uint64_t elapsedMs = 0;
};

TEST_F(ExchangeWithObu, HandshakeThenCommandThenAnswer)
{
    obu.answerData = {0x01, 0x12, 0x34, 0x56};
    obu.status2 = 0x7F;  // the other Param1 byte does not count
    // The arguments are the device, the product key, the command byte 0x05 and a command message
    // length of 16 bytes.
    TestTransaction tx(device, kProduct, 0x05, 16);
    EXPECT_EQ(Run(tx), ExchangeOutcome::Succeeded);
    // The exchange ends when the answer arrives, well under the 10000 ms wait limit.
    EXPECT_LT(elapsedMs, 10000u);

    const auto seen = obu.Observed();
    EXPECT_EQ(seen.handshakes, 1);
    EXPECT_EQ(seen.commands, 1);
    ASSERT_EQ(seen.messages.size(), 2u);
    // The random-key request carries the handshake AppRandom in its second 8-byte half.
    EXPECT_EQ(std::vector<uint8_t>(seen.messages[0].begin() + 8, seen.messages[0].end()),
              std::vector<uint8_t>(kHandshakeRandom, kHandshakeRandom + 8));
    const auto& command = seen.messages[1];
    ASSERT_EQ(command.size(), 16u);
    EXPECT_EQ(command[0], 0x05);
    // Bytes 1 to 7 of the command message are zero; only byte 0 carries the command.
    for (int i = 1; i < 8; ++i) EXPECT_EQ(command[i], 0) << i;
    EXPECT_EQ(std::vector<uint8_t>(command.begin() + 8, command.end()),
              std::vector<uint8_t>(kCommandRandom, kCommandRandom + 8));

    // status2 ends up in the high byte and the status byte (0) in the low byte: 0x7F << 8 =
    // 0x7F00, and the outcome is still Succeeded.
    EXPECT_EQ(tx.Status(), 0x7F00);
    EXPECT_EQ(tx.AnswerData()[0], 0x01);
    EXPECT_EQ(tx.AnswerData()[3], 0x56);
    // The answer carried 4 data bytes. The byte after them reads zero, so the answer buffer is
    // zeroed past the data.
    EXPECT_EQ(tx.AnswerData()[4], 0x00);
    EXPECT_GT(pump.calls.load(), 0);  // window messages were pumped while waiting
}

TEST_F(ExchangeWithObu, SystemRandomGivesTheHandshakeAndTheCommandValuesOfTheirOwn)
{
    TestTransaction tx(device, kProduct, 0x05, 16);
    // With no SetRandomSource the transaction draws its own values. Two 8-byte draws coming out
    // equal is a 1 in 2^64 chance, so the check does not flake.
    tx.SetServices({&clock, &pump});  // the system's AppRandom
    EXPECT_EQ(tx.Run(), ExchangeOutcome::Succeeded);
    const auto seen = obu.Observed();
    ASSERT_EQ(seen.messages.size(), 2u);
    const std::vector<uint8_t> handshake(seen.messages[0].begin() + 8, seen.messages[0].end());
    const std::vector<uint8_t> command(seen.messages[1].begin() + 8, seen.messages[1].end());
    EXPECT_NE(handshake, command);
}

TEST_F(ExchangeWithObu, OnePauseOf200MsBeforeTheCommand)
{
    // Records every sleep asked of the clock instead of only passing time.
    RecordingClock recording(kScale);
    TestTransaction tx(device, kProduct, 0x05, 16);
    tx.SetRandomSource(random);
    tx.SetServices({&recording, &pump});
    EXPECT_EQ(tx.Run(), ExchangeOutcome::Succeeded);
    // Exactly one sleep, of 200 ms, is asked for. Waiting for answers therefore goes through the
    // pump and not through clock sleeps.
    EXPECT_EQ(recording.Sleeps(), std::vector<uint32_t>{200});
}

TEST_F(ExchangeWithObu, EightyByteCommandWithAnAnswerSplitInThree)
{
    // The answer is 16 header bytes plus 48 data bytes, 64 sealed bytes, sent in reports carrying
    // 20, 20 and 24 of them.
    obu.answerData.assign(48, 0x5C);
    obu.answerChunks = {20, 20, 24};
    TestTransaction tx(device, kProduct, 0x01, 80);
    EXPECT_EQ(Run(tx), ExchangeOutcome::Succeeded);
    const auto seen = obu.Observed();
    ASSERT_EQ(seen.messages.size(), 2u);
    ASSERT_EQ(seen.messages[1].size(), 80u);
    // Command data starts at byte 16, so byte 79 holds data byte 79 - 16 = 63.
    EXPECT_EQ(seen.messages[1][79], TestTransaction::DataByte(63));
    // Two command reports after the one handshake report.
    EXPECT_EQ(seen.reports.size(), 3u);
    EXPECT_EQ(tx.AnswerData()[47], 0x5C);
    // Data byte 48 lies past the 48 answer bytes and reads zero.
    EXPECT_EQ(tx.AnswerData()[48], 0x00);
}

TEST_F(ExchangeWithObu, StatusBytesGiveTheirOutcomes)
{
    // Status 3 and 2 mean Refused; 1 and 0x80 mean Failed.
    for (auto [status, outcome] : {std::pair{uint8_t(0x03), ExchangeOutcome::Refused},
                                   std::pair{uint8_t(0x02), ExchangeOutcome::Refused},
                                   std::pair{uint8_t(0x01), ExchangeOutcome::Failed},
                                   std::pair{uint8_t(0x80), ExchangeOutcome::Failed}}) {
        // Each status gets its own simulator, platform and device, so nothing from one case
        // carries into the next. The inner scope installs this platform in place of the fixture's
        // for one iteration.
        ObuSimulator fresh(kProduct);
        fresh.status = status;
        SimHidPlatform platform(kScale);
        ScopedHidPlatform scope(platform);
        platform.AddDevice("Wendra-OBU").peer = &fresh;
        CHIDDevice obuDevice;
        ASSERT_EQ(obuDevice.OpenDevice(0), kHidDone);
        TestTransaction tx(obuDevice, kProduct, 0x02, 16);
        // Run still uses the fixture's scaled clock and pump, so timing matches the platform's
        // scale of 50.
        EXPECT_EQ(Run(tx), outcome) << int(status);
        obuDevice.CloseHandleAndReset();
    }
}

TEST_F(ExchangeWithObu, SilenceEndsWithNoAnswerAfterTheLimit)
{
    // The handshake request is never answered, so the exchange can only end at the wait limit.
    obu.answerHandshake = false;
    TestTransaction tx(device, kProduct, 0x05, 16);
    EXPECT_EQ(Run(tx), ExchangeOutcome::NoAnswer);
    EXPECT_GE(elapsedMs, 10000u);
    // The upper bound covers the 10000 ms limit, one read of up to 1000 ms still running, and 5000
    // ms for scheduling.
    EXPECT_LT(elapsedMs, 10000u + 1000u + 5000u);  // the limit, one read and scheduling slack
    EXPECT_EQ(obu.Observed().commands, 0);
}

TEST_F(ExchangeWithObu, SilenceAfterTheCommand)
{
    // The handshake succeeds and the command goes out, but its answer never comes.
    obu.answerCommand = false;
    TestTransaction tx(device, kProduct, 0x05, 16);
    EXPECT_EQ(Run(tx), ExchangeOutcome::NoAnswer);
    EXPECT_EQ(obu.Observed().commands, 1);
}

TEST_F(ExchangeWithObu, AnswerCutShortRunsIntoTheLimit)
{
    // The sealed answer is 16 + 64 = 80 bytes. Frame splits it into two reports, and the lambda
    // returns only the first, so the gathering never completes.
    obu.answerData.assign(64, 0x33);  // 80 bytes in two reports, only the first sent
    obu.rawAnswer = [](const std::vector<uint8_t>& sealed) { return std::vector<SimReport>{ObuSimulator::Frame(sealed, {})[0]}; };
    TestTransaction tx(device, kProduct, 0x05, 16);
    EXPECT_EQ(Run(tx), ExchangeOutcome::NoAnswer);
    EXPECT_GE(elapsedMs, 10000u);
}

TEST_F(ExchangeWithObu, ObuOfAnotherProductKeyIsRefusedAndGetsNoCommand)
{
    // A product key of all 0x42 in the answer does not match kProduct.
    obu.answerProductKey.assign(16, 0x42);
    TestTransaction tx(device, kProduct, 0x01, 80);
    EXPECT_EQ(Run(tx), ExchangeOutcome::Refused);
    // A refusal puts 2 in the status and also in the first answer byte.
    EXPECT_EQ(tx.Status(), 2);
    EXPECT_EQ(tx.AnswerData()[0], 2);
    EXPECT_EQ(obu.Observed().commands, 0);
    EXPECT_LT(elapsedMs, 10000u);
}

TEST_F(ExchangeWithObu, RandomKeyAnswerWithANonZeroByteIsRefused)
{
    // Any non-zero byte 1 in the random-key answer refuses it before a command is sent.
    obu.handshakeByte1 = 0x01;
    TestTransaction tx(device, kProduct, 0x05, 16);
    EXPECT_EQ(Run(tx), ExchangeOutcome::Refused);
    EXPECT_EQ(obu.Observed().commands, 0);
}

TEST_F(ExchangeWithObu, HandshakeAnswerAfterTheLimitSendsNoCommand)
{
    // 10300 ms falls past the 10000 ms limit but inside the receive thread's last read of up to
    // 1000 ms.
    obu.handshakeDelayMs = 10300;  // arrives while the receive thread does its last read
    TestTransaction tx(device, kProduct, 0x01, 80);
    EXPECT_EQ(Run(tx), ExchangeOutcome::NoAnswer);
    EXPECT_EQ(obu.Observed().commands, 0);
    // The answer still arrives, but sending has stopped by then, so only the handshake request was
    // written.
    EXPECT_EQ(sim.Written(0).size(), 1u);  // the handshake request only
}

TEST_F(ExchangeWithObu, AnswerAfterTheLimitDuringTheLastReadStillCounts)
{
    // Reads that outlast the wait: the read in progress when the wait ends
    // still takes the answer, and a complete answer counts.
    static constexpr ExchangeProfile kLongReads = {.ioTimeoutMs = 20000};
    // 10400 ms is past the limit, but reads last up to 20000 ms here, so the read that is running
    // when the wait ends still takes the answer.
    obu.answerDelayMs = 10400;
    TestTransaction tx(device, kProduct, 0x05, 16, kLongReads);
    EXPECT_EQ(Run(tx), ExchangeOutcome::Succeeded);
    EXPECT_GE(elapsedMs, 10000u);
}

TEST_F(ExchangeWithObu, ReadFailuresEndInNoAnswer)
{
    SimHidPlatform platform(kScale);
    ScopedHidPlatform scope(platform);
    SimHidDevice& broken = platform.AddDevice("Wendra-OBU");
    broken.peer = &obu;
    // Every read fails. The exchange ends at once instead of waiting out the limit.
    broken.readFails = true;
    CHIDDevice brokenDevice;
    ASSERT_EQ(brokenDevice.OpenDevice(0), kHidDone);
    TestTransaction tx(brokenDevice, kProduct, 0x05, 16);
    EXPECT_EQ(Run(tx), ExchangeOutcome::NoAnswer);
    EXPECT_LT(elapsedMs, 10000u);  // no answer can come: the exchange ends at once
    brokenDevice.CloseHandleAndReset();
}

TEST_F(ExchangeWithObu, FailedWritesEndTheExchangeAtOnceAsNoAnswer)
{
    // The handshake request, the command, or the first of its two reports
    // cannot be written: no answer can come, so none is waited for. (A slower
    // scale than the other cases': the budget is one read, 20 ms of real time
    // at theirs, too short for thread starts under Wine.)
    constexpr double kSlower = 10;
    // A scale of 10 makes one 1000 ms read last 100 ms of real time instead of 20.
    ScaledClock slower(kSlower);
    struct Case {
        const char* what;
        // How many writes succeed before writeResult applies, and so how many the platform
        // records.
        size_t writesThatGo;
        HidIoResult result;
        size_t length;
    } cases[] = {
        {"handshake request fails", 0, HidIoResult::Failed, 16},
        {"handshake request times out", 0, HidIoResult::TimedOut, 16},
        {"command fails", 1, HidIoResult::Failed, 16},
        {"first report of an 80-byte command times out", 1, HidIoResult::TimedOut, 80},
    };
    for (const auto& c : cases) {
        ObuSimulator fresh(kProduct);
        SimHidPlatform platform(kSlower);
        ScopedHidPlatform scope(platform);
        SimHidDevice& failing = platform.AddDevice("Wendra-OBU");
        failing.peer = &fresh;
        failing.writeResult = c.result;
        failing.writesBeforeResult = c.writesThatGo;
        CHIDDevice obuDevice;
        ASSERT_EQ(obuDevice.OpenDevice(0), kHidDone);
        // A fresh FixedRandom per case, because each run consumes both draws.
        FixedRandom draws({kHandshakeRandom, kCommandRandom});
        TestTransaction tx(obuDevice, kProduct, 0x01, c.length);
        tx.SetRandomSource(draws);
        tx.SetServices({&slower, &pump});
        const uint64_t start = slower.NowMs();
        EXPECT_EQ(tx.Run(), ExchangeOutcome::NoAnswer) << c.what;
        // At most the receive thread's current read (1000 ms) after the write.
        EXPECT_LT(slower.NowMs() - start, 1000u + 1500u) << c.what;
        // Failed writes are not recorded, so the recorded writes equal writesThatGo, and nothing
        // is written after the failure.
        EXPECT_EQ(platform.Written(0).size(), c.writesThatGo) << c.what << ": nothing more is written";
        EXPECT_EQ(fresh.Observed().commands, 0) << c.what;
        obuDevice.CloseHandleAndReset();
    }
}

TEST_F(ExchangeWithObu, AnswerWithALengthThatCannotBeDecryptedIsNoAnswer)
{
    // 16 header bytes plus 16 data bytes give 32 sealed bytes; cutting them to 20 leaves a length
    // that is not a whole number of 16-byte blocks.
    obu.answerData.assign(16, 0x01);  // 32 bytes sealed, 20 of them sent
    obu.rawAnswer = [](const std::vector<uint8_t>& sealed) {
        std::vector<uint8_t> cut(sealed.begin(), sealed.begin() + 20);
        return ObuSimulator::Frame(cut, {});
    };
    TestTransaction tx(device, kProduct, 0x05, 16);
    EXPECT_EQ(Run(tx), ExchangeOutcome::NoAnswer);
    EXPECT_LT(elapsedMs, 10000u);  // ended at once, not by the limit
}

TEST_F(ExchangeWithObu, ReportsLongerThanTheReceiveBufferAreReadWhole)
{
    // A device whose input report is 300 bytes: the reads must not overrun.
    SimHidPlatform platform(kScale);
    ScopedHidPlatform scope(platform);
    SimHidDevice& big = platform.AddDevice("Wendra-OBU");
    // The input report is 300 bytes against a 64-byte output report.
    big.caps = {300, 64, 0};
    big.peer = &obu;
    obu.rawAnswer = [](const std::vector<uint8_t>&) {
        SimReport r(300, 0xA5);
        // The header layout, as in RawReport: report id, data type, a two-byte packet index, a
        // three-byte total length (here 0x0000FF = 255), a one-byte length (255), then a zero
        // byte, with data from byte 9.
        r[0] = 0x01; r[1] = 0x01; r[2] = 0; r[3] = 0; r[4] = 0; r[5] = 0x00; r[6] = 0xFF; r[7] = 0xFF; r[8] = 0;
        return std::vector<SimReport>{r};
    };
    CHIDDevice bigDevice;
    ASSERT_EQ(bigDevice.OpenDevice(0), kHidDone);
    TestTransaction tx(bigDevice, kProduct, 0x05, 16);
    EXPECT_EQ(Run(tx), ExchangeOutcome::NoAnswer);  // 255 bytes: not whole blocks
    EXPECT_LT(elapsedMs, 10000u);                   // refused at once
    bigDevice.CloseHandleAndReset();
}

TEST_F(ExchangeWithObu, TracesTheSharedSteps)
{
    // Captures every trace line for the lifetime of scope.
    RecordingTraceSink sink;
    ScopedTraceSink scope(sink);
    TestTransaction tx(device, kProduct, 0x05, 16);
    ASSERT_EQ(Run(tx), ExchangeOutcome::Succeeded);
    const auto lines = sink.Lines();
    // Returns the first line equal to text exactly, or -1, so ASSERT_GE catches a missing heading.
    auto indexOf = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == text) return static_cast<int>(i);
        return -1;
    };
    const int product = indexOf("[APP] [m_ProductNum]");
    ASSERT_GE(product, 0);
    // The withheld form of n bytes: eight spaces of indent, then one "[**]" per byte.
    auto withheld = [](size_t n) {
        std::string groups = "        ";
        for (size_t i = 0; i < n; ++i) groups += "[**]";
        return groups;
    };
    EXPECT_EQ(lines[product + 1], withheld(16)) << "the product key stays out of the traces";
    const int start = indexOf("[APP] ================> Start : Test <==================");
    const int request = indexOf("[APP] [RandomKey 정보 요청-암호화전]");
    const int answer = indexOf("[APP] [Return 되는 처리 결과 Get RandomKey]");
    const int result = indexOf("[APP] [Return 되는 처리 결과]");
    const int finish = indexOf("[APP] ======> Finish Test Transaction <======");
    // The headings must come in this order: product key, start, random-key request, its answer,
    // the result, finish.
    EXPECT_LT(product, start);
    EXPECT_LT(start, request);
    EXPECT_LT(request, answer);
    EXPECT_LT(answer, result);
    EXPECT_LT(result, finish);
    // The random-key request before encryption: command 0x10, seven zero bytes, then the handshake
    // AppRandom.
    EXPECT_EQ(lines[request + 1], "        [10][00][00][00][00][00][00][00][01][12][23][34][45][56][67][78]");
    EXPECT_EQ(lines[answer + 1], "        Command   : [10]");
    const int key = indexOf("[APP] [AES 암호화 키]");
    ASSERT_GE(key, 0);
    // 32 withheld groups, one per byte of a 32-byte session key.
    EXPECT_EQ(lines[key + 1], withheld(32)) << "nor do the session keys";
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("[3c][11][22]"), std::string::npos) << line;
}

TEST(ExchangeRealTime, OneRunOnTheRealClock)
{
    // Built with no scale, this platform runs in real time, as the name of the test says.
    SimHidPlatform platform;
    ScopedHidPlatform scope(platform);
    ObuSimulator obu(kProduct);
    obu.answerData = {0x09};
    platform.AddDevice("Wendra-OBU").peer = &obu;
    CHIDDevice device;
    ASSERT_EQ(device.OpenDevice(0), kHidDone);
    TestTransaction tx(device, kProduct, 0x05, 16);
    const uint64_t start = corvane::MonotonicMs();
    EXPECT_EQ(tx.Run(), ExchangeOutcome::Succeeded);
    const uint64_t elapsed = corvane::MonotonicMs() - start;
    // 190 rather than 200 leaves room for a sleep that wakes slightly early.
    EXPECT_GE(elapsed, 190u);  // the pause before the command (timer granularity aside)
    // The receive thread ends with the answer, not after one more read of up
    // to 1000 ms (that would make it 1200 ms at least).
    EXPECT_LT(elapsed, 1000u);
    EXPECT_EQ(tx.AnswerData()[0], 0x09);
    device.CloseHandleAndReset();
}

// ---- The receive state machine, report by report ----

class ReceiveStateMachine : public ::testing::Test {
protected:
    // No peer is attached, so nothing answers on the device. Reports reach the transaction only
    // through Feed, one by one.
    void SetUp() override
    {
        sim.AddDevice("Wendra-OBU");
        ASSERT_EQ(device.OpenDevice(0), kHidDone);
        // tx holds a reference to device, so it is created after the device opens and destroyed
        // first in TearDown.
        tx = std::make_unique<TestTransaction>(device, kProduct, 0x05, 16);
        tx->SetServices({&fast, &pump});
        tx->SetRandomSource(random);
        // The handshake's AppRandom is set directly, so the single FixedRandom draw
        // (kCommandRandom) goes to the command.
        tx->SetAppRandom(kHandshakeRandom);
    }
    void TearDown() override
    {
        tx.reset();
        device.CloseHandleAndReset();
    }

    // The OBU's random-key answer as one 64-byte report.
    SimReport HandshakeAnswer(uint8_t command = 0x10, uint8_t byte1 = 0)
    {
        // Sixteen plain bytes: the command, byte 1, zeros, and the device random in bytes 8 to 15.
        // They are sealed under the key built from the product key and the handshake AppRandom,
        // and the first framed report is returned.
        std::vector<uint8_t> plain(16, 0);
        plain[0] = command;
        plain[1] = byte1;
        std::memcpy(&plain[8], kDeviceRandom, 8);
        const auto key = ObuSimulator::DeviceKey(kProduct, kHandshakeRandom, nullptr);
        return ObuSimulator::Frame(ReferenceAes(key.data(), 32).EncryptCbc(plain), {})[0];
    }
    // The encrypted answer to the command (status, data).
    std::vector<uint8_t> SealedAnswer(uint8_t status, size_t dataLength)
    {
        // Answer data byte i holds i, counted from the start of the message. For example, data
        // byte 0 is 16 and data byte 47 is 63, wrapping past 255.
        std::vector<uint8_t> plain(16 + dataLength, 0);
        plain[0] = 0x05;
        plain[1] = status;
        for (size_t i = 16; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i);
        // Rounds up to whole 16-byte blocks: 16 + 48 stays 64, and 16 + 1008 = 1024.
        plain.resize((plain.size() + 15) / 16 * 16);
        const auto key = ObuSimulator::DeviceKey(kProduct, kCommandRandom, kDeviceRandom);
        return ReferenceAes(key.data(), 32).EncryptCbc(plain);
    }
    // Calls the receive handler directly, as the receive thread would, without any read.
    void Feed(const SimReport& report) { tx->OnReceive(report.data(), report.size()); }
    void HandshakeDone()
    {
        // Sending has to be allowed before AskRandomKey, or the request would not be written.
        tx->AllowSending();
        tx->AskRandomKey();
        const size_t before = sim.Written(0).size();
        Feed(HandshakeAnswer());
        ASSERT_TRUE(tx->RandomKnown());
        // Taking the random-key answer writes the command from within OnReceive; no thread or
        // pause is involved here.
        ASSERT_EQ(sim.Written(0).size(), before + 1);  // the command went out
    }
    // Builds a header by hand, filled with 0x6B, to send values the framing code would never
    // produce.
    static SimReport RawReport(uint8_t type, uint16_t index, uint32_t total, uint8_t length, size_t size = 64)
    {
        SimReport r(size, 0x6B);
        // Report id 1, then the data type and a big-endian packet index.
        r[0] = 0x01; r[1] = type; r[2] = uint8_t(index >> 8); r[3] = uint8_t(index);
        // A three-byte big-endian total length, then this report's length, then a zero byte.
        r[4] = uint8_t(total >> 16); r[5] = uint8_t(total >> 8); r[6] = uint8_t(total); r[7] = length; r[8] = 0;
        return r;
    }

    static constexpr uint8_t kDeviceRandom[8] = {0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8};
    SimHidPlatform sim;
    ScopedHidPlatform active{sim};
    // A scale of 1000 makes the 200 ms pause before the command pass almost at once.
    ScaledClock fast{1000};
    CountingPump pump;
    FixedRandom random{{kCommandRandom}};
    CHIDDevice device;
    std::unique_ptr<TestTransaction> tx;
};

TEST_F(ReceiveStateMachine, RandomKeyAnswerYieldsDeviceRandomAndTheCommand)
{
    HandshakeDone();
    EXPECT_EQ(0, std::memcmp(tx->DeviceRandom(), kDeviceRandom, 8));
    EXPECT_EQ(0, std::memcmp(tx->AppRandom(), kCommandRandom, 8));
    EXPECT_FALSE(tx->IsDone());
    // The command went under the command send key: the simulator's key opens it.
    const auto key = ObuSimulator::DeviceKey(kProduct, nullptr, kDeviceRandom);
    const SimReport sent = sim.Written(0).back();
    const auto plain = ReferenceAes(key.data(), 32).DecryptCbc(std::vector<uint8_t>(sent.begin() + 9, sent.begin() + 25));
    EXPECT_EQ(plain[0], 0x05);
}

TEST_F(ReceiveStateMachine, RefusedRandomKeyAnswerSendsNothing)
{
    tx->AllowSending();
    tx->AskRandomKey();
    Feed(HandshakeAnswer(0x10, 0x01));
    EXPECT_TRUE(tx->IsDone());
    EXPECT_EQ(tx->Status(), 2);
    EXPECT_EQ(sim.Written(0).size(), 1u);  // the random-key request only
}

TEST_F(ReceiveStateMachine, RandomKeyAnswerAfterTheWaitSendsNothing)
{
    tx->AllowSending();
    tx->AskRandomKey();
    // Stopping models the end of the wait. The answer is still learnt, but no command follows and
    // the exchange stays open.
    tx->StopSending();  // the wait has ended
    Feed(HandshakeAnswer());
    EXPECT_TRUE(tx->RandomKnown());
    EXPECT_EQ(sim.Written(0).size(), 1u);
    EXPECT_FALSE(tx->IsDone());
}

TEST_F(ReceiveStateMachine, ReportsThatAnswerNoRequestAreDropped)
{
    // Before any request, between the random-key answer and the command, and
    // after the answer: nothing is taken.
    Feed(HandshakeAnswer());
    // A random-key answer that comes before any request is dropped.
    EXPECT_FALSE(tx->RandomKnown());
    HandshakeDone();
    const auto reports = ObuSimulator::Frame(SealedAnswer(0, 0), {});
    Feed(reports[0]);
    ASSERT_TRUE(tx->IsDone());
    // Had this refusing answer been taken, the status would have become 2.
    Feed(HandshakeAnswer(0x10, 0x01));  // a second random-key answer is not taken
    EXPECT_EQ(tx->Status(), 0);
    // The random-key request and the command only.
    EXPECT_EQ(sim.Written(0).size(), 2u);
}

TEST_F(ReceiveStateMachine, AnAnswerToAnotherCommandIsDroppedAndTheRightOneTaken)
{
    HandshakeDone();
    std::vector<uint8_t> other(16, 0);
    // The keys are right but byte 0 is 0x01 and not the command 0x05, so the report is skipped and
    // the exchange waits on.
    other[0] = 0x01;  // the answer an activation would get, under this exchange's keys
    other[1] = 0x02;
    const auto key = ObuSimulator::DeviceKey(kProduct, kCommandRandom, kDeviceRandom);
    Feed(ObuSimulator::Frame(ReferenceAes(key.data(), 32).EncryptCbc(other), {})[0]);
    EXPECT_FALSE(tx->IsDone());
    Feed(ObuSimulator::Frame(SealedAnswer(0, 16), {})[0]);
    EXPECT_TRUE(tx->IsDone());
    // Done, usable and status 0 together give Succeeded.
    EXPECT_EQ(ClassifyOutcome(tx->IsDone(), tx->IsAnswerUsable(), tx->Status()), ExchangeOutcome::Succeeded);
}

TEST_F(ReceiveStateMachine, IgnoresForeignReports)
{
    tx->AllowSending();
    tx->AskRandomKey();
    SimReport foreign = HandshakeAnswer();
    // Report id 0x02 is not the OBU's report id 1.
    foreign[0] = 0x02;
    Feed(foreign);
    SimReport type3 = HandshakeAnswer();
    type3[1] = 3;
    Feed(type3);
    SimReport type2 = HandshakeAnswer();
    type2[1] = 2;  // Data Type 2 is never the random-key answer
    Feed(type2);
    SimReport longer = HandshakeAnswer();
    // Byte 6 is the low byte of the total length, so 64 declares a message longer than one 16-byte
    // block.
    longer[6] = 64;  // nor is the first report of a longer message
    Feed(longer);
    // Five bytes are fewer than the 9-byte header.
    tx->OnReceive(foreign.data(), 5);  // shorter than a header
    EXPECT_FALSE(tx->RandomKnown());
    EXPECT_EQ(sim.Written(0).size(), 1u);
}

TEST_F(ReceiveStateMachine, AnswerInTwoReportsIsDecryptedOnceComplete)
{
    HandshakeDone();
    const auto sealed = SealedAnswer(0, 48);  // 64 bytes
    // 40 + 24 = 64 sealed bytes over two reports.
    const auto reports = ObuSimulator::Frame(sealed, {40, 24});
    Feed(reports[0]);
    EXPECT_FALSE(tx->IsDone());
    // A new Packet Index 0 restarts the gathering.
    Feed(reports[0]);
    EXPECT_FALSE(tx->IsDone());
    Feed(reports[1]);
    EXPECT_TRUE(tx->IsDone());
    EXPECT_TRUE(tx->IsAnswerUsable());
    // Data byte 0 holds 16 and data byte 47 holds 63, as SealedAnswer fills them.
    EXPECT_EQ(tx->AnswerData()[0], 16);
    EXPECT_EQ(tx->AnswerData()[47], 63);
}

TEST_F(ReceiveStateMachine, DataTypeOneAfterTheHandshakeIsAnswerData)
{
    HandshakeDone();
    const auto reports = ObuSimulator::Frame(SealedAnswer(0x01, 0), {});
    ASSERT_EQ(reports[0][1], 1);
    Feed(reports[0]);
    EXPECT_TRUE(tx->IsDone());
    // Status 0x01 lands in the low byte of Status().
    EXPECT_EQ(tx->Status() & 0xFF, 0x01);
}

TEST_F(ReceiveStateMachine, AnswerHandledStandsAgainstLaterGarbage)
{
    HandshakeDone();
    Feed(ObuSimulator::Frame(SealedAnswer(0, 0), {})[0]);
    ASSERT_TRUE(tx->IsDone());
    // The 20-byte length is not whole blocks, but it comes after the answer was taken.
    Feed(RawReport(1, 0, 20, 20));  // a reader that goes on meets a broken report
    // The usable answer is kept after the broken report.
    EXPECT_TRUE(tx->IsAnswerUsable());
    EXPECT_EQ(ClassifyOutcome(tx->IsDone(), tx->IsAnswerUsable(), tx->Status()), ExchangeOutcome::Succeeded);
}

TEST_F(ReceiveStateMachine, HostileAnswersOnlyFail)
{
    // A 64-byte report has 64 - 9 = 55 data bytes, so a Length of 56 claims one byte more than it
    // holds.
    struct Case { const char* what; std::vector<SimReport> reports; } cases[] = {
        {"Length above the report's data", {RawReport(1, 0, 64, 56)}},
        {"Length 255 in a 64-byte report", {RawReport(1, 0, 255, 255)}},
        {"DataLength and Length 0", {RawReport(1, 0, 0, 0)}},
        {"20 bytes, not whole blocks", {RawReport(1, 0, 20, 20)}},
        {"DataLength beyond the buffer", {RawReport(1, 0, 0xFFFFFF, 55)}},
    };
    for (auto& c : cases) {
        // Each case needs a new transaction and platform, so the fixture is torn down and set up
        // again.
        TearDown();
        SetUp();
        HandshakeDone();
        for (auto& r : c.reports) Feed(r);
        EXPECT_TRUE(tx->IsDone()) << c.what;
        // Each hostile report ends the exchange but never yields an answer, so the outcome is
        // NoAnswer and not a wrong success.
        EXPECT_FALSE(tx->IsAnswerUsable()) << c.what;
        EXPECT_EQ(ClassifyOutcome(tx->IsDone(), tx->IsAnswerUsable(), tx->Status()), ExchangeOutcome::NoAnswer)
            << c.what;
    }
}

TEST_F(ReceiveStateMachine, EndlessAppendingStopsAtTheBuffer)
{
    HandshakeDone();
    // A total of 1024 is declared, but every report carries 55 bytes, which are never whole
    // blocks.
    Feed(RawReport(1, 0, 1024, 55));
    // Reports of type 2 with rising packet indices keep adding 55 bytes. 39 of them would add 2145
    // bytes, more than the declared 1024, and the loop ends as soon as the transaction gives up.
    for (uint16_t i = 1; i < 40 && !tx->IsDone(); ++i) Feed(RawReport(2, i, 1024, 55));
    EXPECT_TRUE(tx->IsDone());
    EXPECT_FALSE(tx->IsAnswerUsable());
}

TEST_F(ReceiveStateMachine, LongAnswerKeepsTheFirst256DataBytes)
{
    HandshakeDone();
    // The answer holds 1008 data bytes, but only the first 256 are kept.
    const auto sealed = SealedAnswer(0, 1008);  // 1024 bytes in 19 reports
    for (const auto& r : ObuSimulator::Frame(sealed, {})) Feed(r);
    EXPECT_TRUE(tx->IsDone());
    EXPECT_TRUE(tx->IsAnswerUsable());
    // Data byte 255 holds 16 + 255 = 271, which wraps to 15 as a byte.
    EXPECT_EQ(tx->AnswerData()[255], static_cast<uint8_t>(16 + 255));
}

TEST_F(ReceiveStateMachine, AnswerUnderTheWrongKeyIsNotTaken)
{
    HandshakeDone();
    std::vector<uint8_t> plain(16, 0);
    plain[0] = 0x05;
    // The answer decrypts, but byte 0 comes out wrong under this key.
    const auto key = ObuSimulator::DeviceKey(kProduct, kHandshakeRandom, kDeviceRandom);  // not the command's AppRandom
    Feed(ObuSimulator::Frame(ReferenceAes(key.data(), 32).EncryptCbc(plain), {})[0]);
    EXPECT_FALSE(tx->IsDone());  // decryptable, but not the command's answer: its status would be noise
}

TEST_F(ReceiveStateMachine, RandomReportsNeverOverrunOrRaise)
{
    // Reports of random headers and lengths, before and after the handshake.
    std::mt19937 gen(1234);
    for (int run = 0; run < 300; ++run) {
        TearDown();
        SetUp();
        // Odd runs feed the reports after the handshake, even runs before it.
        if (run % 2) HandshakeDone();
        for (int i = 0; i < 30 && !tx->IsDone(); ++i) {
            SimReport r(1 + gen() % 300);
            for (auto& b : r) b = static_cast<uint8_t>(gen());
            // Data type is forced to 1 or 2, and report id to 1 seven times in eight, so most
            // reports get past the first checks into the length handling.
            if (r.size() > 1) r[1] = static_cast<uint8_t>(1 + gen() % 2);
            r[0] = gen() % 8 ? 0x01 : 0x00;
            Feed(r);
        }
        const ExchangeOutcome outcome = ClassifyOutcome(tx->IsDone(), tx->IsAnswerUsable(), tx->Status());
        // A run may end in any outcome, but Succeeded only ever comes with a usable answer.
        EXPECT_TRUE(outcome != ExchangeOutcome::Succeeded || tx->IsAnswerUsable());
    }
}

// ---- The channel's rule, request by request ----

// Hands the channel's reports to a record: what each one was to the exchange
// ("unrequested", "random-key", "part", "malformed", "answer"), "taken" once an
// answer was taken. Answers come in clear: byte 0 is the command.
class ChannelRecord : public CExchangeChannel::Receiver {
public:
    void ReportSeen(const uint8_t*, const CExchangeChannel::Intake& in) override
    {
        // in.kind indexes this table directly, so its order must match the Intake kinds, starting
        // with foreign.
        static const char* const kNames[] = {"foreign", "unrequested", "random-key", "part", "malformed", "answer"};
        last = kNames[in.kind];
    }
    void RandomKeyAnswerTaken(const CExchangeChannel::Intake&) override {}
    void MalformedAnswer(const CExchangeChannel::Intake&) override {}
    // Answers are sent in clear in these tests, so opening one returns its bytes unchanged.
    const uint8_t* OpenAnswer(const CExchangeChannel::Intake& in) override { return in.data; }
    void AnswerTaken(const CExchangeChannel::Intake&, const uint8_t*) override { last = "taken"; }
    std::string last;
};

TEST(ChannelRule, EachReportIsTakenOnlyAsTheAnswerOfTheRequestOutstanding)
{
    CHIDDevice device;
    CExchangeChannel channel(device, {kObuReportLayout}, ExchangeTrace());
    // Lets Send write requests without a running receive thread.
    channel.AllowSendingWithoutReaderForTests();
    ChannelRecord record;
    using Awaiting = CExchangeChannel::Awaiting;
    // The sealer reports 16 bytes with the given command, and the writer always succeeds.
    auto send = [&](Awaiting awaited, uint8_t command) {
        return channel.Send(
            awaited, [&](uint8_t*) { return CExchangeChannel::SealedRequest{16, command}; },
            [](size_t, const uint8_t*) { return true; });
    };
    auto message = [](uint8_t command, size_t length) {
        std::vector<uint8_t> m(length, 0x5A);
        m[0] = command;
        return m;
    };
    const SimReport oneBlock = ObuSimulator::Frame(message(0x10, 16), {})[0];
    SimReport oneBlockAtIndex1 = oneBlock;
    // Byte 3 is the low byte of the packet index.
    oneBlockAtIndex1[3] = 1;
    const SimReport twoBlocks = ObuSimulator::Frame(message(0x05, 32), {})[0];
    const auto answerInTwo = ObuSimulator::Frame(message(0x05, 64), {40, 24});
    const SimReport answer05 = ObuSimulator::Frame(message(0x05, 16), {})[0];
    const SimReport answer06 = ObuSimulator::Frame(message(0x06, 16), {})[0];

    struct Step {
        const char* what;
        Awaiting send;            // a request goes out first (Nothing: none)
        uint8_t command;
        const SimReport* report;  // then this report comes
        const char* expected;
    } steps[] = {
        {"before any request", Awaiting::Nothing, 0, &oneBlock, "unrequested"},
        {"random key: two blocks are not its answer", Awaiting::RandomKeyAnswer, 0x10, &twoBlocks, "unrequested"},
        {"random key: nor a block at Packet Index 1", Awaiting::Nothing, 0, &oneBlockAtIndex1, "unrequested"},
        {"random key: one whole block is", Awaiting::Nothing, 0, &oneBlock, "random-key"},
        {"the random key's request is settled", Awaiting::Nothing, 0, &oneBlock, "unrequested"},
        {"a command's answer, first part", Awaiting::Answer, 0x05, &answerInTwo[0], "part"},
        {"a new request: the earlier part is let go", Awaiting::Answer, 0x05, &answerInTwo[1], "part"},
        {"another command's answer", Awaiting::Nothing, 0, &answer06, "answer"},
        {"the command's answer", Awaiting::Nothing, 0, &answer05, "taken"},
        {"once", Awaiting::Nothing, 0, &answer05, "unrequested"},
        {"the next request's", Awaiting::Answer, 0x05, &answer05, "taken"},
    };
    for (const Step& step : steps) {
        // A request goes out only when the step names one; the other steps see the earlier request
        // still outstanding.
        if (step.send != Awaiting::Nothing) ASSERT_EQ(send(step.send, step.command), CExchangeChannel::SendResult::Sent);
        record.last.clear();
        channel.Receive(step.report->data(), step.report->size(), record);
        EXPECT_EQ(record.last, step.expected) << step.what;
    }

    // An answer read for one request is not taken once another has gone out
    // meanwhile: the new request stays outstanding.
    ASSERT_EQ(send(Awaiting::Answer, 0x05), CExchangeChannel::SendResult::Sent);
    // Take classifies the report without settling the request.
    const CExchangeChannel::Intake early = channel.Take(answer05.data(), answer05.size());
    ASSERT_EQ(early.kind, CExchangeChannel::Intake::Answer);
    ASSERT_EQ(send(Awaiting::Answer, 0x05), CExchangeChannel::SendResult::Sent);
    // Another request went out after the answer was read, so accepting it now fails.
    EXPECT_FALSE(channel.Accept(early, 0x05));
    channel.Receive(answer05.data(), answer05.size(), record);
    // The new request's own answer is taken.
    EXPECT_EQ(record.last, "taken");
}

TEST(ChannelRule, ARequestSentWhileTheReceiveThreadSettlesAnAnswerStaysOutstanding)
{
    // The receive thread has read an answer (Take) and settles it (Accept)
    // while the request thread sends the next request, on two threads at
    // once. Whichever goes first, that answer settles only the request it was
    // read for: the new one stays outstanding and its own answer is taken.
    CHIDDevice device;
    CExchangeChannel channel(device, {kObuReportLayout}, ExchangeTrace());
    channel.AllowSendingWithoutReaderForTests();
    ChannelRecord record;
    auto send = [&] {
        return channel.Send(
            CExchangeChannel::Awaiting::Answer,
            [](uint8_t*) { return CExchangeChannel::SealedRequest{16, 0x05}; },
            [](size_t, const uint8_t*) { return true; });
    };
    std::vector<uint8_t> message(16, 0x5A);
    message[0] = 0x05;
    const SimReport answer = ObuSimulator::Frame(message, {})[0];
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(send(), CExchangeChannel::SendResult::Sent);
        const CExchangeChannel::Intake read = channel.Take(answer.data(), answer.size());
        ASSERT_EQ(read.kind, CExchangeChannel::Intake::Answer);
        // go releases both threads together, so either one may reach the channel first.
        std::atomic<bool> go{false}, taken{false};
        // Starts as NotRunning, so a send that never happened fails the assert below.
        std::atomic<CExchangeChannel::SendResult> sent{CExchangeChannel::SendResult::NotRunning};
        std::thread receiveThread([&] {
            while (!go.load()) std::this_thread::yield();
            taken = channel.Accept(read, 0x05);
        });
        std::thread requestThread([&] {
            while (!go.load()) std::this_thread::yield();
            sent = send();
        });
        go = true;
        receiveThread.join();
        requestThread.join();
        ASSERT_EQ(sent.load(), CExchangeChannel::SendResult::Sent);
        record.last.clear();
        channel.Receive(answer.data(), answer.size(), record);
        // The answer read before the race is taken or dropped depending on timing, but either way
        // the later request's own answer must be taken.
        ASSERT_EQ(record.last, "taken") << "round " << round << ": the earlier answer was "
                                        << (taken.load() ? "taken" : "dropped");
    }
}

TEST(ReceiveLoop, ExceptionsOnTheReceiveThreadEndTheLoopOnly)
{
    SimHidPlatform sim(1000);
    ScopedHidPlatform active(sim);
    sim.AddDevice("Wendra-OBU");
    CHIDDevice device;
    ASSERT_EQ(device.OpenDevice(0), kHidDone);
    // Reads wait up to 1000 ms, which passes in 1 ms on a platform scaled by 1000.
    device.m_dwReadTimeout = 1000;
    SimReport r(64, 0);
    r[0] = 1;
    // One queued report reaches the handler, which throws at once.
    sim.QueueInput(0, r);
    std::atomic<bool> run{true}, done{false};
    bool faulted = false;
    ReceiveLoop(device, run, &done, SystemExchangeClock(),
                [](const uint8_t*, size_t) { throw std::runtime_error("x"); }, [&] { faulted = true; });
    // The handler's exception reaches the fault callback, and ReceiveLoop returns.
    EXPECT_TRUE(faulted);

    // A report whose handling finds no memory, and a fault handler that finds
    // none either: the loop still returns instead of throwing.
    sim.QueueInput(0, r);
    // Both the handler and the fault callback throw bad_alloc; the loop still returns without
    // throwing.
    EXPECT_NO_THROW(ReceiveLoop(
        device, run, &done, SystemExchangeClock(), [](const uint8_t*, size_t) { throw std::bad_alloc(); },
        [] { throw std::bad_alloc(); }));
    device.CloseHandleAndReset();
}

// The biometric unit's profile: report id 0, 65-byte reports, answers taken
// from one report.
constexpr ExchangeProfile kUnit = {.layout = kBiuReportLayout,
                                   .ioTimeoutMs = 100,
                                   .waitLimitMs = 5000,
                                   .pauseBeforeCommandMs = 100,
                                   .refuseBadRandomKeyAnswer = false,
                                   .answerFraming = AnswerFraming::SingleReport};

TEST(BiometricProfile, FailedWriteEndsTheExchangeAtOnce)
{
    SimHidPlatform sim(50);
    ScopedHidPlatform active(sim);
    SimHidDevice& unit = sim.AddDevice("[wendra] unit");
    // The unit's 65-byte input and output reports.
    unit.caps = {65, 65, 0};
    unit.writeResult = HidIoResult::Failed;
    CBIUHIDDevice device;
    ASSERT_EQ(device.OpenDevice(0), kHidDone);
    ScaledClock clock(50);
    CountingPump pump;
    TestTransaction tx(device, kProduct, 0x20, 16, kUnit);
    tx.SetServices({&clock, &pump});
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(tx.Run(), ExchangeOutcome::NoAnswer);
    // 2500 ms is half of the unit's 5000 ms wait limit.
    EXPECT_LT(clock.NowMs() - start, 2500u) << "the unit's 5000 ms are not waited out";
    device.CloseHandleAndReset();
}

TEST(BiometricProfile, SingleReportAnswerUsesTheReportsLength)
{
    SimHidPlatform sim;
    ScopedHidPlatform active(sim);
    sim.AddDevice("[wendra] unit").caps = {65, 65, 0};
    CBIUHIDDevice device;
    ASSERT_EQ(device.OpenDevice(0), kHidDone);
    ScaledClock fast(1000);
    CountingPump pump;
    FixedRandom random({kCommandRandom});
    TestTransaction tx(device, kProduct, 0x20, 16, kUnit);
    tx.SetServices({&fast, &pump});
    tx.SetRandomSource(random);
    const uint8_t deviceRandom[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    // The device random is set directly, so no handshake is run.
    tx.SetDeviceRandom(deviceRandom);
    tx.AllowSending();
    uint8_t key[32];
    CommandSendKey(key, kProduct, deviceRandom);
    tx.SendCommand(key);
    const auto written = sim.Written(0);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].size(), 65u);
    // Report id 0, as in the unit's profile.
    EXPECT_EQ(written[0][0], 0x00);
    // The command's 16 bytes, as this report's length.
    EXPECT_EQ(written[0][7], 16);

    std::vector<uint8_t> plain(16, 0);
    plain[0] = 0x20;
    const auto answerKey = ObuSimulator::DeviceKey(kProduct, kCommandRandom, deviceRandom);
    const auto sealed = ReferenceAes(answerKey.data(), 32).EncryptCbc(plain);
    SimReport report(65, 0);
    report[0] = 0x00; report[1] = 1; report[6] = 0x40; report[7] = 16;  // DataLength 64 is not looked at
    std::memcpy(&report[9], sealed.data(), 16);
    // The same report under report id 1.
    SimReport obuReport = report;
    obuReport[0] = 0x01;
    tx.OnReceive(obuReport.data(), obuReport.size());
    EXPECT_FALSE(tx.IsDone());  // report id 1 is not the unit's
    tx.OnReceive(report.data(), report.size());
    // The single report's 16-byte length is enough to decrypt the answer.
    EXPECT_TRUE(tx.IsDone());
    EXPECT_TRUE(tx.IsAnswerUsable());
    device.CloseHandleAndReset();
}

}  // namespace
