// The road of a debug message: its lock, its prefixes, and the handler that receives it.
#include "runtime/debug_output.h"

#include <wex/time.h>

#include <atomic>
#include <cstdio>

#include "runtime/error.h"
#include "runtime/lock_technique.h"
#include "runtime/pointer_mark.h"
#include "runtime/trace.h"

namespace wex {
namespace {

WEX_PRINTF(1, 0) void WriteToStandardError(const char* format, va_list arguments) {
  std::vfprintf(stderr, format, arguments);
}

constinit std::atomic<wex_DebugMessageHandler> message_handler = WriteToStandardError;
constinit std::atomic<wex_ThreadPrinter> thread_printer = nullptr;
constinit std::FILE* output_file = nullptr;  // under wex_debugmu

WEX_PRINTF(1, 0) void WriteToFile(const char* format, va_list arguments) {
  std::vfprintf(output_file, format, arguments);
  std::fflush(output_file);
}

// Printing can lead to printing: a failure report, a traced allocation in the handler, the raise hook in the
// lock technique. Only a thread's outermost message takes the mutex.
struct ThreadOutput {
  uint32_t open_messages = 0;
  bool took_mutex = false;
  bool in_handler = false;
};
constinit thread_local ThreadOutput output;

// A refusal means that the caller holds the mutex itself, which serves as well.
void OpenMessage(bool lock) {
  if (output.open_messages++ > 0 || !lock) return;
  LocalError refusal;
  LockTechnique().lt_acquire(wex_debugmu, &refusal);
  output.took_mutex = Ok(&refusal);
}

void CloseMessage() {
  if (output.open_messages == 1 && std::exchange(output.took_mutex, false)) {
    LocalError outcome;
    LockTechnique().lt_release(wex_debugmu, &outcome);
    outcome.MustBeOk();
  }
  if (output.open_messages > 0) --output.open_messages;
}

// What the handler itself causes to be printed goes to standard error, or it would come back without end.
// Every handler is given the format with one mark before each pointer.
WEX_PRINTF(1, 0) void Emit(const char* format, va_list arguments) {
  String room;
  if (output.in_handler) return WriteToStandardError(WithOnePointerMark(format, room), arguments);
  const wex_DebugMessageHandler handler = message_handler;
  if (!handler) return;
  output.in_handler = true;
  handler(WithOnePointerMark(format, room), arguments);
  output.in_handler = false;
}

void EmitPrefixes(bool name_thread) {
  if (!message_handler.load() || output.open_messages > 1) return;
  if (Tracing(kTraceTiming)) {
    const wex_FineTime now = wex_FineTime_Now();
    wex_DebugPrintfCont("%d:%u ", now.ft_s, now.ft_t);
  }
  const wex_ThreadPrinter printer = thread_printer;
  if (printer && name_thread) printer(wex_DebugPrintfCont);
}

WEX_PRINTF(2, 0) void PrintMessage(bool name_thread, const char* format, va_list arguments) {
  OpenMessage(LockTechniqueInstalled());
  EmitPrefixes(name_thread);
  Emit(format, arguments);
  CloseMessage();
}

}  // namespace

void PrintNamingThread(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  PrintMessage(true, format, arguments);
  va_end(arguments);
}

}  // namespace wex

using namespace wex;

void wex_DebugPrintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  PrintMessage(Tracing(kTraceThread), format, arguments);
  va_end(arguments);
}

void wex_DebugPrintfIntro(const char* format, ...) {
  _wex_InitDebugging();
  OpenMessage(true);
  EmitPrefixes(Tracing(kTraceThread));
  va_list arguments;
  va_start(arguments, format);
  Emit(format, arguments);
  va_end(arguments);
}

void wex_DebugPrintfCont(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Emit(format, arguments);
  va_end(arguments);
}

void wex_DebugPrintfFin(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Emit(format, arguments);
  va_end(arguments);
  CloseMessage();
}

void wex_SetDebugMessageHandler(wex_DebugMessageHandler handler) {
  message_handler = handler == WEX_DEFAULT_DEBUG_HANDLER ? WriteToStandardError : handler;
}

void wex_SendDebugOutputToFile(const char* path) {
  std::FILE* file = std::fopen(path, "we");
  if (!file) return wex_DebugPrintf("Can't open debugging output file \"%s\".\n", path);
  OpenMessage(LockTechniqueInstalled());
  if (std::FILE* previous = std::exchange(output_file, file)) std::fclose(previous);
  message_handler = WriteToFile;
  CloseMessage();
}

void wex_SetThreadPrinter(wex_ThreadPrinter printer) { thread_printer = printer; }
