/* The records that a kind of transport implements: a creator for each transport info, which makes transports
   for outgoing connections and moorings that accept incoming ones. A `descriptors` out-parameter receives
   how many descriptors the operation took or gave back. */
#ifndef WEX_TRANSPORT_H
#define WEX_TRANSPORT_H

#include <wex/handles.h>
#include <wex/wait_cohort.h>

/* The longest run that a protocol encodes or decodes in place. */
#define WEX_TRANSPORT_WINDOW 16

typedef struct wex_EndResult {
  wex_Boolean ended;
  wex_Boolean all_written;
} wex_EndResult;

/* The operations of a kind. The caller holds the connection's I/O lock, except for the three that stop a
   wait, which come from other threads holding wex_cmu. */
typedef struct wex_TransportClass {
  wex_Boolean tc_boundaried; /* keeps message boundaries */
  wex_Boolean tc_reliable;   /* neither loses nor repeats bytes */

  /* Single-threaded: the main loop runs `handler` when input arrives; NULL removes it. False without an
     error when input is waiting already, so that the caller runs the handler itself. */
  wex_Boolean (*tc_set_input_handler)(wex_Transport* self, wex_Closure* handler, wex_Error* err);
  /* Returns when there may be input, `limit` (if not NULL) has passed, or waits are disabled. */
  wex_Boolean (*tc_wait_for_input)(wex_Transport* self, wex_Boolean* disabled, const wex_FineTime* limit,
                                   wex_Error* err);
  wex_Boolean (*tc_interrupt)(wex_Transport* self, wex_Error* err);
  wex_Boolean (*tc_disable_wait)(wex_Transport* self, wex_Error* err);
  wex_Boolean (*tc_enable_wait)(wex_Transport* self, wex_Error* err);

  /* Boundaried kinds only. An unreliable kind fills `copy`, if given, with the whole message just written. */
  wex_ReadHeaderResultCode (*tc_begin_message)(wex_Transport* self, wex_Boolean input, wex_Error* err);
  wex_Boolean (*tc_end_message)(wex_Transport* self, wex_Boolean push, wex_Message* copy, wex_Error* err);
  wex_Boolean (*tc_begin_output_message_nonblock)(wex_Transport* self, wex_Error* err);
  wex_EndResult (*tc_end_output_message_nonblock)(wex_Transport* self, wex_Boolean flush, wex_Message* copy,
                                                  wex_Error* err);

  wex_Boolean (*tc_push)(wex_Transport* self, wex_Error* err);
  wex_Boolean (*tc_send_whole_message)(wex_Transport* self, const wex_Message* message, wex_Error* err);
  /* Appends to the output; with no bytes it only makes room in the output buffer. */
  wex_Boolean (*tc_write_bytes)(wex_Transport* self, const uint8_t* bytes, uint32_t length, wex_Boolean flush,
                                wex_Error* err);
  /* Returns how many bytes it took. `all_written` may be NULL. */
  uint32_t (*tc_write_bytes_nonblock)(wex_Transport* self, const uint8_t* bytes, uint32_t length,
                                      wex_Boolean flush, wex_Boolean* all_written, wex_Error* err);
  /* Reads what is there without waiting; without a destination, into the transport's input buffer. */
  uint32_t (*tc_read_bytes)(wex_Transport* self, uint8_t* destination, uint32_t length,
                            wex_TransportReport* report, wex_Error* err);
  /* Frees the transport. wex_cmu is held if it belongs to a wait cohort. */
  wex_Boolean (*tc_close)(wex_Transport* self, int32_t* descriptors, wex_Error* err);

  /* Boundaried kinds: drops the output message under way, which then never leaves, and keeps the messages
     before it. Once part of it has left, the peer's place in the stream is lost: the rest is dropped too,
     with comm_failure. A kind without it cannot take a message back, and its connection closes instead. */
  wex_Boolean (*tc_abandon_message)(wex_Transport* self, wex_Error* err);

  /* Single-threaded, optional: whether the main loop runs `handler` for this transport's input as
     tc_set_input_handler left it, with no input waiting here or below, so that setting it again would change
     nothing. It only answers. A kind without it has its handler set again each time. */
  wex_Boolean (*tc_keeps_input_handler)(const wex_Transport* self, const wex_Closure* handler);
} wex_TransportClass;

