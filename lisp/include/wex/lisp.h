/* libwexlisp_acl5: what a Lisp system, the host, needs beside the kernel's own entry points to drive the
   kernel through a foreign-call interface.

   The calling convention is the platform's for C, with the types declared here. Handles, rocks and addresses
   are as wide as a pointer; descriptors, flags, counts, milliseconds and the halves of a 64-bit value have
   32 bits. A procedure of the host's that returns a value returns a fixnum: the value times 4. The glue calls
   the host's procedures on whichever thread the kernel is running, and with whatever locks that holds.

   Unless an entry point says otherwise:
   - it takes no lock, and one that wraps a kernel entry point has that one's rules on locks;
   - what is passed in stays the host's;
   - a result described as "new" is the host's, to be freed with either FreeCStruct; a new vector block goes
     to wexlisp_FreeByteVector or wexlisp_FreeUnicodeVector;
   - where there is no error record, running out of memory runs the kernel's memory failure action. */
#ifndef WEX_LISP_H
#define WEX_LISP_H

#include <wex/pickle.h>
#include <wex/wex.h>

/* A value times 4. The glue shifts it right by 2, keeping the sign unless it is said to be unsigned. */
typedef intptr_t wexfranz_Fixnum;

/* The host's techniques. It installs them at start-up, on one thread and before any other use of the kernel,
   under the rules of wex_SetLockTech, wex_SetMainLoop, wex_SetWaitTech and wex_SetForkTech. */

/* Both block until `fd` is ready or the milliseconds (0 for no limit) have passed, and return 0 only in the
   second case. The read wait also counts as ready once `wake_up_fd` is readable, and must not read from it:
   that is how the kernel gets its waiting threads back when it closes a port or a connection. */
typedef wexfranz_Fixnum (*wexfranz_ReadWait)(int fd, uint32_t milliseconds, int wake_up_fd);
typedef wexfranz_Fixnum (*wexfranz_WriteWait)(int fd, uint32_t milliseconds);
WEX_API void wexfranz_SetWaitTech(wexfranz_ReadWait read_wait, wexfranz_WriteWait write_wait);

/* A creator returns the handle of a new mutex or condition; the texts last only for the call. `hold` may
   check that the calling thread holds the mutex, and `notify` wakes every waiter. The wait has no time limit.
   It lets go of both mutexes, which may be one, and afterwards takes `second_mutex` and then `mutex`. */
typedef wexfranz_Fixnum (*wexfranz_LockCreator)(const char* kind, const char* name);
typedef void (*wexfranz_LockOperation)(intptr_t handle);
typedef void (*wexfranz_ConditionWait)(intptr_t condition, intptr_t mutex, intptr_t second_mutex);
WEX_API void wexfranz_SetLockTech(wexfranz_LockCreator create_mutex, wexfranz_LockOperation acquire,
                                  wexfranz_LockOperation hold, wexfranz_LockOperation release,
                                  wexfranz_LockOperation destroy_mutex, wexfranz_LockCreator create_condition,
                                  wexfranz_LockOperation notify, wexfranz_LockOperation destroy_condition,
                                  wexfranz_ConditionWait wait, wex_Error* err);

/* The creator returns a handle other than 0, which comes back as `alarm`. An alarm fires once, at a time
   counted from 1 January 1970 UTC: the host then calls wexfranz_CallAlarmClosure on a thread that holds no
   mutex. Setting an alarm again moves it. An alarm that the kernel has finished with is unset a last time. */
typedef wexfranz_Fixnum (*wexfranz_AlarmCreator)(void);
typedef void (*wexfranz_AlarmSetter)(wex_Alarm* alarm, int32_t seconds, uint32_t milliseconds,
                                     wex_AlarmProc procedure, void* rock);
typedef void (*wexfranz_AlarmUnsetter)(wex_Alarm* alarm);
WEX_API void wexfranz_SetAlarms(wexfranz_AlarmCreator create, wexfranz_AlarmSetter set,
                                wexfranz_AlarmUnsetter unset);
WEX_API void wexfranz_CallAlarmClosure(wex_AlarmProc procedure, void* rock);

