#include "names/wexc32/kernel.h"

#include <array>
#include <cstdio>

namespace wex::c32 {

void Raise(wex_Error* record, wex_ErrorType type, uint32_t minor, const char* file, int line) {
  if (record->type != wex_ET_success) return;
  _wex_NoteRaise(type, file, line);
  *record = {.file = file, .line = line, .type = type, .u = {.minor = minor}};
}

void Error::Raise(wex_ErrorType type, uint32_t minor, const char* file, int line) {
  c32::Raise(&record_, type, minor, file, line);
}

void Error::Clear() {
  wex_FreeErrp(&record_);
  record_ = {};
}

void Error::MustBeOk(const char* file, int line) const {
  if (ok()) return;
  std::array<char, BUFSIZ> clue;
  std::snprintf(clue.data(), clue.size(), "unhandled error %s from line %d in file %s", name(), record_.line,
                record_.file);
  _wex_FullAssert(false, clue.data(), file, line);
}

Surrogate::Surrogate(const std::string& reference, wex_Class* type)
    : object_(type ? wex_ObjectOfSBH(reference.c_str(), type, Error()) : nullptr) {
  if (!object_) return;
  const EnteredServer entered(object_, type);
  wex_DHolds(object_, 1);
}

Surrogate::~Surrogate() {
  if (!object_) return;
  const EnteredServer entered(wex_ServerOfObject(object_), wex_ClassOfObject(object_));
  wex_Error outcome = wex_DeltaHolds(object_, -1);
  wex_FreeErrp(&outcome);
}

}  // namespace wex::c32
