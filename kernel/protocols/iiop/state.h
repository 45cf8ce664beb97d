// What IIOP keeps for each connection and for each call. Neither costs a call an allocation: its own state
// lies in the call record, and the texts of a request are built in room that the connection keeps.
#pragma once

#include <wex/call.h>

#include <new>

#include "core/connections/connection.h"
#include "protocols/iiop/cdr.h"
#include "protocols/iiop/held_message.h"
#include "protocols/iiop/request_target.h"

namespace wex {

enum class MessageType : uint8_t {
  kRequest,
  kReply,
  kCancelRequest,
  kLocateRequest,
  kLocateReply,
  kCloseConnection,
  kMessageError,
};

// Under the connection's I/O lock, which is not held while a reply is sized.
struct IIOPDataBlock {
  int32_t format = 1;         // the third number of the protocol info; it only goes back into handles
  std::optional<String> key;  // the object key that the protocol info names
  String encoded_key;         // as it stands there
  bool code_sets_sent = false;
  HeldMessage held;  // the output message, while its size is not known

  // An outgoing connection's.
  std::optional<bool> from_forward;  // settled by its first call
  String request_key;                // these two are left by sizing for the output
  String request_operation;
  const wex_Method* operation_of = nullptr;  // which lasts as long as the program
  // The two and an empty principal as they follow response_expected, while `target_formed`.
  String request_target;
  bool target_formed = false;
  // The native key in `request_key` is that of this object while its server has removed no object since,
  // and while its most specific type id is this one. Under the server's mutex.
  struct {
    const wex_Object* object = nullptr;
    const wex_Server* server = nullptr;
    const char* type_id = nullptr;
    uint64_t removals = 0;
  } keyed;

  // An incoming connection's.
  bool relocation_checked = false;
  RequestTarget target;
};

struct IIOPCall {
  CDRPacket packet;
  MessageType message_type = MessageType::kRequest;  // of the message being read
  bool sends_code_sets = false;  // fixed at the start, so that sizing and writing cannot disagree
  bool target_chosen = false;
  bool delayed = false;     // the packet reads a reply that had been set aside, whose transport the call owns
  bool unanswered = false;  // a request whose response_expected is 0: its answer is written to nowhere
};

static_assert(sizeof(IIOPCall) <= sizeof(wex_Call::ca_prspace) && std::is_trivially_copyable_v<IIOPCall>);
static_assert(offsetof(wex_Call, ca_prspace) % alignof(IIOPCall) == 0);

inline IIOPCall& StateOf(wex_Call* call) {
  return *std::launder(static_cast<IIOPCall*>(static_cast<void*>(call->ca_prspace)));
}

inline CDRPacket& PacketOf(wex_Call* call) { return StateOf(call).packet; }

inline IIOPDataBlock& BlockOf(const wex_Call* call) {
  return *static_cast<IIOPDataBlock*>(call->ca_connection->protocol_data);
}

// Whether the call's protocol is "iiop" or "siiop"; only then has it any of the above.
bool IsIiopCall(const wex_Call* call);

}  // namespace wex
