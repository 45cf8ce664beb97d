// The encoding of IORs.
#include "protocols/iiop/ior.h"

#include "runtime/trace.h"

namespace wex {
namespace {

constexpr uint32_t kMaxProfiles = 0xFFFF;

// The profile joins the list after both its tag and its body have been read, so a failure leaves
// no half-read entry. A body longer than kMaxFieldLength is an error.
bool ReadProfile(CDRPacket& packet, IIOPIOR& ior, wex_Error* err) {
  uint32_t tag = 0;
  if (!_cdr_get(packet, tag, err)) return false;
  std::optional<ByteBuffer> body = _cdr_get_counted_bytes(packet, kMaxFieldLength, err);
  if (body) ior.profiles.push_back({tag, std::move(*body)});
  return body.has_value();
}

}  // namespace

// Visits the same fields in the same order as WriteIOR and must change with it. CDR aligns numbers
// by position, so the sizes depend on where the packet stands, and the packet moves along: a
// caller may take cp_pos afterwards instead of the sum.
uint32_t SizeOfIOR(CDRPacket& packet, const IIOPIOR& ior) {
  uint32_t size = _cdr_size_string(packet, ior.type_id.size());
  size += _cdr_size<uint32_t>(packet);
  for (const Profile& profile : ior.profiles) {
    size += _cdr_size<uint32_t>(packet);
    size += _cdr_size_counted_bytes(packet, profile.body.size());
  }
  return size;
}

bool WriteIOR(CDRPacket& packet, const IIOPIOR& ior, wex_Error* err) {
  if (!_cdr_put_string(packet, ior.type_id, err) || !_cdr_put<uint32_t>(packet, ior.profiles.size(), err))
    return false;
  for (const Profile& profile : ior.profiles) {
    if (!_cdr_put<uint32_t>(packet, profile.tag, err)) return false;
    if (!_cdr_put_counted_bytes(packet, profile.body.bytes(), err)) return false;
  }
  return true;
}

std::optional<IIOPIOR> ReadIOR(CDRPacket& packet, wex_Error* err) {
  IIOPIOR ior;
  uint32_t count = 0;
  if (!_cdr_get_string(packet, ior.type_id, err) || !_cdr_get_count(packet, count, kMaxProfiles, err))
    return std::nullopt;
  // Cuts the id at its first NUL, so that its length agrees with what readers of c_str() see.
  ior.type_id.resize(std::strlen(ior.type_id.c_str()));
  for (uint32_t number = 1; number <= count; ++number) {
    if (ReadProfile(packet, ior, err)) continue;
    WEX_TRACE(kTraceIiop, "_IIOP_ParseCDR:  Error reading profile %u\n", number);
    return std::nullopt;
  }
  return ior;
}

}  // namespace wex
