#include "base/Defaults.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {
// A settings file of the given text in the folder; empty when it could not be written.
QString settingsFile(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString file = dir.filePath(QStringLiteral("halvio.conf"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        return {};
    return file;
}

QByteArray contents(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}
} // namespace

// Typed reads convert stored values the way a user-defaults store does.
TEST(Defaults, TypedReadsConvertLikeAUserDefaultsStore)
{
    MemoryDefaults d;
    d.registerDefaults({{QStringLiteral("registered"), 0.25}, {QStringLiteral("overridden"), true}});
    d.setValue(QStringLiteral("overridden"), false);
    d.setValue(QStringLiteral("yes"), QStringLiteral("YES"));
    d.setValue(QStringLiteral("text"), QStringLiteral("hello"));
    d.setValue(QStringLiteral("numeric"), QStringLiteral("42.75"));
    d.setValue(QStringLiteral("int"), 7);
    d.setValue(QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b,c")});
    d.setValue(QStringLiteral("mixed"), QVariantList{QStringLiteral("a"), 3});
    d.setValue(QStringLiteral("data"), QByteArray("\x01\x02", 2));

    struct Row {
        const char *key;
        bool b;
        double dbl;
        qint64 i;
        QString s;
    };
    const Row rows[] = {
        {"missing", false, 0, 0, QString()},
        {"registered", true, 0.25, 0, QStringLiteral("0.25")},
        {"overridden", false, 0, 0, QString()},
        {"yes", true, 0, 0, QStringLiteral("YES")},
        {"text", false, 0, 0, QStringLiteral("hello")},
        {"numeric", true, 42.75, 42, QStringLiteral("42.75")},
        {"int", true, 7, 7, QStringLiteral("7")},
        {"list", false, 0, 0, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key);
        const QString key = QString::fromLatin1(row.key);
        EXPECT_EQ(d.boolValue(key), row.b);
        EXPECT_DOUBLE_EQ(d.doubleValue(key), row.dbl);
        EXPECT_EQ(d.integerValue(key), row.i);
        EXPECT_EQ(d.stringValue(key), row.s);
    }
    EXPECT_EQ(d.stringListValue(QStringLiteral("list")), (QStringList{QStringLiteral("a"), QStringLiteral("b,c")}));
    EXPECT_TRUE(d.stringListValue(QStringLiteral("mixed")).isEmpty());
    EXPECT_EQ(d.dataValue(QStringLiteral("data")), QByteArray("\x01\x02", 2));
    EXPECT_TRUE(d.dataValue(QStringLiteral("text")).isEmpty());
    EXPECT_FALSE(d.hasStoredValue(QStringLiteral("registered")));
}

TEST(SettingsDefaults, ValuesSurviveAReopenWithTheirTypes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("com.morrowfen.halvioapp.conf"));
    {
        SettingsDefaults d(file);
        d.setValue(QStringLiteral("flag"), false);
        d.setValue(QStringLiteral("delay"), 0.35);
        d.setValue(QStringLiteral("target"), 85);
        d.setValue(QStringLiteral("mode"), QStringLiteral("off"));
        d.setValue(QStringLiteral("one"), QStringList{QStringLiteral("/home/u/a, b.txt")});
        d.setValue(QStringLiteral("many"), QStringList{QStringLiteral("/x,y"), QStringLiteral("/z")});
        d.setValue(QStringLiteral("none"), QStringList{});
    }
    SettingsDefaults d(file);
    d.registerDefaults({{QStringLiteral("flag"), true}});
    EXPECT_FALSE(d.boolValue(QStringLiteral("flag")));
    EXPECT_DOUBLE_EQ(d.doubleValue(QStringLiteral("delay")), 0.35);
    EXPECT_EQ(d.integerValue(QStringLiteral("target")), 85);
    EXPECT_EQ(d.stringValue(QStringLiteral("mode")), QStringLiteral("off"));
    EXPECT_EQ(d.stringListValue(QStringLiteral("one")), QStringList{QStringLiteral("/home/u/a, b.txt")});
    EXPECT_EQ(d.stringListValue(QStringLiteral("many")), (QStringList{QStringLiteral("/x,y"), QStringLiteral("/z")}));
    EXPECT_TRUE(d.stringListValue(QStringLiteral("none")).isEmpty());
    EXPECT_TRUE(d.isWritable());
}

// A write that cannot reach the file (here its folder is a file) says so,
// holds for the run, and goes to the file with the next write that can.
TEST(SettingsDefaults, AFailedWriteIsReportedAndStoredWithTheNextOne)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("config"));
    const QString file = folder + QStringLiteral("/com.morrowfen.halvioapp.conf");
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    SettingsDefaults d(file);
    EXPECT_FALSE(d.setValue(QStringLiteral("first"), 1));
    EXPECT_FALSE(d.removeValue(QStringLiteral("other")));
    EXPECT_EQ(d.integerValue(QStringLiteral("first")), 1);

    ASSERT_TRUE(QFile::remove(folder));
    EXPECT_TRUE(d.setValue(QStringLiteral("second"), 2));
    EXPECT_TRUE(d.setValue(QStringLiteral("third"), 3)) << "an earlier failure is not reported again";
    SettingsDefaults reopened(file);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("first")), 1);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("second")), 2);

    SettingsDefaults empty(dir.filePath(QStringLiteral("none.conf")));
    EXPECT_TRUE(empty.removeValue(QStringLiteral("absent"))) << "nothing to store is no failure";
}

