// The omniORB end of the tests. Without an argument it serves a probe and prints its IOR. With a reference it
// calls that probe and prints "ok", or what went wrong.
#include <cstring>
#include <iostream>

#include "probe.hh"

namespace {

// Serves a probe object or checks one that lives elsewhere, over the same set of operations.
// Servant mostly echoes its arguments, but also keeps a level, throws on request and can redirect
// readers of the level to a successor. As a client, main runs four groups of checks in turn, each
// printing the conditions that fail without stopping. The client activates a Servant too, because
// the last group passes its reference to the remote probe, which then calls back into this
// process.
class Servant : public POA_Test::Probe {
 public:
  // The parameters are inout, so an empty body sends each one back as it arrived.
  void scalars(CORBA::Boolean&, CORBA::Float&, CORBA::Char&, CORBA::LongLong&, Test::Colour&) override {}
  Test::Mixed* echo_mixed(const Test::Mixed& value) override { return new Test::Mixed(value); }
  Test::Choice* echo_choice(const Test::Choice& value) override { return new Test::Choice(value); }
  Test::Points* echo_points(const Test::Points& value) override { return new Test::Points(value); }
  Test::Octets* echo_octets(const Test::Octets& value) override { return new Test::Octets(value); }
  // The ORB releases the reference that is returned, while the argument still belongs to the
  // caller, hence the duplicate.
  Test::Probe_ptr pass(Test::Probe_ptr other) override { return Test::Probe::_duplicate(other); }

  void fail(CORBA::Boolean politely) override {
    // One branch gives a declared exception with a reason, the other a system exception. A kernel
    // client checks for the 7 as well as for the kind of error.
    if (politely) throw Test::Refused("the reason");
    throw CORBA::BAD_PARAM(7, CORBA::COMPLETED_NO);
  }

  CORBA::ULong level() override {
    // Once a successor is set, reading the level makes the client repeat its call there. The other
    // operations are still answered here, so a forwarded probe can have its level or its successor
    // changed. The false marks the move as not permanent.
    if (!CORBA::is_nil(successor_))
      throw omniORB::LOCATION_FORWARD(Test::Probe::_duplicate(successor_), false);
    return level_;
  }
  void level(CORBA::ULong new_level) override { level_ = new_level; }
  void note(CORBA::ULong new_level) override { level_ = new_level; }
  // The servant becomes a client in the middle of a request: if `other` lives in the calling
  // process, that process must answer while it waits for this reply.
  CORBA::ULong level_of(Test::Probe_ptr other) override { return other->level(); }
  // The duplicate keeps the reference after the request ends, and the assignment releases any
  // earlier successor.
  void forward_to(Test::Probe_ptr other) override { successor_ = Test::Probe::_duplicate(other); }

