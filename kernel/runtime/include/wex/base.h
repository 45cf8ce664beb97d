/* What every public header of the kernel needs: the export mark, C linkage, and the plainest types. */
#ifndef WEX_BASE_H
#define WEX_BASE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define WEX_API extern "C" __attribute__((visibility("default")))
#else
#define WEX_API extern __attribute__((visibility("default")))
#endif

#define WEX_PRINTF(format_index, first_index) __attribute__((format(printf, format_index, first_index)))

/* A 32-bit truth value: 0 is false, anything else true. */
typedef uint32_t wex_Boolean;

typedef struct wex_Error wex_Error;

/* Transport info: the texts of a stack of layers, outermost first, ended by NULL.
   One that is owned is a single block holding the array and its texts, freed with wex_free. */
typedef const char* const* wex_TransportInfo;

/* A queued procedure call. The record is its maker's; `next` belongs to the queue that holds it. */
typedef struct wex_Closure {
  struct wex_Closure* next;
  void (*proc)(void* rock);
  void* rock;
} wex_Closure;

/* Seconds, and thousandths from 0 to 999. An absolute time counts from 1 January 1970 UTC. */
typedef struct wex_FineTime {
  int32_t ft_s;
  uint32_t ft_t;
} wex_FineTime;

/* What a read met after the bytes that it delivered. */
typedef struct wex_TransportReport {
  wex_Boolean tr_eom; /* the end of the message */
  wex_Boolean tr_eof; /* the end of the stream */
} wex_TransportReport;

#endif
