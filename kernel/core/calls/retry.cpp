#include "core/calls/retry.h"

#include "core/calls/routing.h"
#include "runtime/text.h"

namespace wex {
namespace {

bool SpeaksHttp(const Connection& connection) {
  return EqualIgnoringCase(RegistryName(connection.pinfo), "http");
}

// Moves a call that has given up its locks on one connection to another that it has seized. Until here it
// still counts on the old one, so that wex_FinishCall can clean up after a failure to find a new one.
void Move(wex_Call& call, Seized seized, bool keep_state, wex_Connection** new_connection, wex_Error* err) {
  Connection& old = Connection::Of(call);
  const auto tries = static_cast<uint8_t>(call.ca_flags.tries + 1);
  LocalError ignored;  // the old connection's troubles are no longer this call's
  if (keep_state) {
    call.ca_flags.tries = tries;
  } else {
    FreeProtocolState(call, old, &ignored);
    call.ca_flags.tries = 0;  // to the new protocol it is a new call
  }
  LeaveConnection(old, &ignored);
  ForgetRequest(call);
  call.ca_flags.pending = false;
  if (!JoinConnection(call, seized, new_connection, err)) return;
  call.ca_flags.tries = tries;
  Raise(err, kTransient, transient_minor::kRetry);
}

}  // namespace

void Relocate(wex_Call& call, wex_Connection** new_connection, wex_Error* err) {
  const wex_RelocateScope scope = err->u.relocate.scope;
  const OwnedString pinfo(err->u.relocate.pinfo);
  const OwnedTinfo tinfo(const_cast<const char**>(err->u.relocate.tinfo));
  Succeed(err);

  Connection& old = Connection::Of(call);
  const ServerLock lock(call.ca_server);
  if (scope == wex_relocate_conn) old.doomed = true;
  LocalError ignored;
  GiveUpLocks(call, old, &ignored);
  const Seized seized = SeizeConnectionTo(call, pinfo.get(), tinfo.get(), err);
  if (!seized.connection) return;
  if (seized.opened && scope == wex_relocate_call) seized.connection->doomed = true;
  // The target of an HTTP redirection travels in the protocol's state.
  Move(call, seized, SpeaksHttp(old) && SpeaksHttp(*seized.connection), new_connection, err);
}

void Restart(wex_Call& call, wex_Connection** new_connection, wex_Error* err) {
  const ServerLock lock(call.ca_server);
  LocalError ignored;
  GiveUpLocks(call, Connection::Of(call), &ignored);
  const Seized seized = SeizeConnection(call, err);
  if (seized.connection) Move(call, seized, false, new_connection, err);
}

}  // namespace wex
