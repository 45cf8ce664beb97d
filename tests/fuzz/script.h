// What peers say, and how an input spells that.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wex::fuzz {

// One connection's bytes. Each piece arrives only when the kernel waits for more; after the last the stream
// ends.
using Speech = std::vector<std::string>;

// For each connection, in the order in which they are made or accepted.
using Script = std::vector<Speech>;

// A mutation seldom mends a length that stands elsewhere, so the harness can supply the outermost one.
enum class Framing {
  kNone,
  kRecords,  // a piece is a message, and gets its record mark
  kGiop,     // a piece is a GIOP message, whose size is corrected
};

// In an input, "<wait>" stands between pieces and "<next>" between connections.
Script ParseScript(std::string_view input, Framing framing);
std::string FormatScript(const Script& script, Framing framing);

}  // namespace wex::fuzz
