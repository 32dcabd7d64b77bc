#pragma once
// The application's own events, posted from any thread and handled one at a time on the
// main thread. The order of the alternatives is part of the contract.
#include <functional>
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

// A copy of the event-loop proxy as the rest of the client sees it: posts one event and
// says whether the loop still accepts events. Copyable, callable from any thread.
using AppEventPoster = std::function<bool(AppEvent)>;

} // namespace qmk
