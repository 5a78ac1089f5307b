#include "app/plain_thread.h"

#include "app/logging.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vd {

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
int g_running = 0;

} // namespace

void start_plain_thread(const QString& name, std::function<void()> body)
{
    {
        std::lock_guard guard(g_lock);
        ++g_running;
    }
    std::thread([name, body = std::move(body)]() {
        set_current_thread_name(name);
        try {
            body();
        } catch (...) {
            log_exception(LogLevel::Error, QStringLiteral("%1 failed").arg(name), std::current_exception());
        }
        std::lock_guard guard(g_lock);
        --g_running;
        g_changed.notify_all();
    }).detach();
}

int running_plain_threads()
{
    std::lock_guard guard(g_lock);
    return g_running;
}

bool wait_for_plain_threads(int timeout_ms)
{
    std::unique_lock guard(g_lock);
    return g_changed.wait_for(guard, std::chrono::milliseconds(timeout_ms), [] { return g_running == 0; });
}

} // namespace vd
