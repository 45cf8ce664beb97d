#include "names/wexc32/object.h"

#include <wex/iiop.h>

#include <array>

#include "names/wexc32/runtime.h"

namespace wex::c32 {
namespace {

// What the kernel keeps for a true object: the one part of a servant that may be used while it is being
// destroyed, or else the address of `unfinished` until the servant has its IOR.
using LanguageObject = std::enable_shared_from_this<TrueObject>;
constinit char unfinished = 0;

std::optional<Ior> IorOfKernelObject(wex_Object* object) {
  const KernelText text(wex_IOROfObject(object, Error()));
  return text ? Ior::FromText(text.get()) : std::nullopt;
}

// The kernel makes a foreign key's server id from the key, the host and the port, so two references to one
// object agree on it.
std::optional<Identity> IdentityOfIor(const Ior& ior) {
  const Ior callable = ior.ForGiop10(wex_TypeID_wex_CORBA_Object);
  Error ignored;
  return callable.nil() ? std::nullopt : IdentityOf(callable.ToText(), ignored);
}

// Gives the kernel a type for the id, so that it does not ask an object's server what the id stands for.
void MakeTypeKnown(const char* id) {
  if (wex_FindClassFromID(id)) return;
  const TypeTablesLock lock;
  wex_DefineObjectType(id, /*brand=*/nullptr, id, /*singleton=*/nullptr, /*optional=*/true,
                       /*collectible=*/false, /*documentation=*/nullptr, /*method_count=*/0,
                       /*supertype_count=*/0, nullptr, Error());
}

// The IOR that the kernel would send for a "wex:" handle of another server.
std::optional<Ior> IorOfKernelHandle(const std::string& handle, const Identity& identity) {
  MakeTypeKnown(identity.type_id.c_str());
  const Surrogate surrogate(handle, wex_FindClassFromID(identity.type_id.c_str()));
  return surrogate.get() ? IorOfKernelObject(surrogate.get()) : std::nullopt;
}

}  // namespace

std::optional<Identity> IdentityOf(const std::string& reference, Error& err) {
  char* instance_handle = nullptr;
  char* server_id = nullptr;
  char* type_id = nullptr;
  if (!wex_ParseSBH(reference.c_str(), &instance_handle, &server_id, &type_id, nullptr, nullptr, nullptr,
                    err))
    return std::nullopt;
  const auto take = [](const char* text) {
    return text ? std::string(KernelText(text).get()) : std::string();
  };
  return Identity{take(instance_handle), take(server_id), take(type_id)};
}

TrueObject::~TrueObject() {
  if (!kernel_object_) return;
  const EnteredServer entered(wex_ServerOfObject(kernel_object_), WEX_C_ClassRecordOfInstance());
  wex_RegisterLanguageSpecificObject(kernel_object_, nullptr, _WEX_C_LanguageIndex());
}

// A servant that is being destroyed is still there, since its destructor has to enter the server.
std::shared_ptr<TrueObject> TrueObject::OfEntered(wex_Object* object, const wex_Class* type) {
  if (!object) return nullptr;
  const EnteredServer entered(object, type);
  void* lso = wex_GetLanguageSpecificObject(object, _WEX_C_LanguageIndex());
  return lso && lso != &unfinished ? static_cast<LanguageObject*>(lso)->weak_from_this().lock() : nullptr;
}

std::string TrueObject::WEX_C_SBHOfObject() const {
  const EnteredServer entered(wex_ServerOfObject(kernel_object_), WEX_C_ClassRecordOfInstance());
  const char* handle = wex_SBHOfObject(kernel_object_);
  return handle ? handle : WEX_C_IOROfObject();
}

std::optional<Server> Server::WEX_C_InitializeServer(const std::string& id, const char* pinfo,
                                                     const std::string& transport_layer, Error& err) {
  char* server_id = wex_StrdupE(id.c_str(), err);
  wex_Server* server =
      err.ok() ? wex_CreateTrueServer(server_id, nullptr, _WEX_C_LanguageIndex(), err) : nullptr;
  if (!server) {
    wex_free(server_id);
    return std::nullopt;
  }
  wex_DeltaServerHolds(server, 1, err);
  wex_ExitServer(server, wex_rootClass);

  const std::array<const char*, 2> tinfo = {transport_layer.c_str(), nullptr};
  wex_Port* port =
      err.ok() ? wex_CreatePort(server, pinfo, tinfo.data(), /*passport=*/nullptr, err) : nullptr;
  if (!port) return std::nullopt;
  return Server(server, port);
}

void Server::Serve() const { ServePort(port_); }

bool Server::WEX_C_CreateTrueObject(TrueObject& servant, wex_Class* type,
                                    const std::string& instance_handle) const {
  {
    const EnteredServer entered(server_, type);
    wex_Object* object = wex_FindOrCreateTrueObject(instance_handle.c_str(), server_, type, &unfinished);
    if (wex_GetLanguageSpecificObject(object, _WEX_C_LanguageIndex()) != &unfinished) return false;
    servant.kernel_object_ = object;
  }
  std::optional<Ior> ior = IorOfKernelObject(servant.kernel_object_);
  if (!ior) return false;
  servant.ior_ = std::move(*ior);
  const EnteredServer entered(server_, type);
  wex_RegisterLanguageSpecificObject(servant.kernel_object_, static_cast<LanguageObject*>(&servant),
                                     _WEX_C_LanguageIndex());
  return true;
}

std::shared_ptr<TrueObject> Server::WEX_C_FindObject(const char* instance_handle) const {
  return TrueObject::OfEntered(wex_FindObject(WEX_C_IDOfServer(), instance_handle), wex_rootClass);
}

Reference Server::ObjectOfIor(Ior ior) const {
  if (ior.nil()) return nullptr;
  if (const std::optional<Identity> named = IdentityOfIor(ior)) {
    std::shared_ptr<TrueObject> own = WEX_C_FindObject(named->instance_handle.c_str());
    if (named->server_id == WEX_C_IDOfServer()) return own;
    // An object with a key of its own, such as "NameService", is told from its namesakes by its address.
    if (own && IdentityOfIor(own->ior()) == named) return own;
  }
  return std::make_shared<Object>(std::move(ior));
}

Reference Server::WEX_C_SBHToObject(const std::string& handle) const {
  if (std::optional<Ior> ior = Ior::FromText(handle)) return ObjectOfIor(std::move(*ior));
  // To read some of the other forms, the kernel would call a server.
  if (!handle.starts_with("wex:") && !handle.starts_with("wexsbh:")) return nullptr;
  Error ignored;
  const std::optional<Identity> named = IdentityOf(handle, ignored);
  if (!named || named->type_id.empty()) return nullptr;
  if (named->server_id == WEX_C_IDOfServer()) return WEX_C_FindObject(named->instance_handle.c_str());
  return ObjectOfIor(IorOfKernelHandle(handle, *named).value_or(Ior()));
}

}  // namespace wex::c32
