#pragma once
// Allowed: the application includes the layers below it.
#include "net/watcher.hpp"
