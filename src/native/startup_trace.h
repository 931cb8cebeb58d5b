#pragma once
#include <functional>

class QWidget;

// Marks for the start-up benchmark (bench/bench_startup). Only when KIV_STARTUP_TRACE is set,
// prints to standard output, in CLOCK_MONOTONIC nanoseconds:
//   "kiv-startup mapped <ns>"  when the first window is shown on the screen,
//   "kiv-startup drawn <ns>"   once the first screen (the first widget `isFirstScreen`
//                              accepts) has been painted and put on the screen.
namespace StartupTrace {
void installIfAsked(std::function<bool(const QWidget *)> isFirstScreen);
}
