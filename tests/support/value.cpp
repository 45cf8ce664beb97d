/*
 * Turns a Value into wire form and back by walking its wex_Type. Writer serves two passes over the
 * same tree, one adding up the size and one producing output, while Reader rebuilds the tree in
 * the order that Writer lays it down, so a change to one needs its match in the other. Pickles
 * recurse: both classes call Pickled or Unpickled, which start a call of their own and come back
 * to Writer and Reader. Errors travel through one shared wex_Error, which each constructor clears
 * and whose failure turns the later steps into no-ops.
 */
#include "support/value.h"

#include <bit>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <span>

#include "support/must.h"
#include "support/value_types.h"

namespace wex::test {
namespace {

// The result points into the string, which must outlive it and keep its size meanwhile. The
// parameter is not const because wex_Pickle holds a mutable pointer.
wex_Pickle View(std::string& bytes) {
  return {static_cast<uint32_t>(bytes.size()), reinterpret_cast<uint8_t*>(bytes.data())};
}

// Writes a value, or adds up its size; does nothing after a failure.
class Writer {
 public:
  Writer(wex_Call* call, bool sizing, wex_Error* err) : call_(call), sizing_(sizing), err_(err) { *err = {}; }

  uint32_t size() const { return size_; }

  void Write(const Value& value) {
    const wex_Type* type = Resolved(value.type);
    switch (type->kind) {
      case wex_longreal_tk: return Put(wex_OutputLongReal, wex_SizeOfLongReal, *Data<wex_LongReal>(value));
      case wex_enumeration_tk: return Put(wex_OutputEnum, wex_SizeOfEnum, value.number, type);
      case wex_string_tk:
        return Put(wex_OutputEString, wex_SizeOfEString, Data<char>(value), value.bytes.size(),
                   type->as.string.limit, type->as.string.charset, static_cast<wex_Charset>(value.number));
      // Presence is not stored apart: an empty member list is an absent value, and Members then
      // writes nothing.
      case wex_optional_tk:
        Put(wex_OutputOptional, wex_SizeOfOptional, !value.members.empty(), type);
        return Members(value);
      // Inherited fields already stand first in members, so one flat walk covers the supertypes
      // too.
      case wex_record_tk: Put(wex_OutputRecord, wex_SizeOfRecord, type); return Members(value, wex_EndRecord);
      case wex_union_tk:
        Put(wex_OutputUnion, wex_SizeOfUnion, value.number, Resolved(type->as.variant.discriminant)->kind,
            type);
        return Members(value, wex_EndUnion);
      case wex_sequence_tk: return Sequence(value, type);
      case wex_array_tk: return Array(value, type);
      case wex_object_tk: return Object(value.object, type->as.object);
      // A pickle must have its one member, since at(0) throws when there is none.
      case wex_pickle_tk: return Pickle(value.members.at(0), type);
      default: return WithScalar(type->kind, [&](auto... entries) { Scalar(value, entries...); });
    }
  }

 private:
  template <class T>
  static const T* Data(const Value& value) {
    return reinterpret_cast<const T*>(value.bytes.data());
  }

  // The output and the size function of a pair must take the same arguments between the call and
  // the error, because one pack feeds both.
  template <class Output, class SizeOf, class... Args>
  void Put(Output output, SizeOf size_of, Args... args) {
    if (!IsOk(err_)) return;
    if (sizing_) {
      size_ += size_of(call_, args..., err_);
    } else {
      output(call_, args..., err_);
    }
  }

  // T is deduced from the output function, and number is cut to T's width before its bits are
  // reinterpreted. An integer of -1 is held as 4294967295, becomes the same uint32_t and goes out
  // as -1.
  template <class T, class SizeOf, class Input>
  void Scalar(const Value& value, void (*output)(wex_Call*, T, wex_Error*), SizeOf size_of, Input /*input*/) {
    Put(output, size_of, std::bit_cast<T>(static_cast<Bits<T>>(value.number)));
  }

  // The closing call is made in the sizing pass as well as in the writing pass, but not after a
  // failure.
  void Members(const Value& value, wex_Boolean (*end)(wex_Call*, wex_Error*) = nullptr) {
    for (const Value& member : value.members) Write(member);
    if (end && IsOk(err_)) end(call_, err_);
  }