 private:
  CORBA::ULong level_ = 0;
  Test::Probe_var successor_;
};

// A failed condition is printed without a newline, so it lands on the same line as the final "ok"
// and spoils a comparison with it.
#define EXPECT(condition) ((condition) ? void() : void(std::cout << "not so: " #condition "; "))

void CheckScalars(Test::Probe_ptr probe) {
  CORBA::Boolean truth = true;
  CORBA::Float ratio = -1.5;
  CORBA::Char letter = 0xE9;
  CORBA::LongLong big = -0x0102030405060708;
  Test::Colour tint = Test::blue;
  // The reply overwrites all five variables, so the next line tests what came back and not what
  // was set above.
  probe->scalars(truth, ratio, letter, big, tint);
  EXPECT(truth && ratio == -1.5 && letter == 0xE9 && big == -0x0102030405060708 && tint == Test::blue);
}

void CheckConstructed(Test::Probe_ptr probe) {
  const Test::Mixed_var mixed = probe->echo_mixed({1, 2.5, "caf\xE9", -3, 1ULL << 40});
  EXPECT(mixed->flag == 1 && mixed->weight == 2.5 && std::strcmp(mixed->label, "caf\xE9") == 0);
  // 1ULL << 40 needs more than 32 bits, so a truncated value would show.
  EXPECT(mixed->small == -3 && mixed->large == 1ULL << 40);

  Test::Choice choice;
  // Assigning a member of the union also sets its discriminant, which decides what is sent.
  choice.text("second");
  // The temporary Choice_var owns the returned union and frees it only after strcmp has read the
  // text.
  EXPECT(std::strcmp(Test::Choice_var(probe->echo_choice(choice))->text(), "second") == 0);
  choice.other(0.25);
  EXPECT(Test::Choice_var(probe->echo_choice(choice))->other() == 0.25);

  Test::Points points;
  points.length(3000);
  for (CORBA::Long i = 0; i < 3000; ++i) points[i] = {i, -i};
  Test::Points_var same_points = probe->echo_points(points);
  EXPECT(same_points->length() == 3000 && same_points[2999].x == 2999 && same_points[2999].y == -2999);

  Test::Octets octets;
  octets.length(1 << 20);
  // The pattern repeats every 251 octets, which does not divide a power of two. A block of, say,
  // 4096 octets that was lost, repeated or moved would therefore put wrong values in place.
  for (CORBA::ULong i = 0; i < octets.length(); ++i) octets[i] = i % 251;
  Test::Octets_var same = probe->echo_octets(octets);
  EXPECT(same->length() == 1 << 20 && std::memcmp(same->get_buffer(), octets.get_buffer(), 1 << 20) == 0);
}

void CheckExceptions(Test::Probe_ptr probe) {
  int caught = 0;
  for (const bool politely : {true, false}) {
    try {
      probe->fail(politely);
    } catch (const Test::Refused& refused) {
      caught += politely && std::strcmp(refused.reason, "the reason") == 0;
    } catch (const CORBA::BAD_PARAM& refused) {
      // These are the values expected from the kernel's probe. Servant::fail above throws minor 7
      // with COMPLETED_NO, so this check would not hold against it.
      caught += !politely && refused.minor() == 4 && refused.completed() == CORBA::COMPLETED_MAYBE;
    }
  }
  // Each pass must add one. A call that throws nothing leaves the count short, and an exception of
  // another kind escapes to main.
  EXPECT(caught == 2);
}

void CheckStateAndReferences(Test::Probe_ptr probe, Test::Probe_ptr own) {
  probe->level(5);
  EXPECT(probe->level() == 5);
  // The read that follows must already see 6, so the server has to handle the two calls in the
  // order sent. The level stays at 6 for the check through pass() below.
  probe->note(6);
  EXPECT(probe->level() == 6);

  own->level(77);
  // The remote probe calls back into this process to read 77 while this thread is still waiting
  // for the reply.
  EXPECT(probe->level_of(own) == 77);
  EXPECT(Test::Probe_var(probe->pass(own))->_is_equivalent(own));
  EXPECT(Test::Probe_var(probe->pass(probe))->level() == 6);
  // A nil reference has to survive both directions as nil.
  EXPECT(CORBA::is_nil(Test::Probe_var(probe->pass(Test::Probe::_nil()))));
  EXPECT(!probe->_is_a("IDL:Test/Other:1.0"));
}

}  // namespace

int main(int argc, char** argv) {
  // One thread for each connection keeps a oneway call ahead of the next.
  const char* options[][2] = {{"maxGIOPVersion", "1.0"},
                              {"endPoint", "giop:tcp:127.0.0.1:"},
                              {"maxServerThreadPerConnection", "1"},
                              {nullptr, nullptr}};
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
  CORBA::Object_var root = orb->resolve_initial_references("RootPOA");
  // Needed for the client role too, since the remote probe calls `own`.
  PortableServer::POAManager_var(
      PortableServer::POA_var(PortableServer::POA::_narrow(root))->the_POAManager())
      ->activate();
  Test::Probe_var own = (new Servant)->_this();
  if (argc < 2) {
    std::cout << CORBA::String_var(orb->object_to_string(own)).in() << std::endl;
    orb->run();
    return 0;
  }
  try {
    Test::Probe_var probe = Test::Probe::_narrow(CORBA::Object_var(orb->string_to_object(argv[1])));
    CheckScalars(probe);
    CheckConstructed(probe);
    CheckExceptions(probe);
    CheckStateAndReferences(probe, own);
    std::cout << "ok" << std::endl;
  } catch (const CORBA::Exception& exception) {
    std::cout << "raised " << exception._name() << std::endl;
  }
  orb->destroy();
}
