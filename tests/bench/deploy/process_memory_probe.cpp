// Benchmark helper: prints the working set and private bytes of every running process with
// the given image name, one line each, as
// "pid=<n> working_set=<bytes> private=<bytes> commit=<bytes>". Windows documents private
// bytes and the commit charge (PagefileUsage) as the same figure; Wine fills only the second
// for another process, so both are printed and the caller picks.
// Exit code 1 when no such process runs.
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fwprintf(stderr, L"usage: process_memory_probe IMAGE.exe\n");
        return 2;
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 3;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (lstrcmpiW(entry.szExeFile, argv[1]) != 0)
            continue;
        HANDLE process =
            OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
        PROCESS_MEMORY_COUNTERS_EX counters{};
        counters.cb = sizeof counters;
        if (process &&
            GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                 sizeof counters)) {
            std::printf("pid=%lu working_set=%llu private=%llu commit=%llu\n", entry.th32ProcessID,
                        static_cast<unsigned long long>(counters.WorkingSetSize),
                        static_cast<unsigned long long>(counters.PrivateUsage),
                        static_cast<unsigned long long>(counters.PagefileUsage));
            ++found;
        }
        if (process)
            CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found ? 0 : 1;
}
