// The marshalling entry points' own checks and conversions, and the default encodings, over a protocol that
// keeps each value as it was given.
#include <deque>
#include <functional>
#include <string>

#include "core/calls/default_slots.h"
#include "core/connections/connection.h"
#include "runtime/memory.h"
#include "support/errors.h"
#include "support/interface.h"
#include "support/must.h"

namespace wex::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::IsEmpty;

// Cardinals stand in decimal. A string's character sets are those of the last one.
struct Wire {
  // Outputs append at the back and inputs take from the front, so what a test writes is read back
  // in the same order. Tests also fill it by hand to play the sender.
  std::deque<std::string> values;
  std::pair<uint32_t, uint32_t> charsets;

  // at() throws on an empty queue where front() would be undefined, so reading more than was sent
  // fails the test cleanly.
  std::string Take() {
    std::string value = values.at(0);
    values.pop_front();
    return value;
  }
};

Wire& WireOf(wex_Call* call) { return *static_cast<Wire*>(call->ca_prdata); }

void Put(wex_Call* call, std::string_view value, wex_Error* err) {
  WireOf(call).values.emplace_back(value);
  Succeed(err);
}

// The copy is released to the caller, who must free it. The length is that of the text in bytes,
// without a terminator.
template <class Byte>
void Get(wex_Call* call, Byte** run, uint32_t* length, wex_Error* err) {
  const std::string value = WireOf(call).Take();
  *run = reinterpret_cast<Byte*>(CopyString(value, err).release());
  *length = value.size();
}

// Sizes are plain byte counts without padding or length prefixes, so tests can add them up by
// hand.
uint32_t Sized(uint32_t size, wex_Error* err) {
  Succeed(err);
  return size;
}

// Slots that are not set here stay null, so a test can use only entry points that get by with
// these. The generic lambdas capture nothing and take their parameter types from the slot they are
// assigned to.
wex_Protocol KeepingProtocol() {
  wex_Protocol p = {.pr_sizing_required = true};
  p.pr_output_cardinal = [](auto call, auto value, auto err) { Put(call, std::to_string(value), err); };
  p.pr_input_cardinal = [](auto call, auto value, auto err) {
    *value = std::stoul(WireOf(call).Take());
    Succeed(err);
  };
  p.pr_size_of_cardinal = [](auto, auto, auto err) { return Sized(4, err); };
  p.pr_output_bytes = [](auto call, auto bytes, auto length, auto, auto err) {
    Put(call, AsText({bytes, length}), err);
  };
  p.pr_input_bytes = [](auto call, auto bytes, auto length, auto, auto err) {
    Get(call, bytes, length, err);
  };
  p.pr_size_of_bytes = [](auto, auto, auto length, auto, auto err) { return Sized(length, err); };
  // Records both character sets as the entry point passed them, after any conversion, so that a
  // test can see how the text was labelled.
  p.pr_output_string = [](auto call, auto text, auto length, auto, auto expected, auto actual, auto err) {
    WireOf(call).charsets = {expected, actual};
    Put(call, {text, length}, err);
  };
  // The parameters for the character sets are ignored, so a reader is told nothing about the set
  // of the text.
  p.pr_input_string = [](auto call, auto text, auto length, auto, auto, auto, auto err) {
    Get(call, text, length, err);
  };
  p.pr_size_of_string = [](auto, auto, auto length, auto, auto, auto, auto err) {
    return Sized(length, err);
  };
  // These are the runtime's default encodings. They are built on the slots above, so what they
  // write shows up as separate values on the wire.
  p.pr_output_wstring = _wex_OutputWString;
  p.pr_input_wstring = _wex_InputWString;
  p.pr_size_of_wstring = _wex_SizeOfWString;
  p.pr_input_wstringvec = _wex_InputWStringVec;
  p.pr_output_objectid = _wex_OutputObjectID;
  p.pr_input_objectid = _wex_InputObjectID;
  p.pr_size_of_objectid = _wex_SizeOfObjectID;
  return p;
}

