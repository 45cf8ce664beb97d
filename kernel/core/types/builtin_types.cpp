// The sixteen value types that every process has. Peers know them by these exact ids.
#include "core/types/class_table.h"
#include "core/types/type_table.h"
#include "runtime/error.h"

const char wex_TypeID_wex_CORBA_Object[] = "IDL:omg.org/CORBA/Object:1.0";
const char wex_TypeID_wex_CString[] = "wex:kakRtQhq-+fkRr0MUKKXsAhAwNo";
const char wex_TypeID_wex_pickle[] = "wex:laAHTQbvKAQ8a2Y6fpXzMt46EnH";
const char wex_TypeID_wex_shortcharacter[] = "wex:gv6xxIwg7X93-jemVuuiUmPs86v";
const char wex_TypeID_wex_character[] = "wex:od5xIjO9jSGB5fani+vgOBD9ip3";
const char wex_TypeID_wex_boolean[] = "wex:f03Zp82IhHWY1oKhpT4cDlZYWfk";
const char wex_TypeID_wex_byte[] = "wex:m7wUQG3LnPz3B2meTg5Gn6hN4Lw";
const char wex_TypeID_wex_longreal[] = "wex:dfZB0JYJmkLKN4IsjHjpF29qzAh";
const char wex_TypeID_wex_longcardinal[] = "wex:hGCU-XRW9sCM4PFk2g5vNAdvVt7";
const char wex_TypeID_wex_longinteger[] = "wex:lGveXTIfMzLMzJfAT2I-aEoEFWc";
const char wex_TypeID_wex_shortreal[] = "wex:axScpY4GlFVrrcfdJ-Wi85DHDAK";
const char wex_TypeID_wex_shortcardinal[] = "wex:mJe++WAwhe7qgsVhq+Ci6auxZZk";
const char wex_TypeID_wex_shortinteger[] = "wex:igjBlQhUKefM2CCsBfRs1Z6jWP6";
const char wex_TypeID_wex_real[] = "wex:gFAl4D9dw8Bqoq9PtIkS6gyvMux";
const char wex_TypeID_wex_cardinal[] = "wex:d1FRji4Uet6LbfhlsTLgdASTZnc";
const char wex_TypeID_wex_integer[] = "wex:nf0EIEuSgtCJuWWvPNt9Fz51i8x";

namespace wex {
namespace {

constexpr char kInterface[] = "wex";
constexpr char kBrand[] = "version 2";

// Each is named after its kind.
struct Primitive {
  wex_TypeKind kind;
  const char* uid;
};
constexpr Primitive kPrimitives[] = {
    {wex_pickle_tk, wex_TypeID_wex_pickle},
    {wex_shortcharacter_tk, wex_TypeID_wex_shortcharacter},
    {wex_character_tk, wex_TypeID_wex_character},
    {wex_boolean_tk, wex_TypeID_wex_boolean},
    {wex_byte_tk, wex_TypeID_wex_byte},
    {wex_longreal_tk, wex_TypeID_wex_longreal},
    {wex_longcardinal_tk, wex_TypeID_wex_longcardinal},
    {wex_longinteger_tk, wex_TypeID_wex_longinteger},
    {wex_shortreal_tk, wex_TypeID_wex_shortreal},
    {wex_shortcardinal_tk, wex_TypeID_wex_shortcardinal},
    {wex_shortinteger_tk, wex_TypeID_wex_shortinteger},
    {wex_real_tk, wex_TypeID_wex_real},
    {wex_cardinal_tk, wex_TypeID_wex_cardinal},
    {wex_integer_tk, wex_TypeID_wex_integer},
};

// A runtime's stubs may have defined it first, under a name of their own.
wex_Class* CorbaObjectClass(wex_Error* err) {
  if (wex_Class* defined = FindDefinedClass(wex_TypeID_wex_CORBA_Object)) return defined;
  return wex_DefineObjectType("wex.CORBA-Object", nullptr, wex_TypeID_wex_CORBA_Object, nullptr,
                              /*optional=*/true, /*collectible=*/false, nullptr, 0, 0, nullptr, err);
}

void Require(const void* registered) { WEX_ASSERT(registered, "Bad registration of primitive WEX types\n"); }

}  // namespace

void _wex_RegisterPrimitiveTypes() {
  LocalError err;
  wex_Class* corba_object = CorbaObjectClass(&err);
  Require(corba_object);
  Require(wex_RegisterObjectType("CORBA-Object", kInterface, kBrand, wex_TypeID_wex_CORBA_Object,
                                 corba_object, nullptr, &err));
  Require(wex_RegisterSequenceType("CString", kInterface, kBrand, wex_TypeID_wex_CString,
                                   wex_TypeID_wex_shortcharacter, 0, nullptr, &err));
  for (const auto& [kind, uid] : kPrimitives)
    Require(wex_RegisterPrimitiveType(TypeKindName(kind), kInterface, kBrand, uid, kind, nullptr, &err));
}

}  // namespace wex