/* Starts a thread that calls wexfranz_CallThreadProc; returns 0 if it could not. */
typedef void (*wexfranz_ThreadProc)(void* argument);
typedef wexfranz_Fixnum (*wexfranz_Fork)(wexfranz_ThreadProc procedure, void* argument);
WEX_API void wexfranz_SetForkProc(wexfranz_Fork fork);
WEX_API void wexfranz_CallThreadProc(wexfranz_ThreadProc procedure, void* argument);

/* Whether a socket can be written now; and whether it becomes readable within the milliseconds (0 for no
   limit). A socket that has failed or been hung up on counts as ready. */
WEX_API wex_Boolean wexfranz_OutputPossibleP(int fd);
WEX_API wex_Boolean wexfranz_WaitForInput(int fd, uint32_t milliseconds);

/* The host's objects. Its handle for one is the kernel object's LSO, with the low bit set while the host
   keeps the object alive for the kernel's sake. */

/* Called with the server entered when the kernel's interest in a surrogate or a collectible object disagrees
   with that bit. Returns the new handle, unsigned; 0 gives the object up. Install it once, with no lock held.
 */
typedef wexfranz_Fixnum (*wexfranz_InterestHook)(uintptr_t handle, wex_Boolean interested);
WEX_API void wexfranz_SetInterestHook(wexfranz_InterestHook hook, wex_LanguageIndex language);

/* The two procedures serve every table, as the slots of wex_ObjectTable do. The first returns the address of
   the kernel object, unsigned, or 0. */
typedef wexfranz_Fixnum (*wexfranz_ObjectFinder)(void* rock, const char* instance_handle);
typedef void (*wexfranz_TableFreer)(void* rock);
WEX_API void wexfranz_SetupObjectTables(wexfranz_ObjectFinder object_of_ih, wexfranz_TableFreer free_table);
/* A table for wex_CreateTrueServer, freed when that server is banked; NULL without memory. */
WEX_API wex_ObjectTable* wexfranz_CreateObjectTable(void* rock);

/* Error records, failures and memory. */

/* A new record, holding success. Neither clearing nor freeing one releases its payload: wex_FreeErrp does. */
WEX_API wex_Error* wexfranz_CreateErrorStruct(void);
WEX_API wex_Error* wexfranz_ClearErrorStruct(wex_Error* err);
WEX_API wex_Boolean wexfranz_ErrorOK(const wex_Error* err);
/* New texts. The first says what was raised and where; the second only names and describes the type. */
WEX_API char* wexfranz_ErrorDetails(const wex_Error* err);
WEX_API char* wexlisp_FormatError(const char* file, int32_t line, wex_ErrorType type);
/* The actions are those of <wex/debug.h>. */
WEX_API void wexlisp_SetFailureActions(int check_action, int assertion_action, int memory_action);

WEX_API void wexfranz_FreeCStruct(void* block);
WEX_API void wexlisp_FreeCStruct(void* block);
/* A new copy; NULL for NULL. */
WEX_API char* wexlisp_Strdup(const char* text);
/* The two may overlap. Does nothing if either is NULL. */
WEX_API void wexlisp_bytencopy(void* destination, const void* source, uint32_t count);

/* The kernel's version, a constant text. */
WEX_API const char* wexlisp_GetLispRuntimeVersion(void);
/* A new, empty text. */
WEX_API char* wexlisp_GetAuthenticationAsString(void);

/* Vectors on their way between the host's heap and the kernel. A NULL block is taken for an empty one. */

typedef struct LispVectorBlock {
  void* data;
  uint32_t count; /* of bytes, or of 16-bit units */
} LispVectorBlock;

