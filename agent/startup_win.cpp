/*
 * Carries out the agent's start-up steps that touch the system: a named event marks the running
 * agent, the Run key under HKEY_CURRENT_USER gets the agent's value and loses older ones, and a
 * hidden shell launch adds the firewall rule.
 */
#include "agent/startup_win.h"

#include <shellapi.h>

#include <string>

#include "agent/startup.h"

namespace corvane::startup {
namespace {

HANDLE g_instanceEvent = nullptr;
bool g_anotherFound = false;

}  // namespace

bool ClaimSingleInstance(const char* name)
{
    // Creating an event whose name exists still returns a handle, with ERROR_ALREADY_EXISTS set;
    // only that case counts as another agent.
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, name);
    if (event && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(event);
        g_anotherFound = true;
        return false;
    }
    // Kept open while the agent runs: it marks the running agent.
    g_instanceEvent = event;
    return true;
}

void ReleaseSingleInstance()
{
    // Cleared after closing, so a second call closes nothing.
    if (g_instanceEvent) CloseHandle(g_instanceEvent);
    g_instanceEvent = nullptr;
}

bool AnotherInstanceFound()
{
    return g_anotherFound;
}

void WriteRunValue()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    RegSetValueExA(key, kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(kRunValueData),
                   kRunValueBytes);
    RegCloseKey(key);
}

void DeleteOlderRunValues()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    for (const char* name : kOlderRunValues) RegDeleteValueA(key, name);
    RegCloseKey(key);
}

void AddFirewallRule()
{
    OSVERSIONINFOA version{};
    // GetVersionExA reads this size to know which record it fills; the static_assert below keeps
    // it at 148 bytes.
    version.dwOSVersionInfoSize = sizeof version;  // 148
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExA(&version);
#pragma GCC diagnostic pop
    // The rule's arguments depend on the major version alone.
    const std::string arguments = FirewallRuleArguments(version.dwMajorVersion);
    ShellExecuteA(nullptr, "open", kFirewallTool, arguments.c_str(), nullptr, SW_HIDE);
}

static_assert(sizeof(OSVERSIONINFOA) == 148, "the version record the agent reads");

}  // namespace corvane::startup
