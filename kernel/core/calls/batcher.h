// Batchers, which hold finished messages back so that several leave in one write.
#pragma once

#include "core/connections/connection_record.h"

namespace wex {

// How one message is to leave: at once without a batcher, otherwise when that pushes.
class Batching {
 public:
  explicit Batching(wex_Batcher* batcher) : batcher_(batcher) {
    if (batcher) SetPushTime();
  }

  bool push_now() const { return batcher_ == nullptr; }
  String Describe() const;

  // The message has been ended; the call still holds the I/O lock, and no mutex.
  bool _wex_ScheduleBatchPush(wex_Call& call, wex_Error* err) const {
    Connection::Of(call).unpushed = !push_now();
    return push_now() || Register(call, err);
  }

 private:
  void SetPushTime();
  bool Register(wex_Call& call, wex_Error* err) const;

  wex_Batcher* batcher_;
  wex_FineTime push_time_ = {};
};

// Has a connection's batched output sent and the connection closed soon, for a caller that has entered the
// server and must not leave it.
void CloseAfterPush(Connection& connection);

}  // namespace wex
