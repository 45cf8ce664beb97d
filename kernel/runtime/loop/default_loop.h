// The main loop of a program that installs none. It serves one thread and does one thing in each turn (the
// alarms that are due, one ready handler, or one wait), so the stop cell and the alarms are looked at between
// any two handlers.
#pragma once

#include "runtime/loop/installed_loop.h"

namespace wex {

extern const wex_MainLoop kDefaultLoop;

// Its share of the nested waits' fast roads, which it refuses while an outside loop mirrors its sources.
std::optional<Handler> TakeOverDefaultSource(Source source, Handler handler, Readiness readiness);
bool ReplaceDefaultHandler(Source source, Handler from, Handler to);
FirstTurn TakeFirstDefaultTurnFor(Source source);

// Under wex_daimu.
struct DefaultAlarm : wex_MXAEntry, wex_Alarm {
  wex_AlarmProc proc;
  void* rock;
};

}  // namespace wex