/* A new block with a copy of the elements. */
WEX_API LispVectorBlock* wexlisp_ConvertByteVectorToC(const uint8_t* bytes, uint32_t count);
WEX_API LispVectorBlock* wexlisp_ConvertUnicodeVectorToC(const uint16_t* units, uint32_t count);
WEX_API uint32_t wexlisp_ByteVectorSize(const LispVectorBlock* block);
WEX_API uint32_t wexlisp_UnicodeVectorSize(const LispVectorBlock* block);
/* Copy all the elements, and return their count. */
WEX_API uint32_t wexlisp_CopyByteVectorToLisp(const LispVectorBlock* block, uint8_t* destination);
WEX_API uint32_t wexlisp_CopyUnicodeVectorToLisp(const LispVectorBlock* block, uint16_t* destination);
WEX_API void wexlisp_FreeByteVector(LispVectorBlock* block);
WEX_API void wexlisp_FreeUnicodeVector(LispVectorBlock* block);

/* Marshalling, as in <wex/marshal.h>. An Output wrapper is true exactly on success. An Input wrapper returns
   what it read; after a failure that is 0, NULL or a new empty block. */

WEX_API uint8_t wexlisp_InputByte(wex_Call* call, wex_Error* err);
WEX_API wex_Boolean wexlisp_InputBoolean(wex_Call* call, wex_Error* err);
WEX_API int16_t wexlisp_InputShortInteger(wex_Call* call, wex_Error* err);
WEX_API int32_t wexlisp_InputInteger(wex_Call* call, wex_Error* err);
WEX_API uint16_t wexlisp_InputShortCardinal(wex_Call* call, wex_Error* err);
WEX_API uint32_t wexlisp_InputCardinal(wex_Call* call, wex_Error* err);
WEX_API double wexlisp_InputReal(wex_Call* call, wex_Error* err);
WEX_API uint16_t wexlisp_InputEnumCode(wex_Call* call, const wex_Type* type, wex_Error* err);
/* 1 when the value is present, otherwise 0. */
WEX_API wex_Boolean wexlisp_InputOptional(wex_Call* call, const wex_Type* type, wex_Error* err);
/* The count of elements; the discriminant. */
WEX_API uint32_t wexlisp_InputSequence(wex_Call* call, intptr_t ignored, uint32_t limit, const wex_Type* type,
                                       wex_Error* err);
WEX_API uint32_t wexlisp_InputUnion(wex_Call* call, wex_TypeKind kind, const wex_Type* type, wex_Error* err);

/* Short reals for a host that passes every real as a double. The two ways to read one are the same. */
WEX_API wex_Boolean wexlisp_KandROutputShortReal(wex_Call* call, double value, wex_Error* err);
WEX_API uint32_t wexlisp_KandRSizeOfShortReal(wex_Call* call, double value, wex_Error* err);
WEX_API float wexlisp_KandRInputShortReal(wex_Call* call, wex_Error* err);
WEX_API float wexlisp_ANSIInputShortReal(wex_Call* call, wex_Error* err);

/* 64-bit values, as high * 2^32 + low. Input is true exactly on success. */
WEX_API wex_Boolean wexlisp_OutputLongCardinal(wex_Call* call, uint32_t high, uint32_t low, wex_Error* err);
WEX_API uint32_t wexlisp_SizeOfLongCardinal(wex_Call* call, uint32_t high, uint32_t low, wex_Error* err);
WEX_API wex_Boolean wexlisp_InputLongCardinal(wex_Call* call, uint32_t* high, uint32_t* low, wex_Error* err);
WEX_API wex_Boolean wexlisp_OutputLongInteger(wex_Call* call, int32_t high, uint32_t low, wex_Error* err);
WEX_API uint32_t wexlisp_SizeOfLongInteger(wex_Call* call, int32_t high, uint32_t low, wex_Error* err);
WEX_API wex_Boolean wexlisp_InputLongInteger(wex_Call* call, int32_t* high, uint32_t* low, wex_Error* err);

/* Texts; what is read is new. An optional text that is not present is handed on as NULL, which the kernel
   refuses with bad_param. */
WEX_API wex_Boolean wexlisp_OutputString(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                                         wex_Boolean optional, wex_Boolean present, wex_Error* err);
WEX_API uint32_t wexlisp_SizeOfString(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                                      wex_Boolean optional, wex_Boolean present, wex_Error* err);
WEX_API char* wexlisp_InputString(wex_Call* call, uint32_t limit, wex_Error* err);
WEX_API wex_Boolean wexlisp_OutputStringVec(wex_Call* call, const char* text, uint32_t length,
                                            wex_Error* err);
