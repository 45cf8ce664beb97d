/* The record through which the kernel drives a wire protocol, and the registry of protocols. */
#ifndef WEX_PROTOCOL_H
#define WEX_PROTOCOL_H

#include <wex/handles.h>
#include <wex/value_type.h>

WEX_ENUM(wex_MessageKind){wex_message_request, wex_message_reply};

WEX_ENUM(wex_CloseReason){
    wex_close_error,        wex_close_done,     wex_close_resources, /* to free descriptors */
    wex_close_wrong_server, wex_close_declined,                      /* these two only from a peer */
    wex_close_doomed,       wex_close_eof,
};

/* The three slots of a kind whose values have a fixed size. */
#define WEX_SCALAR_SLOTS(kind, Value)                                       \
  void (*pr_output_##kind)(wex_Call * call, Value value, wex_Error * err);  \
  void (*pr_input_##kind)(wex_Call * call, Value * value, wex_Error * err); \
  uint32_t (*pr_size_of_##kind)(wex_Call * call, Value value, wex_Error * err)

/* A slot runs while the call holds its connection's I/O lock, and no mutex unless it is marked "entered":
   then wex_cmu and the server's mutex are held. The sizing slots may be NULL unless sizing is required. */
struct wex_Protocol {
  wex_Boolean pr_concurrent_requests; /* replies may come out of order */
  wex_Boolean pr_sizing_required;     /* a message's size must be known before it is written */
  wex_Boolean pr_needs_boundaried;
  wex_Boolean pr_needs_reliable;

  /* The new protocol info that the protocol would publish for `object`, which may be NULL. */
  char* (*pr_form_handle)(void* data, wex_Object* object);
  /* Entered: the state of one connection or port. */
  void* (*pr_create_data_block)(const char* pinfo, wex_Error* err);
  void (*pr_free_data_block)(void* data);
  /* Entered; may be NULL. Tells the peer why the connection is closing. */
  void (*pr_close_connection)(void* data, wex_CloseReason reason, wex_Error* err);

  /* Entered. Makes the state that pr_finish_call frees. */
  wex_Boolean (*pr_init_call)(wex_Call* call, wex_Error* err);
  wex_Boolean (*pr_start_request)(wex_Call* call, uint32_t argument_size, wex_Error* err);
  wex_Boolean (*pr_discard_output)(wex_Call* call, wex_Error* err);
  wex_Boolean (*pr_finish_request)(wex_Call* call, wex_Message* copy, wex_Boolean push, wex_Error* err);
  /* At the end of the stream, `reason` says why the peer closed; error, resources and declined vouch that
     it ran no request after `executed_through`. */
  wex_ReadHeaderResultCode (*pr_read_header)(wex_Call* call, wex_MessageKind* kind, uint32_t* serial,
                                             wex_CloseReason* reason, uint32_t* executed_through,
                                             wex_Error* err);
  /* Sets the rest of a reply aside, for another call to resume or (entered) to abandon as it finishes. */
  void* (*pr_delay_interp)(wex_Call* call, wex_Error* err);
  void (*pr_resume_interp)(wex_Call* call, void* saved);
  void (*pr_abandon_delayed_interp)(wex_Connection* connection, void* saved, wex_Error* err);
  /* Success with an index above 0 is that user exception. A relocation is an error of type relocate. */
  wex_ProtocolException (*pr_interpret_reply)(wex_Call* call, uint32_t* exception_index, wex_Error* err);
  wex_Boolean (*pr_discard_input)(wex_Call* call, wex_Error* err);
  void (*pr_reply_read)(wex_Call* call, wex_Error* err);

  /* Sets the call's type and method; or fails, having set ca_pe to the answer. */
  wex_Boolean (*pr_interpret_request)(wex_Call* call, wex_Error* err);
  void (*pr_request_read)(wex_Call* call, wex_Error* err);
  uint32_t (*pr_begin_sizing_reply)(wex_Call* call, wex_Boolean exceptions_possible, wex_Error* err);
  wex_Boolean (*pr_begin_reply)(wex_Call* call, wex_Boolean exceptions_possible, uint32_t argument_size,
                                wex_Error* err);
  wex_Boolean (*pr_finish_reply)(wex_Call* call, wex_Boolean push, wex_Error* err);
  /* Exactly one of `index` and `pe` is not 0. */
  uint32_t (*pr_begin_sizing_exception)(wex_Call* call, uint32_t index, wex_ProtocolException pe,
                                        wex_Error* err);
  wex_Boolean (*pr_begin_exception)(wex_Call* call, uint32_t index, wex_ProtocolException pe,
                                    uint32_t argument_size, wex_Error* err);
  wex_Boolean (*pr_finish_exception)(wex_Call* call, wex_Boolean push, wex_Error* err);

  /* Both may be NULL. The first runs entered, before the call gives up the connection; the second with no
     lock. */
  void (*pr_prefinish_call)(wex_Call* call, wex_Error* err);
  void (*pr_finish_call)(wex_Call* call, wex_Error* err);

  /* Values: each slot has the arguments of its entry point in marshal.h. A size-of slot that fails returns
     0, and reads no text or bytes: the length may be that of the value after a conversion. */

  void (*pr_output_optional)(wex_Call* call, wex_Boolean present, const wex_Type* type, wex_Error* err);
  void (*pr_input_optional)(wex_Call* call, wex_Boolean* present, const wex_Type* type, wex_Error* err);
  uint32_t (*pr_size_of_optional)(wex_Call* call, wex_Boolean present, const wex_Type* type, wex_Error* err);

  WEX_SCALAR_SLOTS(integer, int32_t);
  WEX_SCALAR_SLOTS(cardinal, uint32_t);
  WEX_SCALAR_SLOTS(shortinteger, int16_t);
  WEX_SCALAR_SLOTS(shortcardinal, uint16_t);
  WEX_SCALAR_SLOTS(real, double);
  WEX_SCALAR_SLOTS(shortreal, float);
  WEX_SCALAR_SLOTS(longinteger, int64_t);
  WEX_SCALAR_SLOTS(longcardinal, uint64_t);
  WEX_SCALAR_SLOTS(longreal, wex_LongReal);
  WEX_SCALAR_SLOTS(byte, uint8_t);
  WEX_SCALAR_SLOTS(boolean, wex_Boolean);
  WEX_SCALAR_SLOTS(character, uint16_t);
  WEX_SCALAR_SLOTS(shortcharacter, uint8_t);

  void (*pr_output_enum)(wex_Call* call, uint16_t value, const wex_Type* type, wex_Error* err);
  void (*pr_input_enum)(wex_Call* call, uint16_t* value, const wex_Type* type, wex_Error* err);
  uint32_t (*pr_size_of_enum)(wex_Call* call, uint16_t value, const wex_Type* type, wex_Error* err);

  void (*pr_output_string)(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                           wex_Charset expected, wex_Charset actual, wex_Error* err);
  void (*pr_input_string)(wex_Call* call, char** text, uint32_t* length, uint32_t limit, wex_Charset expected,
                          wex_Charset* actual, wex_Error* err);
  uint32_t (*pr_size_of_string)(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                                wex_Charset expected, wex_Charset actual, wex_Error* err);

  void (*pr_output_stringvec)(wex_Call* call, const char* text, uint32_t length, wex_Error* err);
  void (*pr_input_stringvec)(wex_Call* call, char** text, uint32_t length, wex_Error* err);
  uint32_t (*pr_size_of_stringvec)(wex_Call* call, const char* text, uint32_t length, wex_Error* err);

  void (*pr_output_wstring)(wex_Call* call, const uint16_t* units, uint32_t count, uint32_t limit,
                            wex_Error* err);
  void (*pr_input_wstring)(wex_Call* call, uint16_t** units, uint32_t* count, uint32_t limit, wex_Error* err);
  uint32_t (*pr_size_of_wstring)(wex_Call* call, const uint16_t* units, uint32_t count, uint32_t limit,
                                 wex_Error* err);

  void (*pr_output_wstringvec)(wex_Call* call, const uint16_t* units, uint32_t count, wex_Error* err);
  void (*pr_input_wstringvec)(wex_Call* call, uint16_t** units, uint32_t count, wex_Error* err);
  uint32_t (*pr_size_of_wstringvec)(wex_Call* call, const uint16_t* units, uint32_t count, wex_Error* err);

  void (*pr_output_opaque)(wex_Call* call, const uint8_t* bytes, uint32_t length, wex_Error* err);
  void (*pr_input_opaque)(wex_Call* call, uint8_t** bytes, uint32_t length, wex_Error* err);
  uint32_t (*pr_size_of_opaque)(wex_Call* call, const uint8_t* bytes, uint32_t length, wex_Error* err);

  void (*pr_output_bytes)(wex_Call* call, const uint8_t* bytes, uint32_t length, uint32_t limit,
                          wex_Error* err);
  void (*pr_input_bytes)(wex_Call* call, uint8_t** bytes, uint32_t* length, uint32_t limit, wex_Error* err);
  uint32_t (*pr_size_of_bytes)(wex_Call* call, const uint8_t* bytes, uint32_t length, uint32_t limit,
                               wex_Error* err);

  void (*pr_output_objectid)(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                             wex_Class* static_type, wex_Error* err);
  void (*pr_input_objectid)(wex_Call* call, wex_Object** object, wex_Boolean discriminant,
                            wex_Class* static_type, wex_Error* err);
  uint32_t (*pr_size_of_objectid)(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                                  wex_Class* static_type, wex_Error* err);

  void (*pr_output_sequence)(wex_Call* call, uint32_t length, uint32_t limit, const wex_Type* type,
                             wex_Error* err);
  void (*pr_output_sequence_mark)(wex_Call* call, uint32_t extent, wex_Error* err);
  void (*pr_input_sequence)(wex_Call* call, uint32_t* length, uint32_t limit, const wex_Type* type,
                            wex_Error* err);
  void (*pr_input_sequence_mark)(wex_Call* call, uint32_t extent, wex_Error* err);
  void (*pr_end_sequence)(wex_Call* call, wex_Error* err);
  uint32_t (*pr_size_of_sequence)(wex_Call* call, uint32_t length, uint32_t limit, const wex_Type* type,
                                  wex_Error* err);

  void (*pr_output_array)(wex_Call* call, uint32_t length, const wex_Type* type, wex_Error* err);
  void (*pr_input_array)(wex_Call* call, const wex_Type* type, wex_Error* err);
  void (*pr_end_array)(wex_Call* call, wex_Error* err);
  uint32_t (*pr_size_of_array)(wex_Call* call, uint32_t length, const wex_Type* type, wex_Error* err);

  /* These four may be NULL where a record is its fields and no more. */
  void (*pr_output_record)(wex_Call* call, const wex_Type* type, wex_Error* err);
  void (*pr_input_record)(wex_Call* call, const wex_Type* type, wex_Error* err);
  void (*pr_end_record)(wex_Call* call, wex_Error* err);
  uint32_t (*pr_size_of_record)(wex_Call* call, const wex_Type* type, wex_Error* err);

  void (*pr_output_union)(wex_Call* call, uint32_t discriminant, wex_TypeKind kind, const wex_Type* type,
                          wex_Error* err);
  void (*pr_input_union)(wex_Call* call, uint32_t* discriminant, wex_TypeKind kind, const wex_Type* type,
                         wex_Error* err);
  void (*pr_end_union)(wex_Call* call, wex_Error* err);
  uint32_t (*pr_size_of_union)(wex_Call* call, uint32_t discriminant, wex_TypeKind kind, const wex_Type* type,
                               wex_Error* err);

  void (*pr_output_pickle)(wex_Call* call, wex_Pickle pickle, const wex_Type* type, wex_Error* err);
  wex_Boolean (*pr_input_pickle)(wex_Call* call, wex_Pickle* pickle, const wex_Type* type, wex_Error* err);
  uint32_t (*pr_size_of_pickle)(wex_Call* call, wex_Pickle pickle, const wex_Type* type, wex_Error* err);
};

#undef WEX_SCALAR_SLOTS

/* The registry keeps `name` and takes no lock: register before calls begin. A protocol info finds its
   protocol by what stands before its first "_". */
WEX_API wex_Error wex_RegisterProtocol(const char* name, wex_ProtocolCreatorProc creator,
                                       wex_Boolean replace);

/* The constant "sunrpc". */
WEX_API const char* wex_DefaultProtocolInfo(void);

#endif
