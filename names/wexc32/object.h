// Objects, and the one server that holds the program's own.
//
// An object elsewhere is nothing but its IOR: keeping it never calls it, looks up its host or loses a
// profile. All of this may be used from any thread that holds no lock of the kernel.
#pragma once

#include <wex/wex.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "names/wexc32/ior.h"
#include "names/wexc32/kernel.h"

namespace wex::c32 {

class TrueObject;

class Object {
 public:
  explicit Object(Ior ior = {}) : ior_(std::move(ior)) {}
  Object(const Object&) = delete;
  virtual ~Object() = default;

  const Ior& ior() const { return ior_; }
  std::string WEX_C_IOROfObject() const { return ior_.ToText(); }
  // Null unless the object is one of the program's own.
  virtual TrueObject* AsTrue() { return nullptr; }
  // A text that Server::WEX_C_SBHToObject turns back into the object.
  virtual std::string WEX_C_SBHOfObject() const { return WEX_C_IOROfObject(); }

 protected:
  Ior ior_;
};

// Null is the nil reference.
using Reference = std::shared_ptr<Object>;

// One of the program's own objects. Peers can reach it for as long as the program holds a reference to it.
class TrueObject : public Object, public std::enable_shared_from_this<TrueObject> {
 public:
  ~TrueObject() override;

  // The servant of an object that the kernel has just returned entered for `type`; the server is left. Null
  // when the last reference has gone.
  static std::shared_ptr<TrueObject> OfEntered(wex_Object* object, const wex_Class* type);

  TrueObject* AsTrue() override { return this; }
  std::string WEX_C_SBHOfObject() const override;

  const wex_Class* WEX_C_ClassRecordOfInstance() const { return wex_ClassOfObject(kernel_object_); }
  // The server id and the instance handle, which last as long as the object.
  std::pair<const char*, const char*> WEX_C_IDOfObject() const {
    return {wex_IDOfServer(wex_ServerOfObject(kernel_object_)), wex_IhOfObject(kernel_object_)};
  }

 private:
  friend class Server;
  wex_Object* kernel_object_ = nullptr;
};

// The program's own object of that kind, or null. `Servant::Type()` is the object type that it implements.
template <class Servant>
std::shared_ptr<Servant> Narrow(const Reference& reference) {
  const TrueObject* own = reference ? reference->AsTrue() : nullptr;
  return own && own->WEX_C_ClassRecordOfInstance() == Servant::Type()
             ? std::static_pointer_cast<Servant>(reference)
             : nullptr;
}

// A handle of the true server, which lasts as long as the process.
class Server {
 public:
  // Opens the port, but accepts nobody until Serve. Nothing when the port cannot be had, and then `err`
  // says why.
  static std::optional<Server> WEX_C_InitializeServer(const std::string& id, const char* pinfo,
                                                      const std::string& transport_layer, Error& err);
  void Serve() const;

  const char* WEX_C_IDOfServer() const { return wex_IDOfServer(server_); }

  // Makes the servant known under a handle. False when that is taken.
  bool WEX_C_CreateTrueObject(TrueObject& servant, wex_Class* type, const std::string& instance_handle) const;
  std::shared_ptr<TrueObject> WEX_C_FindObject(const char* instance_handle) const;

  // Both recognise the program's own objects, and give null for one of those that is no more, for the nil
  // reference, and for a handle that cannot be read.
  Reference ObjectOfIor(Ior ior) const;
  Reference WEX_C_SBHToObject(const std::string& handle) const;

 private:
  Server(wex_Server* server, wex_Port* port) : server_(server), port_(port) {}

  wex_Server* server_;
  wex_Port* port_;
};

// What the kernel reads from a reference in any of its textual forms.
struct Identity {
  std::string instance_handle;
  std::string server_id;
  std::string type_id;  // empty when none is named

  bool operator==(const Identity&) const = default;
};
std::optional<Identity> IdentityOf(const std::string& reference, Error& err);

}  // namespace wex::c32
