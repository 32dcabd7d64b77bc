// Plays a client of another user for the single-instance scenario: holds the data
// directory's named mutex with a security descriptor whose empty access list shuts every
// other opener out, as another user's default one does for this user.
//   instance_holder.exe DATA_DIR SECONDS
// Prints "held" once the mutex exists, then keeps it for SECONDS.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/single_instance_win.hpp"
#include "platform/win32/wide.hpp"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        return 2;
    }
    ACL empty_acl;
    SECURITY_DESCRIPTOR sd;
    if (!InitializeAcl(&empty_acl, sizeof empty_acl, ACL_REVISION) ||
        !InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&sd, TRUE, &empty_acl, FALSE)) {
        return 3;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    const std::wstring name = qmk::guard_object_name(qmk::win::from_wide(argv[1]));
    HANDLE mutex = CreateMutexW(&sa, FALSE, name.c_str());
    if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        return 4;
    }
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(_wtoi(argv[2])) * 1000);
    CloseHandle(mutex);
    return 0;
}
