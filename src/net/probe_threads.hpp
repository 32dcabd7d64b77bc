#pragma once
// Thread bodies of the connectivity watcher and of a one-off retry probe. Each thread gets
// its own copies of the home URL and the poster and touches nothing else of the client;
// neither is joined.
#include <string>

#include "events/app_event.hpp"

namespace qmk {

// Runs probe_connectivity(home_url) for the whole run, 2 s apart, posting each change of
// its result as NetworkChanged (with a log line); returns once a post fails.
void network_watcher(std::string home_url, AppEventPoster post);

// One probe_connectivity(home_url), posted as NetworkChanged; a failed post is ignored.
void retry_probe(std::string home_url, AppEventPoster post);

} // namespace qmk
