/* The kernel's interface for a language runtime. What belongs to one transport or protocol has a header
   of its own.

   Unless an entry point says otherwise:
   - the caller holds none of the kernel's locks, and holds none afterwards;
   - texts and arrays passed in stay the caller's;
   - a result described as "new" is the caller's, to be freed with wex_free;
   - the error record comes last and is filled on every return. */
#ifndef WEX_WEX_H
#define WEX_WEX_H

#include <wex/debug.h>
#include <wex/errors.h>
#include <wex/hash.h>
#include <wex/host.h>
#include <wex/locks.h>
#include <wex/main_loop.h>
#include <wex/memory.h>
#include <wex/os_threads.h>
#include <wex/time.h>

#include <wex/call.h>
#include <wex/connection.h>
#include <wex/identity.h>
#include <wex/marshal.h>
#include <wex/object.h>
#include <wex/object_type.h>
#include <wex/protocol.h>
#include <wex/server.h>
#include <wex/transport.h>
#include <wex/value_type.h>

#endif
