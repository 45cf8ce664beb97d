// The omniORB end of the tests of anys. Without an argument it serves a relay and prints its IOR. With a
// reference it sends anys to that relay and prints "ok", or what went wrong.
#include <cstring>
#include <iostream>

#include "relay.hh"

namespace {

// Acts as either end of a call that passes an any and gets it back. With no argument, main
// activates a Servant, prints its reference and stays in the ORB's loop. With a reference, it runs
// CheckScalars and then CheckConstructed, which hand each value to Expect for the round trip. A
// mismatch is printed and the run goes on, while a CORBA exception ends the checks.
class Servant : public POA_Test::Relay {
 public:
  CORBA::Any* hand_back(const CORBA::Any& value) override { return new CORBA::Any(value); }
};

// What comes back must be of a type that can be taken out as `Result`.
template <class Result, class Value, class Check>
void Expect(Test::Relay_ptr relay, const char* name, const Value& value, Check check) {
  // Insertion by reference copies the value, so the any owns what it sends.
  CORBA::Any any;
  any <<= value;
  // For a string, sequence or struct, `result` points into this any, which therefore has to live
  // until the check is done.
  const CORBA::Any_var back = relay->hand_back(any);
  Result result = {};
  // The check runs only after a successful extraction, so it never sees the empty `result`, which
  // would be a null pointer for the pointer types.
  if (!(back.in() >>= result) || !check(result)) std::cout << "wrong " << name << "; ";
}

void CheckScalars(Test::Relay_ptr relay) {
  Expect<CORBA::Long>(relay, "long", CORBA::Long{-7}, [](auto number) { return number == -7; });
  Expect<CORBA::Double>(relay, "double", 0.25, [](auto real) { return real == 0.25; });
  // The last byte lies outside ASCII, so the text returns unchanged only if both ends agree on the
  // character set.
  Expect<const char*>(relay, "string", "caf\xE9",
                      [](auto text) { return std::strcmp(text, "caf\xE9") == 0; });
  Expect<Test::Colour>(relay, "enum", Test::blue, [](auto tint) { return tint == Test::blue; });
}

void CheckConstructed(Test::Relay_ptr relay) {
  Test::Letters letters;
  // A new sequence is empty, and its length must be set before its elements are assigned.
  letters.length(2);
  letters[0] = 'a';
  letters[1] = 'b';
  Expect<const Test::Letters*>(relay, "sequence", letters,
                               [](auto* back) { return back->length() == 2 && (*back)[1] == 'b'; });

  Test::Parcel parcel = {"label", {}, Test::green};
  parcel.numbers.length(1);
  parcel.numbers[0] = 9;
  Expect<const Test::Parcel*>(relay, "struct", parcel, [](auto* back) {
    return std::strcmp(back->label, "label") == 0 && back->numbers[0] == 9 && back->tint == Test::green;
  });

  const Test::Pairs pairs = {0.5, 1.5, "first", "last"};
  Expect<const Test::Pairs*>(relay, "struct of pairs", pairs,
                             [](auto* got) { return got->y == 1.5 && std::strcmp(got->last, "last") == 0; });
}

}  // namespace

int main(int argc, char** argv) {
  // The empty last pair ends the list for ORB_init. The end point names no port, so the ORB
  // chooses one, and clients learn it from the IOR.
  const char* options[][2] = {{"maxGIOPVersion", "1.0"}, {"endPoint", "giop:tcp:127.0.0.1:"}, {}};
  const CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
  if (argc < 2) {
    const PortableServer::POA_var poa =
        PortableServer::POA::_narrow(orb->resolve_initial_references("RootPOA"));
    // A root POA starts out holding requests; without this call the relay would accept them and
    // never answer.
    poa->the_POAManager()->activate();
    // The flush matters: run() blocks, and the parent waits for this line.
    std::cout << orb->object_to_string((new Servant)->_this()) << std::endl;
    orb->run();
    return 0;
  }
  try {
    const Test::Relay_var relay = Test::Relay::_narrow(orb->string_to_object(argv[1]));
    CheckScalars(relay);
    CheckConstructed(relay);
    std::cout << "ok" << std::endl;
  } catch (const CORBA::Exception& exception) {
    std::cout << "raised " << exception._name() << std::endl;
  }
  orb->destroy();
}
