/* The clock, and arithmetic on fine times. Nothing here takes a lock. */
#ifndef WEX_TIME_H
#define WEX_TIME_H

#include <wex/base.h>

/* The units of ft_t in a second: 1000. */
WEX_API const uint32_t wex_FineTimeRate;

/* The time since 1 January 1970 UTC: to the thousandth, and in whole seconds. */
WEX_API wex_FineTime wex_FineTime_Now(void);
WEX_API int32_t wex_CoarseTime_Now(void);

/* A negative time has its seconds rounded down: -0.5 is {-1, 500}. */
WEX_API wex_FineTime wex_FineTime_Add(wex_FineTime a, wex_FineTime b);
WEX_API wex_FineTime wex_FineTime_Sub(wex_FineTime a, wex_FineTime b);
WEX_API wex_FineTime wex_FineTime_Mul(wex_FineTime a, float factor);
WEX_API wex_FineTime wex_FineTime_FromDouble(double seconds);

/* Negative, zero or positive as a is earlier than, equal to or later than b. */
WEX_API int32_t wex_FineTime_Cmp(wex_FineTime a, wex_FineTime b);

/* n * to / from, rounded down; a modulus of 0 stands for 2 to the 32nd. */
WEX_API uint32_t wex_rescale(uint32_t n, uint32_t from, uint32_t to);

#endif
