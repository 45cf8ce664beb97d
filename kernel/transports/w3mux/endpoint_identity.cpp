// The identity type by which a program names the endpoint that it serves and announces.
#include <wex/w3mux.h>

#include "core/identities/passport.h"
#include "runtime/text.h"
#include "transports/w3mux/endpoint.h"

namespace wex::w3mux {
namespace {

// The text follows the record in the same block.
struct IdentityData {
  const char* id;
};

const char* IdOf(const void* data) { return static_cast<const IdentityData*>(data)->id; }

void* NewData(std::string_view id, wex_Error* err) {
  void* block = AllocateBytes(sizeof(IdentityData) + id.size() + 1, err);
  if (!block) return nullptr;
  char* text = static_cast<char*>(block) + sizeof(IdentityData);
  text[id.copy(text, id.size())] = '\0';
  return new (block) IdentityData{text};
}

uint32_t wex_w3muxEndpointIdentity_StringForm(const void* data, char* buffer, uint32_t size, wex_Error* err) {
  return CopyIdentityText(Format("w3mux_endpoint=%s", IdOf(data)), buffer, size, err);
}

void* wex_w3muxEndpointIdentity_DuplicateData(void* data, wex_Error* err) { return NewData(IdOf(data), err); }

void wex_w3muxEndpointIdentity_FreeData(void* data, wex_Error* err) {
  Free(data);
  Succeed(err);
}

const char* DefaultEndpointId(wex_Error* err) {
  Lock lock(GlobalLock());
  const Endpoint* endpoint = endpoint_get({}, Locality::kLocal, err);
  return endpoint ? endpoint->id.c_str() : nullptr;
}

}  // namespace

const char* EndpointIdIn(const wex_Passport* passport) {
  const wex_Identity* identity = wex_FindIdentity(passport, &wex_w3muxEndpointIdentity_s);
  return identity ? IdOf(identity->data) : nullptr;
}

}  // namespace wex::w3mux

using namespace wex;
using namespace wex::w3mux;

constinit const wex_IdentityType wex_w3muxEndpointIdentity_s = {
    .it_name = "w3mux_Endpoint",
    .it_string_form = wex_w3muxEndpointIdentity_StringForm,
    .it_duplicate = wex_w3muxEndpointIdentity_DuplicateData,
    .it_free = wex_w3muxEndpointIdentity_FreeData,
};

wex_Identity* wex_AcquireW3muxEndpointIndentity(const char* id, wex_Error* err) {
  if (!id) id = DefaultEndpointId(err);
  void* data = id ? NewData(id, err) : nullptr;
  return data ? NewIdentity(&wex_w3muxEndpointIdentity_s, data, err).release() : nullptr;
}
