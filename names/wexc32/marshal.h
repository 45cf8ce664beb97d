// Values in the messages of an IIOP call. After a failure, which stays in the error record, every further
// step does nothing, so a stub looks at the outcome once.
#pragma once

#include <string>
#include <string_view>

#include "names/wexc32/kernel.h"
#include "names/wexc32/object.h"

namespace wex::c32 {

// A message is walked twice, by the same code: once for its size, and once to write it.
class Encoder {
 public:
  enum class Pass { kSize, kWrite };

  Encoder(wex_Call* call, Pass pass, Error& err) : call_(call), pass_(pass), err_(err) {}

  uint32_t size() const { return size_; }

  void WEX_C_OutputBoolean(bool value) { Put(wex_SizeOfBoolean, wex_OutputBoolean, value); }
  void PutCardinal(uint32_t value) { Put(wex_SizeOfCardinal, wex_OutputCardinal, value); }
  void _WEX_C_Enumeration__Output(uint16_t value, const wex_Type* type) {
    Put(wex_SizeOfEnum, wex_OutputEnum, value, type);
  }
  void _wex_CString__Output(std::string_view text) {
    Put(wex_SizeOfString, wex_OutputString, text.data(), text.size(), kNoLimit);
  }
  void _WEX_C_OutputObject(const Reference& object);

  template <class Fields>
  void PutRecord(const wex_Type* type, Fields put_fields) {
    Put(wex_SizeOfRecord, wex_OutputRecord, type);
    put_fields();
    if (err_.ok()) wex_EndRecord(call_, err_);
  }

  template <class Elements>
  void PutSequence(const wex_Type* type, size_t length, Elements put_elements) {
    Put(wex_SizeOfSequence, wex_OutputSequence, length, kNoLimit, type);
    put_elements();
    if (err_.ok()) wex_EndSequence(call_, err_);
  }

 private:
  static constexpr uint32_t kNoLimit = 0;

  template <class SizeOf, class Output, class... Arguments>
  void Put(SizeOf size_of, Output output, Arguments... arguments) {
    if (!err_.ok()) return;
    if (pass_ == Pass::kWrite) return output(call_, arguments..., err_);
    size_ += size_of(call_, arguments..., err_);
  }

  wex_Call* call_;
  Pass pass_;
  Error& err_;
  uint32_t size_ = 0;
};

// The size of what `put_values` puts, from where the call's sizing stands.
template <class Values>
uint32_t SizeOf(wex_Call* call, const Values& put_values, Error& err) {
  Encoder sizer(call, Encoder::Pass::kSize, err);
  put_values(sizer);
  return sizer.size();
}

template <class Values>
void Write(wex_Call* call, const Values& put_values, Error& err) {
  Encoder writer(call, Encoder::Pass::kWrite, err);
  put_values(writer);
}

// Memory grows with the bytes that arrive, and is charged to the RequestMemory of the calling thread.
class Decoder {
 public:
  Decoder(wex_Call* call, Error& err) : call_(call), err_(err) {}

  uint32_t GetCardinal();
  uint16_t _WEX_C_Enumeration__Input(const wex_Type* type);
  // Appends a string and its NUL.
  void _wex_CString__Input(std::string& text);
  // `server` is the one whose objects are the program's own.
  Reference _WEX_C_InputObject(const Server& server);

  template <class Fields>
  void GetRecord(const wex_Type* type, Fields get_fields) {
    if (err_.ok()) wex_InputRecord(call_, type, err_);
    get_fields();
    if (err_.ok()) wex_EndRecord(call_, err_);
  }

  template <class Element>
  void GetSequence(const wex_Type* type, Element get_element) {
    uint32_t length = 0;
    if (err_.ok()) wex_InputSequence(call_, &length, /*limit=*/0, type, err_);
    for (; length > 0 && err_.ok(); --length) get_element();
    if (err_.ok()) wex_EndSequence(call_, err_);
  }

 private:
  bool Charge(size_t bytes);
  void AppendRun(std::string& bytes);

  wex_Call* call_;
  Error& err_;
};

}  // namespace wex::c32
