// The procedures by which the transport registry knows the built-in kinds.
#pragma once

#include <wex/transport.h>

namespace wex {

// "tcp_<host>_<port>" or "tcp_<host>_<port>_<buffer size>": a byte stream over one socket.
wex_TransportCreator* _wex_tcp_TransportCreator(wex_TransportInfo tinfo, wex_Error* err);

// "sunrpcrm" over a reliable byte stream: messages by the record marking of RFC 1831.
wex_TransportCreator* _wex_sunrpcrm_TransportCreator(wex_TransportInfo tinfo, wex_Error* err);

// "w3mux" over a reliable byte stream: many sessions of messages on one connection. Needs threads.
wex_TransportCreator* _wex_w3mux_TransportCreator(wex_TransportInfo tinfo, wex_Error* err);

// "gss_1_<scheme>_<principal>" over reliable messages: a byte stream within a GSS-API security context.
wex_TransportCreator* _wex_gss_TransportCreator(wex_TransportInfo tinfo, wex_Error* err);

// "inmem": messages within one process, to the mooring that the same creator made.
wex_TransportCreator* _wex_inmem_TransportCreator(wex_TransportInfo tinfo, wex_Error* err);

}  // namespace wex
