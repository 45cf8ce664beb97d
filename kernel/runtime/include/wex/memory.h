/* The kernel's allocator. Every block that crosses the kernel's interface comes from here and belongs to the
   caller, who gives it back with wex_free or wex_full_free. `file` and `line` are the caller's, for traces
   and error records. Nothing here takes a lock. */
#ifndef WEX_MEMORY_H
#define WEX_MEMORY_H

#include <wex/base.h>
#include <wex/debug.h>

/* NULL on failure, which leaves the old block of a reallocation as it was. Asking for 0 bytes never fails,
   though the result may be NULL. */
WEX_API void* wex_full_malloc(size_t size, const char* file, int line);
WEX_API void* wex_full_realloc(void* block, size_t size, const char* file, int line);
WEX_API void wex_full_free(void* block, const char* file, int line);

/* The same, for callers with no place to name. */
WEX_API void* wex_malloc(size_t size);
WEX_API void* wex_realloc(void* block, size_t size);
WEX_API void wex_free(void* block);

/* Failure is no_memory, with the size as its minor code. */
WEX_API void* wex_full_MallocE(size_t size, wex_Error* err, const char* file, int line);
WEX_API void* wex_full_ReallocE(void* block, size_t size, wex_Error* err, const char* file, int line);

/* Never NULL: failure runs the memory failure action and does not return. */
WEX_API void* wex_full_must_malloc(size_t size, const char* file, int line);

/* A copy, padded with NULs to a multiple of four bytes. NULL is copied as NULL, with success. */
WEX_API char* wex_full_StrdupE(const char* text, wex_Error* err, const char* file, int line);
WEX_API char* wex_StrdupE(const char* text, wex_Error* err);

/* The texts joined in a new block; NULL counts as empty. */
WEX_API char* wex_Strcat3E(const char* a, const char* b, const char* c, wex_Error* err);
WEX_API char* wex_Strcat5E(const char* a, const char* b, const char* c, const char* d, const char* e,
                           wex_Error* err);

/* When an allocation fails the freers run, newest first, each followed by another try. A freer runs on the
   failing thread with whatever locks that holds. False if there is no memory to remember it. */
typedef void (*wex_Freer)(size_t size);
WEX_API wex_Boolean wex_AddFreer(wex_Freer freer);

/* What a failure of wex_full_must_malloc does; actions and consumers are those of <wex/debug.h>. */
WEX_API void wex_SetMemFailureAction(int action);
WEX_API void wex_SetMemFailureConsumer(wex_FailureConsumer consumer);

#endif
