// What a pickle format supplies, and what the formats share.
//
// Beside what its stream needs, a pickle call keeps its constraint in ca_prdata; ca_flags.protocol is set
// while the header waits for the object whose type it will name.
#pragma once

#include "protocols/common/value_slots.h"
#include "protocols/pickle/stream.h"
#include "protocols/pickle/type_naming.h"

namespace wex::pickle {

// Each procedure fills `err`, and is given only pickles whose first byte is of its format.
struct PickleFormat {
  uint32_t number;
  wex_Connection* connection;
  const char* end_name;  // for traces
  // Writes the header, with room for `value_size` bytes after it; an object's is left to OutputObject.
  bool (*write_pickle)(wex_Call* call, uint32_t value_size, const char* uid, wex_Error* err);
  std::optional<Header> (*parse_header)(Bytes pickle, wex_Error* err);
  wex_TypeKind (*type_kind)(Bytes pickle, wex_Error* err);
};

extern const PickleFormat kFormat2;
extern const PickleFormat kFormat3;

// What a kind query gives when it fails.
inline constexpr wex_TypeKind kNoKind = {};

// Leaves the header to OutputObject.
bool AwaitObject(wex_Call* call, uint32_t value_size, wex_Error* err);

using ObjectHeaderWriter = bool (*)(wex_Call* call, const String& ancestry, wex_Error* err);
// The output slot for objects, which writes the header first if that is waiting.
void OutputObject(ObjectHeaderWriter write_header, wex_Call* call, wex_Object* object,
                  wex_Boolean discriminant, wex_Class* static_type, wex_Error* err);

// The text and its NUL.
inline Bytes Terminated(const String& text) { return AsBytes({text.c_str(), text.size() + 1}); }

// The text at the start of `bytes`, whose NUL must be among them.
const char* TextIn(Bytes bytes, wex_Error* err);

struct PicklePolicy : XdrPolicy {
  using Stream = PickleStream;
  static constexpr bool kExtendsSign = false;
  static constexpr bool kStrictFlags = true;
  static constexpr bool kReversesLongReal = true;
  static constexpr bool kNamesCharset = false;
  static constexpr bool Carries(wex_Charset /*expected*/, wex_Charset /*actual*/) { return true; }
};

// No call road leads through a pickle.
template <class Result, class... Arguments>
Result InvalidSlot(Arguments... /*arguments*/) {
  Fatal("invalid pickling protocol method invoked");
}

template <class... Slots>
constexpr void Invalidate(Slots&... slots) {
  ((slots = InvalidSlot), ...);
}

template <class Policy, ObjectHeaderWriter kWriteObjectHeader>
constexpr wex_Protocol PickleProtocol() {
  wex_Protocol p = BigEndianProtocol<Policy>();
  p.pr_sizing_required = p.pr_needs_reliable = true;
  p.pr_output_objectid = [](auto... arguments) { OutputObject(kWriteObjectHeader, arguments...); };
  Invalidate(p.pr_form_handle, p.pr_create_data_block, p.pr_free_data_block, p.pr_close_connection,
             p.pr_init_call, p.pr_start_request, p.pr_discard_output, p.pr_finish_request, p.pr_read_header,
             p.pr_delay_interp, p.pr_resume_interp, p.pr_abandon_delayed_interp, p.pr_interpret_reply,
             p.pr_discard_input, p.pr_reply_read, p.pr_interpret_request, p.pr_request_read,
             p.pr_begin_sizing_reply, p.pr_begin_reply, p.pr_finish_reply, p.pr_begin_sizing_exception,
             p.pr_begin_exception, p.pr_finish_exception, p.pr_prefinish_call, p.pr_finish_call);
  return p;
}

}  // namespace wex::pickle
