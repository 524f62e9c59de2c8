#include "base/AtomicFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace {
bool replaceFile(
    const QString &path, const QByteArray &contents, std::optional<QFileDevice::Permissions> permissions, QString *errorString)
{
    QString target = path;
    QFileInfo info(path);
    if (info.isSymLink()) {
        // Resolve the whole chain; a dangling link is written at its target.
        const QString canonical = info.canonicalFilePath();
        target = canonical.isEmpty() ? info.symLinkTarget() : canonical;
        info = QFileInfo(target);
    }
    if (!permissions && info.exists())
        permissions = info.permissions();

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    if (permissions)
        file.setPermissions(*permissions);
    // The last buffered part is written by flush(); QSaveFile's commit() in
    // Qt 6.4 ignores a failure there (a full disk) and would put a short or
    // empty file in place of the old one.
    if (file.write(contents) != contents.size() || !file.flush() || !file.commit()) {
        if (errorString)
            *errorString = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}
} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &contents, QString *errorString)
{
    return replaceFile(path, contents, std::nullopt, errorString);
}

bool writeFileAtomically(
    const QString &path, const QByteArray &contents, QFileDevice::Permissions permissions, QString *errorString)
{
    return replaceFile(path, contents, permissions, errorString);
}
