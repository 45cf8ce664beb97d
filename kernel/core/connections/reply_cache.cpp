/*
 * Remembers replies in a small ring and finds one again by peer, serial, type and method together.
 * _wex_CacheReply fills it after a call, under the server's mutex, for ports that have a cache.
 */
#include "core/connections/reply_cache.h"

#include "core/connections/connection.h"
#include "core/connections/port_record.h"

namespace wex {

bool ReplyCache::Store(const wex_Call& call, wex_Message reply, wex_Error* err) {
  OwnedBytes bytes(reply.bytes);
  const std::string_view peer = call.ca_connection->peer_info;
  if (peer.size() >= kPeerInfoLimit) return Raise(err, kInternal, internal_minor::kPeerInfoTooLong);
  entries_[oldest_] = {String(peer),   call.ca_SN,       call.ca_intro_type,
                       call.ca_method, std::move(bytes), reply.length};
  // Slots fill in the order 0 to 4 and then 0 again, so the sixth reply replaces the first.
  oldest_ = (oldest_ + 1) % kSlots;
  return Succeed(err);
}

Bytes ReplyCache::Find(const wex_Call& call) const {
  for (const wex_ReplyCacheEntry& entry : entries_) {
    if (entry.reply && entry.serial == call.ca_SN && entry.intro_type == call.ca_intro_type &&
        entry.method == call.ca_method && entry.peer_info == call.ca_connection->peer_info) {
      // Points into the cache, so it holds only until Store reuses the slot.
      return {entry.reply.get(), entry.length};
    }
  }
  return {};
}

bool _wex_CacheReply(wex_Call* call, wex_Message reply, wex_Error* err) {
  ReplyCache* cache = Port::Of(*call->ca_connection->port).reply_cache();
  if (!cache) {
    // Store would have taken the bytes over, so they are freed here to give the caller one rule
    // for both cases.
    Free(reply.bytes);
    return Succeed(err);
  }
  const Lock lock(call->ca_server->mutex.get());
  return cache->Store(*call, reply, err);
}

}  // namespace wex
