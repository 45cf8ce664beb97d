// The encodings that write big-endian numbers and pad runs of bytes to a unit: XDR, Courier, w3ng and the two
// pickle formats. A policy says where one differs from XDR. Each procedure fills `err`.
#pragma once

#include <algorithm>

#include "protocols/common/at_once.h"
#include "protocols/common/transport_stream.h"

namespace wex {

// Other policies derive from this one and hide what they change.
struct XdrPolicy {
  using Stream = TransportStream;
  using Unit = uint32_t;                       // the least that a value takes, and what a run is padded to
  static constexpr bool kExtendsSign = true;   // of a number narrower than the unit
  static constexpr bool kStrictFlags = false;  // a boolean takes one unit and reads as 0 or 1, not a word
  static constexpr bool kReversesLongReal = false;  // it travels as four words, the last one first
  static constexpr bool kShortCounts = false;       // a count takes 16 bits where its limit fits them
  static constexpr bool kEmptyBytesAreNull = true;  // on input
  static constexpr bool kNamesCharset = true;       // in a word before a string whose type fixes none

  // Whether a string in the `actual` character set may stand for a type with the `expected` one.
  static constexpr bool Carries(wex_Charset expected, wex_Charset actual) {
    return expected == wex_charset_any || expected == actual;
  }
};

constexpr bool ExceedsLimit(uint32_t count, uint32_t limit) { return limit != 0 && count > limit; }

template <class Policy>
struct BigEndian {
  using Stream = typename Policy::Stream;
  using Unit = typename Policy::Unit;

  // Numbers, as wide as `Wire`.

  // On the fast road, a number that finds its room, or its bytes, in the buffer is moved inline and calls
  // nothing; the rest take the way that may wait, out of line, so that the usual one keeps nothing across a
  // call.

  template <std::unsigned_integral Wire>
  [[gnu::always_inline]] static bool Put(wex_Call* call, std::type_identity_t<Wire> number, wex_Error* err) {
    uint8_t* window = MessagesAtOnce() ? Stream::BufferedOutput(call, sizeof(Wire), err) : nullptr;
    if (!window) [[unlikely]]
      return PutSlowly<Wire>(call, number, err);
    StoreBig<Wire>(window, number);
    return true;
  }

  template <std::unsigned_integral Wire, std::unsigned_integral Number>
  [[gnu::always_inline]] static bool Get(wex_Call* call, Number* number, wex_Error* err) {
    const uint8_t* window = MessagesAtOnce() ? Stream::BufferedInput(call, sizeof(Wire), err) : nullptr;
    if (!window) [[unlikely]]
      return GetSlowly<Wire>(call, number, err);
    *number = static_cast<Number>(LoadBig<Wire>(window));
    return true;
  }

  template <std::unsigned_integral Wire>
  [[gnu::noinline]] static bool PutSlowly(wex_Call* call, Wire number, wex_Error* err) {
    uint8_t* window = Stream::Output(call, sizeof(Wire), err);
    if (window) StoreBig<Wire>(window, number);
    return window != nullptr;
  }

  template <std::unsigned_integral Wire, std::unsigned_integral Number>
  [[gnu::noinline]] static bool GetSlowly(wex_Call* call, Number* number, wex_Error* err) {
    const uint8_t* window = Stream::Input(call, sizeof(Wire), err);
    if (window) *number = static_cast<Number>(LoadBig<Wire>(window));
    return window != nullptr;
  }

  // Counts, which stay within a limit unless that is 0.

  static constexpr bool IsShortCount(uint32_t limit) {
    return Policy::kShortCounts && limit != 0 && limit <= UINT16_MAX;
  }

  static bool PutCount(wex_Call* call, uint32_t count, uint32_t limit, wex_Error* err) {
    if (ExceedsLimit(count, limit)) return Raise(err, kBadParam, bad_param_minor::kTooLong);
    return IsShortCount(limit) ? Put<uint16_t>(call, count, err) : Put<uint32_t>(call, count, err);
  }

  static bool GetCount(wex_Call* call, uint32_t* count, uint32_t limit, wex_Error* err) {
    if (!(IsShortCount(limit) ? Get<uint16_t>(call, count, err) : Get<uint32_t>(call, count, err)))
      return false;
    if (ExceedsLimit(*count, limit)) return Raise(err, kMarshal, marshal_minor::kTooLong);
    return true;
  }

  static uint32_t SizeOfCount(uint32_t count, uint32_t limit, wex_Error* err) {
    if (ExceedsLimit(count, limit)) return Raise(err, kBadParam, bad_param_minor::kTooLong);
    Succeed(err);
    return IsShortCount(limit) ? sizeof(uint16_t) : sizeof(uint32_t);
  }

  // Runs of bytes with their padding.

  static bool PutRun(wex_Call* call, Bytes run, wex_Error* err) {
    if (!Stream::Write(call, run, err)) return false;
    const uint32_t padding = Padding(run.size(), sizeof(Unit));
    if (padding == 0) return true;
    uint8_t* window = Stream::Output(call, padding, err);
    if (window) std::fill_n(window, padding, 0);
    return window != nullptr;
  }

  // A new block that ends with a NUL.
  static OwnedBytes GetRun(wex_Call* call, uint32_t length, wex_Error* err) {
    OwnedBytes block = Stream::ReadBlock(call, length, err);
    return block && SkipPadding(call, length, err) ? std::move(block) : nullptr;
  }

  static bool SkipPadding(wex_Call* call, uint32_t length, wex_Error* err) {
    const uint32_t padding = Padding(length, sizeof(Unit));
    return padding == 0 ? Succeed(err) : Stream::Input(call, padding, err) != nullptr;
  }

  // The sizes of runs include `before` bytes that stand in front of them.
  static uint32_t SizeOfRun(uint32_t before, uint32_t length, wex_Error* err) {
    const uint64_t size = before + RoundUp(length, sizeof(Unit));
    if (size > UINT32_MAX) return Raise(err, kBadParam, bad_param_minor::kTooLong);
    Succeed(err);
    return static_cast<uint32_t>(size);
  }

  // Runs that follow their count.

  static bool PutCounted(wex_Call* call, Bytes run, uint32_t limit, wex_Error* err) {
    return PutCount(call, static_cast<uint32_t>(run.size()), limit, err) && PutRun(call, run, err);
  }

  static OwnedBytes GetCounted(wex_Call* call, uint32_t* length, uint32_t limit, wex_Error* err) {
    return GetCount(call, length, limit, err) ? GetRun(call, *length, err) : nullptr;
  }

  static OwnedString GetText(wex_Call* call, uint32_t* length, uint32_t limit, wex_Error* err) {
    return OwnedString(reinterpret_cast<char*>(GetCounted(call, length, limit, err).release()));
  }

  static bool SkipCounted(wex_Call* call, uint32_t* length, wex_Error* err) {
    return GetCount(call, length, 0, err) && Stream::Skip(call, RoundUp(*length, sizeof(Unit)), err);
  }

  static uint32_t SizeOfCounted(uint32_t before, uint32_t length, uint32_t limit, wex_Error* err) {
    const uint32_t count_size = SizeOfCount(length, limit, err);
    return Failed(err) ? 0 : SizeOfRun(before + count_size, length, err);
  }
};

using Xdr = BigEndian<XdrPolicy>;

}  // namespace wex