class Marshal : public testing::Test {
 protected:
  // Each step must have that outcome, and nothing may be left on the wire.
  void ExpectEach(const std::vector<std::function<void()>>& steps,
                  const testing::Matcher<wex_Error>& outcome) {
    // The error is set to an unrelated type before each step, so a step that forgets to report its
    // outcome matches neither success nor the expected failure.
    for (size_t i = 0; i < steps.size(); ++i) {
      err = {.type = wex_ET_unknown};
      steps[i]();
      EXPECT_THAT(err, outcome) << "step " << i;
    }
    EXPECT_THAT(wire.values, IsEmpty());
  }

  Wire wire;
  // The connection holds a pointer to this copy, so a test that assigns to `protocol` or one of
  // its fields changes what the next call sees.
  wex_Protocol protocol = KeepingProtocol();
  wex_Connection connection = {.protocol = &protocol};
  wex_Call record = {.ca_connection = &connection, .ca_prdata = &wire};
  wex_Call* call = &record;
  wex_Error err = {};
  char* text = nullptr;
  uint16_t* units = nullptr;
  uint32_t length = 0;
};

const uint8_t kBytes[] = {1, 2, 3, 4};
// These lie on the edges of the UTF-8 lengths: 0x7F takes one byte, 0x80 and 0x7FF two, 0x800 and
// 0xFFFF three, and the final 0 one, twelve bytes in all. The text below needs its `s` suffix to
// keep that last zero byte.
const uint16_t kUnits[] = {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0};
const std::string kUnitsInUtf8 = "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\0"s;

TEST_F(Marshal, AnInterruptedCallReachesNoSlot) {
  // With every slot null, a step that went on to the protocol would crash. The null strings show
  // that the interruption is reported ahead of any complaint about arguments.
  protocol = {.pr_sizing_required = true};
  record.ca_flags.interrupted = true;
  ExpectEach({[&] { wex_OutputInteger(call, 1, &err); }, [&] { wex_InputCardinal(call, &length, &err); },
              [&] { wex_OutputString(call, nullptr, 0, 0, &err); },
              [&] { wex_InputString(call, &text, &length, 0, &err); },
              [&] { wex_OutputEString(call, "a", 1, 0, wex_charset_utf8, wex_charset_utf8, &err); },
              [&] { wex_OutputSequence(call, 2, 1, nullptr, &err); },
              [&] { EXPECT_FALSE(wex_EndRecord(call, &err)); }},
             Raised(wex_ET_interrupted, 0));
}

TEST_F(Marshal, SizesAreZeroWhenNotWanted) {
  const std::vector<std::function<void()>> sizes = {
      [&] { EXPECT_EQ(wex_SizeOfReal(call, 1, &err), 0u); },
      [&] { EXPECT_EQ(wex_SizeOfString(call, "a", 1, 0, &err), 0u); },
      [&] {
        // A lone lead byte is not valid UTF-8, yet no error may come of it when no size is wanted.
        EXPECT_EQ(wex_SizeOfEString(call, "\xF0", 1, 0, wex_charset_unicode, wex_charset_utf8, &err), 0u);
      },
      [&] { EXPECT_EQ(wex_SizeOfBytes(call, kBytes, 4, 0, &err), 0u); },
      [&] { EXPECT_EQ(wex_SizeOfObjectID(call, nullptr, false, wex_rootClass, &err), 0u); },
      [&] { EXPECT_EQ(wex_SizeOfRecord(call, nullptr, &err), 0u); }};
  // Clears the sizing flag together with the slots. The second pass wants sizes but has an
  // interrupted call, and that too must give zero and success rather than an error.
  protocol = {};
  ExpectEach(sizes, Succeeded());
  protocol.pr_sizing_required = record.ca_flags.interrupted = true;
  ExpectEach(sizes, Succeeded());
}