// A crash while the lock file was being made leaves it empty; the next write
// goes ahead instead of waiting the half minute QSettings gives a lock to age.
TEST(SettingsDefaults, AnEmptyLockLeftByACrashDoesNotHoldUpTheNextWrite)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("com.morrowfen.halvioapp.conf"));
    QFile lock(file + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();

    SettingsDefaults d(file);
    QElapsedTimer took;
    took.start();
    EXPECT_TRUE(d.setValue(QStringLiteral("key"), 1));
    EXPECT_LT(took.elapsed(), 10000) << "waited for the abandoned lock to age";
    EXPECT_FALSE(QFile::exists(lock.fileName()));
}

TEST(SettingsDefaults, FilesThatCouldHoldAVariantOrKeysNoLookupFindsAreLeftAlone)
{
    // QSettings reads "@Variant(...)" with QDataStream: the first case asked for 40 GB and
    // ended the app. Quotes and escapes may spell it; "@@" makes it a plain string.
    // A key with a stray separator is read, but no lookup finds it, and writing the file
    // drops it or renames it onto another key (found by the fuzzer).
    const struct {
        const char *name;
        QByteArray text;
        bool readable;
    } cases[] = {
        {"variant asking for 40 GB", "[General]\nflag=false\nx=@Variant(\\0\\0\\0\\|1ex1)\n", false},
        {"quoted, in a list", "[General]\nflag=false\nx=a, \"@Var\"iant(\\0\\0\\0\\x1\\x1)\n", false},
        {"escaped letters", "[General]\nflag=false\nx=\\x40V\\141riant(\\0)\n", false},
        {"continued line", "[General]\nflag=false\nx=@Vari\\\nant(\\0)\n", false},
        {"octal escapes keep 16 bits", "[General]\nflag=false\nx=\\x10040Variant(\\0)\n", false},
        {"a quote over two lines", "[General]\nflag=false\nx=\"\n\",@Variant(\\0)\n", false},
        {"an unknown escape", "[General]\nflag=false\nx=@Varia\\qnt(\\0)\n", false},
        {"a plain string", "[General]\nflag=false\nx=@@Variant(\\0)\n", true},
        {"in quotes, after '='", "[General]\nflag=false\nx=\"a, @Variant(\\0)\"\ny=a=@Variant(\\0)\n", true},
        {"inside a value", "[General]\nflag=false\nx=a@Variant(\\0), \\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\n", true},
        {"byte array and lists", "[General]\nflag=false\nrules=\"@ByteArray([{\\\"k\\\":\\\"a@b\\\"}])\"\nl=/a, /b@c\n", true},
        {"key with a leading backslash", "[General]\nflag=false\n\\odd=80\n", false},
        {"doubled separator", "[General]\nflag=false\na//b=1\n", false},
        {"section ending in a separator", "[General]\nflag=false\n[a/]\nb=1\n", false},
        {"separators in their place", "[General]\nflag=false\na\\b=1\n[c]\nd/e=2\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = settingsFile(dir, c.text);
        ASSERT_FALSE(file.isEmpty());
        SettingsDefaults d(file);
        EXPECT_EQ(d.isWritable(), c.readable);
        EXPECT_EQ(d.hasStoredValue(QStringLiteral("flag")), c.readable);
        d.setValue(QStringLiteral("flag"), true);
        EXPECT_TRUE(d.boolValue(QStringLiteral("flag")));
        if (!c.readable) {
            EXPECT_EQ(contents(file), c.text);
        }
    }
}

TEST(SettingsDefaults, WhatItWritesItReadsAgain)
{
    // Strings that look like a serialized variant once written, and escapes in a row
    // (the fuzzer's file was refused after the first write).
    const QVariant values[] = {
        QStringLiteral("@Variant(\\0\\0)"),
        QStringLiteral("x@Variant(y)"),
        QString(28, QChar(0)),
        QByteArray(R"([{"keywords":"@Variant(, a","mode":"any"}])"),
        QStringList {QStringLiteral("/a, @Variant(b)"), QStringLiteral("@Variant(c)")},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("halvio.conf"));
    {
        SettingsDefaults d(file);
        for (size_t i = 0; i < std::size(values); ++i)
            d.setValue(QStringLiteral("v%1").arg(i), values[i]);
    }
    SettingsDefaults d(file);
    EXPECT_TRUE(d.isWritable());
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(d.object(QStringLiteral("v%1").arg(i)), values[i]) << i;
}

// QSettings cannot write back a value with a lone surrogate (made by an escape)
// as it read it: U+FFFD takes its place, or lands after the next escaped
// character. Found by the fuzzer: either made every save look failed, so no
// change was kept.
TEST(SettingsDefaults, AValueWithALoneSurrogateDoesNotStopSaves)
{
    const struct {
        const char *name;
        QByteArray line;
        QByteArray written;
    } cases[] = {
        {"lone surrogate", "lone=a\\154000b\n", "\nlone=a\xef\xbf\xbd" "b\n"},
        {"lone surrogate before an escape", "moved=x\\155555\\001y\n", "\nmoved=x\\x1\xef\xbf\xbdy\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = settingsFile(dir, "[General]\n" + c.line + "flag=false\n");
        ASSERT_FALSE(file.isEmpty());
        {
            SettingsDefaults d(file);
            ASSERT_TRUE(d.isWritable());
            EXPECT_TRUE(d.setValue(QStringLiteral("flag"), true));
            EXPECT_TRUE(d.setValue(QStringLiteral("other"), 2)) << "the first save must not be the last";
            EXPECT_EQ(d.failedWrites(), 0u);
        }
        SettingsDefaults reopened(file);
        EXPECT_TRUE(reopened.boolValue(QStringLiteral("flag")));
        EXPECT_EQ(reopened.integerValue(QStringLiteral("other")), 2);
        // (This process's QSettings still knows the file by its first reading.)
        const QByteArray text = contents(file);
        EXPECT_TRUE(text.contains(c.written)) << "the value is kept: " << text.toStdString();
    }
}

TEST(SettingsDefaults, OnlyRegularFilesOfSettingsSizeAreRead)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.conf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString large = dir.filePath(QStringLiteral("large.conf"));
    QFile out(large);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[General]\nflag=false\npad=" + QByteArray(SettingsDefaults::maxFileSize, 'x') + "\n");
    out.close();
    for (const QString &file : {fifo, large, dir.path()}) {
        SCOPED_TRACE(qPrintable(file));
        SettingsDefaults d(file); // a FIFO without a writer would block the reader for ever
        EXPECT_FALSE(d.isWritable());
        EXPECT_FALSE(d.hasStoredValue(QStringLiteral("flag")));
    }
    EXPECT_TRUE(SettingsDefaults(dir.filePath(QStringLiteral("missing.conf"))).isWritable());
}
