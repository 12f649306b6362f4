// stop_signals.h — requests from outside to stop the process (Ctrl+C, a
// termination request, the terminal hanging up, Ctrl+\, and every other
// signal whose default action would end the process: SIGUSR1/2, SIGXCPU,
// SIGXFSZ, SIGALRM, SIGVTALRM, SIGPROF; on Windows the console's events),
// handled one way for the demo, --frame and the capture. A signal that was
// ignored when the process started stays ignored.
//
// Interface first:
//   CatchStopRequests()          installs the handlers; requests end the process at once
//   DeferStopRequests(defer)     true: a request is only recorded; false: at once again
//   StopStatus()                 0, or the exit status the first request calls for
//   RemoveOnStop(path)           a file of ours that a stop must not leave behind
//   KeepOnStop(slot)             ... no longer ours to remove
//   TieChildrenToProcess(tie)    helper processes forked meanwhile die with this one
//
// Until the process holds something to give back (a changed display mode, a
// window, an audio stream, an encoder's output), nothing is lost by ending it
// at once, whatever call it is blocked in (a display server that never
// answers, a message box): the handler does so, with status 128 plus the
// signal's number (130 for Ctrl+C, 143 for a termination request, 129 for a
// hang-up, 131 for Ctrl+\). While the request is deferred, the first one
// is only recorded, for the run to end as on Escape and give everything back;
// a second one ends the process at once. Either way the files registered
// with RemoveOnStop are removed before the process ends.
#pragma once

namespace orbit {

#if defined(_WIN32)
using NativePathChar = wchar_t;  // the registered paths are the system's own, ready for the handler
#else
using NativePathChar = char;
#endif

void CatchStopRequests();
void DeferStopRequests(bool defer);
// Safe to call from any thread.
int StopStatus();

// Registers `path` (copied; at most 4095 characters) to be removed when a
// stop request ends the process, and returns its slot, or -1 when no slot is
// free or the path is too long (then the file is not removed on a stop).
// Register before creating the file, so that no moment is left in which it
// exists unregistered; only the process that registered it removes it (a
// forked child does not).
int RemoveOnStop(const NativePathChar* path);
// Forgets the slot (after the file was renamed into place or removed). -1 is
// ignored.
void KeepOnStop(int slot);

// While tied, a child process forked by anyone (a library's helper, such as
// the process that shows SDL's message box on X11) is killed when this
// process ends, even when this one ends at once on a stop request. Nothing
// to do on Windows, which has no such helpers.
void TieChildrenToProcess(bool tie);

}  // namespace orbit
