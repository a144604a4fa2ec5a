#pragma once
// The numbers of a seek: where a request may go and where a disc is
// positioned so that decoding reaches the target from a key frame.

// A request's target: within 0 .. duration when the duration is known, and
// on a disc title (Blu-ray or DVD) a second short of its end: a disc is
// positioned at an entry point before the target and decoded up to it, and
// at the very end there is no picture left to reach, so such a seek would
// end playback. A target that is not a number becomes 0.
double clampSeekTarget(double seconds, double duration, bool discTitle);

// How far before the target a disc seek lands: the given backoff when it is
// 0 or more; else none for a 3D title (the stereo decoder finds its own
// entry point) and 1.5 s otherwise.
double discSeekBackoff(double requested, bool stereoDecoder);
constexpr double blurayDefaultBackoff = 1.5;
// A Blu-ray seek that lands at or past the end of the title tries once
// this much earlier.
constexpr double blurayEndRetryStep = 5.0;
// The bytes a 2D Blu-ray title may deliver after a seek before a frame at
// the target must have appeared.
constexpr long long blurayScanBudgetBytes = 64LL * 1024 * 1024;

// The one retry of a disc seek that found no frame at `until`: the target
// and backoff of the second attempt.
struct DiscRetry {
    double target = 0;
    double backoff = 0;
};
DiscRetry discRetryFor(double until, bool dvd);
