/* The registry of value types: descriptions full enough to walk a value without a stub. The records are the
   kernel's, live until the process ends, and are only read by others. */
#ifndef WEX_VALUE_TYPE_H
#define WEX_VALUE_TYPE_H

#include <wex/handles.h>

WEX_ENUM(wex_TypeKind){
    wex_byte_tk,     wex_boolean_tk,     wex_character_tk,     wex_shortcharacter_tk, wex_shortinteger_tk,
    wex_integer_tk,  wex_longinteger_tk, wex_shortcardinal_tk, wex_cardinal_tk,       wex_longcardinal_tk,
    wex_real_tk,     wex_shortreal_tk,   wex_longreal_tk,      wex_object_tk,         wex_pipe_tk,
    wex_optional_tk, wex_alias_tk,       wex_union_tk,         wex_sequence_tk,       wex_record_tk,
    wex_array_tk,    wex_enumeration_tk, wex_pickle_tk,        wex_string_tk,
};

WEX_ENUM(wex_ConstantKind){
    wex_byte_cvk,      wex_shortinteger_cvk, wex_integer_cvk, wex_shortcardinal_cvk, wex_cardinal_cvk,
    wex_shortreal_cvk, wex_real_cvk,         wex_boolean_cvk, wex_enumeration_cvk,   wex_string_cvk,
};

/* A value that selects a union arm. */
typedef struct wex_ConstantValue {
  wex_ConstantKind kind;
  union {
    uint8_t byte;
    int16_t shortinteger;
    int32_t integer;
    uint16_t shortcardinal;
    uint32_t cardinal;
    float shortreal;
    double real;
    wex_Boolean boolean;
    const char* enumeration; /* the element's name */
  } value;
} wex_ConstantValue;

typedef struct wex_TypeName {
  const char* interface_name;
  const char* brand; /* or NULL */
  const char* name;
} wex_TypeName;

/* Wherever a description names another type, the pointer is NULL until that type is registered. */

typedef struct wex_RecordField {
  const char* name;
  wex_Type* type;
} wex_RecordField;

typedef struct wex_EnumerationElement {
  const char* name;
  uint32_t value;
} wex_EnumerationElement;

typedef struct wex_UnionArm {
  const char* name;
  wex_Type* type;
  uint32_t value_count;
  wex_ConstantValue* values;
} wex_UnionArm;

/* One member for each kind that has a description. A limit of 0 is none. */
typedef union wex_TypeDescription {
  wex_Class* object;
  wex_Type* base; /* optional, alias */
  struct {
    wex_Type* element;
    uint32_t limit;
  } sequence;
  struct {
    wex_Charset charset;
    uint32_t limit;
    const char* language;
  } string;
  struct {
    wex_Type* element;
    uint32_t dimension_count;
    uint32_t* dimensions;
  } array;
  struct {
    wex_Type* supertype;
    wex_Boolean extensible;
    uint32_t field_count;
    wex_RecordField* fields;
  } record;
  struct {
    uint32_t element_count;
    wex_EnumerationElement* elements;
  } enumeration;
  struct {
    wex_Type* discriminant;
    wex_UnionArm* arms;
    uint16_t arm_count;
    uint16_t default_arm; /* counted from 1; 0 is none */
    wex_Boolean others_allowed;
  } variant; /* union */
} wex_TypeDescription;

struct wex_Type {
  uint32_t name_count; /* the names grow with aliases: read them holding wex_otmu */
  wex_TypeName* names; /* the first is the one it was registered under */
  const char* uid;
  wex_TypeKind kind;
  wex_TypeDescription as;
};

/* The ids of the built-in types. */
WEX_API const char wex_TypeID_wex_CORBA_Object[], wex_TypeID_wex_CString[], wex_TypeID_wex_pickle[],
    wex_TypeID_wex_shortcharacter[], wex_TypeID_wex_character[], wex_TypeID_wex_boolean[],
    wex_TypeID_wex_byte[], wex_TypeID_wex_longreal[], wex_TypeID_wex_longcardinal[],
    wex_TypeID_wex_longinteger[], wex_TypeID_wex_shortreal[], wex_TypeID_wex_shortcardinal[],
    wex_TypeID_wex_shortinteger[], wex_TypeID_wex_real[], wex_TypeID_wex_cardinal[], wex_TypeID_wex_integer[];

