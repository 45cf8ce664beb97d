/*
 * Defines the Bench.Echo interface and both ends of its four methods. A codec (NoValue, Octets or
 * Points) says how a value is sized, written and read, and the stubs for the two ends are
 * templates over it, so a method must use the same codec at both. A call runs from a public
 * function through ClientStub and SendRequest to ServerStub, which reads the value and has
 * SendReply write it back; ClientStub then reads the echo. DefineEcho has to run first, because it
 * sets the static types that the stubs use.
 */
#include "contenders/wex_stubs.h"

#include <wex/iiop.h>

#include <algorithm>

#include "contenders/contender.h"
#include "support/interface.h"
#include "support/must.h"
#include "support/samples.h"

namespace wex::bench {
namespace {

using test::IsOk;

constexpr uint32_t kNoLimit = 0;

// The order must be that of the method list in DefineEcho, because ClientStub finds a method by
// its position in the class.
enum MethodIndex { kNothing, kEchoOctets, kEchoPoints, kEchoPointsByField };

// Written by DefineEcho and only read after that, by the stubs of all threads without a lock.
wex_Class* echo_type;
const wex_Type* point_type;
const wex_Type* points_type;
wex_LanguageIndex language_c;

// Each method gives back what it got. These say how that travels.

struct NoValue {
  using Element = uint8_t;
  // Nothing travels, so Element merely gives the templates a type for their empty spans and
  // sequences.
  static uint32_t Size(wex_Call*, std::span<const Element>, wex_Error*) { return 0; }
  static void Output(wex_Call*, std::span<const Element>, wex_Error*) {}
  static void Input(wex_Call*, Sequence<Element>&, wex_Error*) {}
};

struct Octets {
  using Element = uint8_t;
  static uint32_t Size(wex_Call* call, std::span<const uint8_t> value, wex_Error* err) {
    return wex_SizeOfBytes(call, value.data(), value.size(), kNoLimit, err);
  }
  static void Output(wex_Call* call, std::span<const uint8_t> value, wex_Error* err) {
    wex_OutputBytes(call, value.data(), value.size(), kNoLimit, err);
  }
  // The bytes end up in `value`, whose destructor gives them back with wex_free.
  static void Input(wex_Call* call, Sequence<uint8_t>& value, wex_Error* err) {
    wex_InputBytes(call, &value.elements, &value.length, kNoLimit, err);
  }
};

// As a stub compiler would, these keep the type and the place of the next value where the compiler can see
// that the entry points do not change them.

uint32_t SizeOfFields(wex_Call* call, std::span<const Point> points, wex_Error* err) {
  const wex_Type* const type = point_type;
  uint32_t size = 0;
  for (const Point& point : points) {
    size += wex_SizeOfRecord(call, type, err);
    if (IsOk(err)) size += wex_SizeOfInteger(call, point.x, err);
    if (IsOk(err)) size += wex_SizeOfInteger(call, point.y, err);
    if (!IsOk(err) || !wex_EndRecord(call, err)) break;
  }
  // After an error this covers only some of the points. SendReply and SendRequest look at `err`
  // before they use a size.
  return size;
}

// Must make the same walk as SizeOfFields and InputFields, record by record with x before y, or
// the size and the reader would not fit what is written.
void OutputFields(wex_Call* call, std::span<const Point> points, wex_Error* err) {
  const wex_Type* const type = point_type;
  for (const Point& point : points) {
    wex_OutputRecord(call, type, err);
    if (IsOk(err)) wex_OutputInteger(call, point.x, err);
    if (IsOk(err)) wex_OutputInteger(call, point.y, err);
    if (!IsOk(err) || !wex_EndRecord(call, err)) break;
  }
}

// The length is only the peer's word, so the room grows with what arrives.
void InputFields(wex_Call* call, Sequence<Point>& points, wex_Error* err) {
  constexpr uint32_t kFirstRoom = 4096;
  const wex_Type* const type = point_type;
  const uint32_t length = points.length;
  Point* point = nullptr;
  for (uint32_t i = 0, room = 0; i < length; ++i, ++point) {
    if (i == room) {
      // The room doubles from 4096 but never exceeds the length. For 10,000 points it is 4096,
      // then 8192 at i = 4096, then 10,000 at i = 8192. For 100 points it is 100 at once, and for
      // none nothing is allocated.
      room = std::min(length, std::max(kFirstRoom, 2 * room));
      points.elements = static_cast<Point*>(
          wex_full_ReallocE(points.elements, room * sizeof(Point), test::Must(), __FILE__, __LINE__));
      // Growing may move the elements, so the pointer from before would dangle.
      point = points.elements + i;
    }
    wex_InputRecord(call, type, err);
    if (IsOk(err)) wex_InputInteger(call, &point->x, err);
    if (IsOk(err)) wex_InputInteger(call, &point->y, err);
    // After a failure `points.length` still holds the announced number though fewer points have
    // arrived, so the value may be used only while `err` is clear.
    if (!IsOk(err) || !wex_EndRecord(call, err)) break;
  }
}

// A block of points needs no padding before it: the sequence's length leaves the stream aligned.
template <bool kOfferBlock>
struct Points {
  using Element = Point;

