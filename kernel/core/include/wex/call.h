/* The road of a call.

     client: StartCall, [SizeOf...], StartRequest, Output..., FinishRequest,
             GetReply, Input..., ReplyRead, FinishCall
     server: ReceiveRequest, Input..., RequestRead,
             [BeginSizingReply, SizeOf...], BeginReply, Output..., FinishReply, FinishCall

   Every entry point takes the mutexes it needs; the caller holds none. After a failure, go straight to
   wex_FinishCall. */
#ifndef WEX_CALL_H
#define WEX_CALL_H

#include <wex/handles.h>

/* Whether the server ran a request. */
WEX_ENUM(wex_Completion){wex_completed_yes, wex_completed_no, wex_completed_maybe};

WEX_API const char* const wex_PENames[10];
WEX_API const char* const wex_CompletionNames[4];

WEX_ENUM(wex_MessageState){wex_message_none, wex_message_reading, wex_message_writing};

/* Which of its connection's locks a call holds. */
WEX_ENUM(wex_LockPhase){
    wex_phase_unlocked, /* none */
    wex_phase_between,  /* between messages: the call lock, unless calls may overlap on the connection */
    wex_phase_io,       /* the call lock and the I/O lock */
};

typedef struct wex_CallFlags {
  wex_MessageState message;
  wex_LockPhase phase;
  uint8_t interrupted;
  uint8_t incoming;
  uint8_t tries;        /* how often it was relocated or restarted */
  uint8_t pending;      /* a client has sent a request, or a server read one, that has had no answer yet */
  uint8_t protocol;     /* for the protocol's use */
  uint8_t bare_records; /* set while the call is uninterrupted and its protocol has no record slots */
  uint8_t sizes_later;  /* the protocol writes this message's size once it ends, so nothing need be sized */
} wex_CallFlags;

/* The caller's storage, which needs no setting up and must not move during the call. The fields are for the
   kernel and its protocols; a runtime uses the accessors. */
struct wex_Call {
  uint32_t ca_SN;
  wex_Server* ca_server;
  wex_Class* ca_intro_type; /* the type that introduced the method */
  wex_Method* ca_method;
  wex_Connection* ca_connection;
  wex_Passport* ca_caller;
  wex_Pipeline* ca_pipeline;
  wex_Serializer* ca_serializer;
  wex_LanguageIndex ca_lang;
  wex_Call* ca_next;           /* among the calls that are outstanding on the connection */
  void* ca_queued_reply;       /* its reply, if another call has read that and set it aside */
  wex_Message ca_msg;          /* the request, kept for retransmission */
  wex_ProtocolException ca_pe; /* the server's answer, should the call finish without a reply */
  wex_CallFlags ca_flags;
  uint32_t ca_prword; /* the rest is the protocol's */
  void* ca_prdata;
  wex_Transport* ca_transport;
  unsigned char ca_prspace[48]; /* aligned as a pointer: room for state that would otherwise be allocated */
};

/* The client's side. */

/* Takes a connection to the server. After success, and only then, wex_FinishCall must follow. The passport
   may be NULL and stays the caller's. A threaded runtime watches `*new_connection`, if that is not NULL, with
   wex_OutgoingConnectionThreadProc. */
WEX_API wex_Boolean wex_StartCall(wex_Call* call, wex_Server* server, wex_Class* intro_type,
                                  wex_Method* method, wex_LanguageIndex language, wex_Passport* passport,
                                  wex_Connection** new_connection, wex_Error* err);
WEX_API wex_Boolean wex_FullStartCall(wex_Call* call, wex_Server* server, wex_Class* intro_type,
                                      wex_Method* method, wex_LanguageIndex language, wex_Passport* passport,
                                      wex_Serializer* serializer, wex_Pipeline* pipeline,
                                      wex_Connection** new_connection, wex_Error* err);
WEX_API wex_Boolean wex_StartRequest(wex_Call* call, uint32_t argument_size, wex_Error* err);
WEX_API wex_Boolean wex_FinishRequest(wex_Call* call, wex_Error* err);
WEX_API wex_Boolean wex_FullFinishRequest(wex_Call* call, wex_Batcher* batcher, wex_Error* err);
/* Waits for the reply. With Success, `*exception_index` is 0 or numbers a user exception from 1. The result
   is Not exactly when `err` is set; transient with minor 0 means that the call has been set up again, and the
   stub starts over from sizing. `*new_connection` is as for wex_StartCall. */
WEX_API wex_ProtocolException wex_GetReply(wex_Call* call, uint32_t* exception_index,
                                           wex_Connection** new_connection, wex_Error* err);
