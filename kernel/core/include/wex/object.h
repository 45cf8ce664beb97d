/* Objects: how they are made and named, what keeps them alive, and how they are published. */
#ifndef WEX_OBJECT_H
#define WEX_OBJECT_H

#include <wex/handles.h>

/* Making and finding. */

/* The caller has the server entered, for any type (wex_CreateTrueServer returns it entered for
   wex_rootClass), and it stays entered. `lso` is the language's own object. The object that has the handle
   already is returned if it is of `type`; otherwise NULL when it is of another type, when the server is a
   surrogate or has been banked, or when `type` is a singleton's and its object exists. */
WEX_API wex_Object* wex_FindOrCreateTrueObject(const char* instance_handle, wex_Server* server,
                                               wex_Class* type, void* lso);
/* These return an object with its server entered for `static_type`, or NULL with no lock held.
   A type that is not known here is asked of the server. */
WEX_API wex_Object* wex_FindOrCreateSurrogate(wex_Server* server, const char* instance_handle,
                                              wex_Class* static_type, wex_Error* err);
WEX_API wex_Object* wex_ObjectOfSBH(const char* reference, wex_Class* static_type, wex_Error* err);
/* As those, entered for wex_rootClass. */
WEX_API wex_Object* wex_FindObject(const char* server_id, const char* instance_handle);

/* Accessors. They accept NULL, need no lock, and what they give stays the kernel's. */

WEX_API wex_Class* wex_ClassOfObject(const wex_Object* object);
WEX_API wex_Server* wex_ServerOfObject(const wex_Object* object);
WEX_API const char* wex_IhOfObject(const wex_Object* object);
WEX_API wex_Boolean wex_TrueInstanceP(const wex_Object* object);
WEX_API wex_Boolean wex_InstanceTrueForLangP(const wex_Object* object, wex_LanguageIndex language);

/* References. */

/* The caller holds the server's mutex. The texts live as long as the object; the handle is NULL when none can
   be formed. */
WEX_API const char* wex_MstidOfObject(wex_Object* object);
WEX_API const char* wex_SBHOfObject(wex_Object* object);
/* A new string binding handle. */
WEX_API char* wex_FormSBH(const char* server_id, const char* instance_handle, const char* type_id,
                          const char* pinfo, wex_TransportInfo tinfo, wex_Error* err);

/* Splits a reference. Any out-parameter may be NULL. The first three texts are new, and `*type_id` is NULL
   when the reference names none; `*cinfo` is new if `*cinfo_owned`, and otherwise points into `reference`. */
typedef wex_Boolean (*wex_SBHParser)(const char* reference, char** instance_handle, char** server_id,
                                     char** type_id, const char** cinfo, uint32_t* cinfo_length,
                                     wex_Boolean* cinfo_owned, wex_Error* err);
WEX_API wex_Boolean wex_ParseSBH(const char* reference, char** instance_handle, char** server_id,
                                 char** type_id, const char** cinfo, uint32_t* cinfo_length,
                                 wex_Boolean* cinfo_owned, wex_Error* err);
/* False when the scheme has a parser already. The built-in ones are registered by the first parse. */
WEX_API wex_Boolean wex_RegisterSBHParser(const char* scheme, wex_SBHParser parser);

/* Life. An object stays while a language has an object of its own for it (an "LSO") or the kernel is
   interested. The caller of these has entered the server, for `static_type` or else the object's type. Any of
   them that reports may destroy the object, or leave the server for a while to tell a collectible surrogate's
   server. */

/* Hears, with the server entered, that the kernel's interest has changed. False gives up the LSO. */
typedef wex_Boolean (*wex_Noter)(wex_Object* object, wex_Boolean interested);
/* Once for a language, with no lock held. */
WEX_API void wex_SetNoter(wex_Noter noter, wex_LanguageIndex language);

WEX_API void* wex_GetLanguageSpecificObject(const wex_Object* object, wex_LanguageIndex language);
WEX_API wex_Boolean wex_RegisterLSO(wex_Object* object, wex_Class* static_type, void* lso,
                                    wex_LanguageIndex language, wex_Error* err);
/* As wex_RegisterLSO, where a failure is fatal. */
WEX_API void wex_SetLSO(wex_Object* object, wex_Class* static_type, void* lso, wex_LanguageIndex language);
WEX_API void wex_RegisterLanguageSpecificObject(wex_Object* object, void* lso, wex_LanguageIndex language);
/* Changes the count of holds; the first tells nobody, the second goes on as wex_ObjectNoter. */
WEX_API void wex_DHolds(wex_Object* object, int32_t delta);
WEX_API wex_Error wex_DeltaHolds(wex_Object* object, int32_t delta);
/* Works out the kernel's interest afresh and acts on it. */
WEX_API wex_Error wex_ObjectNoter(wex_Object* object);
WEX_API wex_Boolean wex_VeryInterested(const wex_Object* object);

/* Distributed garbage collection, for objects of collectible types. */

/* Once: the true object of wex_GetGcCallbackClass() that servers ping to see that this process lives. */
WEX_API void wex_SetGcClient(wex_Object* callback);
WEX_API wex_Boolean wex_IsGcClientSet(void);
/* Both return the previous value. The time-out is how long a true object outlives its last remote use. */
WEX_API wex_FineTime wex_SetDefaultGCPingPeriod(wex_FineTime period);
WEX_API int32_t wex_SetObjectGCTimeout(wex_Object* object, int32_t seconds, wex_Error* err);
/* Whether the object is known to exist. `*new_connection` is as for wex_StartCall. */
WEX_API wex_Boolean wex_PingObject(wex_Object* object, wex_Connection** new_connection);

/* Binding files: a name service in the directory that WEX_BINDING_DIRECTORY names. */

/* The caller of these two has entered the server for the object's type; it is left on every path.
   Publishing gives a new proof of ownership, or NULL; withdrawing frees the proof. */
WEX_API char* wex_PublishObject(wex_Object* object);
WEX_API wex_Boolean wex_WithdrawObject(wex_Object* object, char* proof);
/* An object that answers a ping comes back with its server entered for `static_type`. The second form says
   whether the file named a new server or new contact info. */
WEX_API wex_Object* wex_LookupObject(const char* server_id, const char* instance_handle,
                                     wex_Class* static_type);
WEX_API wex_Boolean wex_ReLookupObject(const char* server_id, const char* instance_handle,
                                       wex_Class* static_type, wex_Object** object);

/* Versions, beside wex_GetWEXVersion. */

WEX_API uint32_t wex_GetWEXMajorVersion(void);
WEX_API uint32_t wex_GetWEXMinorVersion(void);
WEX_API const char* wex_GetWEXTypeUIDVersion(void);

#endif
