#pragma once
// Thread bodies of the connectivity watcher and of a one-off retry probe. Each thread gets
// its own copy of the poster and touches nothing else of the client; neither is joined.
#include "app/app_event.hpp"

namespace qmk {

// Runs probe_connectivity for the whole run, 2 s apart, posting each change of its result
// as NetworkChanged (with a log line); returns once a post fails.
void network_watcher(AppEventPoster post);

// One probe_connectivity, posted as NetworkChanged; a failed post is ignored.
void retry_probe(AppEventPoster post);

} // namespace qmk
