#include "net/bounded_lookup.hpp"

#include <utility>

namespace qmk {

BoundedLookup::BoundedLookup(Resolver resolver) : query_(std::move(resolver)) {}

std::vector<SocketAddress> BoundedLookup::find(const std::string& name,
                                               std::chrono::milliseconds budget) {
    return query_.find(name, budget).value_or(std::vector<SocketAddress>{});
}

} // namespace qmk
