#pragma once

#include <string>
#include <vector>

// Other programs run by the benchmark, timed as a whole.
namespace bench {

struct Finished
{
    bool started = false;
    int status = -1; // the exit status, -1 when it did not exit normally
    double seconds = 0; // from just before the start to the end
    double startedAt = 0; // monotonicSeconds() just before the start
    double peakMiB = 0; // the largest resident size it was seen at, when watched
    std::string out; // what it wrote to its standard output
};

// Runs `argv` in `folder` (empty: this one), its standard output captured, its error output
// dropped, and waits for it. `watchMemory` samples its peak resident size every millisecond; the
// kernel's own count for a child would include this process's peak, which the child shared
// until it started its program.
Finished run(const std::vector<std::string> &argv, const std::string &folder = {},
             bool watchMemory = false);

// A clock that other processes on this machine share.
double monotonicSeconds();

// This process's resident size now and at its largest since the last resetPeak(), in MiB.
double residentMiB();
double peakMiB();
// False when the kernel does not let the peak be reset.
bool resetPeak();

} // namespace bench
