#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>

class Paths;

// Counts compiler diagnostics in a build's output as it passes: the
// `file:line:col: error:` / `warning:` lines of gcc and clang, tsc's
// `file(line,col): error TS…` and `file:line:col - error TS…`, and rustc's
// `error[…]: …` followed by ` --> file:line:col`. Summary lines of make,
// ninja and cargo name no location and are not counted. Colour codes and
// carriage-return progress are ignored.
class DiagnosticCounter
{
public:
    // Any chunk of output; lines may be split across chunks.
    void feed(QByteArrayView bytes);
    // Counts a last line that ended without a line feed.
    void finish();

    int errors() const { return m_errors; }
    int warnings() const { return m_warnings; }

private:
    void line(QByteArrayView raw);

    QByteArray m_partial;
    // rustc's headline waiting for its location line: 'e', 'w' or 0.
    char m_pending = 0;
    int m_errors = 0;
    int m_warnings = 0;
};

// `halvio build [--name NAME] -- COMMAND [ARGS...]`: runs the command in the
// current folder on a pseudo-terminal, passes its output through unchanged,
// and records the build in Halvio's build-log folder, where the running app
// reads it. Exits with the command's status (128 + the signal when one
// ended it); 127 when the command cannot be found or started, 2 on bad
// usage.
namespace BuildCommand {

// Newest entries kept per project.
inline constexpr int keptEntries = 20;

// The project folder name for a build name: never a path of its own.
QString folderName(const QString &name);

int run(const QStringList &arguments, const Paths &paths, FILE *err = stderr);

} // namespace BuildCommand
