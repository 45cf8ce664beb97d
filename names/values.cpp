#include "names/values.h"

namespace wex::names {
namespace {

void _CosNaming_NameComponent__Output(c32::Encoder& out, NameComponent component) {
  out.PutRecord(Types().name_component, [&] {
    out._wex_CString__Output(component.id);
    out._wex_CString__Output(component.kind);
  });
}

// Appends the id and the kind to `texts`.
void _CosNaming_NameComponent__Input(c32::Decoder& in, std::string& texts) {
  in.GetRecord(Types().name_component, [&] {
    in._wex_CString__Input(texts);
    in._wex_CString__Input(texts);
  });
}

}  // namespace

void _CosNaming_Name__Output(c32::Encoder& out, NameView name) {
  out.PutSequence(Types().name, name.size(), [&] {
    for (; !name.empty(); name = name.rest()) _CosNaming_NameComponent__Output(out, name.front());
  });
}

void _CosNaming_Binding__Output(c32::Encoder& out, const BindingRecord& binding) {
  out.PutRecord(Types().binding, [&] {
    out.PutSequence(Types().name, 1, [&] {
      _CosNaming_NameComponent__Output(out, {binding.id.c_str(), binding.kind.c_str()});
    });
    out._WEX_C_Enumeration__Output(static_cast<uint16_t>(binding.type), Types().binding_type);
  });
}

void _CosNaming_BindingList__Output(c32::Encoder& out, const BindingList& list) {
  out.PutSequence(Types().binding_list, list.records.size(), [&] {
    for (const auto& record : list.records) _CosNaming_Binding__Output(out, *record);
  });
}

void _CosNaming_NamingContext_NotFound__Output(c32::Encoder& out, const NotFound& value) {
  out.PutRecord(Types().not_found_value, [&] {
    out._WEX_C_Enumeration__Output(static_cast<uint16_t>(value.why), Types().not_found_reason);
    _CosNaming_Name__Output(out, value.rest_of_name);
  });
}

void _CosNaming_NamingContext_CannotProceed__Output(c32::Encoder& out, const CannotProceed& value) {
  out.PutRecord(Types().cannot_proceed_value, [&] {
    out._WEX_C_OutputObject(value.cxt);
    _CosNaming_Name__Output(out, value.rest_of_name);
  });
}

Name _CosNaming_Name__Input(c32::Decoder& in) {
  std::string texts;
  uint32_t size = 0;
  in.GetSequence(Types().name, [&] {
    _CosNaming_NameComponent__Input(in, texts);
    ++size;
  });
  return {std::move(texts), size};
}

NotFound _CosNaming_NamingContext_NotFound__Input(c32::Decoder& in) {
  NotFound value = {};
  in.GetRecord(Types().not_found_value, [&] {
    value.why = static_cast<NotFoundReason>(in._WEX_C_Enumeration__Input(Types().not_found_reason));
    value.rest_of_name = _CosNaming_Name__Input(in);
  });
  return value;
}

CannotProceed _CosNaming_NamingContext_CannotProceed__Input(c32::Decoder& in, const c32::Server& server) {
  CannotProceed value = {};
  in.GetRecord(Types().cannot_proceed_value, [&] {
    value.cxt = in._WEX_C_InputObject(server);
    value.rest_of_name = _CosNaming_Name__Input(in);
  });
  return value;
}

}  // namespace wex::names
