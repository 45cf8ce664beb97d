/* Moving values in and out of a call's current message, whatever its protocol.

   Each kind has an Output, an Input and a SizeOf entry point; SizeOf gives 0 where the protocol needs no
   sizes. What an Input entry point allocates is the caller's. A limit of 0 is none. After a failure the call
   is good for wex_FinishCall only. No lock is held or taken, except for objects. */
#ifndef WEX_MARSHAL_H
#define WEX_MARSHAL_H

#include <wex/handles.h>
#include <wex/value_type.h>

#define WEX_SCALAR_ENTRY_POINTS(Kind, Value)                                  \
  WEX_API void wex_Output##Kind(wex_Call* call, Value value, wex_Error* err); \
  WEX_API void wex_Input##Kind(wex_Call* call, Value* value, wex_Error* err); \
  WEX_API uint32_t wex_SizeOf##Kind(wex_Call* call, Value value, wex_Error* err)

WEX_SCALAR_ENTRY_POINTS(Byte, uint8_t);
WEX_SCALAR_ENTRY_POINTS(Boolean, wex_Boolean);
WEX_SCALAR_ENTRY_POINTS(ShortCharacter, uint8_t);
WEX_SCALAR_ENTRY_POINTS(Character, uint16_t);
WEX_SCALAR_ENTRY_POINTS(ShortInteger, int16_t);
WEX_SCALAR_ENTRY_POINTS(Integer, int32_t);
WEX_SCALAR_ENTRY_POINTS(LongInteger, int64_t);
WEX_SCALAR_ENTRY_POINTS(ShortCardinal, uint16_t);
WEX_SCALAR_ENTRY_POINTS(Cardinal, uint32_t);
WEX_SCALAR_ENTRY_POINTS(LongCardinal, uint64_t);
WEX_SCALAR_ENTRY_POINTS(ShortReal, float);
WEX_SCALAR_ENTRY_POINTS(Real, double);
WEX_SCALAR_ENTRY_POINTS(LongReal, wex_LongReal);

#undef WEX_SCALAR_ENTRY_POINTS

WEX_API void wex_OutputEnum(wex_Call* call, uint16_t value, const wex_Type* type, wex_Error* err);
WEX_API void wex_InputEnum(wex_Call* call, uint16_t* value, const wex_Type* type, wex_Error* err);
WEX_API uint32_t wex_SizeOfEnum(wex_Call* call, uint16_t value, const wex_Type* type, wex_Error* err);

/* Text in ISO-8859-1. What is read ends with a NUL that `length` does not count. */
WEX_API void wex_OutputString(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                              wex_Error* err);
WEX_API void wex_InputString(wex_Call* call, char** text, uint32_t* length, uint32_t limit, wex_Error* err);
WEX_API uint32_t wex_SizeOfString(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                                  wex_Error* err);

/* Text in a named character set: `expected` is the type's, `actual` the data's. Lengths count bytes, and
   16-bit units are big-endian. */
WEX_API void wex_OutputEString(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                               wex_Charset expected, wex_Charset actual, wex_Error* err);
WEX_API void wex_InputEString(wex_Call* call, char** text, uint32_t* length, uint32_t limit,
                              wex_Charset expected, wex_Charset* actual, wex_Error* err);
WEX_API uint32_t wex_SizeOfEString(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                                   wex_Charset expected, wex_Charset actual, wex_Error* err);

/* Text in 16-bit units of host byte order. Not every protocol holds input to `limit`: go by `*count`. */
WEX_API void wex_OutputWString(wex_Call* call, const uint16_t* units, uint32_t count, uint32_t limit,
                               wex_Error* err);
WEX_API void wex_InputWString(wex_Call* call, uint16_t** units, uint32_t* count, uint32_t limit,
                              wex_Error* err);
WEX_API uint32_t wex_SizeOfWString(wex_Call* call, const uint16_t* units, uint32_t count, uint32_t limit,
                                   wex_Error* err);

/* A counted run of bytes. An empty one may be read as NULL. Set `*bytes` before reading: NULL always gets a
   new block. Over HTTP, with a limit other than 0, anything else is taken for the caller's buffer, which must
   have room for `limit` bytes. Elsewhere it may be replaced by a new block. */
WEX_API void wex_OutputBytes(wex_Call* call, const uint8_t* bytes, uint32_t length, uint32_t limit,
                             wex_Error* err);
WEX_API void wex_InputBytes(wex_Call* call, uint8_t** bytes, uint32_t* length, uint32_t limit,
                            wex_Error* err);
WEX_API uint32_t wex_SizeOfBytes(wex_Call* call, const uint8_t* bytes, uint32_t length, uint32_t limit,
                                 wex_Error* err);

