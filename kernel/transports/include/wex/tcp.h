/* The TCP transport's default buffer size and its counters. Nothing here takes a lock. */
#ifndef WEX_TCP_H
#define WEX_TCP_H

#include <wex/base.h>

/* Sets the size of the buffers for transport infos that are read from now on and name none; 0 stands for
   4096, and no buffer is larger than 4 MiB. Returns the previous setting. */
WEX_API uint32_t wex_tcp_SetDefaultBuffersize(uint32_t size);

/* Starts the counts again: the first five from 0, the most connections open from those open now. */
WEX_API void wex_tcp_InitializeStats(void);

/* The counts wrap at 2 to the 32nd. */
WEX_API void wex_tcp_GetStats(uint32_t* bytes_sent, uint32_t* bytes_received, uint32_t* moorings_created,
                              uint32_t* connections_accepted, uint32_t* connections_made, uint32_t* open_now,
                              uint32_t* most_open);

#endif
