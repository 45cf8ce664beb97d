#include "protocols/common/transcode.h"

#include <algorithm>

#include "core/calls/kernel_call.h"
#include "core/connections/connection.h"
#include "core/objects/object.h"
#include "protocols/common/union_arms.h"
#include "protocols/pickle/pickle_slots.h"

namespace wex {
namespace {

// What a thread's stack can bear; each link of a list takes two levels.
constexpr uint32_t kMaxDepth = 8192;
// A pickle within a value brings a protocol's frames with it, and is copied again at every level.
constexpr uint32_t kDepthOfPickle = 32;

// Records and arrays may be empty, so a small type can describe endless work that reads nothing. Each value
// visited costs one unit of credit, which is earned by reading.
constexpr uint64_t kFirstCredit = 1 << 16;
constexpr uint64_t kCreditPerRead = 64;

// Goes down some levels for a scope. The count is the thread's, since a pickle starts a walk of its own.
class [[nodiscard]] Descent {
 public:
  explicit Descent(uint32_t levels) : levels_(levels) { depth_ += levels_; }
  Descent(const Descent&) = delete;
  Descent& operator=(const Descent&) = delete;
  ~Descent() { depth_ -= levels_; }

  static bool TooDeep() { return depth_ > kMaxDepth; }

 private:
  static inline constinit thread_local uint32_t depth_ = 0;
  uint32_t levels_;
};

// The product of the dimensions, which stops growing once it is beyond 32 bits.
uint64_t ElementCount(const wex_Type& array) {
  uint64_t count = 1;
  for (const uint32_t extent : std::span(array.as.array.dimensions, array.as.array.dimension_count))
    count = std::min(count * extent, uint64_t{UINT32_MAX} + 1);
  return count;
}

// A pickle of NIL names this type, which must admit NIL even where a peer's declared type does not.
wex_Class* TypeOfNil(wex_Class* declared) {
  return declared && declared->optional ? declared : wex_FindClassFromID(wex_TypeID_wex_CORBA_Object);
}

bool IsEmptyRecord(const wex_Type* type) {
  return type && type->kind == wex_record_tk && type->as.record.field_count == 0;
}

// The three entry points of a kind, as arguments.
#define WEX_ENTRY_POINTS(Kind) wex_Input##Kind, wex_Output##Kind, wex_SizeOf##Kind

// The steps that do not recurse stay out of line, so that their variables do not weigh on every level. No
// constructed value is ended, since neither a pickle nor a protocol that transcodes marks the end of one.
class Transcoder {
 public:
  enum class Mode { kWrite, kSize };

  Transcoder(Mode mode, wex_Call* to, const ValueSource& from, wex_Error* err)
      : mode_(mode), to_(to), from_(from), err_(err) {}

  // The size is 0 unless it was asked for.
  uint32_t Run(const wex_Type* type) {
    Succeed(err_);
    if (!Value(type)) return 0;
    if (size_ > UINT32_MAX) return Raise(err_, kBadParam, bad_param_minor::kTooLong);
    return static_cast<uint32_t>(size_);
  }

 private:
  bool Value(const wex_Type* type) {
    if (!type) return Raise(err_, kMarshal, marshal_minor::kBadTypeKind);
    const Descent descent(type->kind == wex_pickle_tk ? kDepthOfPickle : 1);
    if (Descent::TooDeep() || --credit_ == 0) return Raise(err_, kMarshal, marshal_minor::kTooLong);
    switch (type->kind) {
      case wex_alias_tk: return Value(type->as.base);
      case wex_optional_tk: return Optional(type);
      case wex_union_tk: return Union(type);
      case wex_record_tk: return Record(type);
      case wex_sequence_tk: return Sequence(type);
      case wex_array_tk: return Array(type);
      default: return Leaf(type);
    }
  }

  [[gnu::noinline]] bool Leaf(const wex_Type* type) {
    switch (type->kind) {
      case wex_byte_tk: return Scalar<uint8_t>(WEX_ENTRY_POINTS(Byte));
      case wex_boolean_tk: return Scalar<wex_Boolean>(WEX_ENTRY_POINTS(Boolean));
      case wex_character_tk: return Scalar<uint16_t>(WEX_ENTRY_POINTS(Character));
      case wex_shortcharacter_tk: return Scalar<uint8_t>(WEX_ENTRY_POINTS(ShortCharacter));
      case wex_shortinteger_tk: return Scalar<int16_t>(WEX_ENTRY_POINTS(ShortInteger));
      case wex_integer_tk: return Scalar<int32_t>(WEX_ENTRY_POINTS(Integer));
      case wex_longinteger_tk: return Scalar<int64_t>(WEX_ENTRY_POINTS(LongInteger));
      case wex_shortcardinal_tk: return Scalar<uint16_t>(WEX_ENTRY_POINTS(ShortCardinal));
      case wex_cardinal_tk: return Scalar<uint32_t>(WEX_ENTRY_POINTS(Cardinal));
      case wex_longcardinal_tk: return Scalar<uint64_t>(WEX_ENTRY_POINTS(LongCardinal));
      case wex_shortreal_tk: return Scalar<float>(WEX_ENTRY_POINTS(ShortReal));
      case wex_real_tk: return Scalar<double>(WEX_ENTRY_POINTS(Real));
      case wex_longreal_tk: return Scalar<wex_LongReal>(WEX_ENTRY_POINTS(LongReal));
      case wex_enumeration_tk: return Scalar<uint16_t>(WEX_ENTRY_POINTS(Enum), type);
      case wex_string_tk: return Text(type->as.string.limit, type->as.string.charset);
      case wex_object_tk: return Object(type->as.object);
      case wex_pickle_tk: return Pickle(type);
      default: return Raise(err_, kMarshal, marshal_minor::kBadTypeKind);
    }
  }

