// Test payload only: stands in for the client inside the test installer until the real
// executable is part of the tree. It carries the client's resources (so shortcuts and the
// uninstall entry have the real icon and version) and exits at once.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return 0;
}
