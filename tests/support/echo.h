// The echo interface, and a process that serves it. Its methods, by id:
//
// 1. Nothing()
// 2. Add(cardinal, cardinal) -> cardinal
// 3. Raise(integer), as wex_BeginException takes it: 1 is "wex:Test.Plain", 2 "wex:Test.Valued" with a text
// 4. Note(cardinal), asynchronous: appends to the process's notes
// 5. Notes() -> text: those so far, each followed by a blank
// 6. Meet(cardinal) -> cardinal: returns once that many calls have come to it; needs threads
// 7. Pass(object) -> object: a Test.Thing, or NIL
// 8. CallBack(object, cardinal) -> cardinal: Add(n, 1) on an echo object
// 9. Caller(text) -> text: the caller's identity of the type with that name, displayed
//
// Then comes "Echo_<type name>" for each type in the table of samples.
#pragma once

#include "support/child.h"
#include "support/interface.h"
#include "support/samples.h"

namespace wex::test {

inline constexpr char kEchoId[] = "IDL:Test/Echo:1.0";
// Its supertype, which has no methods and admits NIL.
inline constexpr char kThingId[] = "IDL:Test/Thing:1.0";

// The first call defines the type; make it before anything is served.
wex_Class* EchoType();

// Empties the process's notes.
void ForgetNotes();

// From now on, Meet returns at once, for a process whose callers never come together.
void ReleaseMeetings();

// Calls the echo method for the value's type.
Outcome Echo(const Ref& target, const Value& value, const CallOptions& options = {});

// An object as the argument of Pass or CallBack.
Value AsValue(Ref object);

// A process with the object "echo" in the server `id`; its greeting is the object's handle.
Child EchoProcess(Threading threading, const Endpoint& endpoint = {}, const std::string& id = "server");

}  // namespace wex::test