  // Constructed values.

  bool Optional(const wex_Type* type) {
    wex_Boolean present = false;
    return Copy(present, WEX_ENTRY_POINTS(Optional), type) && (!present || Value(type->as.base));
  }

  bool Union(const wex_Type* type) {
    const wex_Type* discriminant = Unaliased(type->as.variant.discriminant);
    if (!discriminant) return Raise(err_, kMarshal, marshal_minor::kBadTypeKind);
    uint32_t value = 0;
    if (!Copy(value, WEX_ENTRY_POINTS(Union), discriminant->kind, type)) return false;
    const wex_UnionArm* arm = SelectArm(*type, *discriminant, value, err_);
    return arm ? Value(arm->type) : Ok(err_);
  }

  // A supertype's value opens the record.
  bool Record(const wex_Type* type) {
    const auto& record = type->as.record;
    const bool opened = record.supertype
                            ? Value(record.supertype)
                            : Open(wex_InputRecord, type) && Put(wex_OutputRecord, wex_SizeOfRecord, type);
    if (!opened) return false;
    for (uint32_t i = 0; i < record.field_count; ++i) {
      if (!Value(record.fields[i].type)) return false;
    }
    return true;
  }

  bool Sequence(const wex_Type* type) {
    const auto [element, limit] = type->as.sequence;
    if (!element) return Raise(err_, kMarshal, marshal_minor::kBadTypeKind);
    switch (element->kind) {
      case wex_byte_tk: return CountedRun<uint8_t>(WEX_ENTRY_POINTS(Bytes), limit);
      case wex_shortcharacter_tk: return Characters(type);
      case wex_character_tk: return CountedRun<uint16_t>(WEX_ENTRY_POINTS(WString), limit);
      default: break;
    }
    uint32_t count = 0;
    return Copy(count, WEX_ENTRY_POINTS(Sequence), limit, type) && Elements(element, count);
  }

  bool Array(const wex_Type* type) {
    const wex_Type* element = type->as.array.element;
    if (!element) return Raise(err_, kMarshal, marshal_minor::kBadTypeKind);
    if (ElementCount(*type) > UINT32_MAX) return Raise(err_, kMarshal, marshal_minor::kTooLong);
    const auto count = static_cast<uint32_t>(ElementCount(*type));
    if (type->as.array.dimension_count == 1) {
      switch (element->kind) {
        case wex_byte_tk: return FixedRun<uint8_t>(WEX_ENTRY_POINTS(Opaque), count);
        case wex_shortcharacter_tk: return FixedRun<char>(WEX_ENTRY_POINTS(StringVec), count);
        case wex_character_tk: return FixedRun<uint16_t>(WEX_ENTRY_POINTS(WStringVec), count);
        default: break;
      }
    }
    return Open(wex_InputArray, type) && Put(wex_OutputArray, wex_SizeOfArray, count, type) &&
           Elements(element, count);
  }

  bool Elements(const wex_Type* element, uint32_t count) {
    if (from_.bytes_left && count > from_.bytes_left(from_.call) && !IsEmptyRecord(Unaliased(element)))
      return Raise(err_, kMarshal, marshal_minor::kTooLong);
    for (uint32_t i = 0; i < count; ++i) {
      if (!Value(element)) return false;
    }
    return true;
  }

  // Values that are read whole.

  template <class T>
  bool Scalar(auto input, auto output, auto size_of, auto... rest) {
    T value = {};
    return Copy(value, input, output, size_of, rest...);
  }

  template <class T>
  [[gnu::noinline]] bool CountedRun(auto input, auto output, auto size_of, uint32_t limit) {
    T* run = nullptr;
    uint32_t count = 0;
    if (!Take(input, &run, &count, limit)) return false;
    const Owned<T[]> owner(run);
    return Put(output, size_of, run, count, limit);
  }

