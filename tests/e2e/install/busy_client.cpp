// Test helper: stands in for a running client. Installed in place of the client's exe, it
// keeps running (its file in use, as a running client's is) until it is ended.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    Sleep(INFINITE);
    return 0;
}
