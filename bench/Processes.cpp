/*
 * Runs other programs with their output captured and reads memory sizes from /proc. run() spawns
 * the program with a pipe as its standard output, then loops, draining the pipe and, when asked,
 * sampling the program's peak until it has ended. Draining and waiting share one loop because a
 * program blocks once the pipe is full. The figures for this process come from the same /proc
 * lookup.
 */
#include "Processes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bench {

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

namespace {

// The file gives kB: std::stod() skips the blanks after the key and stops at the unit. Without the
// file or the key the answer is 0, which cannot raise a maximum.
double statusMiB(const std::string &path, const char *key)
{
    std::ifstream status(path);
    std::string line;
    const std::size_t length = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, length, key) == 0)
            return std::stod(line.substr(length)) / 1024.0;
    return 0;
}

} // namespace

Finished run(const std::vector<std::string> &argv, const std::string &folder, bool watchMemory)
{
    Finished finished;
    int pipeFds[2];
    // Close-on-exec keeps both ends out of the started program; only the copy made on its standard
    // output survives.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return finished;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    finished.startedAt = monotonicSeconds();
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the writing end, read() would never report the end of the output.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return finished;
    }
    finished.started = true;
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    char buffer[4096];
    bool open = true;
    int exitStatus = 0;
    for (bool exited = false; !exited;) {
        // Sampled until the process ends, not until it closes its output: a program may well
        // send its output elsewhere.
        if (watchMemory)
            finished.peakMiB = std::max(finished.peakMiB, statusMiB(status, "VmHWM:"));
        pollfd readable{pipeFds[0], POLLIN, 0};
        // Watching, the 1 ms limit sets the sampling pace; otherwise there is nothing to do until
        // output arrives.
        if (open && poll(&readable, 1, watchMemory ? 1 : -1) > 0) {
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got > 0)
                finished.out.append(buffer, std::size_t(got));
            else
                open = false;
        } else if (!open && watchMemory) {
            usleep(1000);
        }
        // Unwatched, the wait starts only after the output has ended and then blocks; watched,
        // each turn just asks.
        if (!open || watchMemory)
            exited = waitpid(pid, &exitStatus, open || watchMemory ? WNOHANG : 0) == pid;
    }
    // A watched program can be found ended with output still in the pipe.
    for (ssize_t got; open && (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        finished.out.append(buffer, std::size_t(got));
    close(pipeFds[0]);
    finished.seconds = monotonicSeconds() - finished.startedAt;
    finished.status = WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : -1;
    return finished;
}

double residentMiB()
{
    return statusMiB("/proc/self/status", "VmRSS:");
}

double peakMiB()
{
    return statusMiB("/proc/self/status", "VmHWM:");
}

bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The kernel's refusal shows only when the buffered text is really written, so the flush comes
    // before the check.
    clear.flush();
    return bool(clear);
}

} // namespace bench