  // With kOfferBlock false this is false without asking the kernel, and the points go field by
  // field. Size and Output each ask anew for the same call and have to get the same answer, or the
  // size would be that of the other form.
  static bool AsBlock(wex_Call* call, wex_Error* err) {
    uint32_t alignment = 0;
    return kOfferBlock &&
           _wex_IIOP_CanMoveAsBlock(call, language_c, point_type, /*nested=*/true, &alignment, err);
  }
  static const uint8_t* BytesOf(std::span<const Point> value) {
    return reinterpret_cast<const uint8_t*>(value.data());
  }

  static uint32_t Size(wex_Call* call, std::span<const Point> value, wex_Error* err) {
    uint32_t size = wex_SizeOfSequence(call, value.size(), kNoLimit, points_type, err);
    if (!IsOk(err)) return 0;
    size += AsBlock(call, err) ? wex_SizeOfOpaque(call, BytesOf(value), value.size_bytes(), err)
                               : SizeOfFields(call, value, err);
    // Each sequence that was begun without an error is ended, in Output and Input too; after an
    // error it is left as it is.
    if (IsOk(err)) wex_EndSequence(call, err);
    return size;
  }

  static void Output(wex_Call* call, std::span<const Point> value, wex_Error* err) {
    wex_OutputSequence(call, value.size(), kNoLimit, points_type, err);
    if (!IsOk(err)) return;
    AsBlock(call, err) ? wex_OutputOpaque(call, BytesOf(value), value.size_bytes(), err)
                       : OutputFields(call, value, err);
    if (IsOk(err)) wex_EndSequence(call, err);
  }