  // The element's own kind decides, without looking through aliases. An alias of byte therefore
  // takes the default path, with one member for each element, and Reader::Sequence chooses in the
  // same way.
  void Sequence(const Value& value, const wex_Type* type) {
    const uint32_t limit = type->as.sequence.limit;
    const size_t length = value.bytes.size();
    switch (type->as.sequence.element->kind) {
      case wex_byte_tk: return Put(wex_OutputBytes, wex_SizeOfBytes, Data<uint8_t>(value), length, limit);
      case wex_shortcharacter_tk:
        return Put(wex_OutputString, wex_SizeOfString, Data<char>(value), length, limit);
      case wex_character_tk:
        // Bytes hold 16-bit characters, so 6 bytes go out as 3 characters.
        return Put(wex_OutputWString, wex_SizeOfWString, Data<uint16_t>(value), length / 2, limit);
      default:
        Put(wex_OutputSequence, wex_SizeOfSequence, value.members.size(), limit, type);
        return Members(value, wex_EndSequence);
    }
  }

  // The count comes from the type alone, so a run must have that many elements in bytes: as many
  // bytes as the count, or twice as many for 16-bit characters.
  void Array(const Value& value, const wex_Type* type) {
    const uint32_t count = ElementCount(type);
    switch (RunKind(type)) {
      case wex_byte_tk: return Put(wex_OutputOpaque, wex_SizeOfOpaque, Data<uint8_t>(value), count);
      case wex_shortcharacter_tk:
        return Put(wex_OutputStringVec, wex_SizeOfStringVec, Data<char>(value), count);
      case wex_character_tk:
        return Put(wex_OutputWStringVec, wex_SizeOfWStringVec, Data<uint16_t>(value), count);
      default: Put(wex_OutputArray, wex_SizeOfArray, count, type); return Members(value, wex_EndArray);
    }
  }

  // The two passes ask different things of the Ref, so this branches by itself instead of going
  // through Put.
  void Object(const Ref& object, wex_Class* static_type) {
    if (!IsOk(err_)) return;
    if (sizing_) {
      size_ += object.SizeOf(call_, false, static_type, err_);
    } else {
      wex_OutputObjectID(call_, object.Enter(), false, static_type, err_);
    }
  }

  // The early return keeps an earlier error, which the Writer inside Pickled would clear. The
  // inner value is pickled afresh in the sizing pass and again in the writing pass, so each
  // further level of nesting doubles the work.
  void Pickle(const Value& inner, const wex_Type* type) {
    if (!IsOk(err_)) return;
    std::string bytes = Pickled(inner, err_);
    Put(wex_OutputPickle, wex_SizeOfPickle, View(bytes), type);
  }

  wex_Call* call_;
  bool sizing_;
  wex_Error* err_;
  uint32_t size_ = 0;
};

// Reads into a value whose type is set; does nothing after a failure.
class Reader {
 public:
  Reader(wex_Call* call, wex_Error* err) : call_(call), err_(err) { *err = {}; }

  void Read(Value& value) {
    const wex_Type* type = Resolved(value.type);
    switch (type->kind) {
      case wex_longreal_tk: {
        const auto real = Take<wex_LongReal>(wex_InputLongReal);
        value.bytes.assign(std::begin(real.bytes), std::end(real.bytes));
        return;
      }
      case wex_enumeration_tk: value.number = Take<uint16_t>(wex_InputEnum, type); return;
      case wex_string_tk: return String(value, type);
      case wex_optional_tk:
        if (Take<wex_Boolean>(wex_InputOptional, type)) Member(value, type->as.base);
        return;
      case wex_record_tk:
        Step(wex_InputRecord, type);
        Fields(value, type);
        return Step(wex_EndRecord);
      case wex_union_tk: return Union(value, type);
      case wex_sequence_tk: return Sequence(value, type);
      case wex_array_tk: return Array(value, type);
      case wex_object_tk:
        value.object = Ref(Take<wex_Object*>(wex_InputObjectID, false, type->as.object), type->as.object);
        return;
      case wex_pickle_tk: return Pickle(value, type);
      default: return WithScalar(type->kind, [&](auto, auto, auto input) { Scalar(value, input); });
    }
  }

 private:
  // A peer may send a list of any length, and this walk recurses along it.
  static constexpr int kMaxDepth = 2500;

  template <class Input, class... Args>
  void Step(Input input, Args... args) {
    if (IsOk(err_)) input(call_, args..., err_);
  }

