/*
 * Supplies the transport that Sized swaps into a call for a moment: the value's writer runs as
 * usual, but only the lengths are added up.
 */
#include "web/http/sizing.h"

namespace wex::http {
namespace {

constexpr wex_TransportClass kTallyClass = {
    .tc_boundaried = false,
    .tc_reliable = true,
    .tc_write_bytes = Tally::Count,
};

}  // namespace

Tally::Tally() : wex_Transport{.tr_class = &kTallyClass} {}

wex_Boolean Tally::Count(wex_Transport* self, const uint8_t* /*bytes*/, uint32_t length,
                         wex_Boolean /*flush*/, wex_Error* err) {
  static_cast<Tally*>(self)->count_ += length;
  return Succeed(err);
}

}  // namespace wex::http
