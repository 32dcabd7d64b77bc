#pragma once
// The application's own events, posted from any thread and handled one at a time on the
// main thread. The order of the alternatives is part of the contract.
#include <string>
#include <variant>

namespace qmk {

struct NetworkChanged {
    bool online;
};
struct Retry {};
struct OpenUrl {
    std::string url;
};
struct PageLoaded {};
struct Paste {};

using AppEvent = std::variant<NetworkChanged, Retry, OpenUrl, PageLoaded, Paste>;

} // namespace qmk
