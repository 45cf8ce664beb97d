// wexc32, the language runtime between the name service and the kernel.
//
// Every connection has a thread of its own. On one thread the kernel's waits nest, and a client that pauses
// in mid-request could not go on before every client that paused after it had done so.
#pragma once

#include <wex/wex.h>

namespace wex::c32 {

// The exit status after a failed assertion or check, or a lack of memory: EX_SOFTWARE of sysexits.h.
constexpr int kInternalFailureExit = 70;

// Comes before any other use of the kernel. Later calls do nothing.
void _WEX_C_InitializeCRuntime();

wex_LanguageIndex _WEX_C_LanguageIndex();

// Accepts clients and serves their requests through the stubs of this language, while the port is open.
void ServePort(wex_Port* port);

// For a stub that is about to wait for another server. A new thread takes over the connection of the request
// in hand, so that the requests behind it are served; the one awaited may well be among them.
void HandOverConnection();

// Watches a connection that the kernel has opened for a call. Null is ignored.
void WatchOutgoingConnection(wex_Connection* connection);

}  // namespace wex::c32
