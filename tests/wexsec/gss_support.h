// Moves texts and bytes in and out of the GSS-API's records.
#pragma once

#include <gtest/gtest.h>
#include <wex/gssapi.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wexsec/gss_input.h"

namespace wex::test {

inline thread_local OM_uint32 minor_status;

// The contents of a buffer of the library's, which is released.
inline std::string Take(gss_buffer_desc& buffer) {
  std::string bytes(std::string_view(static_cast<char*>(buffer.value), buffer.length));
  gss_release_buffer(&minor_status, &buffer);
  return bytes;
}

inline std::string BytesOf(gss_const_OID oid) { return {static_cast<char*>(oid->elements), oid->length}; }

struct NameReleaser {
  void operator()(gss_name_t name) const { gss_release_name(&minor_status, &name); }
};
using Name = std::unique_ptr<GssNameHandle, NameReleaser>;

inline Name Import(std::string_view text, gss_const_OID type = &wexgssns_rfc822_OID) {
  const Input input(text);
  gss_name_t name = nullptr;
  gss_import_name(&minor_status, &input, type, &name);
  return Name(name);
}

inline std::string Display(const Name& name) {
  gss_buffer_desc text;
  EXPECT_EQ(gss_display_name(&minor_status, name.get(), &text, nullptr), GSS_S_COMPLETE);
  return Take(text);
}

}  // namespace wex::test
