/*
 * Quotes outside text for display. It walks the text by code point, so a surrogate pair counts as
 * one character, and it escapes control, format and separator characters as well as lone
 * surrogates.
 */
#include "base/QuotedText.h"

namespace {
bool shownEscaped(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate: // a lone half of a pair
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}
} // namespace

QString quotedText(QStringView text, qsizetype maxLength)
{
    QString quoted;
    quoted.reserve(std::min(text.size(), maxLength) + 2);
    quoted += u'"';
    qsizetype i = 0;
    // Counts code points, not UTF-16 units, so an emoji uses up one of maxLength; i ends at the
    // first unit not read.
    for (qsizetype characters = 0; i < text.size() && characters < maxLength; ++characters) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        if (shownEscaped(c))
            quoted += QStringLiteral("\\u{") + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0') + u'}';
        else
            quoted += text.mid(i, pair ? 2 : 1);
        i += pair ? 2 : 1;
    }
    quoted += u'"';
    // When the text was cut short, the length shown is text.size() in UTF-16 units, not a count of
    // code points.
    if (i < text.size())
        quoted += QStringLiteral("\u2026 (%1 characters)").arg(text.size());
    return quoted;
}
