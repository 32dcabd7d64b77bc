#include "net/bounded_lookup.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace qmk {

struct BoundedLookup::Shared {
    struct Pending {
        bool done = false;
        std::vector<SocketAddress> addresses;
    };

    explicit Shared(Resolver r) : resolver(std::move(r)) {}

    // On the look-up thread: asks the resolver, then hands the answer to every waiter.
    void run(const std::string& name, const std::shared_ptr<Pending>& mine) {
        std::vector<SocketAddress> addresses;
        try {
            addresses = resolver(name);
        } catch (...) {
            // A resolver that throws has no answer; the waiters must still be released.
        }
        std::lock_guard lock(m);
        mine->addresses = std::move(addresses);
        mine->done = true;
        if (const auto it = pending.find(name); it != pending.end() && it->second == mine) {
            pending.erase(it);
        }
        answered.notify_all();
    }

    const Resolver resolver;
    std::mutex m;
    std::condition_variable answered;
    // Look-ups under way, by name. An entry leaves the map when its answer arrives, so the
    // next caller asks the resolver afresh.
    std::map<std::string, std::shared_ptr<Pending>> pending;
};

BoundedLookup::BoundedLookup(Resolver resolver)
    : shared_(std::make_shared<Shared>(std::move(resolver))) {}

std::vector<SocketAddress> BoundedLookup::find(const std::string& name,
                                               std::chrono::milliseconds budget) {
    std::unique_lock lock(shared_->m);
    auto& slot = shared_->pending[name];
    if (!slot) {
        slot = std::make_shared<Shared::Pending>();
        try {
            std::thread([shared = shared_, name, mine = slot] {
                shared->run(name, mine);
            }).detach();
        } catch (const std::system_error&) {
            shared_->pending.erase(name);
            return {};
        }
    }
    const auto mine = slot;
    if (!shared_->answered.wait_for(lock, budget, [&] { return mine->done; })) {
        return {};
    }
    return mine->addresses;
}

} // namespace qmk
