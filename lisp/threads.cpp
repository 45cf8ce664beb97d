// The fork technique over the host's threads.
#include "errors.h"
#include "fixnum.h"

namespace wex::lisp {
namespace {

constinit wexfranz_Fork host_fork = nullptr;

wex_Boolean franz_fork(wexfranz_ThreadProc procedure, void* argument, wex_Error* err) {
  if (!host_fork) return Raise(err, wex_ET_no_implement, kNoMinor);
  if (!IsTrue(host_fork(procedure, argument))) return Raise(err, wex_ET_internal, kInternalThreadStart);
  return Succeed(err);
}

}  // namespace
}  // namespace wex::lisp

using namespace wex::lisp;

void wexfranz_SetForkProc(wexfranz_Fork fork) {
  host_fork = fork;
  LocalError installed_already;
  wex_SetForkTech(franz_fork, &installed_already);
}

void wexfranz_CallThreadProc(wexfranz_ThreadProc procedure, void* argument) { procedure(argument); }
