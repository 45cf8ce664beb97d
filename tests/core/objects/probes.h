// Ways to see the state of servers and objects through the exported interface.
#pragma once

#include <string>

#include "support/echo.h"
#include "support/must.h"

namespace wex::test {

// Contact info that parses, where nothing listens.
inline const std::string kNowhere = "sunrpc@sunrpcrm=tcp_127.0.0.1_1";

inline std::string HandleOf(const std::string& server_id, const std::string& instance_handle,
                            const std::string& type_id, const std::string& cinfo = kNowhere) {
  return "wex:" + server_id + "/" + instance_handle + ";" + type_id + ";" + cinfo;
}

// These two take wex_cmu and wex_gcmu, so they also end a test that has left either held.
inline bool ServerExists(const std::string& id) {
  return wex_ConsiderSBH(HandleOf(id, "any", "any").c_str(), Must()) != wex_consider_no_server;
}

inline bool ObjectExists(const std::string& server_id, const std::string& instance_handle) {
  wex_Object* object = wex_FindObject(server_id.c_str(), instance_handle.c_str());
  if (object) wex_ExitServer(wex_ServerOfObject(object), wex_rootClass);
  return object != nullptr;
}

inline bool Pings(const Ref& object) {
  wex_Connection* opened = nullptr;
  const bool exists = wex_PingObject(object.get(), &opened);
  Watch(opened);
  return exists;
}

// Keeps an object's server entered, whatever becomes of the object.
class Entered {
 public:
  explicit Entered(wex_Object* object) : server_(wex_ServerOfObject(object)) {
    wex_EnterServer(server_, wex_rootClass);
  }
  Entered(const Entered&) = delete;
  ~Entered() { wex_ExitServer(server_, wex_rootClass); }

 private:
  wex_Server* server_;
};

enum RootMethodId : uint32_t { kRegisterId = 0xFF81, kUnregisterId, kGetTypesId, kPingId, kIsAId };

// Calls one of the root type's methods over Sun RPC, which needs no sizes, as a foreign client might.
inline Outcome CallRoot(const Ref& target, RootMethodId id, const Values& arguments,
                        const wex_Type* result = nullptr) {
  wex_Call call;
  wex_Connection* opened = nullptr;
  wex_StartCall(&call, target.server(), wex_rootClass, wex_FindMethodByID(wex_rootClass, id),
                ClientLanguage(), nullptr, &opened, Must());
  Watch(opened);
  wex_StartRequest(&call, 0, Must());
  wex_OutputObjectID(&call, target.Enter(), true, wex_rootClass, Must());
  for (const Value& argument : arguments) WriteValue(&call, argument, Must());
  wex_FinishRequest(&call, Must());

  Outcome outcome;
  outcome.pe = wex_GetReply(&call, &outcome.exception, &opened, Must());
  if (outcome.returned()) {
    if (result) outcome.results = {ReadValue(&call, result, Must())};
    wex_ReplyRead(&call, Must());
  }
  wex_FinishCall(&call, Must());
  return outcome;
}

}  // namespace wex::test
