#include <pthread.h>

#include "platform/thread_name.hpp"

namespace qmk {

void name_this_thread(const char* name) {
    (void)pthread_setname_np(pthread_self(), name);
}

} // namespace qmk