TEST_F(Marshal, LimitsAndMissingArgumentsAreRefused) {
  // A value over its limit is refused alike for every protocol and kind of run.
  ExpectEach(
      {[&] { wex_OutputString(call, "abcd", 4, 3, &err); },
       [&] { wex_SizeOfString(call, "abcd", 4, 3, &err); },
       [&] { wex_OutputEString(call, "abcd", 4, 3, wex_charset_utf8, wex_charset_unicode, &err); },
       [&] { wex_OutputBytes(call, kBytes, 4, 3, &err); }, [&] { wex_SizeOfBytes(call, kBytes, 4, 3, &err); },
       [&] { wex_OutputWString(call, kUnits, 4, 3, &err); },
       [&] { wex_OutputSequence(call, 4, 3, nullptr, &err); },
       [&] { wex_SizeOfSequence(call, 4, 3, nullptr, &err); }},
      Raised(wex_ET_bad_param, 15));
  // The limit itself is allowed: four bytes pass a limit of 4 and fail one of 3. A limit of 0
  // means none.
  EXPECT_EQ(wex_SizeOfBytes(call, kBytes, 4, 4, Must()), 4u);

  // A call without a connection has no protocol to go to, so the entry points must notice that
  // before they look for a slot.
  record.ca_connection = nullptr;
  ExpectEach(
      {[&] { wex_OutputString(call, nullptr, 0, 0, &err); },
       [&] { wex_InputString(call, &text, &length, 0, &err); },
       [&] { wex_OutputBytes(call, kBytes, 4, 0, &err); }, [&] { wex_SizeOfArray(call, 1, nullptr, &err); }},
      Raised(wex_ET_bad_param, 0));
}

TEST_F(Marshal, ANulInAStringIsRefusedOnlyWhileDebugging) {
  // Accepted while debugging is off, and left on the wire as the value that the first step below
  // reads and refuses.
  wex_OutputString(call, "a\0b", 3, 0, Must());
  wex_SetDebugLevelViaString("ZLIB");
  ExpectEach({[&] { wex_InputString(call, &text, &length, 0, &err); },
              [&] { wex_OutputString(call, "a\0b", 3, 0, &err); },
              [&] { wex_SizeOfString(call, "a\0b", 3, 0, &err); }},
             Raised(wex_ET_bad_param, 21));
  // A refused input must not hand out the buffer that the protocol had filled.
  EXPECT_EQ(text, nullptr);
}

TEST_F(Marshal, StringsAreConvertedToTheExpectedCharacterSet) {
  // The same three characters twice, as two-byte units with the high byte first and as UTF-8 of
  // one, two and three bytes.
  const std::string unicode = "\x00\x41\x00\xE9\x20\xAC"s;
  const std::string utf8 = "\x41\xC3\xA9\xE2\x82\xAC";
  // An incomplete character at the end is dropped: of 20 AC 20 only the first unit is passed on.
  // Text in set 3 goes out unchanged under the label 106 or 4, but keeps its own label when 1010
  // is expected. An expected set of 0 leaves text and label alone.
  const struct {
    uint32_t expected, actual;
    std::string given, passed;
    uint32_t passed_as;
  } cases[] = {
      {106, 1010, unicode, utf8, 106},   {106, 1010, "\x20\xAC\x20", "\xE2\x82\xAC", 106},
      {1010, 106, utf8, unicode, 1010},  {1010, 106, "ab\xE2\x82", "\0a\0b"s, 1010},
      {1010, 106, "", "", 1010},         {4, 3, "ab", "ab", 4},
      {106, 3, "ab", "ab", 106},         {1010, 3, "ab", "ab", 3},
      {0, 1010, unicode, unicode, 1010},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.given));
    const auto expected = wex_Charset{c.expected}, actual = wex_Charset{c.actual};
    EXPECT_EQ(wex_SizeOfEString(call, c.given.data(), c.given.size(), 0, expected, actual, Must()),
              c.passed.size());
    wex_OutputEString(call, c.given.data(), c.given.size(), 0, expected, actual, Must());
    EXPECT_EQ(wire.Take(), c.passed);
    EXPECT_EQ(wire.charsets, std::pair(c.expected, c.passed_as));
  }
  // A complete four-byte character lies beyond what one 16-bit unit holds. It is refused, unlike
  // the incomplete ends above, which are dropped.
  const char* const wide = "\xF0\x9F\x98\x80";
  ExpectEach({[&] { wex_OutputEString(call, wide, 4, 0, wex_charset_unicode, wex_charset_utf8, &err); },
              [&] { wex_SizeOfEString(call, wide, 4, 0, wex_charset_unicode, wex_charset_utf8, &err); }},
             Raised(wex_ET_bad_param, 67));
}