WEX_API wex_ProtocolException wex_FullGetReply(wex_Call* call, uint32_t* exception_index,
                                               wex_Completion* completion, wex_Connection** new_connection,
                                               wex_Error* err);
WEX_API wex_Boolean wex_ReplyRead(wex_Call* call, wex_Error* err);
/* Single-threaded: ends the call's wait, and makes what remains of it fail with interrupted. */
WEX_API wex_Boolean wex_InterruptCall(wex_Call* call, wex_Error* err);

/* The server's side. */

WEX_ENUM(wex_ReceiveResult){
    wex_receive_nothing, /* for the runtime to do this time */
    wex_receive_quit,    /* stop serving the connection */
    wex_receive_request, /* run the method's stub */
};
/* Whatever the result, wex_FinishCall must follow if `*initialised` is set. */
WEX_API wex_ReceiveResult wex_ReceiveRequest(wex_Call* call, wex_Boolean* initialised,
                                             wex_Connection* connection, wex_Class** intro_type,
                                             wex_Method** method, uint32_t* serial, wex_Error* err);
WEX_API wex_Boolean wex_RequestRead(wex_Call* call, wex_Error* err);
WEX_API uint32_t wex_BeginSizingReply(wex_Call* call, wex_Boolean exceptions_possible, wex_Error* err);
WEX_API wex_Boolean wex_BeginReply(wex_Call* call, wex_Boolean exceptions_possible, uint32_t size,
                                   wex_Error* err);
WEX_API wex_Boolean wex_FinishReply(wex_Call* call, wex_Error* err);
WEX_API wex_Boolean wex_FullFinishReply(wex_Call* call, wex_Batcher* batcher, wex_Error* err);
/* `exception` numbers a user exception from 1, or is a negated wex_ProtocolException. */
WEX_API uint32_t wex_BeginSizingException(wex_Call* call, int32_t exception, wex_Error* err);
WEX_API wex_Boolean wex_BeginException(wex_Call* call, int32_t exception, uint32_t size, wex_Error* err);
WEX_API wex_Boolean wex_FinishException(wex_Call* call, wex_Error* err);
WEX_API wex_Boolean wex_FullFinishException(wex_Call* call, wex_Batcher* batcher, wex_Error* err);
/* In place of a reply, for an asynchronous method. */
WEX_API wex_Boolean wex_NoReply(wex_Call* call, wex_Error* err);

/* Both sides. */

/* Ends the call wherever it stands, and answers a request that got no reply. `err` brings the caller's
   outcome in, and takes the first failure out. */
WEX_API void wex_FinishCall(wex_Call* call, wex_Error* err);

WEX_API wex_Class* wex_IntroTypeOfCall(const wex_Call* call);
WEX_API wex_Method* wex_MethodOfCall(const wex_Call* call);
WEX_API wex_Connection* wex_ConnectionOfCall(const wex_Call* call);
/* Whether the values of the message that the call writes next must be sized before it begins. When they need
   not be, the size given to wex_StartRequest, wex_BeginReply or wex_BeginException is not used. */
WEX_API wex_Boolean wex_CallNeedsSizing(const wex_Call* call);
/* The passport of a received call is the call's, and goes with wex_FinishCall. */
WEX_API wex_Passport* wex_CallerPassportOfCall(const wex_Call* call);
WEX_API void wex_SetCallerPassportOfCall(wex_Call* call, wex_Passport* passport);

/* Shaping calls. The kernel frees each of these once it is released and no call uses it. */

/* The calls that name a serializer run in order, on one connection to its server. The inner form is for a
   caller that holds the server's mutex. */
WEX_API wex_Serializer* wex_GetSerializer(wex_Server* server, wex_Error* err);
WEX_API wex_Serializer* wex_InnerGetSerializer(wex_Server* server, wex_Error* err);
WEX_API wex_Boolean wex_ReleaseSerializer(wex_Serializer* serializer, wex_Error* err);

/* The calls that name a pipeline may send their requests before earlier replies have been read. */
WEX_API wex_Pipeline* wex_GetPipeline(wex_Error* err);
WEX_API wex_Boolean wex_ReleasePipeline(wex_Pipeline* pipeline, wex_Error* err);

/* A message finished with a batcher stays buffered until `timeout` (if above 0) has passed, the batcher (if
   pushable) is pushed or released, or the connection's next push. */
WEX_API wex_Batcher* wex_CreateBatcher(wex_FineTime timeout, wex_Boolean pushable, wex_Error* err);
WEX_API wex_Boolean wex_PushBatcher(wex_Batcher* batcher, wex_Error* err);
WEX_API wex_Boolean wex_ReleaseBatcher(wex_Batcher* batcher, wex_Error* err);

#endif
