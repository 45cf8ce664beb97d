/*
 * Fills the protocol's table with the procedures that turn values into HTTP text and back. The
 * same slots serve two forms, and the call's state picks one at each value: messages between
 * kernels carry values as lines, while in plain HTTP the values are the parts of a request or
 * reply record, handled by RecordWriter and RecordReader. Sizing does not ask the state for most
 * kinds: it runs separate writers that produce lines in any case. Limits and charsets are enforced
 * on the way, before the record writers are used.
 */
#include "web/http/value_slots.h"

#include "protocols/common/empty_slots.h"
#include "protocols/pickle/pickle_slots.h"
#include "web/http/line_values.h"
#include "web/http/object_values.h"
#include "web/http/resource_records.h"
#include "web/http/sizing.h"

namespace wex::http {
namespace {

bool WritingLines(const wex_Call* call, Where where = {}) {
  return WritesLines(_http_get_call_state(call, where));
}

bool ReadingLines(const wex_Call* call, Where where = {}) {
  return ReadsLines(_http_get_call_state(call, where));
}

bool AdmitsLatin1(wex_Charset expected) {
  return expected == wex_charset_latin1 || expected == wex_charset_any;
}

// Latin-1 is the only charset that can pass. An expected charset of "any" admits it, but does not
// admit a different actual one.
bool CheckCharsets(wex_Charset expected, wex_Charset actual, wex_Error* err) {
  return (AdmitsLatin1(expected) && actual == wex_charset_latin1) ||
         Raise(err, kImpLimit, imp_limit_minor::kCharset);
}

void OutputString(wex_Call* call, const char* text, uint32_t length, uint32_t limit, wex_Charset expected,
                  wex_Charset actual, wex_Error* err) {
  const State state = _http_get_call_state(call);
  // In this state the text is dropped and reported as a success. The test stands first so that a
  // wrong charset or an excessive length cannot turn it into a failure.
  if (state == State::kPlainWritingError) return void(Succeed(err));
  if (!CheckCharsets(expected, actual, err)) return;
  if (WritesLines(state)) return WriteCounted(call, {text, length}, limit, err);
  // WriteCounted is given the limit, but Text is not, so the limit is tested here.
  if (FitsLimit(length, limit, err)) RecordWriter(call, err).Text({text, length});
}

// The writers of the kinds above, as lines, for their sizes.

void WriteString(wex_Call* call, const char* text, uint32_t length, uint32_t limit, wex_Charset expected,
                 wex_Charset actual, wex_Error* err) {
  // The charset is tested as in OutputString, but the state is not asked: a stub sizes its values
  // before the message begins, when the state does not yet say that lines are being written.
  if (CheckCharsets(expected, actual, err)) WriteCounted(call, {text, length}, limit, err);
}

void WriteRun(wex_Call* call, const uint8_t* bytes, uint32_t length, uint32_t limit, wex_Error* err) {
  WriteCounted(call, AsText({bytes, length}), limit, err);
}

// The unused type keeps the signature of the slot, since Sized gives its size procedure the same
// arguments as the writer it runs.
void WriteEnum(wex_Call* call, uint16_t value, const wex_Type* /*type*/, wex_Error* err) {
  WriteEnumeration(call, value, err);
}

void WriteOptional(wex_Call* call, wex_Boolean present, const wex_Type* /*type*/, wex_Error* err) {
  WritePresence(call, present, err);
}

void WriteSequence(wex_Call* call, uint32_t length, uint32_t limit, const wex_Type* /*type*/,
                   wex_Error* err) {
  WriteCount(call, length, limit, err);
}

// The text comes from one of three places, tried in this order: the lines of a kernel's message, a
// discriminant's text that is waiting in the call, and the record being read. A waiting text must
// be taken before the record reader is asked, or the reader would be asked for a part too many.
OwnedString ReadString(wex_Call* call, uint32_t* length, uint32_t limit, wex_Error* err) {
  if (ReadingLines(call)) {
    uint8_t* bytes = nullptr;
    ReadCounted(call, &bytes, length, limit, err);
    return OwnedString(reinterpret_cast<char*>(bytes));
  }
  if (const std::optional<std::string_view> text = TakeDiscriminantText(call))
    return CopyWithinLimit(*text, length, limit, err);
  return RecordReader(call, err).Text(length, limit);
}

void InputString(wex_Call* call, char** text, uint32_t* length, uint32_t limit, wex_Charset expected,
                 wex_Charset* actual, wex_Error* err) {
  *text = nullptr;
  // This is tested before any reading, so a charset that cannot be met takes nothing from the
  // input, and `*text` is already null.
  if (!AdmitsLatin1(expected)) return void(Raise(err, kImpLimit, imp_limit_minor::kCharset));
  *actual = wex_charset_latin1;
  *text = ReadString(call, length, limit, err).release();
}

void OutputBytes(wex_Call* call, const uint8_t* bytes, uint32_t length, uint32_t limit, wex_Error* err) {
  const std::string_view run = AsText({bytes, length});
  if (WritingLines(call)) return WriteCounted(call, run, limit, err);
  if (FitsLimit(length, limit, err)) RecordWriter(call, err).Body(run);
}

// `*bytes` is passed on as it came, so a buffer that the caller put there is still seen by the
// reader. InputString, by contrast, clears its pointer first.
void InputBytes(wex_Call* call, uint8_t** bytes, uint32_t* length, uint32_t limit, wex_Error* err) {
  if (ReadingLines(call)) return ReadCounted(call, bytes, length, limit, err);
  RecordReader(call, err).Body(bytes, length, limit);
}

// In a record, an enumeration is taken to be a status, whatever its type.
void OutputEnum(wex_Call* call, uint16_t value, const wex_Type* /*type*/, wex_Error* err) {
  if (WritingLines(call)) return WriteEnumeration(call, value, err);
  RecordWriter(call, err).Status(value);
}

void InputEnum(wex_Call* call, uint16_t* value, const wex_Type* /*type*/, wex_Error* err) {
  if (ReadingLines(call)) return ReadEnumeration(call, value, err);
  *value = RecordReader(call, err).Status();
}

void OutputOptional(wex_Call* call, wex_Boolean present, const wex_Type* /*type*/, wex_Error* err) {
  if (WritingLines(call)) return WritePresence(call, present, err);
  RecordWriter(call, err).Presence(present);
}

void InputOptional(wex_Call* call, wex_Boolean* present, const wex_Type* /*type*/, wex_Error* err) {
  if (ReadingLines(call)) return ReadPresence(call, present, err);
  *present = RecordReader(call, err).Presence();
}

// In a record, a sequence is the list of headers. BeginHeaders gets no limit when writing, so the
// length is tested first; when reading, the limit is handed to it.
void OutputSequence(wex_Call* call, uint32_t length, uint32_t limit, const wex_Type* /*type*/,
                    wex_Error* err) {
  if (WritingLines(call)) return void(WriteCount(call, length, limit, err));
  if (FitsLimit(length, limit, err)) RecordWriter(call, err).BeginHeaders(length);
}

void InputSequence(wex_Call* call, uint32_t* length, uint32_t limit, const wex_Type* /*type*/,
                   wex_Error* err) {
  if (ReadingLines(call)) return void(ReadCount(call, length, limit, err));
  *length = RecordReader(call, err).BeginHeaders(limit);
}

// As lines, a record has no text of its own: its members simply follow one another. Its size slot
// therefore does nothing either.
void OutputRecord(wex_Call* call, const wex_Type* /*type*/, wex_Error* err) {
  if (WritingLines(call)) return void(Succeed(err));
  RecordWriter(call, err).BeginRecord();
}

void InputRecord(wex_Call* call, const wex_Type* /*type*/, wex_Error* err) {
  if (ReadingLines(call)) return void(Succeed(err));
  RecordReader(call, err).BeginRecord();
}

// Stubs end their values when they size them, too, which they do before a message begins.
constexpr bool MayBeSizing(State state) {
  return state == State::kUnchosen || state == State::kResourceMethod || state == State::kKernelMethod ||
         state == State::kPlainRequestRead || state == State::kServedRequestRead;
}

// One slot ends a value in either direction.
template <void (RecordWriter::*kEndWriting)(), void (RecordReader::*kEndReading)()>
void End(wex_Call* call, wex_Error* err) {
  const State state = _http_get_call_state(call);
  // The order of the branches matters. The last one takes every remaining state as reading a
  // record, so states that use lines or may be sizing have to be sifted out first; otherwise a
  // stub that ends a value while sizing would end a record that was never begun.
  if (WritesLines(state) || ReadsLines(state) || MayBeSizing(state)) {
    Succeed(err);
  } else if (IsWithin(state, State::kResourceRequestRecord) || IsWithin(state, State::kPlainReplyRecord)) {
    (RecordWriter(call, err).*kEndWriting)();
  } else {
    (RecordReader(call, err).*kEndReading)();
  }
}

}  // namespace

void SetValueSlots(wex_Protocol& protocol) {
  // This comes first so that the assignments below have the last word on any slot that both set.
  SetLineSlots(protocol);
  // Kernels size what goes into a message's body, which begins after the status line.
  protocol.pr_begin_sizing_reply = DoNothing;
  protocol.pr_begin_sizing_exception = DoNothing;
  // The third procedure is named because the size would otherwise be counted by running the output
  // slot, which may choose a record by the state. The size must be that of the lines.
  WEX_SET_SLOTS(protocol, string, LineSlots<OutputString, InputString, WriteString>);
  WEX_SET_SLOTS(protocol, bytes, LineSlots<OutputBytes, InputBytes, WriteRun>);
  WEX_SET_SLOTS(protocol, enum, LineSlots<OutputEnum, InputEnum, WriteEnum>);
  WEX_SET_SLOTS(protocol, optional, LineSlots<OutputOptional, InputOptional, WriteOptional>);
  WEX_SET_SLOTS(protocol, sequence, LineSlots<OutputSequence, InputSequence, WriteSequence>);
  // The slot has no direction of its own, so End is given the ending procedure for each and
  // chooses by state.
  protocol.pr_end_sequence = End<&RecordWriter::EndHeaders, &RecordReader::EndHeaders>;
  protocol.pr_output_record = OutputRecord;
  protocol.pr_input_record = InputRecord;
  protocol.pr_size_of_record = DoNothing;
  protocol.pr_end_record = End<&RecordWriter::EndRecord, &RecordReader::EndRecord>;
  // Object ids and pickles bring their own size procedures, so they are not sized through a Tally
  // here.
  WEX_SET_SLOTS(protocol, objectid,
                slots::Given<_http_output_object_id, _http_input_object_id, _http_size_of_object_id>);
  WEX_SET_SLOTS(protocol, pickle, slots::Given<_wex_OutputPickle, _wex_InputPickle, _wex_SizeOfPickle>);

  // Marks, arrays and the ends of arrays and unions add nothing to either form; what appears is
  // the text of the elements themselves.
  protocol.pr_output_sequence_mark = protocol.pr_input_sequence_mark = DoNothing;
  protocol.pr_output_array = DoNothing;
  protocol.pr_size_of_array = DoNothing;
  protocol.pr_input_array = DoNothing;
  protocol.pr_end_array = protocol.pr_end_union = DoNothing;
}

}  // namespace wex::http
