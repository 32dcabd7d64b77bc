#include "net/resolve.hpp"

#include "net/bounded_lookup.hpp"

namespace qmk {

std::vector<SocketAddress> resolve_within(const std::string& name,
                                          std::chrono::milliseconds budget) {
    // Never destroyed: look-up threads still blocked in the resolver at exit may use it.
    static BoundedLookup* const lookup = new BoundedLookup(resolve_host);
    return lookup->find(name, budget);
}

} // namespace qmk
