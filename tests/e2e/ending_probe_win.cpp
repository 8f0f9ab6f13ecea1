// Ends a running agent from outside, for the ending's end-to-end test:
//   ending_probe close HWND   posts WM_CLOSE to the window (as the test panel closes the agent)
//   ending_probe quit HWND [CODE]
//                             posts WM_QUIT with exit code CODE (0 by default) to the
//                             thread that owns the window
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[1], "quit") == 0)) {
        std::fprintf(stderr, "usage: ending_probe close HWND | quit HWND [CODE]\n");
        return 2;
    }
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 0)));
    if (std::strcmp(argv[1], "close") == 0) return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
    if (std::strcmp(argv[1], "quit") == 0) {
        const DWORD thread = GetWindowThreadProcessId(window, nullptr);
        const WPARAM code = argc == 4 ? std::strtoul(argv[3], nullptr, 0) : 0;
        return thread && PostThreadMessageA(thread, WM_QUIT, code, 0) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: ending_probe close HWND | quit HWND [CODE]\n");
    return 2;
}
