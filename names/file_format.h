// The lines of a backing file. Each context has one, which those of its bindings follow:
//
//   <bindings> <server id> <instance handle>
//      <id> <kind> L <server id> <instance handle> <bindings>     a context of this server
//      <id> <kind> C <handle>                                     any other context
//      <id> <kind> O <handle>                                     any other object
//
// A string is its length, one blank and its bytes, which may be anything but NUL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "names/cos_naming.h"

namespace wex::names {

struct StoredContext {
  std::string_view server_id;
  std::string_view instance_handle;
  uint32_t binding_count = 0;
};

struct StoredReference {
  BindingType type;
  std::string_view handle;
};

struct StoredBinding {
  std::string_view id;
  std::string_view kind;
  std::variant<StoredContext, StoredReference> target;
};

std::string LineOf(const StoredContext& context);
std::string LineOf(const StoredBinding& binding);

// Takes any text, and allocates nothing: what it gives points into the text. A line that is badly formatted
// gives nothing, and so does every one after it.
class BackingFileReader {
 public:
  explicit BackingFileReader(std::string_view text) : text_(text) {}

  bool at_end() const { return position_ == text_.size(); }
  // The number of the line that was read last, from 1.
  int line_number() const;

  std::optional<StoredContext> ReadContextLine();
  std::optional<StoredBinding> ReadBindingLine();
  // Reads a context line only as far as its server id.
  std::optional<std::string_view> ReadServerId();

 private:
  bool Skip(std::string_view expected);
  void SkipBlanks();
  uint32_t Number();
  std::string_view String();
  std::variant<StoredContext, StoredReference> Target();
  bool EndLine();

  std::string_view text_;
  size_t position_ = 0;
  size_t line_start_ = 0;
  bool ok_ = true;
};

}  // namespace wex::names
