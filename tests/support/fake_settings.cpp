#include "support/fake_settings.hpp"

#include <mutex>

#include "settings/config.hpp"
#include "settings/diag_log.hpp"

namespace {
std::mutex m;
std::vector<std::string> lines;
std::string url = qmk::DEFAULT_HOME_URL;
std::optional<qmk::WebOrigin> origin = qmk::web_origin(url);
} // namespace

namespace qmk {

void diag_log(std::string_view message) {
    std::lock_guard lock(m);
    lines.emplace_back(message);
}

void diag_log(const std::function<std::string()>& make) {
    diag_log(make());
}

const std::optional<std::string>& log_file_path() {
    static const std::optional<std::string> none;
    return none;
}

const std::string& home_url() {
    std::lock_guard lock(m);
    return url;
}

const std::optional<WebOrigin>& home_origin() {
    std::lock_guard lock(m);
    return origin;
}

} // namespace qmk

namespace qmk::test {

std::vector<std::string> log_lines() {
    std::lock_guard lock(m);
    return lines;
}

void clear_log() {
    std::lock_guard lock(m);
    lines.clear();
}

void set_home_url(std::string u) {
    std::lock_guard lock(m);
    url = std::move(u);
    origin = qmk::web_origin(url);
}

} // namespace qmk::test
