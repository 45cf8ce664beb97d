// The GSS-API library in the kernel's manner: its statuses become errors, and what it hands out is given back
// by destructors.
#pragma once

#include <wex/gss.h>

#include "runtime/memory.h"

namespace wex::gss {

struct Status {
  bool failed() const { return GSS_ERROR(major) != 0; }
  bool wants_more() const { return (major & GSS_S_CONTINUE_NEEDED) != 0; }

  OM_uint32 major = GSS_S_COMPLETE;
  OM_uint32 minor = 0;
};

// Calls an entry point, supplying its first argument, the place for the minor status.
template <class EntryPoint, class... Arguments>
Status Invoke(EntryPoint entry_point, Arguments... arguments) {
  Status status;
  status.major = entry_point(&status.minor, arguments...);
  return status;
}

String _gss_StatusString(OM_uint32 major);

Failure _gss_RaiseGSSError(Status status, wex_Error* err, Where where = {});

// Fills `err` from the status. A failure is traced as `call`, which names the caller and the entry point.
bool Check(Status status, const char* call, wex_Error* err, Where where = {});

// Owns a handle that `kRelease` gives back.
template <class Handle, OM_uint32 (*kRelease)(OM_uint32*, Handle*)>
class Held {
 public:
  Held() = default;
  Held(Held&& other) noexcept : handle_(other.Release()) {}
  ~Held() {
    if (handle_) Invoke(kRelease, &handle_);
  }

  explicit operator bool() const { return handle_ != nullptr; }
  Handle get() const { return handle_; }
  // For the entry point that fills it.
  Handle* address() { return &handle_; }
  Handle Release() { return std::exchange(handle_, nullptr); }

 private:
  Handle handle_ = nullptr;
};

using Name = Held<gss_name_t, gss_release_name>;
using OidSet = Held<gss_OID_set, gss_release_oid_set>;

// A buffer that the library has filled, or is to fill.
struct Buffer : gss_buffer_desc {
  Buffer() : gss_buffer_desc{} {}
  Buffer(Buffer&& other) noexcept : Buffer() { *this = std::move(other); }
  Buffer& operator=(Buffer&& other) noexcept {
    std::swap<gss_buffer_desc>(*this, other);
    return *this;
  }
  ~Buffer() {
    if (length > 0) Invoke(gss_release_buffer, this);
  }

  Bytes bytes() const { return {static_cast<const uint8_t*>(value), length}; }
  std::string_view text() const { return AsText(bytes()); }
};

// Describes the kernel's own bytes as an input.
inline gss_buffer_desc Describe(Bytes bytes) { return {bytes.size(), const_cast<uint8_t*>(bytes.data())}; }

inline Bytes BytesOf(const gss_OID_desc& oid) {
  return {static_cast<const uint8_t*>(oid.elements), oid.length};
}

}  // namespace wex::gss
