// The "anonymous" name space. It has one name, a static object, which stands for any unnamed party.
#include "buffer.h"
#include "handles.h"
#include "private_arc.h"
#include "registry.h"

constinit gss_OID_desc wexgssns_anonymous_OID = wex::sec::PrivateOID<5, 1>();

namespace wex::sec {
namespace {

// The address of this array is the name: a handle holds it, and the functions below recognise it
// by pointer, not by text. It is not const because names travel as void*.
constinit char anonymous_name[] = "<* anonymous *>";

OM_uint32 Compare(OM_uint32* /*minor*/, const void* first, const void* second, int* equal) {
  if (first != anonymous_name || second != anonymous_name) return GSS_S_BAD_NAME;
  *equal = 1;
  return GSS_S_COMPLETE;
}

OM_uint32 Display(OM_uint32* /*minor*/, const void* name, gss_buffer_t text) {
  return name == anonymous_name ? Concatenate({anonymous_name}, text) : GSS_S_BAD_NAME;
}

OM_uint32 Import(OM_uint32* /*minor*/, gss_const_buffer_t text, void** name) {
  // Compares contents and full length, so a text that counts its NUL is refused.
  if (BytesOf(text) != anonymous_name) return GSS_S_BAD_NAME;
  *name = anonymous_name;
  return GSS_S_COMPLETE;
}

OM_uint32 Release(OM_uint32* /*minor*/, void* name) {
  return name == anonymous_name ? GSS_S_COMPLETE : GSS_S_BAD_NAME;
}

constexpr GssNamespaceOps kAnonymousOps = {&wexgssns_anonymous_OID, Compare, Display, Import, Release};

}  // namespace
}  // namespace wex::sec

using namespace wex::sec;

void wexgssns_anonymous_initialize() { wex_gssext_add_namespace_by_name(&kAnonymousOps, "anonymous"); }

// Each call makes a new handle, which the caller releases, around the one static name. Without
// memory the result is null.
gss_name_t wexgssns_anonymous_default_name() {
  return New<GssNameHandle>(&kAnonymousOps, anonymous_name).release();
}
