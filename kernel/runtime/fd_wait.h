// Waiting for a descriptor: through the wait technique if there is one, otherwise in a nested main loop.
// Each procedure fills `err`, and a bool result says whether it succeeded.
#pragma once

#include <wex/main_loop.h>
#include <wex/wait_cohort.h>

namespace wex {

// Called holding no mutex. `limit` is an absolute time, or null. Either value of `ready` is only a hint to
// look again: it is true as well when waits are disabled, and false when another wait took the event.
bool _wex_WaitForInputOnFD(int fd, bool* ready, const wex_FineTime* limit, wex_Error* err);
bool _wex_WaitForOutputOnFD(int fd, bool* ready, const wex_FineTime* limit, wex_Error* err);

// Ends every nested wait on `fd`. A program with a wait technique disables waits instead.
bool _wex_InterruptFD(int fd, wex_Error* err);

// A new reference to the cohort of all descriptor waits; null with success in a single-threaded program.
wex_WaitCohort* _wex_GetFDWaitCohort(wex_Error* err);  // holding wex_cmu
wex_WaitCohort* _wex_FDWaitCohort(wex_Error* err);     // takes wex_cmu

// While disables outnumber enables, every input wait returns at once. Called holding wex_cmu.
bool _wex_DisableFDWaits(wex_Error* err);
bool _wex_EnableFDWaits(wex_Error* err);

// Supplied by the descriptor budget: counts descriptors as taken for good, and closes idle connections to
// make up for them, without waiting. Called holding wex_cmu.
void ReserveWakeUpDescriptors(uint32_t count);

}  // namespace wex
