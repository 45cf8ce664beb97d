// The values of CosNaming on the wire.
#pragma once

#include "names/cos_naming.h"
#include "names/wexc32/marshal.h"

namespace wex::names {

// Each serves for sizing as well.
void _CosNaming_Name__Output(c32::Encoder& out, NameView name);
void _CosNaming_Binding__Output(c32::Encoder& out, const BindingRecord& binding);
void _CosNaming_BindingList__Output(c32::Encoder& out, const BindingList& list);
void _CosNaming_NamingContext_NotFound__Output(c32::Encoder& out, const NotFound& value);
void _CosNaming_NamingContext_CannotProceed__Output(c32::Encoder& out, const CannotProceed& value);

// What these give after a failure must not be looked at.
Name _CosNaming_Name__Input(c32::Decoder& in);
NotFound _CosNaming_NamingContext_NotFound__Input(c32::Decoder& in);
CannotProceed _CosNaming_NamingContext_CannotProceed__Input(c32::Decoder& in, const c32::Server& server);

}  // namespace wex::names
