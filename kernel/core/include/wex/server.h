/* Servers and languages. A true server holds objects that one language of this process implements; a
   surrogate server stands for one elsewhere.

   To enter a server for a type is to take wex_gcmu (if the type is collectible and the server true), wex_cmu
   and the server's mutex. The kernel frees a server as its mutex is left with no objects, connections, ports,
   holds or language data in it. */
#ifndef WEX_SERVER_H
#define WEX_SERVER_H

#include <wex/handles.h>

/* The same name always gives the same index; the kernel keeps the pointer. A sixth language is fatal. */
WEX_API wex_LanguageIndex wex_RegisterLanguage(const char* name);

/* A runtime's way to make objects on demand. Both procedures run with the server entered. */
typedef struct wex_ObjectTable wex_ObjectTable;
struct wex_ObjectTable {
  /* Makes the object with wex_FindOrCreateTrueObject, or returns NULL. */
  wex_Object* (*ot_object_of_ih)(wex_ObjectTable* self, const char* instance_handle);
  /* Called once, when the server is banked. */
  void (*ot_free)(wex_ObjectTable* self);
  void* ot_rock;
};

/* On success the server owns `id`, a block of the kernel's allocator, and is entered for wex_rootClass.
   `table` may be NULL. */
WEX_API wex_Server* wex_CreateTrueServer(char* id, wex_ObjectTable* table, wex_LanguageIndex language,
                                         wex_Error* err);

/* No lock is needed for these. */
WEX_API const char* wex_IDOfServer(const wex_Server* server);
WEX_API uint32_t wex_CRC32OfIDOfServer(const wex_Server* server);
WEX_API wex_Boolean wex_TrueServerP(const wex_Server* server);

/* Leave for the type that was entered for. */
WEX_API void wex_EnterServer(wex_Server* server, const wex_Class* type);
WEX_API void wex_ExitServer(wex_Server* server, const wex_Class* type);
/* The server's mutex alone; `hard` is as for wex_EnterMutexWork. Whoever may leave the server empty holds
   wex_cmu as well. */
WEX_API wex_Boolean wex_EnterServerMutexFull(wex_Server* server, wex_Boolean hard, wex_Error* err,
                                             const char* file, int line);
WEX_API wex_Boolean wex_ExitServerMutexFull(wex_Server* server, wex_Boolean hard, wex_Error* err,
                                            const char* file, int line);

/* The caller of these holds the server's mutex. */

/* A language's own datum; one that is not NULL keeps the server alive. */
typedef void* wex_LSS;
WEX_API wex_LSS wex_GetLSS(const wex_Server* server, wex_LanguageIndex language);
WEX_API wex_Boolean wex_SetLSS(wex_Server* server, wex_LSS datum, wex_LanguageIndex language, wex_Error* err);
WEX_API wex_Boolean wex_DeltaServerHolds(wex_Server* server, int32_t delta, wex_Error* err);
/* Visits the objects, in no fixed order, until `visit` returns other than 0, and returns that. It may make
   and destroy objects. */
typedef int (*wex_ObjectVisitor)(wex_Object* object, void* rock);
WEX_API int wex_ScanServerObjs(wex_Server* server, wex_ObjectVisitor visit, void* rock);
WEX_API uint32_t wex_NumObjsInServer(const wex_Server* server);
WEX_API uint32_t wex_NumIoingConnsOfServer(const wex_Server* server);

/* Asked, with the server's mutex held, at the first request of a connection whose protocol can forward. It
   raises relocate to say where the server's objects now live. The setter returns the previous rock. */
typedef void (*wex_RelocateProc)(wex_Server* server, void* rock, wex_Error* err);
WEX_API void* wex_SetServerRelocateProc(wex_Server* server, wex_RelocateProc proc, void* rock,
                                        wex_Error* err);

/* Puts the port first in the contact info of new handles. Takes the server's mutex. */
WEX_API void wex_SetServerDefaultPort(wex_Server* server, wex_Port* port);

/* Banking closes a server's ports and idle connections and frees its id for reuse; the record goes with its
   last object. The first two are called with the server entered, the others with no lock. */
WEX_API void wex_PreBankServer(wex_Server* server);
WEX_API void wex_InnerBankServer(wex_Server* server);
WEX_API void wex_BankServer(wex_Server* server);
WEX_API int wex_BankAndScanServer(wex_Server* server, wex_ObjectVisitor visit, void* rock,
                                  uint32_t* busy_connections);

WEX_ENUM(wex_ConsiderResult){
    wex_consider_error,   wex_consider_no_server, wex_consider_no_problem,
    wex_consider_is_true, wex_consider_no_news,   wex_consider_changed,
};
/* Offers a surrogate server whose contact info has failed the one in `sbh`. */
WEX_API wex_ConsiderResult wex_ConsiderSBH(const char* sbh, wex_Error* err);

#endif