TEST_F(Marshal, AStringOfNoKnownCharacterSetIsRefused) {
  wire.values = {"text"};
  wex_Charset actual = wex_charset_utf8;
  // The input slot reports no set, so this must fail even though `actual` already holds a valid
  // one on the way in.
  wex_InputEString(call, &text, &length, 0, wex_charset_any, &actual, &err);
  EXPECT_THAT(err, Raised(wex_ET_marshal, 16));
  EXPECT_EQ(text, nullptr);
}

TEST_F(Marshal, WideStringsTravelAsACountAndUtf8) {
  // Covers an empty string, the edge values once, and a long run of 6000 units in 12000 bytes.
  for (const size_t repeats : {0, 1, 1000}) {
    std::vector<uint16_t> given;
    std::string utf8;
    for (size_t i = 0; i < repeats; ++i) {
      given.insert(given.end(), std::begin(kUnits), std::end(kUnits));
      utf8 += kUnitsInUtf8;
    }
    // Four bytes for the count and the rest for the text. The count is in 16-bit units, not bytes:
    // one repeat sends "6" and then twelve bytes.
    EXPECT_EQ(wex_SizeOfWString(call, given.data(), given.size(), 0, Must()), 4 + utf8.size());
    wex_OutputWString(call, given.data(), given.size(), 0, Must());
    EXPECT_THAT(wire.values, ElementsAre(std::to_string(given.size()), utf8));
    wex_InputWString(call, &units, &length, 0, Must());
    // The input allocates a buffer that the caller owns, so each round frees its own.
    const Owned<uint16_t[]> owner(units);
    // The buffer ends in a zero unit that the length leaves out, hence one more unit is compared.
    // The empty string is thus a single zero.
    given.push_back(0);
    EXPECT_EQ(std::vector(units, units + length + 1), given);
  }
}

TEST_F(Marshal, AWideStringsCountMustMatchItsText) {
  // The first text holds two units, so 3 is too many and 1 too few. The third ends inside a
  // character. The last count is the largest there is, so adding one for a terminator would wrap
  // to 0.
  const std::pair<uint32_t, const char*> cases[] = {
      {3, "h\xC3\xA9"}, {1, "h\xC3\xA9"}, {2, "h\xE2\x82"}, {0, "h"}, {UINT32_MAX, "h"}};
  for (const auto& [count, utf8] : cases) {
    // Each of the two steps takes a count and a text, so the pair is there twice.
    wire.values = {std::to_string(count), utf8, std::to_string(count), utf8};
    const uint32_t expected = count;
    // The vector's expected length equals the count on the wire, so that check passes and the
    // failure comes from the text.
    ExpectEach({[&] { wex_InputWString(call, &units, &length, 0, &err); },
                [&] { wex_InputWStringVec(call, &units, expected, &err); }},
               Raised(wex_ET_marshal, 15));
    EXPECT_EQ(units, nullptr);
    EXPECT_EQ(length, 0u);
  }
}

TEST_F(Marshal, AWideVectorFillsTheCallersBufferAndNoMore) {
  // The third element lies beyond the two that are asked for and must keep its 1, so not even a
  // terminator is written.
  uint16_t buffer[] = {1, 1, 1};
  units = buffer;
  wire.values = {"2", "h\xC3\xA9", "3"};
  wex_InputWStringVec(call, &units, 2, Must());
  EXPECT_THAT(buffer, ElementsAre('h', 0xE9, 1));
  // The count of 3 differs from the expected 2 and is refused before the text is read; there is
  // none on the wire.
  wex_InputWStringVec(call, &units, 2, &err);
  EXPECT_THAT(err, Raised(wex_ET_marshal, 4));
  EXPECT_EQ(units, buffer);
}

// The runtime is single-threaded, so a lock that is left held fails the next step that takes it.
class MarshalObjects : public Marshal {
 protected:
  // Runs once before the first fixture is built, because the members below define types and make a
  // server as they are initialized.
  static void SetUpTestSuite() { StartRuntime(Threading::kSingle); }

  MarshalObjects() { connection.server = record.ca_server = server.get(); }

  // Failure leaves the object null, so the returned Ref tests as false and `err` tells why.
  Ref Input(bool discriminant, wex_Class* static_type) {
    wex_Object* object = nullptr;
    wex_InputObjectID(call, &object, discriminant, static_type, &err);
    return {object, static_type};
  }

