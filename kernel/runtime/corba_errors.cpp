// The CORBA system exception that stands for each kernel error.
#include <wex/hash.h>

#include "runtime/error.h"
#include "runtime/trace.h"

namespace wex {
namespace {

struct SystemException {
  int32_t index;
  uint32_t minor;
};

constexpr SystemException kNoException = {-1, 0};
constexpr uint32_t kInterruptedMinorBase = 0x10000;

// The standard types are numbered in the standard's order, after success.
constexpr SystemException Standard(wex_ErrorType type, uint32_t minor) {
  return {static_cast<int32_t>(type) - 1, minor};
}

// A failed check's place as one decimal number that a remote caller can report: file hash, then line.
uint32_t EncodePlace(const wex_Error& err) {
  constexpr uint32_t kFileHashes = 32771;
  constexpr uint32_t kFileScale = 10000;
  constexpr uint32_t kLineBase = 1000;
  return wex_hash_HashString(Printable(err.file), kFileHashes) * kFileScale + err.line + kLineBase;
}

SystemException ExceptionFor(const wex_Error& err) {
  switch (err.type) {
    case kBadParam:
    case kNoMemory:
    case kImpLimit:
    case kCommFailure:
    case kInvObjref:
    case kMarshal:
    case kBadTypecode:
    case kBadOperation:
    case kNoResources:
    case kTransient: return Standard(err.type, err.u.minor);
    case kInternal:
      return Standard(kInternal, err.u.minor == internal_minor::kCheck ? EncodePlace(err) : err.u.minor);
    case kBarrier: return Standard(kBarrier, 0);
    case kBadLocks: return Standard(kInternal, internal_minor::kBadLocks);
    case kBrokenLocks: return Standard(kInternal, internal_minor::kBrokenLocks);
    case kInterrupted: return Standard(wex_ET_no_response, kInterruptedMinorBase + err.u.interrupted);
    case kGssSecurity: return Standard(kNoPermission, err.u.gss_security.major);
    default: return Failed(&err) && err.type <= wex_ET_data_conversion ? Standard(err.type, 0) : kNoException;
  }
}

}  // namespace
}  // namespace wex

uint32_t wex_CORBAizeSystemErr(wex_Error* err, int32_t* major) {
  const auto [index, minor] = wex::ExceptionFor(*err);
  wex_FreeErrp(err);
  *major = index;
  return minor;
}
