/* The techniques built on the operating system's threads, with which one call makes the kernel threaded.
   The caller of these entry points need hold no mutex. */
#ifndef WEX_OS_THREADS_H
#define WEX_OS_THREADS_H

#include <pthread.h>
#include <wex/locks.h>
#include <wex/main_loop.h>

/* Installs the wait, lock and fork techniques, the main loop and the thread printer. Call it before any
   other use of the kernel, holding no mutex. Later calls repeat the outcome of the first. */
WEX_API wex_Boolean wex_InitializeOSThreading(wex_Error* err);

/* Gives the three records, which stay the kernel's, without installing them. */
WEX_API void wex_OSThreads_GetTech(const wex_WaitTech** wait_tech, const wex_LockTech** lock_tech,
                                   const wex_MainLoop** main_loop);

/* Gives the procedures that read and write the calling thread's one value. When a thread started by the
   kernel ends with a value, that goes to the destructor (or NULL) named in the first call. */
typedef void (*wex_PerThreadDataDestructor)(void* value);
typedef void* (*wex_PerThreadDataGetter)(void);
typedef void (*wex_PerThreadDataSetter)(void* value, wex_Error* err);
WEX_API wex_Boolean wex_OSThreads_GetPerThreadDataTech(wex_PerThreadDataDestructor destructor,
                                                       wex_PerThreadDataGetter* get,
                                                       wex_PerThreadDataSetter* set, wex_Error* err);

/* Starts a detached thread that runs proc(arg). */
WEX_API wex_Boolean wex_OSForkNewThread(void (*proc)(void* arg), void* arg, wex_Error* err);

/* The same, except that a thread given back through `thread` is the caller's to join or detach. */
WEX_API wex_Boolean wex_OSForkNewThreadEx(void (*proc)(void* arg), void* arg, pthread_t* thread,
                                          wex_Error* err);

#endif