/* Registration. The caller holds wex_otmu. Texts are copied, and a type may name ids that are registered
   later. When `uid` is known already, its type is returned unchanged and `*is_new` is false; `is_new`
   may be NULL. A type is found by `uid`, and by "<interface_name>.<name>", which no two types share.
   `brand`, or NULL, is a label kept with the name, such as a version; it finds nothing, but where `uid` is
   not of the "IDL:" form, the TypeCode of an any carries it with the two names, so that a WEX peer registers
   the type under the same three. */

#define WEX_TYPE_NAMING const char *name, const char *interface_name, const char *brand, const char *uid
WEX_API wex_Type* wex_RegisterPrimitiveType(WEX_TYPE_NAMING, wex_TypeKind kind, wex_Boolean* is_new,
                                            wex_Error* err);
WEX_API wex_Type* wex_RegisterObjectType(WEX_TYPE_NAMING, wex_Class* object_type, wex_Boolean* is_new,
                                         wex_Error* err);
WEX_API wex_Type* wex_RegisterSequenceType(WEX_TYPE_NAMING, const char* element_uid, uint32_t limit,
                                           wex_Boolean* is_new, wex_Error* err);
WEX_API wex_Type* wex_RegisterStringType(WEX_TYPE_NAMING, const char* language, wex_Charset charset,
                                         uint32_t limit, wex_Boolean* is_new, wex_Error* err);
WEX_API wex_Type* wex_RegisterArrayType(WEX_TYPE_NAMING, const char* element_uid, uint32_t dimension_count,
                                        const uint32_t* dimensions, wex_Boolean* is_new, wex_Error* err);
WEX_API wex_Type* wex_RegisterRecordType(WEX_TYPE_NAMING, uint32_t field_count, wex_Boolean extensible,
                                         const char* supertype_uid, wex_Boolean* is_new, wex_Error* err);
WEX_API wex_Type* wex_RegisterEnumerationType(WEX_TYPE_NAMING, uint32_t element_count, wex_Boolean* is_new,
                                              wex_Error* err);
WEX_API wex_Type* wex_RegisterUnionType(WEX_TYPE_NAMING, const char* discriminant_uid, uint32_t arm_count,
                                        uint32_t default_arm, wex_Boolean others_allowed, wex_Boolean* is_new,
                                        wex_Error* err);
WEX_API wex_Type* wex_RegisterOptionalType(WEX_TYPE_NAMING, const char* base_uid, wex_Boolean* is_new,
                                           wex_Error* err);
/* An alias whose `uid` is known adds its name to that type. */
WEX_API wex_Type* wex_RegisterAliasType(WEX_TYPE_NAMING, const char* base_uid, wex_Boolean* is_new,
                                        wex_Error* err);

/* Filling in a type's elements, also holding wex_otmu. Filling one again replaces it. */

WEX_API wex_Boolean wex_RegisterRecordField(wex_Type* record, uint32_t index, const char* name,
                                            const char* type_uid, wex_Error* err);
WEX_API wex_Boolean wex_RegisterEnumerationElement(wex_Type* enumeration, uint32_t index, const char* name,
                                                   uint32_t value, wex_Error* err);
WEX_API wex_UnionArm* wex_RegisterUnionArm(wex_Type* variant, uint32_t index, const char* name,
                                           const char* type_uid, uint32_t value_count, wex_Error* err);
WEX_API wex_Boolean wex_RegisterUnionArmValue(wex_UnionArm* arm, uint32_t index,
                                              const wex_ConstantValue* value, wex_Error* err);
/* Whether some id was named and never registered. */
WEX_API wex_Boolean wex_CheckForUnsatisfiedTypeRefs(void);

/* Queries that take wex_otmu themselves. A type that is not found is NULL with success. */

WEX_API wex_Type* wex_FindTypeByUID(const char* uid, wex_Error* err);
/* The name is "<interface>.<name>". */
WEX_API wex_Type* wex_FindTypeByName(const char* dotted_name, wex_Error* err);
/* Whether `type` is a proper subtype of `ancestor`. */
WEX_API wex_Boolean wex_CheckSubtype(const wex_Type* type, const wex_Type* ancestor);

#endif
