#include "support/reference.h"

#include "support/must.h"

namespace wex::test {
namespace {

// A collectible surrogate's server may be gone by now, and then there is nobody left to tell.
void DropHold(wex_Object* object) {
  wex_Server* server = wex_ServerOfObject(object);
  wex_Class* type = wex_ClassOfObject(object);
  wex_EnterServer(server, type);
  wex_Error outcome = wex_DeltaHolds(object, -1);
  wex_ExitServer(server, type);
  wex_FreeErrp(&outcome);
}

}  // namespace

Ref::Ref(wex_Object* object, wex_Class* entered_for) {
  if (!object) return;
  object_.reset(object, DropHold);
  wex_DHolds(object, 1);
  wex_ExitServer(server(), entered_for);
  if (!wex_CollectibleP(type())) return;

  // Telling the collector needs the server entered for the object's own type.
  wex_Error outcome = wex_ObjectNoter(Enter());
  wex_ExitServer(server(), type());
  wex_FreeErrp(&outcome);
}

Ref Ref::Of(const std::string& text, wex_Class* type) { return Of(text, type, Must()); }

Ref Ref::Of(const std::string& text, wex_Class* type, wex_Error* err) {
  return {wex_ObjectOfSBH(text.c_str(), type, err), type};
}

std::string Ref::Handle() const {
  const char* handle = wex_SBHOfObject(Enter());
  std::string copy = handle ? handle : "";
  wex_ExitServer(server(), type());
  return copy;
}

wex_Object* Ref::Enter() const {
  if (object_) wex_EnterServer(server(), type());
  return get();
}

uint32_t Ref::SizeOf(wex_Call* call, bool discriminant, wex_Class* static_type, wex_Error* err) const {
  if (object_) wex_EnterServerMutexFull(server(), false, Must(), __FILE__, __LINE__);
  const uint32_t size = wex_SizeOfObjectID(call, get(), discriminant, static_type, err);
  if (object_) wex_ExitServerMutexFull(server(), false, Must(), __FILE__, __LINE__);
  return size;
}

}  // namespace wex::test
