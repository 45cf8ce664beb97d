/*
 * Rewrites pickled values in format 3 through TranscodePickle and checks the size worked out
 * beforehand, the bytes and the errors. Convert sizes and then writes with one PickleWriter and
 * compares the two passes; FailureOf puts a format 2 header before hand-made bytes and keeps just
 * the error. Add and its callers register types under wex_otmu, some of them broken or endless, so
 * each test starts the runtime first.
 */
#include "protocols/common/transcode.h"

#include <thread>

#include "protocols/pickle/pickle_slots.h"
#include "support/echo.h"
#include "support/errors.h"
#include "support/must.h"
#include "support/raw_socket.h"

namespace wex::test {
namespace {

struct Conversion {
  wex_Error error = {};
  std::string pickle;
};

// To format 3. The size that is worked out beforehand must be that of the bytes written.
Conversion Convert(std::string bytes, const wex_Type* type) {
  // The source borrows the storage of the by-value parameter, which lives until the return, so it
  // is not freed here.
  const wex_Pickle source = {static_cast<uint32_t>(bytes.size()), reinterpret_cast<uint8_t*>(bytes.data())};
  Conversion result;
  PickleWriter writer(kPickleFormat3);
  // Sizing gets an error of its own, so that both passes can be held to the same type of error for
  // a bad value.
  wex_Error sizing = {};
  const uint32_t size = SizeOfTranscodedPickle(writer.call(), source, type, &sizing);
  writer.Begin(type, Must());
  // Read straight after Begin, before the value is written. The sizing leaves the header out, so
  // this is taken off the pickle's length below.
  const uint32_t header_size = writer.call()->ca_prword;
  TranscodePickle(writer.call(), source, type, &result.error);
  EXPECT_EQ(sizing.type, result.error.type);
  if (!IsOk(&result.error)) return result;

  wex_Pickle pickle = {};
  writer.Finish(&pickle, Must());
  // An object's header is written with the object.
  EXPECT_TRUE(type->kind == wex_object_tk || pickle.length - header_size == size) << size;
  result.pickle.assign(pickle.bytes, pickle.bytes + pickle.length);
  wex_FreePickle(&pickle, Must());
  return result;
}

// Converts bytes that stand for a value in format 2.
wex_Error FailureOf(const wex_Type* type, const std::string& value) {
  return Convert(FromHex("5f 7800") + value, type).error;
}

template <class Register, class... Args>
wex_Type* Add(Register register_type, const std::string& id, Args... args) {
  wex_AcquireMutex(wex_otmu);
  wex_Type* type = register_type(id.c_str(), "Test", nullptr, id.c_str(), args..., nullptr, Must());
  wex_ReleaseMutex(wex_otmu);
  return type;
}

wex_Type* AddRecord(const std::string& id, const std::vector<std::string>& fields,
                    const char* supertype = nullptr) {
  // Fields name their types by id, so a record can have a field of a type that is not registered,
  // or of its own type.
  wex_Type* record = Add(wex_RegisterRecordType, id, fields.size(), true, supertype);
  wex_AcquireMutex(wex_otmu);
  for (uint32_t i = 0; i < fields.size(); ++i)
    wex_RegisterRecordField(record, i, "f", fields[i].c_str(), Must());
  wex_ReleaseMutex(wex_otmu);
  return record;
}

const wex_Type* OctetGrid() {
  const uint32_t two_by_two[] = {2, 2};
  return Add(wex_RegisterArrayType, "OctetGrid", wex_TypeID_wex_byte, 2, two_by_two);
}

TEST(Transcode, CopiesAndSizesEveryKindOfValue) {
  StartRuntime(Threading::kSingle);
  Server server("server");
  server.Listen();
  std::vector<Sample> samples = Samples();
  const Ref object = server.Export(EchoType(), "echo");
  samples.push_back({"object", {.type = TypeOf(kEchoId), .object = object}});
  samples.push_back({"NIL", AsValue({})});
  AddRecord("Base", {wex_TypeID_wex_integer});
  samples.push_back(
      {"subtype", {AddRecord("Sub", {wex_TypeID_wex_CString}, "Base"), 0, {}, {Integer(1), Text("a")}}});
  samples.push_back({"bytes in two dimensions", {OctetGrid(), 0, {}, Values(4, SampleNamed("byte"))}});

  for (const auto& [name, value] : samples) {
    const Conversion converted = Convert(Pickled(value, Must()), value.type);
    ASSERT_THAT(converted.error, Succeeded()) << name;
    EXPECT_EQ(converted.pickle[0], '\x60') << name;
    if (value.type == SampleType("AnyText")) continue;  // no pickle says what its character set is
    EXPECT_EQ(Unpickled(converted.pickle, Must()), value) << name;
  }
}

TEST(Transcode, RefusesBadValuesAndEndlessTypes) {
  StartRuntime(Threading::kSingle);
  EXPECT_THAT(FailureOf(SampleType("Paint"), FromHex("0009")), Raised(wex_ET_marshal, 2));
  EXPECT_THAT(FailureOf(SampleType("Point"), FromHex("00000001 0000")), Raised(wex_ET_marshal, 0));
  EXPECT_THAT(FailureOf(SampleType("Colour"), FromHex("0001 00")), Raised(wex_ET_marshal, 0));
  EXPECT_THAT(FailureOf(AddRecord("Dangling", {"Unregistered"}), "x"), Raised(wex_ET_marshal, 3));
  EXPECT_THAT(FailureOf(AddRecord("Itself", {"Itself"}), "x"), Raised(wex_ET_marshal, 5));

  // Record i holds two of record i - 1, so the last one holds 2 to the 63rd of the empty record
  // "0" and no bytes at all. Running out of input cannot stop such a walk; it has to be cut short
  // by a limit.
  const wex_Type* doubled = AddRecord("0", {});
  for (int i = 1; i < 64; ++i) doubled = AddRecord(std::to_string(i), {doubled->uid, doubled->uid});
  EXPECT_THAT(FailureOf(doubled, "x"), Raised(wex_ET_marshal, 5));

  // Elements of the empty record "0" take no bytes, so the count alone decides: 1000 passes,
  // 0xFFFFFFFF does not.
  const wex_Type* nothings = Add(wex_RegisterSequenceType, "Nothings", "0", 0);
  EXPECT_THAT(FailureOf(nothings, Word(1000)), Succeeded());
  EXPECT_THAT(FailureOf(nothings, Word(0xFFFFFFFF)), Raised(wex_ET_marshal, 5));

  // 0x10000 times 0x10000 is 2 to the 32nd, which is 0 in 32 bits: a count that wrapped would
  // accept the empty value.
  const uint32_t wrapping[] = {0x10000, 0x10000};
  const wex_Type* vast = Add(wex_RegisterArrayType, "Vast", wex_TypeID_wex_integer, 2, wrapping);
  EXPECT_THAT(FailureOf(vast, ""), Raised(wex_ET_marshal, 5));
}

TEST(Transcode, FollowsALongListButNotBeyondAThreadsStack) {
  StartRuntime(Threading::kThreaded);
  // A link is five bytes of 1, and a 0 ends the list, so 4000 links make 20001 bytes.
  const auto list = [](size_t links) { return std::string(links * 5, '\1') + '\0'; };
  std::thread([&] {
    EXPECT_THAT(FailureOf(SampleType("List"), list(100000)), Raised(wex_ET_marshal, 5));
    EXPECT_THAT(FailureOf(SampleType("List"), list(4000)), Succeeded());
  }).join();
}

}  // namespace
}  // namespace wex::test
