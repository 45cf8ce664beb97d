// What a request is addressed to: an object by its key, and a method by its operation name.
#pragma once

#include <wex/call.h>

#include "protocols/iiop/cdr.h"
#include "protocols/iiop/object_key.h"

namespace wex {

// Replaces the contents of `operation` with the name under which a method travels: "_" for each "-", and
// without the prefix that marks the accessor of an attribute.
void _IIOP_OperationName(const wex_Method& method, String& operation);

// A request's target as it is written from `start` in the message, in `order`: the key as counted bytes, the
// operation as a string and an empty principal, each count after zeros up to its alignment. Replaces the
// contents of `run`.
void _IIOP_EncodeTarget(std::string_view key, std::string_view operation, uint64_t start, std::endian order,
                        String& run);

// The target of the request being read. A connection keeps one, since its next request most often has the
// same key and operation, and then nothing needs to be taken apart or searched for again: where they lie
// whole in the transport's buffer, they are not even copied out of it.
class RequestTarget {
 public:
  RequestTarget() = default;
  RequestTarget(const RequestTarget&) = delete;
  RequestTarget& operator=(const RequestTarget&) = delete;

  bool Read(CDRPacket& packet, wex_Error* err);

  // The type that a native key names, or that of the object that has a foreign key; or null.
  wex_Class* FindClassFromObjectKey(wex_Server* server);
  // Sets the call's method, and the type that introduced it.
  bool _IIOP_FindMethod(wex_Call* call, wex_Class* type);
  // The object, with its server entered for `static_type`. A peer chose the type in the key, so the object's
  // own type is checked here. The server is always that of the connection.
  wex_Object* FindObject(wex_Server* server, wex_Class* static_type, wex_Error* err);

  const String& key() const { return key_.text; }
  const String& operation() const { return operation_.text; }
  // Whether the principal was read with the rest, which it was where the whole target was the last one's.
  bool principal_read() const { return principal_read_; }

  struct FoundMethod {
    wex_Class* intro_type = nullptr;
    wex_Method* method = nullptr;
  };

 private:
  // What follows from the key. Whether a native key names the server of the connection, whose id stays.
  struct KeyFacts {
    KeyFacts() = default;
    explicit KeyFacts(const String& key);

    std::optional<NativeKey> native;
    bool names_connection_server = false;
    String foreign_handle = ForeignHandle("");
    wex_Class* named_type = nullptr;
  };
  // What follows from the operation, in the type that was searched.
  struct OperationFacts {
    OperationFacts() = default;
    explicit OperationFacts(const String& /*operation*/) {}

    const wex_Class* searched = nullptr;
    FoundMethod found;
  };
  // The key or the operation, with what has been worked out from it.
  template <class Facts>
  struct Part {
    String text;
    Facts facts;
  };

  // Reads the key, or the operation if it is `terminated`, and forgets what followed from the last one where
  // it differs.
  template <class Facts>
  bool ReadPart(CDRPacket& packet, Part<Facts>& part, bool terminated, wex_Error* err);

  String just_read_;
  Part<KeyFacts> key_;
  Part<OperationFacts> operation_;

  // The two with an empty principal, as they travel from a place of the alignment and byte order in `run_at_`
  // while it has a value. A request that goes on with these bytes names them again.
  struct Placing {
    uint32_t alignment;
    std::endian order;
    bool operator==(const Placing&) const = default;
  };
  String run_;
  std::optional<Placing> run_at_;
  bool principal_read_ = false;
};

}  // namespace wex
