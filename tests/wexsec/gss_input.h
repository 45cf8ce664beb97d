// A GSS-API buffer descriptor over an exact-sized copy of some bytes, for tests and fuzzers alike.
#pragma once

#include <wex/gssapi.h>

#include <string_view>
#include <vector>

namespace wex::test {

// The sanitizer sees any read past the end of the copy.
class Input : public gss_buffer_desc {
 public:
  explicit Input(std::string_view bytes) : gss_buffer_desc{}, block_(bytes.begin(), bytes.end()) {
    length = block_.size();
    value = block_.data();
  }
  Input(const Input&) = delete;
  // Accepting a first token points the descriptor at a buffer of the library's.
  ~Input() {
    if (value == block_.data()) return;
    OM_uint32 minor = 0;
    gss_release_buffer(&minor, this);
  }

 private:
  std::vector<char> block_;
};

}  // namespace wex::test
