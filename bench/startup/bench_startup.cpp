// Runs the two start-up peers alternately, N times each, and prints their
// median times to the first shown window and the workbench's ratio.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Times how long two start-up programs beside this runner take to show a first window. Each run
// spawns one with its stdout on a pipe and a start stamp in its environment, then parses the
// "shown_ns=" line it prints. Workbench and bare runs alternate, so any drift in machine load
// falls on both.
extern char** environ;

namespace {

long long monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Milliseconds to the first shown window, or -1.
double run_once(const std::string& program)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);

    std::vector<std::string> env_storage;
    // The inherited environment is copied without any earlier start stamp, so the child sees
    // exactly one.
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "VD_BENCH_T0_NS=", 15) != 0)
            env_storage.emplace_back(*e);
    }
    // An empty slot at the end is filled with the stamp only once the rest is built, so copying
    // the environment is not timed.
    env_storage.emplace_back();
    std::vector<char*> env;
    for (auto& entry : env_storage)
        env.push_back(entry.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    const long long t0 = monotonic_ns();
    env_storage.back() = "VD_BENCH_T0_NS=" + std::to_string(t0);
    // Assigning the longer string can move its buffer, so the pointer taken from the empty slot is
    // refreshed before the spawn.
    env[env.size() - 2] = env_storage.back().data();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end, because otherwise the read loop below would never see end of
    // file.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return -1;
    }
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const auto at = text.find("shown_ns=");
    if (at == std::string::npos)
        return -1;
    // Skips the nine characters of the prefix and turns nanoseconds into milliseconds:
    // shown_ns=123456789 gives 123.456789.
    return std::atoll(text.c_str() + at + 9) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    std::string dir = argv[0];
    // Keeps the runner's folder with its trailing slash; with no slash, npos + 1 wraps to 0 and
    // the names resolve against the current directory.
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    const std::string workbench = dir + "bench_startup_verdalune";
    const std::string bare = dir + "bench_startup_bare";

    // One unmeasured run each fills the page cache and the font cache.
    run_once(workbench);
    run_once(bare);
    std::vector<double> ours, peer;
    for (int i = 0; i < runs; ++i) {
        const double a = run_once(workbench);
        const double b = run_once(bare);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "bench_startup: a peer did not report a shown window\n");
            return 1;
        }
        ours.push_back(a);
        peer.push_back(b);
    }
    const double m_ours = median(ours), m_peer = median(peer);
    std::printf("startup to first shown window, median of %d runs\n", runs);
    std::printf("  verdalune      %8.1f ms\n", m_ours);
    std::printf("  bare Qt window %8.1f ms\n", m_peer);
    std::printf("  ratio          %8.2fx (target <= 1.50x)\n", m_ours / m_peer);
    return 0;
}
