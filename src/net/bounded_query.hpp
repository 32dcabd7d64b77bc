#pragma once
// Questions to the system that cannot be interrupted (the resolver, the desktop's proxy
// resolver), asked with a time budget. Each question runs on a thread of its own; a caller
// waits at most its budget, and an answer that comes later is dropped. While a question
// with the same key is still under way, callers asking it wait for that one instead of
// starting another, so a service that hangs costs one thread per key, not one per probe.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace qmk {

template <class Answer> class BoundedQuery {
public:
    using Ask = std::function<Answer(const std::string& key)>;

    explicit BoundedQuery(Ask ask) : shared_(std::make_shared<Shared>(std::move(ask))) {}

    // The answer for `key` as far as it comes within `budget`; none when it did not come in
    // time or no thread could be started. An `ask` that throws answers Answer{}. Any number
    // of threads may call this at once. A question's thread may outlive this object.
    std::optional<Answer> find(const std::string& key, std::chrono::milliseconds budget) {
        std::unique_lock lock(shared_->m);
        auto& slot = shared_->pending[key];
        if (!slot) {
            slot = std::make_shared<Pending>();
            try {
                std::thread([shared = shared_, key, mine = slot] {
                    shared->run(key, mine);
                }).detach();
            } catch (const std::system_error&) {
                shared_->pending.erase(key);
                return std::nullopt;
            }
        }
        const auto mine = slot;
        if (!shared_->answered.wait_for(lock, budget, [&] { return mine->done; })) {
            return std::nullopt;
        }
        return mine->answer;
    }

private:
    struct Pending {
        bool done = false;
        Answer answer{};
    };

    struct Shared {
        explicit Shared(Ask a) : ask(std::move(a)) {}

        // On the question's thread: asks, then hands the answer to every waiter.
        void run(const std::string& key, const std::shared_ptr<Pending>& mine) {
            Answer answer{};
            try {
                answer = ask(key);
            } catch (...) {
                // A question that throws has no answer; the waiters must still be released.
            }
            std::lock_guard lock(m);
            mine->answer = std::move(answer);
            mine->done = true;
            if (const auto it = pending.find(key); it != pending.end() && it->second == mine) {
                pending.erase(it);
            }
            answered.notify_all();
        }

        const Ask ask;
        std::mutex m;
        std::condition_variable answered;
        // Questions under way, by key. An entry leaves the map when its answer arrives, so
        // the next caller asks afresh.
        std::map<std::string, std::shared_ptr<Pending>> pending;
    };

    std::shared_ptr<Shared> shared_;
};

} // namespace qmk
