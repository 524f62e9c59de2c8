/*
 * Reads an RSS update feed and picks the release with the highest version, together with the
 * version ordering and address rule that choice depends on. newestItem walks the XML as a stream
 * and gathers each item's fields into a pending AppcastItem. On the item's end tag it clears a
 * disallowed link and keeps the item if compareVersions puts it above the best so far. Oversize,
 * deep nesting, a document type declaration or a non-rss root each stop parsing with an error
 * message.
 */
#include "settings/Appcast.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {
const QString sparkleNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

// Matches by the feed's namespace URI, or else by the literal "sparkle:" prefix whatever that
// prefix is bound to.
bool isSparkle(const QXmlStreamReader &xml, QStringView name)
{
    return xml.name() == name && (xml.namespaceUri() == sparkleNamespace || xml.qualifiedName() == QString(QStringLiteral("sparkle:") + name.toString()));
}
} // namespace

namespace Appcast {

std::optional<AppcastItem> newestItem(const QByteArray &data, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<AppcastItem> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (data.size() > maxFeedSize)
        return fail(QStringLiteral("the feed is larger than %1 bytes").arg(maxFeedSize));

    QXmlStreamReader xml(data);
    std::optional<AppcastItem> newest;
    std::optional<AppcastItem> current;
    // depth counts open elements; it must come back down for every element whose end tag the loop
    // never sees.
    int depth = 0;
    bool sawRss = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            return fail(QStringLiteral("the feed declares a document type"));
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > maxDepth)
                return fail(QStringLiteral("the feed is nested too deeply"));
            // Only the root sits at depth 1, so this checks the root; a document with no element
            // at all leaves sawRss false and is reported empty below.
            if (depth == 1) {
                if (xml.name() != u"rss")
                    return fail(QStringLiteral("the feed is not RSS"));
                sawRss = true;
            }
            if (xml.name() == u"item" && xml.namespaceUri().isEmpty()) {
                // An item nested inside an item replaces the pending one and drops what it had
                // gathered.
                current = AppcastItem {};
            } else if (current) {
                if (isSparkle(xml, u"version")) {
                    current->version = xml.readElementText().trimmed();
                    // readElementText consumes the end tag, so the loop never sees that EndElement
                    // and the depth is lowered here; a child element inside makes the reader raise
                    // an error, which fails the whole feed after the loop.
                    --depth;
                } else if (isSparkle(xml, u"shortVersionString")) {
                    current->shortVersion = xml.readElementText().trimmed();
                    --depth;
                } else if (xml.name() == u"link" && xml.namespaceUri().isEmpty()) {
                    current->releasePage = QUrl(xml.readElementText().trimmed(), QUrl::StrictMode);
                    --depth;
                } else if (xml.name() == u"enclosure") {
                    // Older feeds put the versions on the enclosure.
                    for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                        const bool sparkle = attribute.namespaceUri() == sparkleNamespace
                                             || attribute.qualifiedName().startsWith(u"sparkle:");
                        if (!sparkle)
                            continue;
                        // Attributes fill only fields still empty, so a version element earlier in
                        // the item wins, while one later in the item overwrites.
                        if (attribute.name() == u"version" && current->version.isEmpty())
                            current->version = attribute.value().toString().trimmed();
                        else if (attribute.name() == u"shortVersionString" && current->shortVersion.isEmpty())
                            current->shortVersion = attribute.value().toString().trimmed();
                    }
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (xml.name() == u"item" && current) {
                if (!isAllowedUrl(current->releasePage))
                    current->releasePage = QUrl();
                // Items without a version are skipped; the comparison is strict, so of equal
                // versions the first in the feed stays. Example: items 41, 43, 42 leave 43.
                if (!current->version.isEmpty() && (!newest || compareVersions(current->version, newest->version) > 0))
                    newest = current;
                current.reset();
            }
        }
    }
    // Errors the reader met, a truncated document among them, are reported only here, after the
    // loop stops.
    if (xml.hasError())
        return fail(QStringLiteral("the feed is not well-formed XML: %1").arg(xml.errorString()));
    if (!sawRss)
        return fail(QStringLiteral("the feed is empty"));
    return newest;
}

int compareVersions(const QString &a, const QString &b)
{
    // Runs of digits and runs of letters, so "1.0b10" reads as 1, 0, b, 10.
    static const QRegularExpression part(QStringLiteral("[0-9]+|[A-Za-z]+"));
    auto parts = [](const QString &version) {
        QStringList out;
        for (const QRegularExpressionMatch &match : part.globalMatch(version))
            out.append(match.captured());
        return out;
    };
    const QStringList left = parts(a);
    const QStringList right = parts(b);
    // The shorter list is padded with "0", so "2" against "2.0" compares 2 with 2, then 0 with 0,
    // giving 0.
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QString l = left.value(i, QStringLiteral("0"));
        const QString r = right.value(i, QStringLiteral("0"));
        // Numbers of any length: without leading zeros, the longer is larger.
        if (l.front().isDigit() && r.front().isDigit()) {
            const auto significant = [](const QString &digits) {
                qsizetype zeros = 0;
                // Keeps the last digit, so "007" gives "7" and "000" gives "0".
                while (zeros + 1 < digits.size() && digits.at(zeros) == u'0')
                    ++zeros;
                return QStringView(digits).sliced(zeros);
            };
            const QStringView ln = significant(l);
            const QStringView rn = significant(r);
            // Example: "1.10" against "1.9" reaches 10 and 9; lengths 2 and 1 give 1 with no digit
            // compared.
            if (ln.size() != rn.size())
                return ln.size() < rn.size() ? -1 : 1;
            const int order = ln.compare(rn);
            if (order != 0)
                return order < 0 ? -1 : 1;
            continue;
        }
        // A letter run against a digit run, or two letter runs, compare as case-sensitive UTF-16
        // text, where digits order before letters.
        const int text = QString::compare(l, r);
        if (text != 0)
            return text < 0 ? -1 : 1;
    }
    return 0;
}

bool isAllowedUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    if (url.host() == u"localhost")
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

} // namespace Appcast
