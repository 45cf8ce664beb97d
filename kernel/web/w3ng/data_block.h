// What w3ng keeps for a connection. It belongs to the holder of the I/O lock. All that a call keeps of its
// own is the header word that it has read, in ca_prword.
#pragma once

#include "core/connections/connection.h"
#include "runtime/byte_buffer.h"
#include "runtime/trace.h"
#include "web/w3ng/caches.h"

namespace wex::w3ng {

inline constexpr uint32_t kTraceInput = kTraceW3ng | kTraceIncoming;

// A server as the last object reference in one direction described it, which the next need not repeat.
struct SentServer {
  String id;
  List<String> contact_infos;
};
struct ReceivedServer {
  OwnedString id;
  ByteBuffer cinfo;
};

// What the request being written has added to the count and the caches, to be taken back if it never leaves.
struct UnsentRequest {
  uint32_t serial_before = 0;
  const wex_Method* operation = nullptr;
  bool adds_discriminant = false;
  String discriminant;
};

struct W3ngDataBlock {
  // Numbers the request whose header word has just been written or read.
  uint32_t CountRequest() { return last_serial = last_serial == kSerial.largest() ? 1 : last_serial + 1; }

  wex_Transport* transport = nullptr;  // null until a call has used the connection
  bool incoming = false;
  bool initialized = false;
  bool terminated = false;
  bool relocation_asked = false;
  bool header_pending = false;  // a request is open, and its header word waits for the discriminant
  uint32_t last_serial = 0;

  // Strings in these need not name their character set.
  wex_Charset own_charset = wex_charset_any;
  wex_Charset peer_charset = wex_charset_any;

  SentCache<const wex_Method*> sent_operations;
  SentCache<String> sent_discriminants;  // by instance handle, since a connection leads to one server
  Naming pending_operation = Naming();
  ReceivedCache<ReceivedOperation> received_operations;
  ReceivedCache<OwnedString> received_discriminants;

  UnsentRequest unsent;
  SentServer last_sent;  // within the current message
  ReceivedServer last_received;
};

inline W3ngDataBlock& BlockOf(const wex_Call* call) {
  return *static_cast<W3ngDataBlock*>(call->ca_connection->protocol_data);
}

}  // namespace wex::w3ng