  // The result pointer goes first among the arguments after the call. A failure yields T{}, so
  // callers go on with a zero count, a null block or a zero discriminant, and never with a
  // half-written result.
  template <class T, class Input, class... Args>
  T Take(Input input, Args... args) {
    T result = {};
    Step(input, &result, args...);
    return IsOk(err_) ? result : T{};
  }

  // The bits are widened without sign extension, so -1 read as a 32-bit integer is stored as
  // 4294967295, the form that Integer gives it, and the two compare equal.
  template <class T>
  void Scalar(Value& value, void (*input)(wex_Call*, T*, wex_Error*)) {
    value.number = std::bit_cast<Bits<T>>(Take<T>(input));
  }

  // Takes over the block: copies it, then frees it. The null test matters after a failed Take,
  // because FixedRun still passes the full count then. Three 16-bit characters become 6 bytes.
  template <class T>
  static std::string Keep(T* block, uint32_t count) {
    std::string bytes = block ? std::string(reinterpret_cast<char*>(block), count * sizeof(T)) : "";
    wex_free(block);
    return bytes;
  }

  template <class T, class Input, class... Args>
  void CountedRun(Value& value, Input input, Args... args) {
    uint32_t count = 0;
    T* block = Take<T*>(input, &count, args...);
    value.bytes = Keep(block, count);
  }

  template <class T, class Input>
  void FixedRun(Value& value, Input input, uint32_t count) {
    value.bytes = Keep(Take<T*>(input, count), count);
  }

  // With 2500 members open one inside another, the next is refused with a marshal error before it
  // is added. The reference from emplace_back stays good during Read, which grows the new member's
  // own list and not the owner's.
  void Member(Value& owner, const wex_Type* type) {
    if (IsOk(err_) && depth_ == kMaxDepth) *err_ = {__FILE__, __LINE__, wex_ET_marshal};
    if (!IsOk(err_)) return;
    ++depth_;
    Read(owner.members.emplace_back(Value{type}));
    --depth_;
  }

  // For a sequence the count comes from the message, so no room is reserved for it, and the loop
  // stops at the first failure.
  void Elements(Value& owner, const wex_Type* type, uint32_t count) {
    for (uint32_t i = 0; i < count && IsOk(err_); ++i) Member(owner, type);
  }

  // The supertype's fields are read first, at every level, which gives the flat order that
  // Writer::Members sends.
  void Fields(Value& value, const wex_Type* type) {
    const auto& record = type->as.record;
    if (record.supertype) Fields(value, record.supertype);
    for (const wex_RecordField& field : std::span(record.fields, record.field_count))
      Member(value, field.type);
  }

  // The character set that the text arrived in goes to number, where Writer looks for it.
  void String(Value& value, const wex_Type* type) {
    wex_Charset actual = wex_charset_any;
    CountedRun<char>(value, wex_InputEString, type->as.string.limit, type->as.string.charset, &actual);
    value.number = actual;
  }

  // A discriminant that selects no arm leaves members empty, and the union is still closed.
  void Union(Value& value, const wex_Type* type) {
    value.number = Take<uint32_t>(wex_InputUnion, Resolved(type->as.variant.discriminant)->kind, type);
    if (const wex_Type* arm = ArmType(type, value.number)) Member(value, arm);
    Step(wex_EndUnion);
  }

  void Sequence(Value& value, const wex_Type* type) {
    const auto [element, limit] = type->as.sequence;
    switch (element->kind) {
      case wex_byte_tk: return CountedRun<uint8_t>(value, wex_InputBytes, limit);
      case wex_shortcharacter_tk: return CountedRun<char>(value, wex_InputString, limit);
      case wex_character_tk: return CountedRun<uint16_t>(value, wex_InputWString, limit);
      default:
        Elements(value, element, Take<uint32_t>(wex_InputSequence, limit, type));
        return Step(wex_EndSequence);
    }
  }

  void Array(Value& value, const wex_Type* type) {
    const uint32_t count = ElementCount(type);
    switch (RunKind(type)) {
      case wex_byte_tk: return FixedRun<uint8_t>(value, wex_InputOpaque, count);
      case wex_shortcharacter_tk: return FixedRun<char>(value, wex_InputStringVec, count);
      case wex_character_tk: return FixedRun<uint16_t>(value, wex_InputWStringVec, count);
      default:
        Step(wex_InputArray, type);
        Elements(value, type->as.array.element, count);
        return Step(wex_EndArray);
    }
  }

