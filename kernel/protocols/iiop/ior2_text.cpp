// "IOR2:" text: the length of an encapsulated IOR and then its bytes, in groups of six bits, high bits first.
// Each group is a character of the alphabet, except that "=" and one character stand for a run of zero
// groups.
#include <wex/iiop.h>

#include <algorithm>

#include "core/objects/object.h"
#include "protocols/iiop/iiop.h"
#include "protocols/iiop/ior.h"
#include "runtime/trace.h"

namespace wex {
namespace {

constexpr std::string_view kPrefix = "IOR2:";
constexpr std::string_view kNilText = "IOR2:000g=74=8";
constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-+";
constexpr uint32_t kByteBits = 8;
constexpr uint32_t kGroupBits = 6;
constexpr uint32_t kGroupMask = (1 << kGroupBits) - 1;
constexpr uint32_t kLengthGroups = 4;
constexpr uint32_t kMaxLength = (1 << kLengthGroups * kGroupBits) - 1;
constexpr char kRunMark = '=';
constexpr uint32_t kShortestRun = 3;
constexpr uint32_t kLongestRun = kShortestRun + kGroupMask;

// What is not in the alphabet counts as 0.
uint32_t GroupValue(char character) {
  const size_t value = kAlphabet.find(character);
  return value == std::string_view::npos ? 0 : value;
}

// Zero bits fill up the last group.
size_t GroupCount(size_t length) { return (length * kByteBits + kGroupBits - 1) / kGroupBits; }

// A group lies within two neighbouring bytes: the index of the first, and the shift within the pair.
struct GroupPlace {
  explicit GroupPlace(size_t group)
      : byte(group * kGroupBits / kByteBits),
        shift(2 * kByteBits - kGroupBits - group * kGroupBits % kByteBits) {}
  size_t byte;
  uint32_t shift;
};

uint32_t GetGroup(Bytes bytes, GroupPlace place) {
  const uint32_t second = place.byte + 1 < bytes.size() ? bytes[place.byte + 1] : 0;
  return (bytes[place.byte] << kByteBits | second) >> place.shift & kGroupMask;
}

void SetGroup(std::span<uint8_t> zeroed, GroupPlace place, uint32_t value) {
  const uint32_t pair = value << place.shift;
  zeroed[place.byte] |= pair >> kByteBits;
  if (place.byte + 1 < zeroed.size()) zeroed[place.byte + 1] |= pair;
}

void AppendZeros(String& text, size_t count) {
  while (count >= kShortestRun) {
    const size_t run = std::min<size_t>(count, kLongestRun);
    text += {kRunMark, kAlphabet[run - kShortestRun]};
    count -= run;
  }
  text.append(count, kAlphabet[0]);
}

String _IIOP_cdr_to_ior2(Bytes bytes) {
  String text(kPrefix);
  for (uint32_t group = kLengthGroups; group-- > 0;)
    text += kAlphabet[bytes.size() >> group * kGroupBits & kGroupMask];
  size_t zeros = 0;
  for (size_t group = 0; group < GroupCount(bytes.size()); ++group) {
    const uint32_t value = GetGroup(bytes, GroupPlace(group));
    if (value == 0) {
      ++zeros;
    } else {
      AppendZeros(text, std::exchange(zeros, 0));
      text += kAlphabet[value];
    }
  }
  AppendZeros(text, zeros);
  return text;
}

// Takes the length off what follows the prefix; 0 if it is not there.
uint32_t _IIOP_ior2_length(std::string_view& text) {
  if (text.size() < kLengthGroups) return 0;
  uint32_t length = 0;
  for (const char character : text.substr(0, kLengthGroups))
    length = length << kGroupBits | GroupValue(character);
  text.remove_prefix(kLengthGroups);
  return length;
}

// False unless the data are exactly the groups of that many bytes.
bool _IIOP_ior2_to_cdr(std::string_view data, std::span<uint8_t> bytes) {
  std::fill(bytes.begin(), bytes.end(), 0);
  const size_t groups = GroupCount(bytes.size());
  size_t group = 0;
  for (size_t at = 0; at < data.size(); ++at) {
    if (group >= groups) return false;
    if (data[at] != kRunMark) {
      SetGroup(bytes, GroupPlace(group++), GroupValue(data[at]));
    } else {
      if (++at == data.size()) return false;
      group += kShortestRun + GroupValue(data[at]);
    }
  }
  return group == groups;
}

Failure MalformedIor2(wex_Error* err, Where where = {}) {
  WEX_TRACE(kTraceIiop, "_wex_IIOP_ParseIOR2:  Malformed IOR2 string passed.\n");
  return Raise(err, kInvObjref, inv_objref_minor::kBadUrl, where);
}

}  // namespace

bool _wex_IIOP_ParseIOR2(const char* text, ReferenceParts& parts, wex_Error* err) {
  if (!text) {
    WEX_TRACE(kTraceIiop, "_wex_IIOP_ParseIOR2:  NIL IOR string passed\n");
    return Raise(err, kBadParam, bad_param_minor::kNull);
  }
  std::string_view data = text;
  if (!data.starts_with(kPrefix)) {
    WEX_TRACE(kTraceIiop, "_wex_IIOP_ParseIOR2:  IOR string doesn't begin with \"IOR2:\"\n");
    return Raise(err, kInvObjref, inv_objref_minor::kBadUrl);
  }
  data.remove_prefix(kPrefix.size());
  const uint32_t length = _IIOP_ior2_length(data);
  // The text must be long enough to fill the block before that is allocated.
  if (length == 0 || GroupCount(length) > data.size() * kLongestRun) return MalformedIor2(err);
  const OwnedBytes bytes = Allocate<uint8_t>(length, err);
  if (!bytes) return false;
  if (!_IIOP_ior2_to_cdr(data, {bytes.get(), length})) return MalformedIor2(err);
  return _IIOP_ParseCDR({bytes.get(), length}, parts, err);
}

}  // namespace wex

char* wex_IOR2OfObject(wex_Object* object, wex_Error* err) {
  using namespace wex;
  if (!object) return CopyString(kNilText, err).release();
  const std::optional<ByteBuffer> cdr = _IIOP_CDROfObject(object, err);
  if (!cdr) return nullptr;
  if (cdr->size() <= kMaxLength) return CopyString(_IIOP_cdr_to_ior2(cdr->bytes()), err).release();
  WEX_TRACE(kTraceIiop,
            "wex_IOR2OfObject:  encountered unexpected bad size in _IIOP_cdr_to_ior2() when developing IOR2 "
            "form for (%s/%s)!\n",
            object->server->id.get(), object->instance_handle.get());
  return Raise(err, kInternal, internal_minor::kUnexpected);
}
