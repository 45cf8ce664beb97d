/*
 * Lets a thread wait until a descriptor is ready, through the installed wait technique or, without
 * one, in a nested main loop. With a technique, input waits also watch the reading end of a socket
 * pair, where an unread byte lies while the descriptor cohort's waits are disabled, so that they
 * return at once. The first disable sends that byte, and the enable that brings the count back to
 * zero takes it out. A technique has to be installed before any wait or interruption has gone the
 * nested way.
 */
#include "runtime/fd_wait.h"

#include "runtime/fast_roads.h"
#include "runtime/loop/nested_wait.h"
#include "runtime/threads/techniques.h"
#include "runtime/wait_cohort.h"

namespace wex {
namespace {

constexpr int kNoWakeUp = platform::Descriptor::kNone;
constexpr uint32_t kWakeUpDescriptors = 2;

// Settled at start-up.
constinit const wex_WaitTech* wait_technique = nullptr;
constinit platform::SocketPair wake_up_pair = {kNoWakeUp, kNoWakeUp};
constinit std::atomic<bool> wait_phase = false;  // too late to install a technique

// Under wex_cmu. The pair holds one byte exactly while the cohort's waits are disabled.
constinit wex_WaitCohort* fd_cohort = nullptr;
// Only the presence of a byte counts; its value is not compared with anything, so the wrap from
// 255 to 0 changes nothing.
constinit uint8_t wake_up_serial = 0;

// Relaxed order is enough, since the flag guards no other data and is read only by the assertion
// in wex_SetWaitTech.
void EnterWaitPhase() { wait_phase.store(true, std::memory_order_relaxed); }

bool RaiseWakeUp(wex_Error* err) {
  ++wake_up_serial;
  if (platform::Send(wake_up_pair.writing_end, &wake_up_serial, sizeof wake_up_serial, 0) > 0) return true;
  return Raise(err, kInternal, internal_minor::kErrno);
}

bool WithdrawWakeUp(wex_Error* err) {
  uint8_t serial = 0;
  if (platform::Receive(wake_up_pair.reading_end, &serial, sizeof serial, 0) > 0) return true;
  return Raise(err, kInternal, internal_minor::kErrno);
}

// Whether an input wait may skip the installed technique's slot for what the kernel's own technique does in
// it, which is the same, traces included.
bool WaitsInPlace() { return FastRoadsOpen() && wait_technique->wt_read_wait == kOSWaitTech.wt_read_wait; }

// Out of line, so that a wait without a technique goes straight on to the nested loop.
[[gnu::noinline]] bool WaitForInputWithTechnique(int fd, bool* ready, const wex_FineTime* limit,
                                                 wex_Error* err) {
  if (WaitsInPlace()) {
    *ready = WaitForSourceInThread({fd, kInput}, wake_up_pair.reading_end, limit, err);
    return Ok(err);
  }
  // The slot writes a wex_Boolean, so the answer goes through a local of that type before it
  // reaches the caller's bool.
  wex_Boolean woken = false;
  wait_technique->wt_read_wait(fd, wake_up_pair.reading_end, &woken, limit, err);
  *ready = woken;
  return Ok(err);
}

}  // namespace

bool _wex_WaitForInputOnFD(int fd, bool* ready, const wex_FineTime* limit, wex_Error* err) {
  if (wait_technique) return WaitForInputWithTechnique(fd, ready, limit, err);
  EnterWaitPhase();
  return WaitInNestedLoop({fd, kInput}, ready, limit, err);
}

bool _wex_WaitForOutputOnFD(int fd, bool* ready, const wex_FineTime* limit, wex_Error* err) {
  if (!wait_technique) {
    EnterWaitPhase();
    return WaitInNestedLoop({fd, kOutput}, ready, limit, err);
  }
  // An output wait gets no wake-up descriptor, so disabling waits does not cut it short. Its
  // answer is dropped, and the caller is told to try again in any case.
  wex_Boolean ignored = false;
  wait_technique->wt_write_wait(fd, kNoWakeUp, &ignored, limit, err);
  *ready = true;
  return Ok(err);
}

bool _wex_InterruptFD(int fd, wex_Error* err) {
  // With a technique there are no nested waits to end.
  if (wait_technique) return Raise(err, kBadParam, bad_param_minor::kThreading);
  EnterWaitPhase();
  InterruptNestedWaits(fd);
  return Succeed(err);
}

wex_WaitCohort* _wex_GetFDWaitCohort(wex_Error* err) {
  // The cohort is made on first use and kept. If none comes back, nothing is remembered and the
  // next call tries again; otherwise each caller gets a reference of its own.
  if (!fd_cohort) fd_cohort = wex_CreateWaitCohort("fd", "wait cohort", true, err);
  return fd_cohort && AddCohortReferences(fd_cohort, 1, err) ? fd_cohort : nullptr;
}

wex_WaitCohort* _wex_FDWaitCohort(wex_Error* err) {
  Lock lock(wex_cmu);
  return _wex_GetFDWaitCohort(err);
}

bool _wex_DisableFDWaits(wex_Error* err) {
  if (!WEX_CHECK(fd_cohort, err) || !wex_DeltaCohortWaits(fd_cohort, 1, err)) return false;
  // The count already includes this disable. Going from 0 to 1 sends the byte; going from 1 to 2
  // finds it there and must not add a second.
  return fd_cohort->waits > 1 || RaiseWakeUp(err);
}

bool _wex_EnableFDWaits(wex_Error* err) {
  if (!WEX_CHECK(fd_cohort, err) || !wex_DeltaCohortWaits(fd_cohort, -1, err)) return false;
  // The mirror of the disable: from 2 to 1 the byte stays, from 1 to 0 it is taken out, and input
  // waits block again.
  return fd_cohort->waits > 0 || WithdrawWakeUp(err);
}

}  // namespace wex

using namespace wex;

void wex_SetWaitTech(const wex_WaitTech* technique) {
  // This also refuses a second installation, because the first one enters the wait phase itself.
  WEX_ASSERT(!wait_phase, "SetWaitTech phase");
  EnterWaitPhase();
  wait_technique = technique;

  Lock lock(wex_cmu);
  // The reservation needs wex_cmu, and comes before the pair is opened so that idle connections
  // can make room for its two descriptors.
  ReserveWakeUpDescriptors(kWakeUpDescriptors);
  const auto pair = platform::OpenSocketPair();
  WEX_ASSERT(pair, "SetWaitTech socket 1");
  wake_up_pair = *pair;
}