WEX_API uint32_t wexlisp_SizeOfStringVec(wex_Call* call, const char* text, uint32_t length, wex_Error* err);
WEX_API char* wexlisp_InputCharacterVector(wex_Call* call, uint32_t length, wex_Error* err);

/* A whole block with its count, within a limit. What is read is a new block. */
WEX_API wex_Boolean wexlisp_OutputByteSequence(wex_Call* call, const LispVectorBlock* block, uint32_t limit,
                                               wex_Error* err);
WEX_API uint32_t wexlisp_SizeOfByteSequence(wex_Call* call, const LispVectorBlock* block, uint32_t limit,
                                            wex_Error* err);
WEX_API LispVectorBlock* wexlisp_InputByteSequence(wex_Call* call, uint32_t limit, wex_Error* err);
WEX_API wex_Boolean wexlisp_OutputWString(wex_Call* call, const LispVectorBlock* block, uint32_t limit,
                                          wex_Error* err);
WEX_API uint32_t wexlisp_SizeOfWString(wex_Call* call, const LispVectorBlock* block, uint32_t limit,
                                       wex_Error* err);
WEX_API LispVectorBlock* wexlisp_InputWString(wex_Call* call, uint32_t limit, wex_Error* err);

/* The first `length` elements of a block, or its first 16 bytes for a long real; a block that has fewer is
   bad_param. What is read is a new block. */
WEX_API wex_Boolean wexlisp_OutputByteVector(wex_Call* call, const LispVectorBlock* block, uint32_t length,
                                             wex_Error* err);
WEX_API uint32_t wexlisp_SizeOfByteVector(wex_Call* call, const LispVectorBlock* block, uint32_t length,
                                          wex_Error* err);
WEX_API LispVectorBlock* wexlisp_InputByteVector(wex_Call* call, uint32_t length, wex_Error* err);
WEX_API wex_Boolean wexlisp_OutputWStringVec(wex_Call* call, const LispVectorBlock* block, uint32_t length,
                                             wex_Error* err);
WEX_API uint32_t wexlisp_SizeOfWStringVec(wex_Call* call, const LispVectorBlock* block, uint32_t length,
                                          wex_Error* err);
WEX_API LispVectorBlock* wexlisp_InputWStringVec(wex_Call* call, uint32_t length, wex_Error* err);
WEX_API wex_Boolean wexlisp_OutputLongReal(wex_Call* call, const LispVectorBlock* block, wex_Error* err);
WEX_API uint32_t wexlisp_SizeOfLongReal(wex_Call* call, const LispVectorBlock* block, wex_Error* err);
WEX_API LispVectorBlock* wexlisp_InputLongReal(wex_Call* call, wex_Error* err);

/* Reads an object, or takes the call's singleton as its discriminant, and gives its type. The object comes
   back with its server entered for `static_type`. No object is NULL, a line on standard error, and `*type`
   unset. */
WEX_API wex_Object* wexlisp_InputObjectID(wex_Call* call, wex_Class** type, wex_Class* static_type,
                                          wex_Boolean discriminant, wex_Error* err);

/* Calls and connections. */

/* A new call record, or NULL with no_memory. */
WEX_API wex_Call* wexlisp_CreateCallStruct(wex_Error* err);
/* As wex_GetReply, except that a call which must be sent again is a success with `*retry` set. */
WEX_API wex_ProtocolException wexlisp_GetReply(wex_Call* call, uint32_t* exception_index, wex_Boolean* retry,
                                               wex_Connection** new_connection, wex_Error* err);
/* As wex_ReceiveRequest. The two names are the kernel's, and NULL unless there is a request to serve. */
WEX_API wex_ReceiveResult wexlisp_ReceiveRequest(wex_Call* call, wex_Boolean* initialised,
                                                 wex_Connection* connection, wex_Class** intro_type,
                                                 const char** method_name, const char** type_name,
                                                 uint32_t* serial, wex_Error* err);