/* The holder of the connection's I/O lock reads and writes the buffers in place, from `next` to `limit`. */
struct wex_Transport {
  uint8_t* tr_in_buff;
  uint32_t tr_in_next;
  uint32_t tr_in_limit;
  uint8_t* tr_out_buff;
  uint32_t tr_out_next;
  uint32_t tr_out_limit;
  const wex_TransportClass* tr_class;
  void* tr_data;
  /* Unreliable kinds: the first and the largest interval between retransmissions, and when to give up. */
  wex_FineTime tr_first_timeout;
  wex_FineTime tr_max_timeout;
  wex_FineTime tr_total_timeout;
  uint8_t tr_scratch[WEX_TRANSPORT_WINDOW];
  wex_WaitCohort* tr_wc;
  int32_t tr_fds;
};

typedef struct wex_Mooring wex_Mooring;
struct wex_Mooring {
  /* The descriptors it needs to exist, or to accept one connection. */
  int32_t (*mo_dfd)(wex_Mooring* self, wex_Boolean for_accept);
  wex_Boolean (*mo_set_req_handler)(wex_Mooring* self, wex_Closure* handler, wex_Error* err);
  wex_Boolean (*mo_wait_for_req)(wex_Mooring* self, wex_Boolean* disabled, wex_Error* err);
  wex_Boolean (*mo_disable_req_wait)(wex_Mooring* self, wex_Error* err);
  wex_Boolean (*mo_enable_req_wait)(wex_Mooring* self, wex_Error* err);
  /* `*peer_info` is new. The peer's identities go into `passport`. NULL with success: nobody was there. */
  wex_Transport* (*mo_accept_client)(wex_Mooring* self, char** peer_info, int32_t* descriptors,
                                     wex_Passport* passport, wex_Error* err);
  /* Frees the mooring. wex_cmu is held if it belongs to a wait cohort. */
  wex_Boolean (*mo_close)(wex_Mooring* self, int32_t* descriptors, wex_Error* err);
  void* mo_data;
  wex_WaitCohort* mo_wc;
};

typedef struct wex_TransportCreator wex_TransportCreator;
struct wex_TransportCreator {
  wex_Boolean tcr_boundaried;
  wex_Boolean tcr_reliable;
  int32_t tcr_holds;       /* the kernel's: uses in progress */
  wex_Boolean tcr_closing; /* the kernel's: close when the last use ends */
  /* The descriptors that one transport, or one mooring, will take. */
  int32_t (*tcr_dfd)(wex_TransportCreator* self, wex_Boolean for_mooring);
  wex_Transport* (*tcr_createTransport)(wex_TransportCreator* self, wex_Boolean buffered,
                                        int32_t* descriptors, wex_Passport* passport, wex_Error* err);
  /* `*actual` is the new transport info that reaches the mooring. */
  wex_Mooring* (*tcr_createMooring)(wex_TransportCreator* self, wex_TransportInfo* actual,
                                    wex_Boolean buffered, int32_t* descriptors, wex_Passport* passport,
                                    wex_Error* err);
  void (*tcr_close)(wex_TransportCreator* self);
  void* tcr_data;
};

/* The registry keeps `name` and takes no lock: register before calls begin. */
WEX_API wex_Error wex_RegisterTransport(const char* name, wex_TransportCreatorProc creator,
                                        wex_Boolean replace);

/* Constants: {"sunrpcrm", "tcp_0_0"}, and {"inmem"} for calls between the languages of one process. */
WEX_API wex_TransportInfo wex_DefaultTransportInfo(void);
WEX_API wex_TransportInfo wex_LocalTransportInfo(void);

#endif
