/* Wait cohorts: groups of transports whose blocking waits are disabled and enabled together. */
#ifndef WEX_WAIT_COHORT_H
#define WEX_WAIT_COHORT_H

#include <wex/base.h>

typedef struct wex_WaitCohort wex_WaitCohort;

/* A cohort with one reference, the caller's; NULL with success in a single-threaded program. A permanent
   one must never lose its last reference. Needs no mutex. */
WEX_API wex_WaitCohort* wex_CreateWaitCohort(const char* kind, const char* name, wex_Boolean permanent,
                                             wex_Error* err);

/* Adds `delta` references; the cohort is freed with the last. The caller holds wex_cmu. */
WEX_API wex_Boolean wex_DeltaWaitCohortRefCount(wex_WaitCohort* cohort, int32_t delta, wex_Error* err,
                                                const char* file, int line);

/* Adds `delta` to the number of disables in force. The caller holds wex_cmu. */
WEX_API wex_Boolean wex_DeltaCohortWaits(wex_WaitCohort* cohort, int32_t delta, wex_Error* err);

#endif
