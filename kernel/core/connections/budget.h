// The count of descriptors in use, against the budget. Everything here is under wex_cmu.
#pragma once

#include <wex/base.h>

#include "runtime/error.h"

namespace wex {

extern int32_t wex_fdbudget;
extern int32_t wex_fdstaken;
// How often descriptors have been given back, so that a wait can tell whether any were.
extern uint64_t descriptors_given_back;

void _wex_AddFdsTaken(int32_t delta, Where where = {});

inline bool WithinBudget(int32_t more) { return more <= 0 || wex_fdstaken + more <= wex_fdbudget; }

// Closes idle connections, the longest idle first, until at most `goal` descriptors are taken; with threads
// it waits for that until `deadline`, if not null. The caller holds no server's mutex. Success does not mean
// that the goal was met.
bool _wex_ReduceFdsTo(int32_t goal, const wex_FineTime* deadline, wex_Error* err);

// When a wait for descriptors that begins now is given up.
wex_FineTime DescriptorDeadline();

// Reduces until `count` more descriptors fit, waiting until DescriptorDeadline() at most. False without an
// error when they do not.
bool MakeRoomForDescriptors(int32_t count, wex_Error* err);

// Tells whoever waits for descriptors to look again: some may have come free, or can be freed now.
void NoteBudgetEased();

}  // namespace wex
