// Linked into both start-up peers: when the first top-level window is
// exposed, prints the time since VD_BENCH_T0_NS (CLOCK_MONOTONIC, set by the
// runner just before it spawned the process) and ends the process at once.
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

long long monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class FirstShownProbe : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed()) {
                const long long t0 = std::atoll(qgetenv("VD_BENCH_T0_NS").constData());
                std::printf("shown_ns=%lld\n", monotonic_ns() - t0);
                std::fflush(stdout);
                _exit(0);
            }
        }
        return false;
    }
};

void install_probe()
{
    QCoreApplication::instance()->installEventFilter(new FirstShownProbe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install_probe)
