// The test program's entry point for code that runs on the client's main thread: like the
// client's own entry point, it holds the thread's single-threaded apartment for the run.
#include <gtest/gtest.h>

#include "platform/win32/com_apartment_win.hpp"

int main(int argc, char** argv) {
    const qmk::win::ComApartment apartment(COINIT_APARTMENTTHREADED);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