  static void Input(wex_Call* call, Sequence<Point>& value, wex_Error* err) {
    // The limit keeps the byte count below within 32 bits: 536,870,911 points of 8 bytes make
    // 4,294,967,288. It also leaves InputFields space to double its room without overflow.
    wex_InputSequence(call, &value.length, /*limit=*/UINT32_MAX / sizeof(Point), points_type, err);
    if (!IsOk(err)) return;
    if (AsBlock(call, err)) {
      uint8_t* block = nullptr;
      wex_InputOpaque(call, &block, value.length * sizeof(Point), err);
      // `value` takes the block over, and its destructor frees it.
      value.elements = reinterpret_cast<Point*>(block);
    } else {
      InputFields(call, value, err);
    }
    if (IsOk(err)) wex_EndSequence(call, err);
  }
};

template <class Codec>
void SendReply(wex_Call* call, std::span<const typename Codec::Element> value, wex_Error* err) {
  uint32_t size = 0;
  // Sizing is a pass of its own over the value, before any output. A call that needs none is begun
  // with size 0.
  if (wex_CallNeedsSizing(call)) {
    size = wex_BeginSizingReply(call, /*exceptions_possible=*/false, err);
    if (IsOk(err)) size += Codec::Size(call, value, err);
  }
  if (!IsOk(err) || !wex_BeginReply(call, /*exceptions_possible=*/false, size, err)) return;
  Codec::Output(call, value, err);
  if (IsOk(err)) wex_FinishReply(call, err);
}

template <class Codec>
void ServerStub(wex_Call* call) {
  wex_Error err = {};
  wex_Object* target = nullptr;
  // Leaves `target` null when the request names no object to be had here; the call is then
  // finished without a reply from this stub.
  wex_InputObjectID(call, &target, /*discriminant=*/true, echo_type, &err);
  Sequence<typename Codec::Element> value;
  if (target) {
    Expect(wex_GetLanguageSpecificObject(target, test::ServerLanguage()) != nullptr, "a true object");
    // A target comes back with its server entered. It is left before the value is read, so the
    // server is not held while the rest of the request comes in.
    wex_ExitServer(wex_ServerOfObject(target), echo_type);
    Codec::Input(call, value, &err);
    // The request has to be read to its end before the reply begins. The reply is written from the
    // elements of `value` itself, which live until this function returns.
    if (IsOk(&err) && wex_RequestRead(call, &err))
      SendReply<Codec>(call, {value.elements, value.length}, &err);
  }
  wex_FinishCall(call, &err);
  // An error is dropped with its call, so a failed call does not end the server as it ends the
  // client.
  if (!IsOk(&err)) wex_FreeErrp(&err);
}

template <class Codec>
bool SendRequest(wex_Call* call, const test::Ref& target, std::span<const typename Codec::Element> value,
                 wex_Error* err) {
  uint32_t size = 0;
  if (wex_CallNeedsSizing(call)) {
    // The request carries the target's id ahead of the value, so both count towards its size.
    size = target.SizeOf(call, /*discriminant=*/true, echo_type, err);
    if (IsOk(err)) size += Codec::Size(call, value, err);
  }
  if (!IsOk(err) || !wex_StartRequest(call, size, err)) return false;
  wex_OutputObjectID(call, target.Enter(), /*discriminant=*/true, echo_type, err);
  if (IsOk(err)) Codec::Output(call, value, err);
  return IsOk(err) && wex_FinishRequest(call, err);
}

template <class Codec>
void ClientStub(MethodIndex method, const test::Ref& target, std::span<const typename Codec::Element> value,
                Sequence<typename Codec::Element>& echo) {
  test::Must err;
  wex_Call call;
  wex_Connection* opened = nullptr;
  if (!wex_StartCall(&call, target.server(), echo_type, wex_MethodNOfClass(echo_type, method),
                     test::ClientLanguage(), /*passport=*/nullptr, &opened, err))
    return;
  test::Watch(opened);

  // Nothing here relocates a call, so none has to be sent again.
  uint32_t exception = 0;
  // The reply is awaited only if the whole request went out.
  const bool returned = SendRequest<Codec>(&call, target, value, err) &&
                        wex_GetReply(&call, &exception, &opened, err) == wex_PE_Success;
  if (returned) Codec::Input(&call, echo, err);
  if (returned && IsOk(err)) wex_ReplyRead(&call, err);
  // Runs whether or not a reply came, but not for a call that never started, which has returned
  // above.
  wex_FinishCall(&call, err);
  // A call can fail and leave `err` clear, for instance when wex_GetReply gives another code than
  // wex_PE_Success. This catches that case.
  Expect(returned || !IsOk(err), "a reply");
}

}  // namespace

wex_Class* DefineEcho() {
  language_c = wex_RegisterLanguage("ANSI-C");
  // The types come before the class, whose method list below refers to them.
  point_type = test::SampleType("Point");
  points_type = test::SampleType("Points");
  const auto echo = [](const char* name, const wex_Type* type, wex_MethodStubProc stub) {
    return test::Method{.name = name, .arguments = {type}, .results = {type}, .stub = stub};
  };
  echo_type = test::Define({"Bench.Echo",
                            "IDL:Bench/Echo:1.0",
                            {{.name = "nothing", .stub = ServerStub<NoValue>},
                             echo("echo_octets", test::SampleType("Octets"), ServerStub<Octets>),
                             echo("echo_points", points_type, ServerStub<Points<true>>),
                             echo("echo_points_by_field", points_type, ServerStub<Points<false>>)}});
  return echo_type;
}

void Nothing(const test::Ref& target) {
  Sequence<NoValue::Element> none;
  ClientStub<NoValue>(kNothing, target, {}, none);
}

void EchoOctets(const test::Ref& target, std::span<const uint8_t> value, Sequence<uint8_t>& echo) {
  ClientStub<Octets>(kEchoOctets, target, value, echo);
}

// `echo` must come in empty: when the points arrive as a block, its pointer is replaced without a
// free of what it held.
void EchoPoints(const test::Ref& target, std::span<const Point> value, Sequence<Point>& echo) {
  ClientStub<Points<true>>(kEchoPoints, target, value, echo);
}

// The server's stub for this method is also made from Points<false>, so both the request and the
// reply go field by field.
void EchoPointsByField(const test::Ref& target, std::span<const Point> value, Sequence<Point>& echo) {
  ClientStub<Points<false>>(kEchoPointsByField, target, value, echo);
}

}  // namespace wex::bench
