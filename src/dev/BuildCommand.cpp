/*
 * Implements `halvio build` and the diagnostic counting it relies on. run parses its arguments,
 * resolves the program, opens a pseudo-terminal and routes signals through a self-pipe. It forks
 * the command into its own session, then polls: the command's output is copied to stdout and into
 * a DiagnosticCounter, and the user's keystrokes are copied to the command. A marker file in the
 * builds folder exists while the build runs. At the end an outcome letter (C, E, W or S) and the
 * counts are appended to the project's manifest, and the marker is removed.
 */
#include "dev/BuildCommand.h"

#include "base/Paths.h"
#include "dev/BuildManifest.h"
#include "dev/XcodeBuildMonitor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// --- diagnostics ------------------------------------------------------------

namespace {
// Matches CSI sequences, OSC sequences ended by BEL or ESC \, and two-character escapes, so colour
// and cursor codes cannot break the diagnostic patterns.
const QRegularExpression &ansiEscape()
{
    static const QRegularExpression re(QStringLiteral("\\x1b\\[[0-9;?]*[ -/]*[@-~]|\\x1b\\][^\\x07\\x1b]*(\\x07|\\x1b\\\\)|\\x1b[@-Z\\\\-_]"));
    return re;
}

// Anchored at a non-space first character, so indented context lines are never counted. Each
// alternative captures the kind in its own group.
const QRegularExpression &located()
{
    // gcc, clang: "file:12:5: error: ..."; tsc: "file(12,5): error TS1: ..." or "file:12:5 - error TS1: ...".
    static const QRegularExpression re(QStringLiteral("^\\S.*?(?::\\d+:\\d+: (?:fatal )?(error|warning):"
                                                      "|\\(\\d+,\\d+\\): (error|warning) TS\\d+:"
                                                      "|:\\d+:\\d+ - (error|warning) TS\\d+:)"));
    return re;
}

// The optional bracket covers codes such as error[E0308]. A headline alone is not counted until
// its location line follows.
const QRegularExpression &rustHeadline()
{
    static const QRegularExpression re(QStringLiteral("^(error|warning)(\\[[A-Za-z0-9]+\\])?: "));
    return re;
}

// Counts only when it directly follows a rustc headline.
const QRegularExpression &rustLocation()
{
    static const QRegularExpression re(QStringLiteral("^\\s*--> \\S.*:\\d+:\\d+\\s*$"));
    return re;
}
} // namespace

// Complete lines are counted and the unfinished tail is kept. For example, the chunk "a\nb" counts
// line "a" and keeps "b" for the next chunk.
void DiagnosticCounter::feed(QByteArrayView bytes)
{
    m_partial.append(bytes);
    qsizetype start = 0;
    for (qsizetype end = m_partial.indexOf('\n'); end >= 0; end = m_partial.indexOf('\n', start)) {
        line(QByteArrayView(m_partial).sliced(start, end - start));
        start = end + 1;
    }
    m_partial.remove(0, start);
    // A line this long is no diagnostic; keep memory bounded.
    if (m_partial.size() > 64 * 1024)
        m_partial.clear();
}

// Called once after the output has ended, to count a last line without a line feed.
void DiagnosticCounter::finish()
{
    if (!m_partial.isEmpty())
        line(m_partial);
    m_partial.clear();
}

void DiagnosticCounter::line(QByteArrayView raw)
{
    // Decoded as UTF-8, with escape codes stripped before any matching.
    QString text = QString::fromUtf8(raw);
    text.remove(ansiEscape());
    // Progress output rewrites a line with carriage returns, so only the text after the last one
    // is kept. Searching from size-2 ignores a trailing CR from the terminal's CRLF. For example,
    // "50%\r100%\r" becomes "100%\r", then "100%".
    const qsizetype cr = text.lastIndexOf(u'\r', text.size() - 2);
    if (cr >= 0)
        text = text.mid(cr + 1);
    if (text.endsWith(u'\r'))
        text.chop(1);

    // The pending headline is consumed by whatever line comes next, so it counts only when its
    // location line comes immediately after it.
    const char pending = m_pending;
    m_pending = 0;
    if (pending && rustLocation().match(text).hasMatch()) {
        ++(pending == 'e' ? m_errors : m_warnings);
        return;
    }
    if (const QRegularExpressionMatch match = located().match(text); match.hasMatch()) {
        // Only the group of the alternative that matched is non-empty, so the concatenation is
        // just that kind.
        const QString kind = match.captured(1) + match.captured(2) + match.captured(3);
        ++(kind == u"error" ? m_errors : m_warnings);
        return;
    }
    if (const QRegularExpressionMatch match = rustHeadline().match(text); match.hasMatch())
        m_pending = match.captured(1) == u"error" ? 'e' : 'w';
}

