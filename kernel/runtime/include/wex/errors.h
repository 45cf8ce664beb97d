/* Error records. Every fallible operation reports its outcome in one that its caller supplies.
   A record needs no setting up; after a failure its owner calls wex_FreeErrp before using it again.
   Nothing here takes a lock. */
#ifndef WEX_ERRORS_H
#define WEX_ERRORS_H

#include <wex/base.h>

/* The 40 error types in the order of their numbers. */
/* clang-format off */
#define WEX_ERROR_TYPES(X)                                                                               \
  X(success) X(unknown) X(bad_param) X(no_memory) X(imp_limit) X(comm_failure) X(inv_objref)             \
  X(no_permission) X(internal) X(marshal) X(initialize) X(no_implement) X(bad_typecode) X(bad_operation) \
  X(no_resources) X(no_response) X(persist_store) X(bad_inv_order) X(transient) X(free_mem) X(inv_ident) \
  X(inv_flag) X(intf_repos) X(bad_context) X(obj_adapter) X(data_conversion) X(codeset_incompatible)     \
  X(barrier) X(bad_locks) X(broken_locks) X(interrupted) X(gss_security) X(relocate) X(MaxCountExceeded) \
  X(ProtocolAlreadyRegistered) X(TransportAlreadyRegistered) X(BadProtocolInfo) X(GcRegFailed)           \
  X(NoObjectForSBH) X(CantCondition)
/* clang-format on */

#define WEX_ERROR_ENUMERATOR(name) wex_ET_##name,
typedef enum wex_ErrorType { WEX_ERROR_TYPES(WEX_ERROR_ENUMERATOR) } wex_ErrorType;
#undef WEX_ERROR_ENUMERATOR

/* Whether a relocation holds for one call or for the connection's server from now on. */
typedef enum wex_RelocateScope { wex_relocate_call, wex_relocate_conn } wex_RelocateScope;

struct wex_Protocol;
struct wex_TransportCreator;
typedef const struct wex_Protocol* (*wex_ProtocolCreatorProc)(const char* pinfo, wex_Error* err);
typedef struct wex_TransportCreator* (*wex_TransportCreatorProc)(wex_TransportInfo tinfo, wex_Error* err);

/* What an error says beyond its type. Members marked as owned are freed by wex_FreeErrp. */
typedef union wex_ErrorPayload {
  uint32_t minor; /* the standard types, unknown to codeset_incompatible */
  uint16_t interrupted;
  struct {
    uint32_t major;
    uint32_t minor;
  } gss_security;
  struct {
    wex_RelocateScope scope;
    char* pinfo;             /* owned */
    wex_TransportInfo tinfo; /* owned */
  } relocate;
  uint32_t max_count; /* MaxCountExceeded */
  struct {
    const char* name;
    wex_ProtocolCreatorProc registered;
    wex_ProtocolCreatorProc offered;
  } protocol; /* ProtocolAlreadyRegistered */
  struct {
    const char* name;
    wex_TransportCreatorProc registered;
    wex_TransportCreatorProc offered;
  } transport; /* TransportAlreadyRegistered */
  char* text;  /* owned: BadProtocolInfo, NoObjectForSBH */
  struct {
    const char* why;
    wex_Error* nested; /* owned, or NULL */
  } gc_reg_failed;
} wex_ErrorPayload;

/* Success is type wex_ET_success with no file. */
struct wex_Error {
  const char* file;
  int32_t line;
  wex_ErrorType type;
  wex_ErrorPayload u;
};

typedef struct wex_ErrorTypeDetails {
  const char* name;
  const char* description;
  void (*release)(wex_Error* err);
} wex_ErrorTypeDetails;

/* For each type: its descriptor, and a procedure that gives the payload of a record of that type, or NULL. */
#define WEX_DECLARE_ERROR_TYPE(name)                 \
  WEX_API const wex_ErrorTypeDetails wex_ETS_##name; \
  WEX_API wex_ErrorPayload* wex_ErrpQua_##name(wex_Error* err);
WEX_ERROR_TYPES(WEX_DECLARE_ERROR_TYPE)
#undef WEX_DECLARE_ERROR_TYPE

WEX_API const wex_Error wex_success_err;

WEX_API const wex_ErrorTypeDetails* wex_GetErrorTypeDetails(wex_ErrorType type);
WEX_API const char* wex_ErrorFile(const wex_Error* err);
WEX_API int32_t wex_ErrorLine(const wex_Error* err);

/* Frees what the payload owns and leaves the record's fields as they are. */
WEX_API void wex_FreeErrp(wex_Error* err);
/* A heap copy that takes over what the payload owns, or NULL; freed with wex_FreeNestedErr. */
WEX_API wex_Error* wex_ErrDup(const wex_Error* err);
WEX_API void wex_FreeNestedErr(wex_Error* err);

/* Frees the payload and returns the minor code of the matching CORBA system exception, whose index in the
   standard's order goes to `major`; that is -1 when there is none. */
WEX_API uint32_t wex_CORBAizeSystemErr(wex_Error* err, int32_t* major);

/* The hook, if not NULL, hears of every raise before the record is filled. */
typedef void (*wex_RaiseDebugHook)(wex_ErrorType type, const char* file, int line);
WEX_API void wex_SetRaiseDebugHook(wex_RaiseDebugHook hook);
/* Tells the hook of a raise; a runtime calls it before it fills a record itself. */
WEX_API void _wex_NoteRaise(wex_ErrorType type, const char* file, int line);

#endif
