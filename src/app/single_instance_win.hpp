#pragma once
// The Windows side of one client per data folder: a mutex named after the data directory in
// a private namespace bound to the user's SID, so that no other user can take the name
// first and shut the client out, and a mark on the holder's window by which a later start
// finds it. Where the system offers no private namespaces (Wine), the mutex is in the Global
// namespace as before; a client of another user in the same folder is then seen too.
#include <windows.h>

#include <cstdint>
#include <string>

#include "app/single_instance.hpp"

namespace qmk {

struct InstanceStart {
    InstanceVerdict verdict = InstanceVerdict::Run;
    // On Run: this start's handle on the mutex, never closed (the process's end closes it,
    // after the cleanup command has inherited it). Null when the mutex could not be made
    // for a reason other than another holder; the start then runs unguarded.
    HANDLE guard = nullptr;
    std::uint64_t key = 0;
    HWND holder_window = nullptr; // on SwitchToHolder
};

// "Global\OrvaneClient-<hash>" for the data directory's full path in any spelling.
std::wstring guard_object_name(const std::string& data_dir);

// This user's private namespace, opened (or made) once per process and kept open; null
// where the system has none.
HANDLE user_namespace();

// The mutex this start claims: "OrvaneClient\OrvaneClient-<hash>" in user_namespace(), or
// guard_object_name where there is none.
std::wstring guard_mutex_name(const std::string& data_dir);

// Settles the start before the data directory is touched; may wait up to HOLDER_WAIT_LIMIT.
InstanceStart claim_data_dir(const std::string& data_dir);

// Restores the holder's window if it is minimised and brings it to the foreground.
void switch_to_holder(HWND window);

// Marks the main window as the holder of `key`'s data directory.
void mark_holder_window(HWND window, std::uint64_t key);

} // namespace qmk
