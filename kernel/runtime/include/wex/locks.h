/* Mutexes, conditions and threads, all supplied by the language runtime through its techniques.
   Until a lock technique is installed the program is single-threaded: a mutex only records whether it is
   held, and there are no conditions. Mutexes are not recursive. */
#ifndef WEX_LOCKS_H
#define WEX_LOCKS_H

#include <wex/base.h>
#include <wex/errors.h>

/* Handles, whose records are the technique's. Each is named by a kind text and a name text. */
typedef struct wex_Mutex wex_Mutex;
typedef struct wex_Condition wex_Condition;

/* The creators copy their texts and return NULL on failure. Every other slot fills its error record:
   bad_param for a bad argument, bad_locks for a broken locking rule. A technique without conditions leaves
   the last five slots NULL. */
typedef struct wex_LockTech {
  wex_Boolean lt_timed_wait; /* whether lt_wait honours a limit; if not, it is never given one */
  wex_Mutex* (*lt_mcreate)(const char* kind, const char* name);
  void (*lt_mnames)(wex_Mutex* mutex, const char** kind, const char** name, wex_Error* err);
  void (*lt_acquire)(wex_Mutex* mutex, wex_Error* err);
  void (*lt_hold)(wex_Mutex* mutex, wex_Error* err); /* succeeds only if the caller holds the mutex */
  void (*lt_release)(wex_Mutex* mutex, wex_Error* err);
  void (*lt_mdestroy)(wex_Mutex* mutex, wex_Error* err);
  wex_Condition* (*lt_ccreate)(const char* kind, const char* name);
  void (*lt_cnames)(wex_Condition* condition, const char** kind, const char** name, wex_Error* err);
  void (*lt_notify)(wex_Condition* condition, wex_Error* err); /* wakes every waiter */
  void (*lt_cdestroy)(wex_Condition* condition, wex_Error* err);
  /* Lets go of m and m2, which may be one mutex, until a notification or the absolute limit (NULL for none),
     then takes m2 and m again. */
  void (*lt_wait)(wex_Condition* condition, wex_Mutex* m, wex_Mutex* m2, const wex_FineTime* limit,
                  wex_Error* err);
} wex_LockTech;

/* Installs the technique, which must outlive the kernel, and makes the global mutexes anew; NULL keeps the
   current one. Refused with bad_param 3 once a mutex or condition has been made, or while a mutex is held.
   A technique without conditions is installed although bad_param 22 is reported. */
WEX_API void wex_SetLockTech(const wex_LockTech* technique, wex_Error* err);

/* The global mutexes, read-only for callers. */
WEX_API wex_Mutex* wex_otmu;    /* object types and value types */
WEX_API wex_Mutex* wex_cmu;     /* connections, the table of servers, the descriptor budget */
WEX_API wex_Mutex* wex_prmu;    /* protocols */
WEX_API wex_Mutex* wex_trmu;    /* transports and invented ids */
WEX_API wex_Mutex* wex_gcmu;    /* distributed garbage collection */
WEX_API wex_Mutex* wex_daimu;   /* deferred work and the default loop's alarms */
WEX_API wex_Mutex* wex_debugmu; /* debug output */
WEX_API wex_Mutex* wex_cvtomu;  /* time limits of condition waits */
/* wex_otmu, for runtimes that cannot read exported data. */
WEX_API wex_Mutex* wex_GetOTMutex(void);

/* The caller's new mutex, or NULL. It must not be held when it is destroyed. */
WEX_API wex_Mutex* wex_CreateMutex(const char* kind, const char* name);
WEX_API wex_Boolean wex_DestroyMutex(wex_Mutex* mutex, wex_Error* err);

/* Failure of these is a fatal assertion. wex_HoldMutex only asserts that the caller holds the mutex. */
WEX_API void wex_AcquireMutex(wex_Mutex* mutex);
WEX_API void wex_HoldMutex(wex_Mutex* mutex);
WEX_API void wex_ReleaseMutex(wex_Mutex* mutex);

/* Acquire and release that report failure. `hard` says that the record already holds the caller's outcome,
   which a failure frees and replaces with broken_locks. On success only a soft entry writes to the record. */
WEX_API wex_Boolean wex_EnterMutexWork(wex_Mutex* mutex, wex_Boolean hard, wex_Error* err, const char* file,
                                       int line);
WEX_API wex_Boolean wex_ExitMutexWork(wex_Mutex* mutex, wex_Boolean hard, wex_Error* err, const char* file,
                                      int line);

/* Whether the technique has conditions, which is what makes a program threaded. */
WEX_API wex_Boolean wex_CanCondition(void);

/* The caller's new condition. It must have no waiters when it is destroyed. */
WEX_API wex_Condition* wex_CreateCondition(const char* kind, const char* name, wex_Error* err);
WEX_API wex_Error wex_DestroyCondition(wex_Condition* condition);

/* Wake every waiter; any mutexes may be held. Failure is broken_locks, or as a result CantCondition. */
WEX_API wex_Boolean wex_CondNotify(wex_Condition* condition, wex_Error* err);
WEX_API wex_Error wex_NotifyCondition(wex_Condition* condition);

/* Waits for a notification or the absolute limit (NULL for none). m guards the awaited state; m2 is a mutex
   outside it in the lock order, or m again. Both are held on entry and on return and let go in between.
   A time-out is a success, so the caller looks at its state and the clock again. */
WEX_API wex_Boolean wex_CMWait2Full(wex_Condition* condition, wex_Mutex* m, wex_Mutex* m2,
                                    const wex_FineTime* limit, wex_Error* err, const char* file, int line);

/* Starts a thread that runs procedure(argument). */
typedef wex_Boolean (*wex_ForkTech)(void (*procedure)(void* argument), void* argument, wex_Error* err);

/* Accepted once; a second call is internal 31. */
WEX_API wex_Boolean wex_SetForkTech(wex_ForkTech technique, wex_Error* err);
/* Starts a thread through the fork technique, which must be there. The thread holds no lock at first. */
WEX_API wex_Boolean wex_Fork(void (*procedure)(void* argument), void* argument, wex_Error* err);

#endif
