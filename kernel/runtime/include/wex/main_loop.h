/* The main loop: sources, alarms and deferred work, and the wait technique that stands in for sources in a
   threaded program. Unless a comment says otherwise, an entry point may be called holding any kernel mutex
   but wex_daimu and wex_debugmu, and handlers and alarm procedures are called holding none. */
#ifndef WEX_MAIN_LOOP_H
#define WEX_MAIN_LOOP_H

#include <wex/base.h>

/* Made by the installed loop, which alone knows what is in it. */
typedef struct wex_Alarm wex_Alarm;

typedef void (*wex_IOHandler)(int fd, void* rock);
typedef void (*wex_AlarmProc)(void* rock);

/* A loop that comes with threads has the four alarm slots only. */
typedef struct wex_MainLoop {
  void (*ml_run)(wex_Boolean* stop);
  void (*ml_exit)(wex_Boolean* stop);
  wex_Boolean (*ml_register_input)(int fd, wex_IOHandler handler, void* rock);
  wex_Boolean (*ml_unregister_input)(int fd, wex_IOHandler* handler, void** rock);
  wex_Boolean (*ml_register_output)(int fd, wex_IOHandler handler, void* rock);
  wex_Boolean (*ml_unregister_output)(int fd, wex_IOHandler* handler, void** rock);
  wex_Alarm* (*ml_create_alarm)(void);
  void (*ml_set_alarm)(wex_Alarm* alarm, wex_FineTime time, wex_AlarmProc proc, void* rock);
  void (*ml_unset_alarm)(wex_Alarm* alarm);
  void (*ml_destroy_alarm)(wex_Alarm* alarm);
} wex_MainLoop;

/* Replaces the default loop, once, before anything has used it. The record must last for ever. */
WEX_API void wex_SetMainLoop(const wex_MainLoop* loop);

/* Clears `stop` and serves sources and alarms until wex_ExitMainLoop is given the same cell. Runs may nest.
   No kernel mutex is held during a run. */
WEX_API void wex_RunMainLoop(wex_Boolean* stop);
WEX_API void wex_ExitMainLoop(wex_Boolean* stop);

/* Sources, for single-threaded programs. The rock stays the caller's. While the kernel itself waits on a
   descriptor, its handler is set aside and not called. Unregistering is false when there was no handler. */
WEX_API wex_Boolean wex_RegisterInputSource(int fd, wex_IOHandler handler, void* rock);
WEX_API wex_Boolean wex_UnregisterInputSource(int fd);
WEX_API wex_Boolean wex_UnregisterAndReturnInputSource(int fd, wex_IOHandler* handler, void** rock);
WEX_API wex_Boolean wex_RegisterOutputSource(int fd, wex_IOHandler handler, void* rock);
WEX_API wex_Boolean wex_UnregisterOutputSource(int fd);
WEX_API wex_Boolean wex_UnregisterAndReturnOutputSource(int fd, wex_IOHandler* handler, void** rock);

/* For a descriptor about to be closed: unregisters its handler, which the loop later calls one last time
   with descriptor -1, and ends the kernel's waits on it. False when there was neither. */
WEX_API wex_Boolean _wex_FinishInputSource(int fd);
WEX_API wex_Boolean _wex_FinishOutputSource(int fd);

/* An alarm is its creator's to destroy. It fires once, at an absolute time; setting it again moves it. */
WEX_API wex_Alarm* wex_CreateAlarm(void);
WEX_API void wex_SetAlarm(wex_Alarm* alarm, wex_FineTime time, wex_AlarmProc proc, void* rock);
WEX_API void wex_UnsetAlarm(wex_Alarm* alarm);
WEX_API void wex_DestroyAlarm(wex_Alarm* alarm);

/* Has the loop run the closure soon, the latest queued first. The record stays the caller's and must last
   until its procedure is entered. */
WEX_API wex_Boolean wex_DoSoon(wex_Closure* closure, wex_Error* err);

/* The callback, if not NULL, hears of each signal that interrupts a wait. The previous one goes to the
   out-parameters that are not NULL. Takes no lock: call it at start-up. */
typedef void (*wex_SignalCallbackHandler)(void* rock);
WEX_API wex_Boolean wex_SetSignalCallbackHandler(wex_SignalCallbackHandler handler, void* rock,
                                                 wex_SignalCallbackHandler* old_handler, void** old_rock,
                                                 wex_Error* err);

/* Mirrors the default loop's sources and its earliest alarm into an outside loop, so that this can drive the
   kernel. All six are required. False when called before, or when the outside loop refuses a source. */
typedef wex_Boolean (*wex_SourceRegisterer)(int fd, wex_IOHandler handler, void* rock);
typedef wex_Boolean (*wex_SourceUnregisterer)(int fd);
typedef void (*wex_AlarmSetter)(wex_FineTime time, void (*proc)(wex_FineTime now));
typedef void (*wex_AlarmCanceller)(void);
WEX_API wex_Boolean wex_AddRegisterersToDefault(wex_SourceRegisterer register_input,
                                                wex_SourceUnregisterer unregister_input,
                                                wex_SourceRegisterer register_output,
                                                wex_SourceUnregisterer unregister_output,
                                                wex_AlarmSetter set_alarm, wex_AlarmCanceller cancel_alarm);

/* One timed entry of a multiplexer: the first member of its user's record, all zeros before its first use. */
typedef struct wex_MXAEntry {
  struct wex_MXAEntry* next;
  struct wex_MXAEntry* prev;
  wex_Boolean in_ring;
  wex_FineTime time;
} wex_MXAEntry;

/* Lets many entries share one alarm. They form a ring, earliest first, through a sentinel whose links
   start out pointing at itself. */
typedef struct wex_MXAlarm {
  wex_MXAEntry* mxa_sentinel;
  void (*mxa_invoke)(wex_MXAEntry* expired);
  void (*mxa_arm)(wex_FineTime time);
  void (*mxa_disarm)(void);
} wex_MXAlarm;

/* These take no lock: the caller holds whichever mutex guards the ring, and the three procedures run under
   it. Entries stay the caller's. wex_MXAProc invokes those that are due, then arms or disarms. */
WEX_API void wex_MXASet(const wex_MXAlarm* mxa, wex_MXAEntry* entry, wex_FineTime time);
WEX_API void wex_MXAClear(const wex_MXAlarm* mxa, wex_MXAEntry* entry);
WEX_API void wex_MXAProc(wex_FineTime now, const wex_MXAlarm* mxa);

/* Blocks the calling thread, which holds no kernel mutex, until `fd` is ready, `wake_up_fd` (unless -1) is
   readable, or the absolute time `limit` (unless NULL) has passed; only the last gives `ready` false. */
typedef void (*wex_WaitProc)(int fd, int wake_up_fd, wex_Boolean* ready, const wex_FineTime* limit,
                             wex_Error* err);

typedef struct wex_WaitTech {
  wex_WaitProc wt_read_wait;
  wex_WaitProc wt_write_wait;
} wex_WaitTech;

/* Installs the technique, once, before the kernel first waits on a descriptor; the record must last for
   ever. Takes wex_cmu, and keeps two descriptors of the budget for waking waiters. */
WEX_API void wex_SetWaitTech(const wex_WaitTech* technique);

#endif
