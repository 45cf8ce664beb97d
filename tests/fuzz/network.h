// A transport that takes the place of "tcp". It has no sockets: its peers speak from a script, whatever the
// address, and a connection beyond the script's end is refused.
#pragma once

#include <functional>

#include "fuzz/script.h"

namespace wex::fuzz {

// Before the first port or connection.
void ReplaceTcp();

// Runs `action`, whose connections take their speeches from the script. Those that are left then call the
// port, if there is one, each in its turn. Returns what the kernel said, once it has closed every connection.
Script Converse(
    Script script, const std::function<void()>& action = [] {});

// `observer` runs, on the waiting thread, whenever the kernel has read a whole piece and waits for the next.
void ObserveWaits(std::function<void()> observer);

}  // namespace wex::fuzz
