#pragma once
// Which pages the client trusts with privileged requests (reading the system clipboard):
// pages of the site itself, that is the home URL's host or one of its subdomains.
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

// The lower-cased host of an http or https URL (user information and port removed, an IPv6
// literal keeps its brackets), or nothing for any other address or an empty host.
std::optional<std::string> web_url_host(std::string_view url);

// True when `url` is an http(s) address whose host is the home URL's host or a subdomain
// of it.
bool is_site_url(std::string_view url, std::string_view home_url);

} // namespace qmk
