// XDR, the encoding of Sun RPC's values.
#pragma once

#include "protocols/common/value_slots.h"

namespace wex::sunrpc {

using Xdr = BigEndian<XdrPolicy>;

// A string whose type fixes no character set follows a word that names one.
struct XdrString {
  static void Output(wex_Call* call, const char* text, uint32_t length, uint32_t limit, wex_Charset expected,
                     wex_Charset actual, wex_Error* err);
  static void Input(wex_Call* call, char** text, uint32_t* length, uint32_t limit, wex_Charset expected,
                    wex_Charset* actual, wex_Error* err);
  static uint32_t Size(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                       wex_Charset expected, wex_Charset actual, wex_Error* err);
};

// A record with the value slots filled.
constexpr wex_Protocol XdrProtocol() {
  wex_Protocol protocol = BigEndianProtocol<XdrPolicy>();
  WEX_SET_SLOTS(protocol, string, XdrString);
  return protocol;
}

}  // namespace wex::sunrpc