/* Runs whose length both sides know. Input fills the caller's buffer, or a new one where that is NULL. */
WEX_API void wex_OutputStringVec(wex_Call* call, const char* text, uint32_t length, wex_Error* err);
WEX_API void wex_InputStringVec(wex_Call* call, char** text, uint32_t length, wex_Error* err);
WEX_API uint32_t wex_SizeOfStringVec(wex_Call* call, const char* text, uint32_t length, wex_Error* err);
WEX_API void wex_OutputWStringVec(wex_Call* call, const uint16_t* units, uint32_t count, wex_Error* err);
WEX_API void wex_InputWStringVec(wex_Call* call, uint16_t** units, uint32_t count, wex_Error* err);
WEX_API uint32_t wex_SizeOfWStringVec(wex_Call* call, const uint16_t* units, uint32_t count, wex_Error* err);
WEX_API void wex_OutputOpaque(wex_Call* call, const uint8_t* bytes, uint32_t length, wex_Error* err);
WEX_API void wex_InputOpaque(wex_Call* call, uint8_t** bytes, uint32_t length, wex_Error* err);
WEX_API uint32_t wex_SizeOfOpaque(wex_Call* call, const uint8_t* bytes, uint32_t length, wex_Error* err);

/* Objects. The discriminant is the object that a request is addressed to, and its first argument. */

/* The caller has entered the object's server for the object's type; it is left on every path. */
WEX_API void wex_OutputObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                                wex_Class* static_type, wex_Error* err);
/* An object that is not NULL comes back with its server entered for `static_type`. */
WEX_API void wex_InputObjectID(wex_Call* call, wex_Object** object, wex_Boolean discriminant,
                               wex_Class* static_type, wex_Error* err);
/* The caller holds the mutex of the object's server. */
WEX_API uint32_t wex_SizeOfObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                                    wex_Class* static_type, wex_Error* err);
/* A singleton's requests carry no discriminant. Returns with the server entered for the call's type. */
WEX_API wex_Object* wex_GetCallSingleton(wex_Call* call, wex_Error* err);

/* Constructed values: the entry point, then the members' own, then End (also when sizing). */

/* The value follows if it is present; there is no End. */
WEX_API void wex_OutputOptional(wex_Call* call, wex_Boolean present, const wex_Type* type, wex_Error* err);
WEX_API void wex_InputOptional(wex_Call* call, wex_Boolean* present, const wex_Type* type, wex_Error* err);
WEX_API uint32_t wex_SizeOfOptional(wex_Call* call, wex_Boolean present, const wex_Type* type,
                                    wex_Error* err);

/* The length read is the peer's word: let memory grow with the elements that arrive. */
WEX_API void wex_OutputSequence(wex_Call* call, uint32_t length, uint32_t limit, const wex_Type* type,
                                wex_Error* err);
WEX_API void wex_InputSequence(wex_Call* call, uint32_t* length, uint32_t limit, const wex_Type* type,
                               wex_Error* err);
WEX_API uint32_t wex_SizeOfSequence(wex_Call* call, uint32_t length, uint32_t limit, const wex_Type* type,
                                    wex_Error* err);
WEX_API void wex_OutputSequenceMark(wex_Call* call, uint32_t extent, wex_Error* err);
WEX_API void wex_InputSequenceMark(wex_Call* call, uint32_t extent, wex_Error* err);
WEX_API wex_Boolean wex_EndSequence(wex_Call* call, wex_Error* err);

WEX_API void wex_OutputUnion(wex_Call* call, uint32_t discriminant, wex_TypeKind kind, const wex_Type* type,
                             wex_Error* err);
WEX_API void wex_InputUnion(wex_Call* call, uint32_t* discriminant, wex_TypeKind kind, const wex_Type* type,
                            wex_Error* err);
WEX_API uint32_t wex_SizeOfUnion(wex_Call* call, uint32_t discriminant, wex_TypeKind kind,
                                 const wex_Type* type, wex_Error* err);
WEX_API wex_Boolean wex_EndUnion(wex_Call* call, wex_Error* err);

WEX_API void wex_OutputArray(wex_Call* call, uint32_t length, const wex_Type* type, wex_Error* err);
WEX_API void wex_InputArray(wex_Call* call, const wex_Type* type, wex_Error* err);
WEX_API uint32_t wex_SizeOfArray(wex_Call* call, uint32_t length, const wex_Type* type, wex_Error* err);
WEX_API wex_Boolean wex_EndArray(wex_Call* call, wex_Error* err);

WEX_API void wex_OutputRecord(wex_Call* call, const wex_Type* type, wex_Error* err);
WEX_API void wex_InputRecord(wex_Call* call, const wex_Type* type, wex_Error* err);
WEX_API uint32_t wex_SizeOfRecord(wex_Call* call, const wex_Type* type, wex_Error* err);
WEX_API wex_Boolean wex_EndRecord(wex_Call* call, wex_Error* err);

#endif
