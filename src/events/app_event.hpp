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
// A process of the browser core failed; `kind` is the runtime's failure-kind number.
// Posted by the core's event so the reaction (which may build a new core) runs outside it.
struct CoreFailed {
    int kind;
};

using AppEvent = std::variant<NetworkChanged, Retry, OpenUrl, PageLoaded, Paste, CoreFailed>;

// A copy of the event-loop proxy as the rest of the client sees it: posts one event and
// says whether the loop still accepts events. Copyable, callable from any thread.
using AppEventPoster = std::function<bool(AppEvent)>;

} // namespace qmk