// --- the command ------------------------------------------------------------

namespace {
// A self-pipe: the handler writes each signal's number to the write end, and the poll loop reads
// them.
int signalPipe[2] = {-1, -1};

// Only write is called here, which may be used in a signal handler; errno is restored for the
// interrupted code. The pipe is non-blocking, so when it is full a byte is dropped rather than the
// handler blocking.
void onSignal(int number)
{
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void print(FILE *stream, const QString &text)
{
    std::fputs((QStringLiteral("halvio: ") + text + u'\n').toLocal8Bit().constData(), stream);
}

// Retries after EINTR, waits up to a second for writability after EAGAIN, and gives up on any
// other error.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd out{fd, POLLOUT, 0};
                ::poll(&out, 1, 1000);
                continue;
            }
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// A name containing a slash must be an executable regular file; any other name is searched for on
// PATH.
std::optional<QString> resolveProgram(const QString &program)
{
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
        return std::nullopt;
    }
    const QString found = QStandardPaths::findExecutable(program);
    return found.isEmpty() ? std::nullopt : std::optional<QString>(found);
}

// Restores the terminal's settings when the build ends, however it ends.
struct RawTerminal {
    // Set only when the settings were saved and raw mode was applied, so the destructor restores
    // only what it changed.
    bool active = false;
    termios saved{};
    void enter()
    {
        // Without a terminal on stdin nothing changes, and the loop then never reads stdin.
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved) != 0)
            return;
        termios raw = saved;
        ::cfmakeraw(&raw);
        active = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawTerminal()
    {
        if (active)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
};

// Signals the child's process group, then the pseudo-terminal's foreground group if that is
// another group.
void forward(int number, pid_t child, int master)
{
    // Until the child has made its own session there is no such group yet:
    // then the signal goes to the child itself.
    if (::kill(-child, number) != 0)
        ::kill(child, number);
    const pid_t foreground = ::tcgetpgrp(master);
    if (foreground > 0 && foreground != child)
        ::kill(-foreground, number);
}
} // namespace

QString BuildCommand::folderName(const QString &name)
{
    // A file name holds at most 255 bytes: the first 200 bytes' worth of
    // whole characters, however many bytes each takes.
    QString folder;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size();) {
        // A surrogate pair is taken as one character so no character is ever split. For example,
        // "a/b" becomes "a_b", ".x" becomes "_.x", and an empty name becomes "_".
        const qsizetype units = name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QStringView character = QStringView(name).mid(i, units);
        bytes += character.toUtf8().size();
        if (bytes > 200)
            break;
        folder += character;
        i += units;
    }
    folder.replace(u'/', u'_');
    folder.remove(QChar(u'\0'));
    if (folder.isEmpty() || folder.startsWith(u'.'))
        folder.prepend(u'_');
    return folder;
}

