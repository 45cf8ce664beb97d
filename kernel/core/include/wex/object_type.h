/* Object types, their methods and exceptions. All of them live until the process ends, and are compared
   by address. */
#ifndef WEX_OBJECT_TYPE_H
#define WEX_OBJECT_TYPE_H

#include <wex/handles.h>

/* An interned exception; the pointer is to its full name. */
typedef const char* wex_Exception;

/* Reads a request's arguments, runs the method and writes the reply. */
typedef void (*wex_MethodStubProc)(wex_Call* call);

WEX_ENUM(wex_ArgDirection){wex_arg_in = 1, wex_arg_out = 2, wex_arg_in_out = 3};

/* The supertype of every type, whose methods the kernel serves itself. */
WEX_API wex_Class* const wex_rootClass;
/* The type of the object given to wex_SetGcClient. */
WEX_API wex_Class* wex_GetGcCallbackClass(void);

/* Definition. The caller holds wex_otmu. Texts are copied. A definition that repeats an earlier one gives
   the earlier record; one that contradicts it fails. */

/* `unique_id` is the type's identity: a type is found by it, and by `name` with wex_FindClassFromName.
   `brand`, or NULL (an empty brand is the same), is a label beside the name, such as a version: it is kept,
   reported by wex_DataOfClass and must be repeated by a repeated definition, but travels in no message and
   finds nothing. `singleton` is NULL, or the protocol info of the port that serves the type's one object.
   A supertype may be defined later. */
WEX_API wex_Class* wex_DefineObjectType(const char* name, const char* brand, const char* unique_id,
                                        const char* singleton, wex_Boolean optional, wex_Boolean collectible,
                                        const char* documentation, uint32_t method_count,
                                        uint32_t supertype_count, const char* const* supertype_ids,
                                        wex_Error* err);
/* Fills the method slot `index`, below the type's method count. A request names its method by `name` over
   IIOP and HTTP, by `index` over w3ng, and by `id` over Sun RPC and Courier, where it is the procedure number
   (at most 0xFFFF for Courier). The kernel finds a method by id among its own methods first, which have ids
   from 0xFF00 to 0xFFFE: give each method of a type an id of its own below 0xFF00. `return_type_id` is NULL
   for a method that returns nothing. */
WEX_API wex_Method* wex_DefineMethod(wex_Class* type, uint32_t index, const char* name, uint32_t id,
                                     wex_Boolean cacheable, wex_Boolean asynchronous,
                                     uint32_t exception_count, const wex_Exception* exceptions,
                                     uint32_t argument_count, const char* return_type_id, wex_Error* err);
/* Fills the argument slot `index`, below the method's argument count; an out or in-out argument marks the
   method as one that returns values. `sibling` is kept with the argument and changes nothing that the kernel
   does: pass false. */
WEX_API wex_Boolean wex_DefineMethodArg(wex_Method* method, uint32_t index, const char* name,
                                        wex_Boolean sibling, wex_ArgDirection direction, const char* type_id,
                                        wex_Error* err);
/* Fails unless every method of the type has been defined. */
WEX_API wex_Boolean wex_ObjectTypeDefined(const wex_Class* type, wex_Error* err);
/* The full name is "wex:<interface>.<name>", or `name` alone when `interface_name` is NULL. */
WEX_API wex_Exception wex_DefineException(const char* interface_name, const char* name,
                                          const char* value_type_id, wex_Error* err);

/* Queries that take wex_otmu themselves; the caller must not hold it. */

WEX_API wex_Class* wex_FindClassFromName(const char* name);
WEX_API wex_Class* wex_FindClassFromID(const char* unique_id);
/* Whether `type` is `ancestor` or descends from it. */
WEX_API wex_Boolean wex_IsSubObjectType(const wex_Class* type, const wex_Class* ancestor);
WEX_API wex_Boolean wex_HasSubtypes(const wex_Class* type);

/* Accessors. They take no lock, and what they give stays the kernel's. */

WEX_API wex_Boolean wex_CollectibleP(const wex_Class* type);
WEX_API wex_Boolean wex_PhonyOfClass(const wex_Class* type);
WEX_API const char* wex_IDOfClass(const wex_Class* type);
WEX_API const char* wex_DocStringOfClass(const wex_Class* type);
WEX_API wex_Method* wex_MethodNOfClass(const wex_Class* type, uint32_t index);
/* Any out-parameter may be NULL. `methods` receives the first method; wex_MethodNOfClass gives the others. */
WEX_API wex_Boolean wex_DataOfClass(const wex_Class* type, const char** name, const char** brand,
                                    const char** unique_id, const char** singleton, wex_Boolean* collectible,
                                    uint32_t* method_count, uint32_t* supertype_count,
                                    wex_Class* const** supertypes, wex_Boolean* optional,
                                    wex_Method** methods);
WEX_API wex_Boolean wex_DataOfMethod(wex_Method* method, const char** name, uint32_t* id,
                                     wex_Boolean* cacheable, wex_Boolean* asynchronous,
                                     uint32_t* exception_count, const wex_Exception** exceptions,
                                     wex_MethodStubProc** stubs);
/* Looks among the root type's methods, then among the type's own. */
WEX_API wex_Method* wex_FindMethodByID(const wex_Class* type, uint32_t id);
WEX_API uint32_t wex_IDOfMethod(const wex_Method* method);
WEX_API const char* wex_NameOfMethod(const wex_Method* method);
WEX_API uint32_t wex_ExceptionCountOfMethod(const wex_Method* method);
/* `index` counts from 1. */
WEX_API wex_Exception wex_ExceptionOfMethod(const wex_Method* method, uint32_t index);
/* The type id of the exception's value, or NULL. */
WEX_API const char* wex_TypeOfException(wex_Exception exception);
WEX_API wex_MethodStubProc wex_GetMethodStubProc(const wex_Method* method, wex_LanguageIndex language);
WEX_API void wex_SetMethodStubProc(wex_Method* method, wex_MethodStubProc stub, wex_LanguageIndex language);

#endif
