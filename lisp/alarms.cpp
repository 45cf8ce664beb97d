// The main loop of a threaded host, which has alarms and nothing else.
#include "fixnum.h"
#include "milliseconds.h"

namespace wex::lisp {
namespace {

constinit wexfranz_AlarmCreator host_create = nullptr;
constinit wexfranz_AlarmSetter host_set = nullptr;

wex_Alarm* franz_create_alarm() { return reinterpret_cast<wex_Alarm*>(SignedValue(host_create())); }

void franz_set_alarm(wex_Alarm* alarm, wex_FineTime time, wex_AlarmProc procedure, void* rock) {
  host_set(alarm, time.ft_s, FractionInMilliseconds(time), procedure, rock);
}

constinit wex_MainLoop franz_main_loop = {.ml_create_alarm = franz_create_alarm,
                                          .ml_set_alarm = franz_set_alarm};

}  // namespace
}  // namespace wex::lisp

using namespace wex::lisp;

void wexfranz_SetAlarms(wexfranz_AlarmCreator create, wexfranz_AlarmSetter set,
                        wexfranz_AlarmUnsetter unset) {
  host_create = create;
  host_set = set;
  franz_main_loop.ml_unset_alarm = unset;
  // The host has no procedure to destroy an alarm, and all that the kernel needs is that it never fires.
  franz_main_loop.ml_destroy_alarm = unset;
  wex_SetMainLoop(&franz_main_loop);
}

void wexfranz_CallAlarmClosure(wex_AlarmProc procedure, void* rock) { procedure(rock); }
