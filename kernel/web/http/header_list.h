// The headers of a message that was read, in their order of arrival.
#pragma once

#include <string_view>

#include "runtime/byte_buffer.h"

namespace wex::http {

// The value is empty for a header that has none.
struct Header {
  std::string_view name;
  std::string_view value;
};

// All headers lie in one block, each as its name, ":", its value and LF. Adding to the list moves them.
class HttpHeaderList {
 public:
  class Cursor {
   public:
    explicit Cursor(std::string_view rest = {}) : rest_(rest) {}
    Header operator*() const;
    void operator++() { rest_.remove_prefix(rest_.find('\n') + 1); }
    bool operator==(const Cursor& other) const { return rest_.size() == other.rest_.size(); }

   private:
    std::string_view rest_;
  };

  // Takes a line of a head, not empty: a new header, or more of the last one. A malformed one is marshal.
  bool AddLine(std::string_view line, wex_Error* err);

  uint32_t count() const { return count_; }
  Cursor begin() const { return Cursor(text_.text()); }
  static Cursor end() { return Cursor(); }

  // The value of the first header with exactly that name; empty when there is none.
  std::string_view _http_get_header(std::string_view name) const;

 private:
  bool Add(std::string_view line, wex_Error* err);
  bool Continue(std::string_view line, wex_Error* err);

  ByteBuffer text_;
  uint32_t count_ = 0;
};

}  // namespace wex::http