int BuildCommand::run(const QStringList &arguments, const Paths &paths, FILE *err)
{
    QString name;
    qsizetype at = 0;
    // --name is accepted only as the first argument.
    if (arguments.value(at) == u"--name") {
        name = arguments.value(at + 1);
        if (name.isEmpty()) {
            print(err, QStringLiteral("expected a name after --name"));
            return 2;
        }
        at += 2;
    }
    // Requires "--" followed by at least one command word; otherwise it prints usage and exits
    // with status 2.
    if (arguments.value(at) != u"--" || at + 1 >= arguments.size()) {
        print(err, QStringLiteral("usage: halvio build [--name NAME] -- COMMAND [ARGS...]"));
        return 2;
    }
    const QStringList command = arguments.mid(at + 1);
    // The default name is the current folder's last component; at "/" this is empty, so "build" is
    // used.
    if (name.isEmpty())
        name = QFileInfo(QDir::currentPath()).fileName();
    if (name.isEmpty())
        name = QStringLiteral("build");

    const std::optional<QString> program = resolveProgram(command.first());
    if (!program) {
        print(err, QStringLiteral("%1: command not found").arg(command.first()));
        return 127;
    }

    // The build monitor knows a running build by this name.
    ::prctl(PR_SET_NAME, XcodeBuildMonitor::ownBuildServiceName, 0, 0, 0);

    // The size is taken from stdout, else stdin, so the pseudo-terminal matches the user's
    // terminal even when one of them is redirected.
    winsize size{};
    const bool sized = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 || ::ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0;
    termios modes{};
    // The user's terminal modes are copied so the child's terminal behaves the same way.
    const bool moded = ::tcgetattr(STDIN_FILENO, &modes) == 0;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, moded ? &modes : nullptr, sized ? &size : nullptr) != 0) {
        print(err, QStringLiteral("cannot open a pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 127;
    }
    // Non-blocking, so the handler never blocks and the loop can drain the pipe until it is empty.
    // Close-on-exec keeps both ends out of the command.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        print(err, QStringLiteral("cannot watch signals: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 127;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);

    // Everything the child needs, prepared before fork.
    const QByteArray path = QFile::encodeName(*program);
    std::vector<QByteArray> argumentBytes;
    for (const QString &argument : command)
        argumentBytes.push_back(argument.toLocal8Bit());
    // These pointers point into argumentBytes, which must stay alive until execv.
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The signals stay blocked while the handlers are installed and across fork, so none is
    // handled before the child has reset its dispositions.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD})
        sigaddset(&blocked, number);
    ::sigprocmask(SIG_BLOCK, &blocked, &previous);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes slow system calls resume after the handler returns instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD})
        ::sigaction(number, &action, nullptr);

    const QDateTime started = QDateTime::currentDateTimeUtc();
    const pid_t child = ::fork();
    if (child < 0) {
        print(err, QStringLiteral("cannot start %1: %2").arg(command.first(), QString::fromLocal8Bit(std::strerror(errno))));
        return 127;
    }
    if (child == 0) {
        // Dispositions are reset to the default before the old mask is restored, SIGPIPE included,
        // so the command starts with normal signal behaviour.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD, SIGPIPE})
            ::sigaction(number, &standard, nullptr);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        // After setsid and TIOCSCTTY the pseudo-terminal is the child's controlling terminal; it
        // stays open only as descriptors 0 to 2.
        if (slave > STDERR_FILENO)
            ::close(slave);
        ::execv(path.constData(), argv.data());
        // Reached only when execv fails; exit status 127 reports that the command could not be
        // started.
        const QByteArray message = "halvio: cannot start " + path + ": " + std::strerror(errno) + "\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message.constData(), size_t(message.size()));
        ::_exit(127);
    }
    ::close(slave);
    // A reader that goes away (`| head`) must not end us before the command.
    ::signal(SIGPIPE, SIG_IGN);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);

    // Tells the running app, through its watch on this folder, that a build began.
    const QString root = paths.buildsFolder();
    QDir().mkpath(root);
    // Named by process id, so concurrent builds each have their own marker.
    const QString marker = root + QStringLiteral("/.building-") + QString::number(::getpid());
    {
        QFile file(marker);
        if (file.open(QIODevice::WriteOnly))
            file.write(name.toUtf8());
    }

    // Raw mode passes keystrokes, Ctrl-C included, as bytes to the pseudo-terminal, whose line
    // discipline turns them into signals for the command. The destructor restores the terminal
    // when run returns.
    RawTerminal terminal;
    terminal.enter();
    DiagnosticCounter counter;
    bool interrupted = false;
    bool typedInterrupt = false;
    int status = 0;
    bool reaped = false;
    bool masterOpen = true;
    char buffer[16384];
    // Runs until the child has been reaped and the pseudo-terminal has closed or gone quiet.
    while (!reaped || masterOpen) {
        // Entries with descriptor -1 are ignored by poll.
        pollfd fds[3] = {{signalPipe[0], POLLIN, 0}, {masterOpen ? master : -1, POLLIN, 0},
                         {terminal.active ? STDIN_FILENO : -1, POLLIN, 0}};
        // Once the command has ended, what it wrote is drained briefly; a
        // process it left behind holding the terminal does not keep us.
        const int ready = ::poll(fds, 3, reaped ? 200 : 1000);
        // A poll failure other than EINTR ends the loop; the blocking waitpid below then collects
        // the child.
        if (ready < 0 && errno != EINTR)
            break;
        // After the child is reaped, 200 ms of silence ends the loop.
        if (ready == 0 && reaped)
            break;
        if (fds[0].revents & POLLIN) {
            char numbers[64];
            ssize_t got;
            // SIGWINCH copies the new size to the pseudo-terminal and SIGCHLD only wakes the loop.
            // Every other signal is forwarded and marks the build interrupted, but only while the
            // child is alive.
            while ((got = ::read(signalPipe[0], numbers, sizeof numbers)) > 0) {
                for (ssize_t i = 0; i < got; ++i) {
                    const int number = numbers[i];
                    if (number == SIGWINCH) {
                        winsize now{};
                        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &now) == 0 || ::ioctl(STDIN_FILENO, TIOCGWINSZ, &now) == 0)
                            ::ioctl(master, TIOCSWINSZ, &now);
                    } else if (number != SIGCHLD && !reaped) {
                        interrupted = true;
                        forward(number, child, master);
                    }
                }
            }
        }
        if (!reaped) {
            const pid_t done = ::waitpid(child, &status, WNOHANG);
            reaped = done == child;
        }
        if (masterOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            // A read of 0, or an error other than EINTR or EAGAIN, such as the EIO Linux returns
            // once the child's side has closed, stops reading the pseudo-terminal.
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) {
                // The output is passed through unchanged first, then counted.
                writeAll(STDOUT_FILENO, buffer, size_t(got));
                counter.feed(QByteArrayView(buffer, got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                masterOpen = false;
            }
        }
        if (terminal.active && (fds[2].revents & POLLIN)) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0) {
                // Byte 0x03 is Ctrl-C in raw mode. It reaches the command as SIGINT through the
                // pseudo-terminal, never as a signal to halvio, so it is remembered here.
                typedInterrupt = typedInterrupt || std::memchr(buffer, 0x03, size_t(got)) != nullptr;
                writeAll(master, buffer, size_t(got));
            }
        }
    }
    // Blocks until the child has exited when the loop ended before reaping it.
    if (!reaped)
        ::waitpid(child, &status, 0);
    ::close(master);
    counter.finish();
    const QDateTime stopped = QDateTime::currentDateTimeUtc();

    int exitCode = 0;
    bool killedByInterrupt = false;
    if (WIFEXITED(status)) {
        exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exitCode = 128 + WTERMSIG(status);
        // Death by SIGINT, SIGTERM or SIGHUP counts as an interruption.
        killedByInterrupt = WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGHUP;
    }
    QString letter;
    // C means cancelled: a forwarded signal, death by an interrupting signal, or a typed Ctrl-C
    // followed by a failing exit. E means a failing exit or any counted error, W means warnings
    // only, and S means success. For example, exit 0 with two warnings gives W, and a typed Ctrl-C
    // with exit 0 is not C.
    if (interrupted || killedByInterrupt || (typedInterrupt && exitCode != 0))
        letter = QStringLiteral("C");
    else if (exitCode != 0 || counter.errors() > 0)
        letter = QStringLiteral("E");
    else if (counter.warnings() > 0)
        letter = QStringLiteral("W");
    else
        letter = QStringLiteral("S");

    // The project folder comes from folderName, so the build name cannot reach outside the builds
    // folder.
    const QString manifest = root + u'/' + folderName(name) + u'/' + QString::fromLatin1(BuildManifest::relativePath);
    QString error;
    // The manifest keeps at most keptEntries entries.
    if (!BuildManifest::appendEntry(manifest, {name, started, stopped, counter.errors(), counter.warnings(), letter}, keptEntries,
                                    &error))
        print(err, QStringLiteral("could not record the build: %1").arg(error));
    // The marker is removed whether or not recording succeeded, and the command's own exit code is
    // returned.
    QFile::remove(marker);
    return exitCode;
}
