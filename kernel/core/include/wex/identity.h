/* Identities, which say who a party is in one scheme, and passports, which hold at most one of each scheme.
   Nothing here takes a lock: register identity types before calls begin, and use a passport from one thread
   at a time. */
#ifndef WEX_IDENTITY_H
#define WEX_IDENTITY_H

#include <wex/handles.h>

typedef struct wex_IdentityType {
  const char* it_name;
  /* Writes the text and a NUL and returns the text's length; or fails and returns the size it needs. */
  uint32_t (*it_string_form)(const void* data, char* buffer, uint32_t size, wex_Error* err);
  void* (*it_duplicate)(void* data, wex_Error* err);
  void (*it_free)(void* data, wex_Error* err);
  /* Both NULL for a type that cannot be pickled. A NULL `*buffer` receives a new block. */
  uint32_t (*it_pickle)(const void* data, uint8_t** buffer, uint32_t size, wex_Error* err);
  void* (*it_unpickle)(const uint8_t* bytes, uint32_t length, wex_Error* err);
} wex_IdentityType;

typedef struct wex_Identity {
  const wex_IdentityType* type;
  wex_Boolean owned_by_passport; /* the passport that holds it frees it; otherwise its maker does */
  void* data;
} wex_Identity;

/* The data of an opaque identity: one block, which also holds the name and the bytes. */
typedef struct OpaqueIdentityInfo {
  const char* name;
  uint32_t length;
  const uint8_t* bytes;
  uint32_t references;
} OpaqueIdentityInfo;

WEX_API const wex_IdentityType wex_NoIdentity_s;
/* Its data is the text that describes a connection's peer. */
WEX_API const wex_IdentityType wex_ConnectionIdentity_s;
/* Not in the registry until a runtime registers it. */
WEX_API const wex_IdentityType wex_OpaqueIdentity_s;

/* The registry keeps the pointer. */
WEX_API wex_Boolean wex_RegisterIdentityType(const wex_IdentityType* type, wex_Error* err);
WEX_API const wex_IdentityType* wex_FindIdentityTypeByName(const char* name, wex_Error* err);

/* A copied or unpickled identity is the caller's, to be freed with wex_FreeIdentity. */
WEX_API wex_Identity* wex_CopyIdentity(const wex_Identity* identity, wex_Error* err);
WEX_API wex_Identity* wex_UnpickleIdentity(const wex_IdentityType* type, const uint8_t* bytes,
                                           uint32_t length, wex_Error* err);
WEX_API wex_Boolean wex_FreeIdentity(wex_Identity* identity, wex_Error* err);
WEX_API uint32_t wex_DisplayIdentity(const wex_Identity* identity, char* buffer, uint32_t size,
                                     wex_Error* err);
WEX_API uint32_t wex_PickleIdentity(const wex_Identity* identity, uint8_t** buffer, uint32_t size,
                                    wex_Error* err);

/* The passport is the caller's; `first` may be NULL. */
WEX_API wex_Passport* wex_CreatePassport(wex_Identity* first, wex_Error* err);
/* Frees the passport and the identities that it owns. */
WEX_API wex_Boolean wex_DestroyPassport(wex_Passport* passport, wex_Error* err);
WEX_API wex_Boolean wex_AddIdentity(wex_Passport* passport, wex_Identity* identity, wex_Error* err);
WEX_API wex_Identity* wex_FindIdentity(const wex_Passport* passport, const wex_IdentityType* type);
/* Takes the identity out without freeing it. */
WEX_API wex_Identity* wex_RemoveIdentity(wex_Passport* passport, const wex_IdentityType* type,
                                         wex_Error* err);
/* Frees the identity it displaces if the passport owned that. */
WEX_API wex_Boolean wex_ReplaceIdentity(wex_Passport* passport, wex_Identity* identity, wex_Error* err);

#endif
