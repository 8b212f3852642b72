// Preloaded into a Qt program by the start-up benchmark: prints the monotonic
// clock when the first window is exposed, then ends the process at once.
#include <QCoreApplication>
#include <QEvent>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

class FirstExpose : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType()) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("%lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
            std::fflush(stdout);
            _exit(0);
        }
        return false;
    }
};

void install()
{
    QCoreApplication::instance()->installEventFilter(new FirstExpose);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
