// The one-slot buffer through which a connection that the kernel opened for a call of its own reaches the
// runtime's thread that starts watchers. Under wex_cmu.

#include "core/connections/connection.h"
#include "runtime/lock.h"

namespace wex {
namespace {

constinit wex_Connection* slot = nullptr;
constinit bool getter_forked = false;

bool AwaitSlotChange(wex_Error* err) { return Wait(_wex_connHandoffBuffChg, wex_cmu, wex_cmu, nullptr, err); }

wex_Connection* ExchangeSlot(wex_Connection* connection) {
  Notify(_wex_connHandoffBuffChg);
  return std::exchange(slot, connection);
}

}  // namespace

bool _wex_PassNewOutgoingConnection(wex_Connection* connection, wex_Error* err) {
  LocalError failure;
  const Lock lock(wex_cmu);
  bool usable = WEX_CHECK(getter_forked, &failure);
  while (usable && slot) usable = AwaitSlotChange(&failure);
  if (usable) ExchangeSlot(connection);
  failure.MergeInto(err);
  return usable;
}

}  // namespace wex

using namespace wex;

wex_Boolean wex_NewConnectionGetterForked(wex_Error* err) {
  const Lock lock(wex_cmu);
  if (!WEX_CHECK(_wex_connHandoffBuffChg, err)) return false;
  getter_forked = true;
  return Succeed(err);
}

wex_Connection* wex_OtherNewConnection(wex_Error* err) {
  const Lock lock(wex_cmu);
  if (!WEX_CHECK(getter_forked, err)) return nullptr;
  while (!slot) {
    if (!AwaitSlotChange(err)) return nullptr;
  }
  Succeed(err);
  return ExchangeSlot(nullptr);
}
