#pragma once
// Name look-ups with a time budget. The system resolver cannot be interrupted, so each
// look-up runs on a thread of its own; a caller waits at most its budget, and an answer
// that comes later is dropped. While a look-up of a name is still under way, callers
// asking for the same name wait for that one instead of starting another, so a resolver
// that hangs costs one thread per name, not one per probe.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "net/bounded_query.hpp"
#include "net/socket_address.hpp"

namespace qmk {

// The addresses of a name (ports unset); empty when it has none or the look-up failed.
using Resolver = std::function<std::vector<SocketAddress>(const std::string& name)>;

class BoundedLookup {
public:
    explicit BoundedLookup(Resolver resolver);

    // The addresses `name` has, as far as the resolver tells within `budget`; empty when
    // it failed or did not answer in time (also when no thread could be started). Any
    // number of threads may call this at once. A look-up thread may outlive this object.
    std::vector<SocketAddress> find(const std::string& name, std::chrono::milliseconds budget);

private:
    BoundedQuery<std::vector<SocketAddress>> query_;
};

} // namespace qmk
