// The texts in which objects travel: percent encoding, contact info, and the parts of a reference.
//
//   handle:       wex:<server id>/<instance handle>;<type id>;<contact info>
//   contact info: <protocol info>@<layer>=<layer>, several joined by ";"
#pragma once

#include <wex/object.h>

#include <optional>
#include <string_view>

#include "core/connections/transport_info.h"

namespace wex {

// References and their parts are taken apart in memory that must be had, and a peer chooses their length.
// This leaves room for the longest that a protocol carries, escaped twice.
inline constexpr size_t kLongestReference = 1 << 20;

// Letters, digits and $ . + - _ stand for themselves; any other byte is "%" and two hex digits.
String _wex_Encode(std::string_view bytes);
// Nothing for a bad escape or an overlong text, which are marshal.
std::optional<String> _wex_Decode(std::string_view text, wex_Error* err);
// The same for a part of a reference, where those and a NUL are inv_objref with `minor`.
std::optional<String> DecodeReferencePart(std::string_view text, uint32_t minor, wex_Error* err);

// Appends one element.
void _wex_AddCinfo(String& cinfo, const char* pinfo, wex_TransportInfo tinfo);
// Splits the first element. Either out-parameter may be null.
bool _wex_ParseCinfo(std::string_view cinfo, OwnedString* pinfo, OwnedTinfo* tinfo, wex_Error* err);

OwnedString _wex_FormSBHFromCinfo(std::string_view server_id, std::string_view instance_handle,
                                  std::string_view type_id, std::string_view cinfo, wex_Error* err);

// The wex_SBHParser of "wex" and "wexsbh".
wex_Boolean Parse_WEX_SBH(const char* reference, char** instance_handle, char** server_id, char** type_id,
                          const char** cinfo, uint32_t* cinfo_length, wex_Boolean* cinfo_owned,
                          wex_Error* err);

// What a reference of any scheme comes to. A nil reference leaves every part empty.
struct ReferenceParts {
  String instance_handle;
  String server_id;
  std::optional<String> type_id;
  String cinfo;

  bool nil() const { return server_id.empty() && instance_handle.empty() && cinfo.empty() && !type_id; }
};

// Parses by the scheme table.
bool ParseReference(const char* reference, ReferenceParts& parts, wex_Error* err);

// The out-parameters of a wex_SBHParser.
struct ParserOutputs {
  char** instance_handle;
  char** server_id;
  char** type_id;
  const char** cinfo;
  uint32_t* cinfo_length;
  wex_Boolean* cinfo_owned;

  // Hands out copies of the parts that were asked for; all of them or none.
  bool Fill(const ReferenceParts& parts, wex_Error* err) const;
};

// Makes a wex_SBHParser of a procedure that fills in ReferenceParts.
template <bool (*kParse)(const char* reference, ReferenceParts& parts, wex_Error* err)>
wex_Boolean SchemeParser(const char* reference, char** instance_handle, char** server_id, char** type_id,
                         const char** cinfo, uint32_t* cinfo_length, wex_Boolean* cinfo_owned,
                         wex_Error* err) {
  ReferenceParts parts;
  const ParserOutputs outputs = {instance_handle, server_id, type_id, cinfo, cinfo_length, cinfo_owned};
  return kParse(reference, parts, err) && outputs.Fill(parts, err);
}

}  // namespace wex
