// The two object types that the kernel supplies: the root type, and the type of a GC callback.
#include <wex/value_type.h>

#include "core/types/class.h"

namespace wex {
namespace {

constexpr char kRootId[] = "wex:root-object-type";

constinit wex_MethodArg object_argument[] = {{.name = "object", .type_id = kRootId, .direction = wex_arg_in}};
constinit wex_MethodArg type_id_argument[] = {
    {.name = "typeid", .type_id = wex_TypeID_wex_CString, .direction = wex_arg_in}};

// In the order of RootMethod. The first stub is that of kInternalLanguage.
constinit wex_Method root_methods[] = {
    {.name = "WEXGetTypes",
     .id = 0xFF83,
     .cacheable = true,
     .returns_values = true,
     .return_type_id = wex_TypeID_wex_CString,
     .stubs = {_wex_TrueGetTypes}},
    {.name = "WEXRegisterGCInterest",
     .id = 0xFF81,
     .arguments = object_argument,
     .stubs = {_wex_TrueRegisterGCInterest}},
    {.name = "WEXUnregisterGCInterest",
     .id = 0xFF82,
     .arguments = object_argument,
     .stubs = {_wex_TrueUnregisterGCInterest}},
    {.name = "WEXPing", .id = 0xFF84, .stubs = {_wex_TruePing}},
    {.name = "-is-a",
     .id = 0xFF85,
     .arguments = type_id_argument,
     .return_type_id = wex_TypeID_wex_boolean,
     .stubs = {_wex_TrueIsA}},
};

constinit wex_Class root_class = {.name = "wex.Object",
                                  .brand = "version 2",
                                  .unique_id = kRootId,
                                  .documentation = "internal root type forall WEX objects",
                                  .collectible = true,
                                  .optional = true,
                                  .methods = root_methods};

constinit wex_Class gc_callback_class = {
    .name = "wex.GCCallback", .brand = "", .unique_id = "wex:gc-callback-class"};

}  // namespace

wex_Class* const _wex_rootClass = &root_class;
wex_Class* const _wex_GcCallbackClass = &gc_callback_class;

}  // namespace wex

wex_Class* const wex_rootClass = &wex::root_class;

wex_Class* wex_GetGcCallbackClass(void) { return wex::_wex_GcCallbackClass; }
