// Objects in a call. The discriminant is the URI of the request line and, between kernels, a header that
// names its server; any other object is its string binding handle, as a string.
#pragma once

#include <wex/protocol.h>

#include <optional>
#include <string_view>

namespace wex::http {

void _http_output_object_id(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                            wex_Class* static_type, wex_Error* err);
// The discriminant lies in the head, outside the body that is sized.
uint32_t _http_size_of_object_id(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                                 wex_Class* static_type, wex_Error* err);
void _http_input_object_id(wex_Call* call, wex_Object** object, wex_Boolean discriminant,
                           wex_Class* static_type, wex_Error* err);

// A request's discriminant reads as two strings, a server id and an instance handle. Gives the one that is
// due and moves on; nothing in any other state.
std::optional<std::string_view> TakeDiscriminantText(wex_Call* call);

}  // namespace wex::http
