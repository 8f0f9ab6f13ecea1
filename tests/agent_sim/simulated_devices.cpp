// The devices of CorvaneSimulated: the agent's own sources with simulated
// devices behind their seams, installed before the agent starts (static
// initialisation, ahead of WinMain), so that whole commands run through the
// real command server, command table and device layers without hardware.
//
// OBU: one simulated OBU on the HID seam, product string "Wendra-OBU
// (simulated)", product key 00112233445566778899AABBCCDDEEFF (set it with
// id 32 first), serial number 123456789ABCDEF0; it keeps the information the
// write commands give it, answers it to id 34 and clears it on id 33.
//
// Fingerprint unit: one simulated unit on the same HID seam, product string
// "[wendra] fingerprint unit (simulated)", product key
// 01234567890123456789012345678901 (the unit's keys are decimal digits, two a
// byte; give it with id 61). Not issued at start; id 71 issues it with the holder information;
// its scans answer 8-bit images and its verifications a match.
//
// Knobs for tests, read from the environment at start (unset: as above):
//   CORVANE_SIM_OBU_SILENT=1      the OBU never answers a secured exchange (its
//                                 random-key request and commands); the clear
//                                 serial-number read is still answered
//   CORVANE_SIM_UNIT_ANSWER_MS=N  the fingerprint unit answers its commands N ms
//                                 late (its random-key answers come at once)
//   CORVANE_SIM_TRACE=PATH        one line per report either device is written:
//                                 "<obu|unit> <seconds since 1970, to the
//                                 microsecond> <request>", the request as the
//                                 device read it ("00" the OBU's serial-number
//                                 read, "10" a random-key request, a command's
//                                 byte in hexadecimal, "+" part of a message,
//                                 "??" unreadable); each line is flushed, so that
//                                 a test sees which requests reached the devices
//                                 and when, even once the process was ended
//
// Later device simulators join here. Nothing is ever torn down: the command
// server's threads may still be running while the process ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "tests/sim/biu_simulator.h"
#include "tests/sim/obu_simulator.h"
#include "tests/sim/sim_hid_platform.h"

namespace {

// The value of an environment variable, empty when unset.
std::string Knob(const char* name)
{
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// The trace file of the devices' requests (CORVANE_SIM_TRACE).
class RequestTrace {
public:
    explicit RequestTrace(const std::string& path) : m_file(std::fopen(path.c_str(), "ab")) {}

    bool IsOpen() const { return m_file != nullptr; }

    std::function<void(const std::string&)> For(const char* device)
    {
        return [this, device](const std::string& request) { Write(device, request); };
    }

private:
    void Write(const char* device, const std::string& request)
    {
        // Wall-clock time, as a test's own clock reads it (100 ns units since 1601).
        FILETIME now;
        GetSystemTimePreciseAsFileTime(&now);
        const unsigned long long ticks =
            ((static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime) - 116444736000000000ULL;
        std::lock_guard<std::mutex> hold(m_lock);
        std::fprintf(m_file, "%s %llu.%06llu %s\n", device, ticks / 10000000ULL, ticks % 10000000ULL / 10ULL,
                     request.c_str());
        std::fflush(m_file);
    }

    std::FILE* m_file;
    std::mutex m_lock;
};

const uint8_t kSimulatedProductKey[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                          0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

const uint8_t kSimulatedUnitKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x45,
                                       0x67, 0x89, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01};

struct SimulatedDevices {
    SimulatedDevices()
    {
        auto* hid = new SimHidPlatform();
        auto* obu = new ObuSimulator(kSimulatedProductKey);
        obu->keepsInformation = true;
        if (Knob("CORVANE_SIM_OBU_SILENT") == "1") {
            obu->answerHandshake = false;
            obu->answerCommand = false;
            obu->refuseUnreadableHandshake = false;
        }
        hid->AddDevice("Wendra-OBU (simulated)").peer = obu;
        auto* unit = new BiuSimulator(kSimulatedUnitKey);
        const std::string unitDelay = Knob("CORVANE_SIM_UNIT_ANSWER_MS");
        if (!unitDelay.empty()) unit->answerDelayMs = static_cast<uint32_t>(std::strtoul(unitDelay.c_str(), nullptr, 10));
        unit->PlugInto(*hid, "[wendra] fingerprint unit (simulated)");
        const std::string tracePath = Knob("CORVANE_SIM_TRACE");
        if (!tracePath.empty()) {
            auto* trace = new RequestTrace(tracePath);
            if (trace->IsOpen()) {
                obu->onReport = trace->For("obu");
                unit->onReport = trace->For("unit");
            }
        }
        new ScopedHidPlatform(*hid);
    }
};

const SimulatedDevices g_simulatedDevices;

}  // namespace
