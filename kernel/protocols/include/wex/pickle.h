/* Pickles: typed values in a block of bytes, formed and read through a call record of the caller's with the
   entry points of marshal.h.

     forming: StartPickle, [SizeOf...], WritePickle, Output..., EndPickle
     reading: StartPickle, ReadPickle, Input..., EndPickle

   A pickle keeps no character sets: a text is read as being in the expected one. Where its type fixes none,
   the reader must name one all the same, or wex_InputEString fails with marshal.

   These take wex_otmu to look types up; the caller must not hold it. */
#ifndef WEX_PICKLE_H
#define WEX_PICKLE_H

#include <wex/marshal.h>

/* The connection of a pickle call is one of these. */
WEX_API wex_Connection _wex_pickle2_Format;
WEX_API wex_Connection _wex_pickle3_Format;

/* `constraint`, if not NULL, admits only that type and its subtypes. */
WEX_API wex_Boolean wex_StartPickle(wex_Call* call, const wex_Type* constraint, wex_Error* err);
/* `size` may be 0: the pickle grows as needed. */
WEX_API wex_Boolean wex_WritePickle(wex_Call* call, uint32_t size, const char* type_uid, wex_Error* err);
/* Reads the caller's bytes in place. */
WEX_API wex_Boolean wex_ReadPickle(wex_Call* call, wex_Pickle pickle, wex_Error* err);
/* Hands the bytes, formed or read, to `pickle`; when that is NULL, frees them. Fails, and does neither, if
   reading has left bytes over. */
WEX_API wex_Boolean wex_EndPickle(wex_Call* call, wex_Pickle* pickle, wex_Error* err);
WEX_API wex_Boolean wex_FreePickle(wex_Pickle* pickle, wex_Error* err);

/* The type of the value inside. The text is not the caller's, and may point into the pickle. */
WEX_API const char* wex_PickleType(wex_Pickle pickle, wex_Error* err);
WEX_API wex_TypeKind wex_PickleTypeKind(wex_Pickle pickle, wex_Error* err);
/* A new array of new texts: that type and the supertypes that the pickle names. It is never empty. */
WEX_API wex_Boolean wex_PickleTypes(wex_Pickle pickle, char*** type_uids, uint32_t* count, wex_Error* err);

/* A pickle as a value of a call, or of another pickle. What is read is the caller's. */
WEX_API void wex_OutputPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* type, wex_Error* err);
WEX_API wex_Boolean wex_InputPickle(wex_Call* call, wex_Pickle* pickle, const wex_Type* type, wex_Error* err);
WEX_API uint32_t wex_SizeOfPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* type, wex_Error* err);

#endif
