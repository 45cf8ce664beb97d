/* Debug output, and what happens when an assertion or a consistency check fails.
   The setters belong to start-up. Output takes wex_debugmu, the innermost lock, so it may be made under any
   other; a handler or a thread printer must take no kernel lock. */
#ifndef WEX_DEBUG_H
#define WEX_DEBUG_H

#include <stdarg.h>
#include <wex/base.h>

/* The kernel's version, a constant text. */
WEX_API const char* wex_GetWEXVersion(void);

/* The debug mask, and whether it has been settled, by a setter or from WEX_DEBUG. Read-only for callers. */
WEX_API uint32_t wex_DebugLevel;
WEX_API wex_Boolean wex_DebuggingInitialized;

/* Both return the previous mask. The text is a number, or flag names joined by ":" of which those that begin
   with "-" are cleared; NULL changes nothing. A mask set before the kernel's first use overrides the
   environment. */
WEX_API uint32_t wex_SetDebugLevel(uint32_t mask);
WEX_API uint32_t wex_SetDebugLevelViaString(const char* text);

/* One whole message. */
WEX_API void wex_DebugPrintf(const char* format, ...) WEX_PRINTF(1, 2);

/* A message in pieces. wex_debugmu is held from the first piece until the last has been printed. */
WEX_API void wex_DebugPrintfIntro(const char* format, ...) WEX_PRINTF(1, 2);
WEX_API void wex_DebugPrintfCont(const char* format, ...) WEX_PRINTF(1, 2);
WEX_API void wex_DebugPrintfFin(const char* format, ...) WEX_PRINTF(1, 2);

/* Prints up to WEX_MAX_DUMP bytes in hexadecimal, numbered from `offset`. The label may be NULL. */
WEX_API void _wex_debug_DumpPacket(const void* bytes, size_t length, size_t offset, const char* label);

/* Receives all debug output. NULL discards it; WEX_DEFAULT_DEBUG_HANDLER writes it to standard error. */
typedef void (*wex_DebugMessageHandler)(const char* format, va_list arguments);
#define WEX_DEFAULT_DEBUG_HANDLER ((wex_DebugMessageHandler)1)
WEX_API void wex_SetDebugMessageHandler(wex_DebugMessageHandler handler);

/* Truncates the file and sends all output there; if it cannot be opened, says so and changes nothing. */
WEX_API void wex_SendDebugOutputToFile(const char* path);

/* Labels each message with its thread while the THREAD flag is on. NULL for no label. */
typedef void (*wex_ThreadPrinter)(void (*print)(const char* format, ...));
WEX_API void wex_SetThreadPrinter(wex_ThreadPrinter printer);

/* Failure actions. A positive number reports the failure and ends the process with that status. */
enum {
  wex_FailureIgnore = 0,    /* no report */
  wex_FailureSleep = -1,    /* report, then sleep for ever so that a debugger can attach: the default */
  wex_FailureExit = -2,     /* report, then exit with status 32767 */
  wex_FailureOnlyRaise = -3 /* consistency checks only: no report */
};
WEX_API void wex_SetAssertionFailureAction(int action);
WEX_API void wex_SetCheckFailureAction(int action);

/* A consumer, which must not be NULL, replaces both the report and the action. It runs with whatever locks
   the failing thread holds. */
typedef void (*wex_FailureConsumer)(const char* file, int line);
WEX_API void wex_SetAssertionFailConsumer(wex_FailureConsumer consumer);
WEX_API void wex_SetCheckFailureConsumer(wex_FailureConsumer consumer);

/* Returns only if the condition holds. */
WEX_API void _wex_FullAssert(int condition, const char* clue, const char* file, int line);

/* Runs the check action; if that returns, raises internal with minor 38 and returns false. */
WEX_API wex_Boolean wex_FullCheckFailed(wex_Error* err, const char* file, int line);

#endif
