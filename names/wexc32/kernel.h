// Owners for what the kernel's C interface hands out: error records, texts, surrogates and locks.
#pragma once

#include <wex/wex.h>

#include <memory>
#include <string>

namespace wex::c32 {

// The minor codes that this runtime raises or looks for.
namespace minor {
constexpr uint32_t kMalformed = 0;             // marshal
constexpr uint32_t kTooLong = 5;               // marshal
constexpr uint32_t kNil = 13;                  // inv_objref
constexpr uint32_t kNoSuchObject = 20;         // inv_objref
constexpr uint32_t kUndeclaredException = 60;  // bad_param
constexpr uint32_t kStartOver = 0;             // transient
constexpr uint32_t kNoAnswerInTime = 3;        // comm_failure
}  // namespace minor

// Sets a record that holds no failure yet; the first failure stands.
void Raise(wex_Error* record, wex_ErrorType type, uint32_t minor, const char* file = __builtin_FILE(),
           int line = __builtin_LINE());

// An error record that frees its payload. It stands wherever the kernel asks for one.
class Error {
 public:
  Error() = default;
  Error(const Error&) = delete;
  ~Error() { wex_FreeErrp(&record_); }

  operator wex_Error*() { return &record_; }

  bool ok() const { return record_.type == wex_ET_success; }
  bool Is(wex_ErrorType type, uint32_t minor) const {
    return record_.type == type && record_.u.minor == minor;
  }
  const char* name() const { return wex_GetErrorTypeDetails(record_.type)->name; }

  // The first failure stands.
  void Raise(wex_ErrorType type, uint32_t minor, const char* file = __builtin_FILE(),
             int line = __builtin_LINE());
  void Clear();
  // For a step that only a fault of the program can fail: anything but success ends the process.
  void MustBeOk(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const;

 private:
  wex_Error record_ = {};
};

struct KernelFree {
  void operator()(const char* text) const { wex_free(const_cast<char*>(text)); }
};
using KernelText = std::unique_ptr<const char, KernelFree>;

// Holds a server entered for a type.
class EnteredServer {
 public:
  EnteredServer(wex_Server* server, const wex_Class* type) : server_(server), type_(type) {
    wex_EnterServer(server_, type_);
  }
  // Takes over the entry with which the kernel has just returned `object`.
  EnteredServer(const wex_Object* object, const wex_Class* type)
      : server_(wex_ServerOfObject(object)), type_(type) {}
  EnteredServer(const EnteredServer&) = delete;
  ~EnteredServer() { wex_ExitServer(server_, type_); }

 private:
  wex_Server* server_;
  const wex_Class* type_;
};

// Keeps the kernel's object for a reference to another server's.
class Surrogate {
 public:
  Surrogate(const std::string& reference, wex_Class* type);
  Surrogate(const Surrogate&) = delete;
  ~Surrogate();

  // Null when the kernel has refused the reference.
  wex_Object* get() const { return object_; }

 private:
  wex_Object* object_;
};

// Holds wex_otmu, under which types are defined.
class TypeTablesLock {
 public:
  TypeTablesLock() { wex_AcquireMutex(wex_GetOTMutex()); }
  TypeTablesLock(const TypeTablesLock&) = delete;
  ~TypeTablesLock() { wex_ReleaseMutex(wex_GetOTMutex()); }
};

}  // namespace wex::c32
