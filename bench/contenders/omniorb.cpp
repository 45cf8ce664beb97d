// omniidl's stubs over omniORB, held to GIOP 1.0 and otherwise as it comes. Also the client of both name
// services.
#include <chrono>
#include <memory>
#include <omniORB4/Naming.hh>
#include <thread>

#include "contenders/contender.h"
#include "echo.hh"

namespace wex::bench {
namespace {

// A sequence over elements that stay another's. No contender copies what it echoes.
template <class Sequence, class Element>
Sequence* Borrow(const Element* elements, CORBA::ULong length) {
  // The caller owns the new sequence but not its elements, which must outlive it. The cast is
  // there because the constructor takes a plain pointer.
  return new Sequence(length, length, const_cast<Element*>(elements), /*release=*/false);
}

// The skeleton deletes the sequence that an echo method returns once the reply is marshalled. Its
// elements are still those of the argument, so they are not freed with it.
class Servant : public POA_Bench::Echo {
 public:
  void nothing() override {}
  Bench::Octets* echo_octets(const Bench::Octets& value) override {
    return Borrow<Bench::Octets>(value.get_buffer(), value.length());
  }
  Bench::Points* echo_points(const Bench::Points& value) override {
    return Borrow<Bench::Points>(value.get_buffer(), value.length());
  }
};

CORBA::ORB_ptr StartOrb() {
  // The endpoint leaves its port empty, so the system picks one. The null pair ends the list.
  const char* options[][2] = {
      {"maxGIOPVersion", "1.0"}, {"endPoint", "giop:tcp:127.0.0.1:"}, {nullptr, nullptr}};
  int argc = 0;
  return CORBA::ORB_init(argc, nullptr, "omniORB4", options);
}

Bench::Echo_ptr NewEcho(CORBA::ORB_ptr orb) {
  // A POA manager starts out holding requests, so without this calls would wait. _this then
  // activates the servant in the root POA and gives a reference to it.
  PortableServer::POA::_narrow(orb->resolve_initial_references("RootPOA"))->the_POAManager()->activate();
  return (new Servant)->_this();
}

template <class Sequence, class Element>
Step EchoOf(Bench::Echo_ptr target, Sequence* (Bench::_objref_Echo::*stub)(const Sequence&),
            std::vector<Element> sent) {
  return [=](uint64_t) {
    const std::unique_ptr<Sequence> argument(Borrow<Sequence>(sent.data(), sent.size()));
    // By the C++ mapping a returned sequence belongs to the caller, so it is deleted here after
    // each call.
    const std::unique_ptr<const Sequence> echo((target->*stub)(*argument));
    ExpectEcho(sent, echo->get_buffer(), echo->length());
  };
}

// A service that cannot announce itself may not be listening yet.
CosNaming::NamingContext_ptr AwaitContext(CORBA::Object_ptr object) {
  constexpr int kTries = 1000;
  constexpr std::chrono::milliseconds kPause(10);
  for (int tries = 1;; ++tries) {
    try {
      return CosNaming::NamingContext::_narrow(object);
    } catch (const CORBA::SystemException&) {
      // Failures 1 to 999 are each followed by a pause of 10 ms, about ten seconds in all; the
      // 1000th ends the program.
      Expect(tries < kTries, "a name service");
      std::this_thread::sleep_for(kPause);
    }
  }
}

Step ResolveAmong(CosNaming::NamingContext_ptr context, CORBA::Object_ptr bound) {
  std::vector<CosNaming::Name> names(kNameCount);
  for (int i = 0; CosNaming::Name & name : names) {
    name.length(1);
    name[0].id = ("name" + std::to_string(i++)).c_str();
    // bind raises an exception for a name that is already bound, so the context must not hold
    // these names beforehand.
    context->bind(name, bound);
  }
  // The stride has a short turn visit names from all over the context.
  constexpr uint64_t kStride = 387;
  return [=](uint64_t count) {
    // Turns 0, 1 and 2 take the names at 0, 387 and 774, each modulo kNameCount. Every name gets
    // its turn only if kNameCount is divisible by neither 3 nor 43, the prime factors of 387.
    const CORBA::Object_var found = context->resolve(names[count * kStride % kNameCount]);
    Expect(!CORBA::is_nil(found), "an object");
  };
}

}  // namespace

void Serve(uint32_t /*objects*/, const Words& /*variant*/) {
  CORBA::ORB_ptr orb = StartOrb();
  Announce({orb->object_to_string(NewEcho(orb))});
  orb->run();
}

// Each object has an id of its own, in a POA of its own.
void Export(uint32_t objects, const Words& /*variant*/) {
  CORBA::ORB_ptr orb = StartOrb();
  const PortableServer::POA_var root =
      PortableServer::POA::_narrow(orb->resolve_initial_references("RootPOA"));
  CORBA::PolicyList policies;
  policies.length(1);
  // The root POA assigns ids itself, so ids chosen by the program need a POA with this policy.
  policies[0] = root->create_id_assignment_policy(PortableServer::USER_ID);
  const PortableServer::POA_var poa = root->create_POA("Objects", root->the_POAManager(), policies);
  root->the_POAManager()->activate();
  MeasureExport(objects, [&](uint32_t index) {
    char text[16];
    const PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId(ObjectId(index, text));
    poa->activate_object_with_id(id, new Servant);
  });
}

Client Connect(const Words& addresses, const Words& /*variant*/) {
  CORBA::ORB_ptr orb = StartOrb();
  return [orb, object = orb->string_to_object(addresses.at(0).c_str())](Work work) -> Step {
    // Comes before the narrowing to Echo, since for this work the address is that of a naming
    // context.
    if (work == Work::kResolve) return ResolveAmong(AwaitContext(object), NewEcho(orb));
    Bench::Echo_ptr echo = Bench::Echo::_narrow(object);
    switch (work) {
      case Work::kEmpty: return [echo](uint64_t) { echo->nothing(); };
      case Work::kBytes: return EchoOf(echo, &Bench::_objref_Echo::echo_octets, SampleBytes<CORBA::Octet>());
      case Work::kRecords:
        return EchoOf(echo, &Bench::_objref_Echo::echo_points, SamplePoints<Bench::Point>());
      default: return nullptr;
    }
  };
}

}  // namespace wex::bench
