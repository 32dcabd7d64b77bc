#pragma once
// Planted: a lower layer reaching up into the application.
#include "app/ports.hpp"
#include "platform/text.hpp"
