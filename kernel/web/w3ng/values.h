// The values in which w3ng differs from XDR. Each procedure fills `err`.
#pragma once

#include <wex/protocol.h>

#include "protocols/common/big_endian.h"

namespace wex::w3ng {

// Of the ids, handles, names and contact infos that the protocol itself carries.
inline constexpr uint32_t kTextLimit = 0xFFFF;

// Strings (strings.cpp). One in the sender's default character set is plain counted bytes. Any other has its
// count flagged, and its character set in the first two of the bytes counted.

// The character set that a connection announces, in which its strings need not name theirs.
inline constexpr wex_Charset kAnnouncedCharset = wex_charset_latin1;

bool WriteString(wex_Call* call, std::string_view text, uint32_t limit, wex_Error* err,
                 wex_Charset charset = wex_charset_latin1);
// What WriteString writes, as it will be written once the call's message has begun.
uint32_t SizeOfString(const wex_Call* call, uint32_t length, uint32_t limit, wex_Error* err,
                      wex_Charset charset = wex_charset_latin1);
// One of the protocol's own texts.
OwnedString ReadText(wex_Call* call, wex_Error* err);

void _w3ng_OutputString(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                        wex_Charset expected, wex_Charset actual, wex_Error* err);
void _w3ng_InputString(wex_Call* call, char** text, uint32_t* length, uint32_t limit, wex_Charset expected,
                       wex_Charset* actual, wex_Error* err);
uint32_t _w3ng_SizeOfString(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                            wex_Charset expected, wex_Charset actual, wex_Error* err);

// Objects (objects.cpp).

void _w3ng_OutputObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                          wex_Class* static_type, wex_Error* err);
void _w3ng_InputObjectID(wex_Call* call, wex_Object** object, wex_Boolean discriminant,
                         wex_Class* static_type, wex_Error* err);
uint32_t _w3ng_SizeOfObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                              wex_Class* static_type, wex_Error* err);

// One contact info, in which the layers are percent-encoded too.
String EncodeContact(const char* pinfo, wex_TransportInfo tinfo);

// Pickles (pickles.cpp): counted bytes in format 3, the first of them sent as 0.

void _w3ng_OutputPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* type, wex_Error* err);
wex_Boolean _w3ng_InputPickle(wex_Call* call, wex_Pickle* pickle, const wex_Type* type, wex_Error* err);
uint32_t _w3ng_SizeOfPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* type, wex_Error* err);

}  // namespace wex::w3ng
