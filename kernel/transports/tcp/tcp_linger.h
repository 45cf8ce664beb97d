// Closing a connection in stages. A socket closed while its peer's bytes are unread, or still on their way,
// resets the connection, and the reset throws away whatever was sent and not yet received: the last replies,
// or the refusal that explains the close. So the sending side is shut first, then what the peer still sends
// is read and dropped until it closes too, or until a bounded time or amount has passed, and only then is the
// socket closed.
#pragma once

#include "platform/sockets.h"

namespace wex {

// Returns at once. The socket is gone at once when its peer has closed already or the connection has failed,
// or when many others linger already; otherwise an alarm of the main loop finishes the close. Takes wex_trmu.
void CloseInStages(platform::Descriptor socket);

}  // namespace wex
