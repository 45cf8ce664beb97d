/* What belongs to the w3ng protocol, whose protocol info is "w3ng" or "w3ng_1". It runs over any reliable
   transport that keeps message boundaries, such as record marking or w3mux. */
#ifndef WEX_W3NG_H
#define WEX_W3NG_H

#include <wex/handles.h>

/* The id of "HTTP-ng.RemoteObjectBase", which the kernel defines when the protocol is first used unless a
   runtime has. Where a type descends from it, an object of an unknown subtype is asked for its hierarchy. */
#define WEX_W3NG_ROOT_TYPE_ID WEX_W3NG_TYPE_ID("RemoteObjectBase")
#define WEX_W3NG_TYPE_ID(name) "w3ngid:wex.invalid/HTTP-ng/" name

/* A new text, "w3ng:<server id>/<instance handle>;type=<type id>;cinfo=<contact info>", which names the
   server's first w3ng port. Takes the server's mutex; the caller keeps the object alive. */
WEX_API char* wex_w3ng_URLOfObject(wex_Object* object, wex_Error* err);

/* Whether a run of values may be copied to or from a message as it lies in memory: never. Takes no lock. */
WEX_API wex_Boolean _wex_w3ng_CanMoveAsBlock(wex_Call* call, wex_LanguageIndex language, const wex_Type* type,
                                             wex_Boolean nested, uint32_t* alignment, wex_Error* err);

#endif
