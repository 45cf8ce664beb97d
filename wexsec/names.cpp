// The entry points on names, each forwarded to the name space that owns the name or the name type.
#include <utility>

#include "buffer.h"
#include "debug.h"
#include "entry.h"
#include "handles.h"
#include "status.h"

namespace wex::sec {
namespace {

// Name spaces have no operation for copying, so a copy goes by way of the display form.
OM_uint32 CopyName(OM_uint32* minor, gss_name_t name, gss_name_t* copy) {
  // Released on each way out, including a failed import. The type that gss_display_name reports is
  // the owning space's OID, so the import goes back to the same name space. The copy holds just
  // what the display form carries.
  OwnedBuffer text;
  gss_OID type = nullptr;
  const OM_uint32 major = gss_display_name(minor, name, &text, &type);
  return GSS_ERROR(major) ? major : gss_import_name(minor, &text, type, copy);
}

}  // namespace
}  // namespace wex::sec

using namespace wex::sec;

OM_uint32 gss_import_name(OM_uint32* minor, gss_const_buffer_t text, gss_const_OID name_type,
                          gss_name_t* name) {
  if (const OM_uint32 missing = MissingPointer({text}, {name})) return missing;
  // Clears *name without releasing it, so a name the caller still held there would be lost.
  Enter(minor, name);
  _wexgss_Debug(kDebugCall, "gss_import_name() called\n");
  const GssNamespaceOps* space = _wexgss_FindNamespace(name_type);
  if (!space) return GSS_S_BAD_NAMETYPE;
  Owned<GssNameHandle> handle = New<GssNameHandle>(space);
  if (!handle) return GSS_S_FAILURE;

  // The space fills in the object while the handle is still private; only success hands it over,
  // with its count of 1 as the caller's reference.
  const OM_uint32 major = space->import(minor, text, &handle->object);
  if (!GSS_ERROR(major)) *name = handle.release();
  return LogResult(kDebugCall, "gss_import_name() returning:", major);
}

OM_uint32 gss_display_name(OM_uint32* minor, gss_name_t name, gss_buffer_t text, gss_OID* name_type) {
  if (const OM_uint32 missing = MissingPointer({}, {text})) return missing;
  Enter(minor, text, name_type);
  _wexgss_Debug(kDebugCall, "gss_display_name() called.\n");
  if (!name) return GSS_S_BAD_NAME;
  // Stored before the text is made, so the type is reported even if display then fails.
  Store(name_type, name->space->oid);
  return LogResult(kDebugCall,
                   "gss_display_name() returning:", name->space->display(minor, name->object, text));
}

OM_uint32 gss_compare_name(OM_uint32* minor, gss_name_t first, gss_name_t second, int* equal) {
  if (const OM_uint32 missing = MissingPointer({}, {equal})) return missing;
  Enter(minor, equal);
  _wexgss_Debug(kDebugCall, "gss_compare_name() called\n");
  if (!first || !second) return GSS_S_BAD_NAME;
  // Enter has already set *equal to 0, so this reports "unequal" as a success. It also keeps each
  // space from being handed an object of another's layout.
  if (first->space != second->space) return GSS_S_COMPLETE;

  const OM_uint32 major = first->space->compare(minor, first->object, second->object, equal);
  _wexgss_Debug(kDebugCall, "gss_compare_name() returning: %u (%s) (name_equal==%d)\n", major,
                _wexgss_StatusText(major), *equal);
  return major;
}

OM_uint32 gss_release_name(OM_uint32* minor, gss_name_t* name) {
  if (const OM_uint32 missing = MissingPointer({}, {name})) return missing;
  // `name` is not cleared here, since the handle is still needed below.
  Enter(minor);
  _wexgss_Debug(kDebugCall, "gss_release_name() called.\n");
  if (!*name) return GSS_S_BAD_NAME;
  // fetch_sub returns the count before the subtraction: from 2 the name survives and *name keeps
  // its value, from 1 the code goes on to free it. The acquire and release ordering makes other
  // threads' earlier use of the name visible before it is freed.
  if ((*name)->references.fetch_sub(1, std::memory_order_acq_rel) > 1) return GSS_S_COMPLETE;

  // The handle outlives the call to its space and is freed on return, whatever status that call
  // gives.
  const Owned<GssNameHandle> handle(std::exchange(*name, nullptr));
  return LogResult(kDebugCall,
                   "gss_release_name() returning:", handle->space->release(minor, handle->object));
}

OM_uint32 gss_import_name_object(OM_uint32* minor, void* object, gss_const_OID name_type, gss_name_t* name) {
  if (const OM_uint32 missing = MissingPointer({object}, {name})) return missing;
  Enter(minor, name);
  _wexgss_Debug(kDebugCall, "gss_import_name_object() called\n");
  // A temporary handle on the stack lets CopyName treat the caller's record as a name. It must
  // never reach gss_release_name, which would free it and release the caller's object.
  GssNameHandle borrowed{_wexgss_FindNamespace(name_type), object};
  if (!borrowed.space) return GSS_S_BAD_NAMETYPE;
  return CopyName(minor, &borrowed, name);
}

OM_uint32 gss_export_name_object(OM_uint32* minor, gss_name_t name, gss_const_OID desired_type,
                                 void** object) {
  if (const OM_uint32 missing = MissingPointer({}, {object})) return missing;
  Enter(minor, object);
  const GssNamespaceOps* space = _wexgss_FindNamespace(desired_type);
  if (!space) return GSS_S_BAD_NAMETYPE;
  // The record's layout depends on its name space, so a name is exported only as its own type and
  // never converted.
  if (!name || name->space != space) return GSS_S_BAD_NAME;

  gss_name_t copy = nullptr;
  const OM_uint32 major = CopyName(minor, name, &copy);
  if (GSS_ERROR(major)) return major;
  *object = copy->object;
  // Frees the handle alone, because the object now belongs to the caller. gss_release_name would
  // give the object back to its space as well.
  Delete(copy);
  return major;
}
