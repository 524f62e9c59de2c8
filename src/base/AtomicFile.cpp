#include "base/AtomicFile.h"

#include <QFileInfo>
#include <QSaveFile>

bool writeFileAtomically(const QString &path, const QByteArray &contents, QString *errorString)
{
    QString target = path;
    QFileInfo info(path);
    if (info.isSymLink()) {
        // Resolve the whole chain; a dangling link is written at its target.
        const QString canonical = info.canonicalFilePath();
        target = canonical.isEmpty() ? info.symLinkTarget() : canonical;
        info = QFileInfo(target);
    }
    const bool existed = info.exists();
    const QFileDevice::Permissions permissions = existed ? info.permissions() : QFileDevice::Permissions();

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    if (existed)
        file.setPermissions(permissions);
    if (file.write(contents) != contents.size() || !file.commit()) {
        if (errorString)
            *errorString = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}
