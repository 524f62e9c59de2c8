// Outside text quoted for messages: shown, never acted on, and bounded.
#include "base/QuotedText.h"

#include <gtest/gtest.h>

TEST(QuotedText, EscapesWhatATerminalWouldActOn)
{
    struct Case {
        QString in;
        QString out;
    };
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const Case cases[] = {
        {QStringLiteral("home"), QStringLiteral("\"home\"")},
        {QString(), QStringLiteral("\"\"")},
        {QStringLiteral("h\u00F6me"), QStringLiteral("\"h\u00F6me\"")},
        {emoji, u'"' + emoji + u'"'},
        {QStringLiteral("\x1B]0;owned\x07"), QStringLiteral("\"\\u{001B}]0;owned\\u{0007}\"")},
        {QStringLiteral("a\nb\tc"), QStringLiteral("\"a\\u{000A}b\\u{0009}c\"")},
        {QStringLiteral("\u202Efdp.exe"), QStringLiteral("\"\\u{202E}fdp.exe\"")},
        {QStringLiteral("ho\u200Bme\u2028"), QStringLiteral("\"ho\\u{200B}me\\u{2028}\"")},
        {QStringLiteral("a") + QChar(0) + u'b', QStringLiteral("\"a\\u{0000}b\"")},
        {QString(QChar(0xD800)) + u'x', QStringLiteral("\"\\u{D800}x\"")},
        {QStringLiteral("x") + QChar(0xDC00), QStringLiteral("\"x\\u{DC00}\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(quotedText(c.in), c.out);
    }
}

TEST(QuotedText, CutsLongTextWithoutSplittingACharacter)
{
    EXPECT_EQ(quotedText(QString(64, u'a')), u'"' + QString(64, u'a') + u'"');
    // A 1,048,576-character input keeps its first 64, the default limit, then closes the quote and
    // adds an ellipsis with the full length.
    EXPECT_EQ(quotedText(QString(1 << 20, u'a')), u'"' + QString(64, u'a') + QStringLiteral("\"\u2026 (1048576 characters)"));

    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString quoted = quotedText(emoji.repeated(70), 5);
    // Five emoji fit the limit of 5, and 140 is the length in UTF-16 units, two for each of the
    // 70.
    EXPECT_EQ(quoted, u'"' + emoji.repeated(5) + QStringLiteral("\"\u2026 (140 characters)"));
    // A cut between the two halves of a pair would leave invalid UTF-16.
    EXPECT_TRUE(QStringView(quoted).isValidUtf16());
}