/* As wex_HandleNewConnection; NULL when nobody was accepted, whatever the reason. */
WEX_API wex_Connection* wexlisp_HandleNewConnection(wex_Port* port);

/* New transport info that begins with `first_layer`, or NULL with no_memory. `layer_count` is at least 1 and
   `text_bytes` at least the sum of the layers' lengths. The other layers are added with the same count and
   the indexes from 1. Nothing is checked. */
WEX_API char** wexlisp_CreateTransportInfo(uint32_t layer_count, uint32_t text_bytes, const char* first_layer,
                                           wex_Error* err);
WEX_API void wexlisp_AddTransportInfo(char** tinfo, uint32_t layer_count, uint32_t index, const char* layer);

/* Pickles, as in <wex/pickle.h>.

     forming: wexlisp_StartPickle, wex_WritePickle, Output..., wexlisp_EndFormPickle
     reading: wexlisp_CreateCallStruct, wexlisp_ReadPickle, Input..., wexlisp_EndDecodePickle */

/* A new call record, or NULL with no_memory. */
WEX_API wex_Call* wexlisp_StartPickle(wex_Error* err);
/* Frees the call record and gives the pickle in a new block; or leaves the record and gives NULL. */
WEX_API LispVectorBlock* wexlisp_EndFormPickle(wex_Call* call, wex_Error* err);
/* Reads from a copy, so the block may be freed at once. */
WEX_API wex_Boolean wexlisp_ReadPickle(wex_Call* call, const LispVectorBlock* pickle, wex_Error* err);
/* Frees the call record and the copy, also when it reports that the pickle was not read to its end. */
WEX_API void wexlisp_EndDecodePickle(wex_Call* call, wex_Error* err);
/* The id of the type inside, as a new text; NULL on failure. */
WEX_API char* wexlisp_PickleTypeUID(const LispVectorBlock* pickle, wex_Error* err);

/* Types. What the accessors give stays the kernel's. */

WEX_API wex_Class* wexlisp_getRootClass(void);
WEX_API const char* wexlisp_IDOfClass(const wex_Class* type);
WEX_API wex_Boolean wexlisp_can_be_null(const wex_Class* type);
WEX_API uint32_t wexlisp_IDOfMethod(const wex_Method* method);
/* The id of a built-in type by a name such as "short cardinal", or NULL. */
WEX_API const char* wexlisp_GetTypeUID(const char* name);

/* Take and leave wex_otmu, which the host holds while it defines and registers types. */
WEX_API void wexlisp_Acquire_otmu(void);
WEX_API void wexlisp_Release_otmu(void);

/* A new vector of supertypes for wex_DefineObjectType, all NULL but the first; NULL if `count` is not above
   0. The elements are stored as they are given. An index outside the vector adds nothing. */
WEX_API const void** wexlisp_StartSuperclassVector(int32_t count, const void* first);
WEX_API void wexlisp_AddSuperclassToVector(const void** vector, int32_t count, int32_t index,
                                           const void* supertype);
/* A new vector for wex_DefineMethod, every element of which the host sets; NULL if `count` is 0. */
WEX_API wex_Exception* wexlisp_ConsExceptionVector(uint32_t count);
WEX_API void wexlisp_SetExceptionVector(wex_Exception* vector, uint32_t index, wex_Exception exception);
/* The same for wex_RegisterArrayType; NULL with no_memory. */
WEX_API uint32_t* wexlisp_MakeDimVector(uint32_t count, wex_Error* err);
WEX_API void wexlisp_SetDimVectorElement(uint32_t* vector, uint32_t index, uint32_t dimension);

/* As wex_RegisterUnionArmValue, with the constant taken from whichever of the four values suits `kind`. */
WEX_API wex_Boolean wexlisp_RegisterUnionArmValue(wex_UnionArm* arm, uint32_t index, wex_ConstantKind kind,
                                                  uint32_t unsigned_value, int32_t signed_value,
                                                  wex_Boolean boolean_value, const char* element_name,
                                                  wex_Error* err);

#endif
