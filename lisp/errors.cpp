// Error records for a host that cannot lay one out, and their descriptions.
#include "errors.h"

#include <cstdarg>
#include <cstdio>

#include "blocks.h"

namespace wex::lisp {
namespace {

WEX_PRINTF(1, 2) char* NewText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Given no buffer, vsnprintf just reports the length without the terminating zero: a text of 12
  // characters needs a size of 13.
  const size_t size = std::vsnprintf(nullptr, 0, format, arguments) + size_t{1};
  va_end(arguments);

  char* text = MustAllocate<char>(size);
  // Measuring used up the argument list, so it is started afresh for the pass that writes.
  va_start(arguments, format);
  std::vsnprintf(text, size, format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace

bool Raise(wex_Error* err, wex_ErrorType type, uint32_t minor, Where where) {
  _wex_NoteRaise(type, where.file, where.line);
  // Checked before the record is written through the pointer, and after the raise has been noted.
  _wex_FullAssert(err != nullptr, "err is null", where.file, where.line);
  *err = {where.file, where.line, type, {.minor = minor}};
  // Lets a caller fill the record and fail in one return statement.
  return false;
}

}  // namespace wex::lisp

using namespace wex::lisp;

// The record is a copy of the success value in memory from the kernel's allocator, so the host can
// free it as it does other blocks.
wex_Error* wexfranz_CreateErrorStruct() { return MustCreate(wex_success_err); }

wex_Error* wexfranz_ClearErrorStruct(wex_Error* err) {
  Succeed(err);
  return err;
}

wex_Boolean wexfranz_ErrorOK(const wex_Error* err) { return Ok(err); }

char* wexfranz_ErrorDetails(const wex_Error* err) {
  const wex_ErrorTypeDetails* details = wex_GetErrorTypeDetails(err->type);
  const char* file = wex_ErrorFile(err);
  // A record without a file gives an empty name here, since %s must not be handed a null pointer.
  return NewText("%s: %s\nraised on line %d in %s", details->name, details->description, wex_ErrorLine(err),
                 file ? file : "");
}

char* wexlisp_FormatError(const char* /*file*/, int32_t /*line*/, wex_ErrorType type) {
  const wex_ErrorTypeDetails* details = wex_GetErrorTypeDetails(type);
  return NewText("<WEX-kernel-error `%s' (%s)>", details->name, details->description);
}

void wexlisp_SetFailureActions(int check_action, int assertion_action, int memory_action) {
  wex_SetCheckFailureAction(check_action);
  wex_SetAssertionFailureAction(assertion_action);
  wex_SetMemFailureAction(memory_action);
}
