#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Replaces the file's contents in one step: readers see the old file or the
// new one, never a part. A symbolic link stays a link and its target is
// written; an existing file keeps its permission bits. On failure the old
// file is untouched and errorString (if given) says why.
bool writeFileAtomically(const QString &path, const QByteArray &contents, QString *errorString = nullptr);
// The same, the file getting exactly these permission bits from the start.
bool writeFileAtomically(const QString &path, const QByteArray &contents, QFileDevice::Permissions permissions,
                         QString *errorString = nullptr);
