// A CosNaming client that shares no code with the service: it writes big-endian GIOP by hand.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "protocols/iiop/iiop_support.h"

namespace wex::test {

inline const std::string kContextId = "IDL:omg.org/CosNaming/NamingContext:1.0";

struct ObjectRef {
  // An object that speaks IIOP 1.2 on a port of this machine.
  static ObjectRef At(uint16_t port, const std::string& key, const std::string& type_id = kContextId);
  static ObjectRef FromText(const std::string& text);

  std::string text() const { return IorText(type_id, profiles); }
  bool operator==(const ObjectRef& other) const { return text() == other.text(); }

  // These read the IIOP profile of one of the service's own references.
  std::string key() const;
  std::string host() const;
  uint16_t port() const;

  std::string type_id;
  std::vector<Cdr::Profile> profiles;
};
inline void PrintTo(const ObjectRef& object, std::ostream* out) { *out << object.text(); }

// Something to bind, which nobody serves.
inline ObjectRef Thing(const std::string& key) { return ObjectRef::At(1, key, "IDL:Test/Thing:1.0"); }

// Reads what the service wrote, which is little-endian.
class CdrReader {
 public:
  CdrReader(std::string bytes, size_t position) : bytes_(std::move(bytes)), position_(position) {}

  uint32_t Number(size_t width);
  uint32_t Long() { return Number(4); }
  bool Boolean() { return Number(1) != 0; }
  std::string Counted();
  std::string String();
  ObjectRef Object();
  // Names are written as in "id/id.kind", and a binding of a context has a "/" after its name.
  std::string Name();
  std::string Binding();
  std::vector<std::string> Bindings();

 private:
  std::string bytes_;
  size_t position_;
};

struct Answer {
  // "ok", "closed", or an exception such as "UNKNOWN" or "NotFound missing_node a/b".
  std::string outcome;
  CdrReader results;
};

using Arguments = std::function<void(Cdr&)>;
Arguments NameOnly(const std::string& name);
Arguments NameAnd(const std::string& name, const ObjectRef& object);
Arguments Count(uint32_t how_many);

std::string RequestTo(const std::string& key, const std::string& operation, const Arguments& arguments = {});

// Whether a caller or a message is waiting.
bool IsReadable(const RawSocket& socket);

class Client {
 public:
  explicit Client(const ObjectRef& root) : root_(root.key()), socket_(RawSocket::Connect(root.port())) {}

  const RawSocket& socket() const { return socket_; }
  Answer Receive();
  Answer Call(const ObjectRef& target, const std::string& operation, const Arguments& arguments = {});

  // On the root context. Those that give a reference give nil after an exception.
  Answer Call(const std::string& operation, const Arguments& arguments = {});
  std::string Try(const std::string& operation, const std::string& name);
  std::string Try(const std::string& operation, const std::string& name, const ObjectRef& object);
  ObjectRef Resolve(const std::string& name) { return Get("resolve", NameOnly(name)); }
  ObjectRef BindNewContext(const std::string& name) { return Get("bind_new_context", NameOnly(name)); }
  ObjectRef NewContext() { return Get("new_context", {}); }
  std::vector<std::string> List();

 private:
  ObjectRef Get(const std::string& operation, const Arguments& arguments);

  std::string root_;
  RawSocket socket_;
};

// A server of the kernel's messages that takes every connection and reads every message, and answers none.
// Connections that its callers close are forgotten.
class SilentServer {
 public:
  uint16_t port() const { return listener_.port(); }
  // Returns once that many messages have come in all, on any of its connections.
  void AwaitMessages(size_t count);

 private:
  void Read(size_t connection);

  RawSocket listener_ = RawSocket::Listen();
  std::vector<RawSocket> connections_;
  std::vector<std::string> unread_;  // of each connection, what does not yet make a message
  size_t messages_ = 0;
};

}  // namespace wex::test
