/* What belongs to the CORBA protocols: "iiop", and "siiop", whose requests do not overlap on a connection.
   Both speak GIOP 1.0. Their protocol info is "iiop" or "iiop_1_0_1", which "_" and a percent-encoded object
   key may follow.

   wex_ObjectOfSBH takes CORBA references in these forms:
     IOR:<hexadecimal digits>
     IOR2:<the same bytes, compressed>
     iiop:1.0//<host>:<port>/<key>
     iioploc://[<major>.<minor>@]<host>[:<port>],.../<key>
     iiopname://<addresses, as for iioploc>/<id>[.<kind>]/...    (asks the name service there) */
#ifndef WEX_IIOP_H
#define WEX_IIOP_H

#include <wex/handles.h>

/* An object's reference as a new text; NULL gives the nil reference. It is formed once for each object and
   stays as it is when ports open or close later, so open the server's ports first. Both take the server's
   mutex. */
WEX_API char* wex_IOROfObject(wex_Object* object, wex_Error* err);
WEX_API char* wex_IOR2OfObject(wex_Object* object, wex_Error* err);

/* A new instance handle. A true object that has it answers to that object key, such as "NameService".
   Takes no lock. */
WEX_API char* wex_IIOP_IHFromObjectKey(const uint8_t* key, uint32_t length, wex_Error* err);

/* Moving values as they lie in memory. Neither takes a lock. */

/* Whether values of the type are laid out in the language's memory as in the call's current message, and with
   what alignment. Only "ANSI-C" has such types. `nested` decides nothing. */
WEX_API wex_Boolean _wex_IIOP_CanMoveAsBlock(wex_Call* call, wex_LanguageIndex language, const wex_Type* type,
                                             wex_Boolean nested, uint32_t* alignment, wex_Error* err);
/* Counts the padding up to a multiple of `alignment`, a power of two, as part of the message and returns its
   length. The caller moves that many bytes through the call's transport, and then the block as an opaque. */
WEX_API uint32_t _wex_IIOP_AlignStream(wex_Call* call, uint32_t alignment, wex_Error* err);

#endif