  template <class T>
  [[gnu::noinline]] bool FixedRun(auto input, auto output, auto size_of, uint32_t count) {
    T* run = nullptr;
    if (!(count == 0 ? Open(input, &run, count) : Take(input, &run, count))) return false;
    const Owned<T[]> owner(run);
    return Put(output, size_of, run, count);
  }

  [[gnu::noinline]] bool Characters(const wex_Type* type) {
    const uint32_t limit = type->as.sequence.limit;
    if (!from_.sent_as_bytes.contains(type)) return CountedRun<char>(WEX_ENTRY_POINTS(String), limit);
    uint8_t* bytes = nullptr;
    uint32_t count = 0;
    if (!Take(wex_InputBytes, &bytes, &count, limit)) return false;
    const OwnedBytes owner(bytes);
    return Put(wex_OutputString, wex_SizeOfString, bytes ? reinterpret_cast<char*>(bytes) : "", count, limit);
  }

  // A pickle keeps no character set, and the entry point would refuse a text whose type names none either.
  bool Text(uint32_t limit, wex_Charset expected) {
    char* text = nullptr;
    uint32_t length = 0;
    wex_Charset actual = wex_charset_any;
    if (!Take(ProtocolOf(from_.call).pr_input_string, &text, &length, limit, expected, &actual)) return false;
    const OwnedString owner(text);
    return Put(wex_OutputEString, wex_SizeOfEString, text, length, limit, expected, actual);
  }

  // A surrogate that was made only for this goes with the hold.
  bool Object(wex_Class* declared) {
    constexpr bool kDiscriminant = false;
    wex_Object* object = nullptr;
    if (!Take(wex_InputObjectID, &object, kDiscriminant, wex_rootClass)) return false;
    if (!object)
      return Put(wex_OutputObjectID, wex_SizeOfObjectID, nullptr, kDiscriminant, TypeOfNil(declared));
    const HeldObject held(object, wex_rootClass);
    return Put(WriteObject, SizeOfObject, object, kDiscriminant, object->type);
  }

  bool Pickle(const wex_Type* type) {
    wex_Pickle pickle = {};
    if (!Take(wex_InputPickle, &pickle, type)) return false;
    const OwnedBytes owner(pickle.bytes);
    return Put(wex_OutputPickle, wex_SizeOfPickle, pickle, type);
  }

  // The steps of which all that is made.

  bool Copy(auto& value, auto input, auto output, auto size_of, auto... rest) {
    return Take(input, &value, rest...) && Put(output, size_of, value, rest...);
  }

  // An input step that may consume nothing.
  bool Open(auto input, auto... arguments) {
    input(from_.call, arguments..., err_);
    return Ok(err_);
  }

  bool Take(auto input, auto... arguments) {
    credit_ += kCreditPerRead;
    return Open(input, arguments...);
  }

  bool Put(auto output, auto size_of, auto... arguments) {
    if (mode_ == Mode::kSize) {
      size_ += size_of(to_, arguments..., err_);
    } else {
      output(to_, arguments..., err_);
    }
    return Ok(err_);
  }

  const Mode mode_;
  wex_Call* const to_;
  const ValueSource& from_;
  wex_Error* const err_;
  uint64_t size_ = 0;
  uint64_t credit_ = kFirstCredit;
};

#undef WEX_ENTRY_POINTS

// A reader owns nothing, so one that has failed needs no ending.
uint32_t RunOverPickle(Transcoder::Mode mode, wex_Call* to, wex_Pickle pickle, const wex_Type* type,
                       wex_Error* err) {
  wex_Call reader;
  if (!wex_StartPickle(&reader, nullptr, err) || !wex_ReadPickle(&reader, pickle, err)) return 0;
  const uint32_t size = Transcoder(mode, to, {&reader}, err).Run(type);
  wex_Pickle given_back = {};
  return Ok(err) && wex_EndPickle(&reader, &given_back, err) ? size : 0;
}

}  // namespace

bool TranscodeValue(wex_Call* to, const ValueSource& from, const wex_Type* type, wex_Error* err) {
  Transcoder(Transcoder::Mode::kWrite, to, from, err).Run(type);
  return Ok(err);
}

bool TranscodePickle(wex_Call* to, wex_Pickle from, const wex_Type* type, wex_Error* err) {
  RunOverPickle(Transcoder::Mode::kWrite, to, from, type, err);
  return Ok(err);
}

uint32_t SizeOfTranscodedPickle(wex_Call* to, wex_Pickle from, const wex_Type* type, wex_Error* err) {
  return RunOverPickle(Transcoder::Mode::kSize, to, from, type, err);
}

PickleWriter::PickleWriter(uint32_t format) {
  LocalError never;
  if (format == kPickleFormat3) {
    _wex_pickle3_StartPickle(&call_, nullptr, &never);
  } else {
    wex_StartPickle(&call_, nullptr, &never);
  }
}

PickleWriter::~PickleWriter() {
  LocalError never;
  wex_EndPickle(&call_, nullptr, &never);
}

}  // namespace wex
