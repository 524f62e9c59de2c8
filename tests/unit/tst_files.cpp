/*
 * Tests the atomic file writer, the standard data paths and the mapping from sound names to theme
 * sounds, all against temporary folders. The writer must write through a symlink while keeping the
 * target's mode, and a failed write must leave no file and must report an error. The paths test
 * points XDG_DATA_HOME at a temporary folder only for the duration of the Paths::standard() call.
 */
#include "base/AtomicFile.h"
#include "base/Feedback.h"
#include "base/Paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
// An unreadable or missing file gives an empty array, so it never matches the expected text.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(AtomicFile, WritesThroughALinkAndKeepsPermissions)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("dotfiles/settings.json"));
    const QString link = dir.filePath(QStringLiteral("settings.json"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("dotfiles"))));
    ASSERT_TRUE(writeFileAtomically(target, "old"));
    // Owner-only read and write, so the check can tell a kept mode apart from a default one.
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(QFile::link(target, link));

    QString error;
    ASSERT_TRUE(writeFileAtomically(link, "new", &error)) << qPrintable(error);

    // The write replaced the target's contents and left the link a link.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(target), "new");
    // Qt reports the current user's ReadUser/WriteUser bits alongside the owner bits.
    EXPECT_EQ(QFileInfo(target).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST(AtomicFile, AFailedWriteLeavesNothingBehindAndSaysWhy)
{
    QTemporaryDir dir;
    // The parent folder does not exist, so the write has to fail.
    const QString path = dir.filePath(QStringLiteral("missing-folder/file.json"));
    QString error;
    EXPECT_FALSE(writeFileAtomically(path, "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(Paths, FollowTheXdgDataHome)
{
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    const Paths paths = Paths::standard();
    // qgetenv returns a null array for an unset variable, which keeps "unset" apart from "set but
    // empty" when restoring.
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);

    const QString root = dir.path() + QStringLiteral("/com.morrowfen.halvioapp");
    EXPECT_EQ(paths.root(), root);
    EXPECT_EQ(paths.binFolder(), root + QStringLiteral("/bin"));
    EXPECT_EQ(paths.agentEventsFolder(), root + QStringLiteral("/AgentEvents"));
    EXPECT_EQ(paths.reflectFolder(), root + QStringLiteral("/Reflect"));
}

TEST(SystemFeedback, NamedSoundsMapToThemeSoundsAndUnknownOnesPlayNothing)
{
    EXPECT_EQ(SystemFeedback::eventIdForSound(QStringLiteral("Glass")), QStringLiteral("complete"));
    EXPECT_EQ(SystemFeedback::eventIdForSound(QStringLiteral("Basso")), QStringLiteral("dialog-error"));
    EXPECT_EQ(SystemFeedback::eventIdForSound(QStringLiteral("Purr")), QStringLiteral("power-plug"));
    // An unknown name maps to an empty id, which means nothing is played.
    EXPECT_TRUE(SystemFeedback::eventIdForSound(QStringLiteral("Sosumi")).isEmpty());
    // Relies on the freedesktop stereo theme being installed on the machine that runs the tests.
    for (const QString &id : {QStringLiteral("complete"), QStringLiteral("dialog-error"), QStringLiteral("power-plug")})
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/usr/share/sounds/freedesktop/stereo/%1.oga").arg(id))) << qPrintable(id);

    // With no sound server here, playing must return quietly.
    SystemFeedback feedback;
    feedback.hapticTap();
    feedback.playSound(QStringLiteral("Glass"));
    feedback.playSound(QStringLiteral("Sosumi"));
}
