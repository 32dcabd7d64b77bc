#include "settings/config.hpp"

#include <utility>

#include "settings/address_file.hpp"
#include "settings/config_files.hpp"
#include "settings/diag_log.hpp"

namespace qmk {

std::optional<std::string> address_in_file(std::string_view bytes) {
    AddressFileReading reading = read_address_file(bytes);
    if (reading.foreign_encoding) {
        // Written before the banner line that names the built-in address instead.
        diag_log(ADDRESS_FILE_IGNORED_LOG);
    }
    return std::move(reading.address);
}

// Function-local statics: the first caller computes, concurrent first callers block until
// it is done, and later calls only read the settled value.
const std::string& home_url() {
    static const std::string url = settle_home_url();
    return url;
}

const std::optional<WebOrigin>& home_origin() {
    static const std::optional<WebOrigin> origin = web_origin(home_url());
    return origin;
}

bool debug_mode() {
    static const bool on = settle_debug_mode();
    return on;
}

} // namespace qmk
