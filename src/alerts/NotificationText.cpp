/*
 * Turns what a client posted into a banner's texts. stripMarkup walks the body once: it drops the
 * tags it recognizes, turns an img into its alt text and a br into a line break, and decodes
 * entities through decodeEntity. Anything it cannot read as a tag or an entity is copied through.
 * banner then trims the summary and each body line, skipping empty and repeated texts, and stops
 * at maxTexts.
 */
#include "alerts/NotificationText.h"

#include <QStringList>

namespace {
// The named entities of XML plus the few HTML ones clients use.
QString decodeEntity(QStringView name)
{
    if (name == u"amp")
        return QStringLiteral("&");
    if (name == u"lt")
        return QStringLiteral("<");
    if (name == u"gt")
        return QStringLiteral(">");
    if (name == u"quot")
        return QStringLiteral("\"");
    if (name == u"apos")
        return QStringLiteral("'");
    if (name == u"nbsp")
        return QString(QChar(0xA0));
    // Numeric references work like this: "&#65;" gives the name "#65", which is read as decimal 65
    // and yields "A". A "#x" or "#X" prefix switches to hex. Zero, surrogates and values past the
    // Unicode range fall through to the empty result.
    if (name.size() > 1 && name.front() == u'#') {
        bool ok = false;
        const bool hex = name.size() > 2 && (name.at(1) == u'x' || name.at(1) == u'X');
        const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
    }
    // Empty means unknown, so the caller keeps the "&" as literal text.
    return {};
}

bool isTagStart(QStringView rest)
{
    // "<b", "</b", "<img", "<br/>": a letter after "<" or "</".
    qsizetype i = 1;
    if (i < rest.size() && rest.at(i) == u'/')
        ++i;
    // Only an ASCII letter counts, so "a < b" and "<3" are copied as text.
    return i < rest.size() && rest.at(i).isLetter() && rest.at(i).unicode() < 128;
}

// The alt text of an <img ... alt="..."> tag, if any.
QString altText(QStringView tag)
{
    const qsizetype at = tag.indexOf(u"alt=");
    // A quote must come right after "alt="; an unquoted or unterminated value gives no text.
    if (at < 0 || at + 4 >= tag.size())
        return {};
    const QChar quote = tag.at(at + 4);
    if (quote != u'"' && quote != u'\'')
        return {};
    const qsizetype end = tag.indexOf(quote, at + 5);
    return end < 0 ? QString() : tag.mid(at + 5, end - at - 5).toString();
}
} // namespace

QString NotificationText::stripMarkup(const QString &body)
{
    QString out;
    out.reserve(body.size());
    const QStringView view(body);
    qsizetype i = 0;
    while (i < view.size()) {
        const QChar c = view.at(i);
        if (c == u'<' && isTagStart(view.mid(i))) {
            const qsizetype end = view.indexOf(u'>', i);
            if (end < 0) {
                out.append(view.mid(i)); // no tag closes from here on
                break;
            }
            const QStringView tag = view.mid(i + 1, end - i - 1);
            // An img's alt text goes through stripMarkup again so entities in it are decoded. A br
            // becomes a line break, which banner later splits on. Every other recognized tag is
            // dropped.
            if (tag.startsWith(u"img", Qt::CaseInsensitive))
                out.append(stripMarkup(altText(tag)));
            else if (tag.startsWith(u"br", Qt::CaseInsensitive))
                out.append(u'\n');
            i = end + 1;
            continue;
        }
        if (c == u'&') {
            // Entities are short: look no further than a few characters.
            const qsizetype end = view.mid(i, 12).indexOf(u';') + i;
            if (end > i + 1) {
                const QString decoded = decodeEntity(view.mid(i + 1, end - i - 1));
                if (!decoded.isEmpty()) {
                    out.append(decoded);
                    i = end + 1;
                    continue;
                }
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}

std::optional<NotificationBanner> NotificationText::banner(const PostedNotification &posted)
{
    NotificationBanner banner;
    auto add = [&](const QString &raw) {
        const QString text = raw.trimmed();
        if (!text.isEmpty() && !banner.texts.contains(text) && banner.texts.size() < maxTexts)
            banner.texts.append(text);
    };
    add(posted.summary);
    const QString body = posted.bodyIsMarkup ? stripMarkup(posted.body) : posted.body;
    // Example: summary "Build done" and body "Build done\n\nok" give the texts "Build done" and
    // "ok".
    const QStringList lines = body.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (banner.texts.size() >= maxTexts)
            break;
        add(line);
    }
    if (banner.texts.isEmpty())
        return std::nullopt;
    const QString appName = posted.appName.trimmed();
    if (!appName.isEmpty())
        banner.appName = appName;
    return banner;
}
