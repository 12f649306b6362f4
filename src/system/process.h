// process.h — what a process needs before the program proper starts.
//
// Interface first:
//   StartProcess(argc, argv)   the arguments and standard streams made usable
//
// On Windows the arguments become UTF-8 (from the system's UTF-16 command
// line), and standard output and error go to the parent's console where there
// is one (the executable is a GUI one) or else into a box shown at exit.
// Elsewhere nothing changes.
#pragma once

namespace orbit {

// First thing in main, after the presenter probe's child has had its chance
// to answer (AnswerPresenterProbeIfAsked).
void StartProcess(int* argc, char*** argv);

}  // namespace orbit