  wex_Class* type = Define({.name = "Test.Thing", .id = "thing"});
  wex_Class* other_type = Define({.name = "Test.Other", .id = "other", .singleton = "sunrpc_2_1_1"});
  Server server{"server"};
  Ref thing = server.Export(type, "it");
  // The checksum covers the six letters of the server's name without the terminator. It is kept in
  // decimal because that is how the wire holds cardinals.
  std::string crc = std::to_string(wex_CRC32("server", 6));
};

TEST_F(MarshalObjects, ADiscriminantIsTheServersChecksumAndTheHandle) {
  // Four bytes for the checksum and two for "it".
  EXPECT_EQ(thing.SizeOf(call, true, type, Must()), 6u);
  // Enter() gives the object with its server entered, and the output is what leaves the server
  // again, on failure too.
  wex_OutputObjectID(call, thing.Enter(), true, type, Must());
  EXPECT_THAT(wire.values, ElementsAre(crc, "it"));
  EXPECT_EQ(Input(true, type).get(), thing.get());

  // Three pairs, each wrong in another way: the checksum, the handle, and the type asked for.
  // Every failure must still take both of its values, or the next input would start in the middle
  // of a pair.
  wire.values = {"1", "it", crc, "absent", crc, "it"};
  EXPECT_FALSE(Input(true, type));
  EXPECT_THAT(err, Raised(wex_ET_marshal, 1));
  EXPECT_FALSE(Input(true, type));
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 20));
  EXPECT_FALSE(Input(true, other_type));
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 22));
}

TEST_F(MarshalObjects, AReferenceIsItsHandleAndNilIsEmpty) {
  // A full handle carries contact information, which the server has only once it listens. The
  // discriminant form above does without it.
  server.Listen();
  wex_OutputObjectID(call, thing.Enter(), false, type, Must());
  wex_OutputObjectID(call, nullptr, false, wex_rootClass, Must());
  EXPECT_THAT(wire.values, ElementsAre(thing.Handle(), ""));
  EXPECT_EQ(Input(false, type).get(), thing.get());
  EXPECT_FALSE(Input(false, wex_rootClass));
  EXPECT_THAT(err, Succeeded());

  // The same empty text that was nil for wex_rootClass is an error for this type. On output nil is
  // refused likewise, and as a discriminant even for wex_rootClass.
  wire.values = {""};
  EXPECT_FALSE(Input(false, type));
  EXPECT_THAT(err, Raised(wex_ET_NoObjectForSBH));
  wex_FreeErrp(&err);
  ExpectEach({[&] { wex_OutputObjectID(call, nullptr, false, type, &err); },
              [&] { wex_OutputObjectID(call, nullptr, true, wex_rootClass, &err); }},
             Raised(wex_ET_bad_param, 0));
}

TEST_F(MarshalObjects, AFailedOutputLeavesTheServer) {
  // The server is not listening, so no full handle can be made for this object.
  const Ref portless = server.Export(other_type, "singleton");
  wex_OutputObjectID(call, portless.Enter(), false, other_type, &err);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 4));
  // Each step enters the server anew, so it would fail if the one before had stayed inside.
  portless.SizeOf(call, false, other_type, &err);
  EXPECT_THAT(err, Raised(wex_ET_internal, 1));
  record.ca_flags.interrupted = true;
  wex_OutputObjectID(call, thing.Enter(), true, type, &err);
  EXPECT_THAT(err, Raised(wex_ET_interrupted));
}

TEST_F(MarshalObjects, ASingletonIsFoundByTheCallsType) {
  // The type in the call record is the sole key for the lookup. While the server has no singleton
  // of it, the call also gets the protocol exception that tells the peer why.
  record.ca_intro_type = other_type;
  EXPECT_EQ(wex_GetCallSingleton(call, &err), nullptr);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 0));
  EXPECT_EQ(record.ca_pe, wex_PE_NoSuchClassAtServer);
  const Ref singleton = server.Export(other_type, "singleton");
  EXPECT_EQ(Ref(wex_GetCallSingleton(call, Must()), other_type).get(), singleton.get());
}

}  // namespace
}  // namespace wex::test