  // Unpickled makes a new Reader for the inner value, which is why depth_ is shared by the thread
  // and not kept in each Reader.
  void Pickle(Value& value, const wex_Type* type) {
    const auto pickle = Take<wex_Pickle>(wex_InputPickle, type);
    if (IsOk(err_)) value.members.push_back(Unpickled(Keep(pickle.bytes, pickle.length), err_));
  }

  wex_Call* call_;
  wex_Error* err_;
  static inline thread_local int depth_ = 0;  // counts across pickles within pickles
};

}  // namespace

// At most 24 bytes and 24 members are shown, though the byte count is the full one. A text "hi"
// with number 0 ends in "(0, 2 bytes 68 69)". Decimal is restored before the members, which print
// through this same operator.
std::ostream& operator<<(std::ostream& out, const Value& value) {
  constexpr size_t kShown = 24;
  out << (value.type ? value.type->names[0].name : "nothing") << '(' << value.number;
  if (!value.bytes.empty()) out << ", " << value.bytes.size() << " bytes" << std::hex;
  for (unsigned char byte : value.bytes.substr(0, kShown)) out << ' ' << unsigned{byte};
  out << std::dec;
  if (value.object) out << ", " << value.object.Handle();
  for (size_t i = 0; i < std::min(kShown, value.members.size()); ++i) out << ", " << value.members[i];
  return out << ')';
}

const wex_Type* TypeOf(const char* uid) {
  const wex_Type* type = wex_FindTypeByUID(uid, Must());
  Require(type != nullptr, uid);
  return type;
}

Value Cardinal(uint32_t number) { return {TypeOf(wex_TypeID_wex_cardinal), number}; }
// The cast to 32 bits comes before the widening to number; without it -1 would fill all 64 bits
// and differ from what Reader stores.
Value Integer(int32_t number) { return {TypeOf(wex_TypeID_wex_integer), static_cast<uint32_t>(number)}; }
Value Text(std::string text) { return {TypeOf(wex_TypeID_wex_CString), 0, std::move(text)}; }

// After a failure the sum is only partial, so look at err before using it.
uint32_t SizeOfValue(wex_Call* call, const Value& value, wex_Error* err) {
  Writer writer(call, true, err);
  writer.Write(value);
  return writer.size();
}

void WriteValue(wex_Call* call, const Value& value, wex_Error* err) { Writer(call, false, err).Write(value); }

// After a failure the value keeps its type and whatever was read until then.
Value ReadValue(wex_Call* call, const wex_Type* type, wex_Error* err) {
  Value value = {type};
  Reader(call, err).Read(value);
  return value;
}

std::string Pickled(const Value& value, wex_Error* err) {
  wex_Call call = {};
  wex_StartPickle(&call, nullptr, err);
  const uint32_t size = SizeOfValue(&call, value, err);
  // The header takes the size of the contents, so they are measured before anything is written.
  if (IsOk(err) && wex_WritePickle(&call, size, value.type->uid, err)) WriteValue(&call, value, err);

  wex_Pickle pickle = {};
  // This runs after a failed write too, and takes Must() so that err keeps what the writing left
  // in it.
  wex_EndPickle(&call, &pickle, Must());
  // Copied out first, since the next call frees the pickle's bytes.
  std::string bytes(pickle.bytes, pickle.bytes + pickle.length);
  wex_FreePickle(&pickle, Must());
  return bytes;
}

Value Unpickled(std::string pickle, wex_Error* err) {
  const char* uid = wex_PickleType(View(pickle), err);
  const wex_Type* type = uid ? wex_FindTypeByUID(uid, err) : nullptr;
  // A lookup may find nothing and raise nothing; this makes sure that the caller sees an error
  // along with the empty value.
  if (IsOk(err) && !type) *err = {__FILE__, __LINE__, wex_ET_bad_typecode};

  wex_Call call = {};
  if (!type || !wex_StartPickle(&call, nullptr, err) || !wex_ReadPickle(&call, View(pickle), err)) return {};
  Value value = ReadValue(&call, type, err);
  wex_Pickle given_back = {};
  if (IsOk(err)) wex_EndPickle(&call, &given_back, err);
  return value;
}

}  // namespace wex::test
