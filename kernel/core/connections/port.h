// A port as its server and the protocols see it; the rest is in the record that derives from this one.
#pragma once

#include <wex/connection.h>

#include "core/connections/transport_info.h"
#include "runtime/intrusive_list.h"

// Fixed from creation on; the link is under the server's mutex.
struct wex_Port : wex::ListLink<wex_Port> {
  wex_Server* server = nullptr;
  const wex_Protocol* protocol = nullptr;
  wex::OwnedString pinfo;
  wex::OwnedTinfo tinfo;  // what reaches the mooring, such as the TCP port that was bound
};

namespace wex {

// The caller holds wex_cmu and the server's mutex. A thread that is waiting on the port completes the close.
void _wex_ClosePort(wex_Port& port);

}  // namespace wex
