/*
 * Forwards SIGTERM, SIGINT and SIGHUP to the event loop through a pipe. The handler writes the
 * signal number as one byte to the write end published in s_writeEnd. A QSocketNotifier on the
 * read end calls drain, which empties the pipe and then runs the callback once for each wake-up.
 */
#include "app/TerminationSignals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSignals, "halvio.signals", QtWarningMsg)

namespace {
constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};
// The handler may only write to a descriptor; one instance owns it.
std::atomic<int> s_writeEnd {-1};
} // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject *parent)
    : QObject(parent)
    , m_onSignal(std::move(onSignal))
{
    // Non-blocking, so neither the handler's write nor drain's read loop can stall; if the pipe
    // fails, no handler is installed and each signal keeps its default action.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcSignals) << "no pipe for signals:" << ::strerror(errno) << "- a signal ends Halvio at once";
        return;
    }
    s_writeEnd.store(m_pipe[1]);
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action {};
    action.sa_handler = &TerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    // The first signal asks; the next one, should quitting hang, ends it.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int number : handled)
        ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // Dispositions go back to default before the write end is cleared and closed.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (const int number : handled)
        ::sigaction(number, &standard, nullptr);
    s_writeEnd.store(-1);
    delete m_notifier;
    for (const int fd : m_pipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void TerminationSignals::handle(int number)
{
    // write may change errno, and the interrupted code could be reading it.
    const int savedErrno = errno;
    const int fd = s_writeEnd.load();
    const char byte = char(number);
    // A full pipe already holds a wake-up; nothing else can be done here.
    if (fd >= 0 && ::write(fd, &byte, 1) < 0) {
    }
    errno = savedErrno;
}

void TerminationSignals::drain()
{
    char bytes[16];
    while (::read(m_pipe[0], bytes, sizeof bytes) > 0) {
    }
    qCInfo(lcSignals) << "asked to quit by a signal";
    if (m_onSignal)
        m_onSignal();
}
