// w3ng: requests and replies in big-endian words. Once both ends of a connection have seen an operation and
// an object, a request names the two in a single word.
#pragma once

#include <wex/object.h>
#include <wex/protocol.h>

namespace wex {

// The first use defines the root type, for which it takes wex_otmu.
const wex_Protocol* _wex_w3ng_Protocol(const char* pinfo, wex_Error* err);

// The wex_SBHParser of "w3ng".
wex_Boolean _wex_w3ng_ParseSBH(const char* url, char** instance_handle, char** server_id, char** type_id,
                               const char** cinfo, uint32_t* cinfo_length, wex_Boolean* cinfo_owned,
                               wex_Error* err);

// No type does until the protocol has been used. Takes wex_otmu.
bool DescendsFromW3ngRoot(const wex_Class* type);

// The one type known here among the nearest in the hierarchy that the surrogate's server reports, or null.
// Called with no lock held.
wex_Class* _wex_w3ng_FindClassViaRPC(wex_Object* surrogate, wex_Error* err);

}  // namespace wex
