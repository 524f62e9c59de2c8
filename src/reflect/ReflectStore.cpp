/*
 * Holds the user's affirmations and the gratitude notes kept by day. Both are loaded once from
 * reflect.json in the given folder and written back by a delayed save after each change. The store
 * also tracks which affirmation is shown, and current() falls back to the first entry whenever
 * that id is unset or gone. Setters emit their signals only on a real change, and a change to the
 * list also emits currentChanged. Loading sets two flags that save() obeys: something other than a
 * regular file in the way blocks every write, and an undecodable file is copied to .bak before it
 * is first replaced.
 */
#include "reflect/ReflectStore.h"

#include "base/AtomicFile.h"
#include "base/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>

#include <array>

Q_LOGGING_CATEGORY(lcReflect, "halvio.reflect", QtWarningMsg)

namespace {
// The decoded file: decode() returns either all of it or nothing.
struct Contents {
    QList<Affirmation> affirmations;
    QMap<QString, QString> gratitude;
};

// Both keys and both fields of every affirmation are required; anything else fails.
std::optional<Contents> decode(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue affirmations = root.value(QStringLiteral("affirmations"));
    const QJsonValue gratitude = root.value(QStringLiteral("gratitude"));
    if (!affirmations.isArray() || !gratitude.isObject())
        return std::nullopt;
    Contents contents;
    for (const QJsonValue &value : affirmations.toArray()) {
        const QJsonValue id = value.toObject().value(QStringLiteral("id"));
        const QJsonValue text = value.toObject().value(QStringLiteral("text"));
        // An id that is not a valid UUID parses to the null UUID and rejects the file like a
        // missing one. One bad entry discards every entry.
        const QUuid uuid = QUuid::fromString(id.toString());
        if (!value.isObject() || !id.isString() || !text.isString() || uuid.isNull())
            return std::nullopt;
        contents.affirmations.append({uuid, text.toString()});
    }
    const QJsonObject days = gratitude.toObject();
    // Day keys are taken as they stand; only the values must be strings.
    for (auto it = days.begin(); it != days.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        contents.gratitude.insert(it.key(), it.value().toString());
    }
    return contents;
}
} // namespace

ReflectStore::ReflectStore(const QString &folder, Clock &clock, Scheduler &scheduler, RandomIndex random, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
    , m_clock(clock)
    , m_scheduler(scheduler)
    , m_random(std::move(random))
{
    // The default picker gives a uniform index in [0, count) from the system generator.
    if (!m_random)
        m_random = [](int count) { return static_cast<int>(QRandomGenerator::system()->bounded(count)); };
    // A folder that cannot be made is only logged; loading and saving are still tried.
    if (!QDir().mkpath(m_folder))
        qCDebug(lcReflect) << "cannot create" << m_folder;
    // The list is loaded before the day's pick is made from it.
    load();
    showAffirmationOfTheDay();
}

ReflectStore::~ReflectStore()
{
    // A change made just before quitting is not lost to the save delay.
    if (m_saveTask.isPending()) {
        // The pending save is cancelled and done at once instead.
        m_saveTask.cancel();
        save();
    }
}

QString ReflectStore::saveError() const
{
    return m_saveError;
}

QString ReflectStore::storagePath() const
{
    return m_folder + QStringLiteral("/reflect.json");
}

void ReflectStore::load()
{
    const QString path = storagePath();
    const QFileInfo info(path);
    // A dangling symlink does not exist but is a link, so it goes on to the regular-file check
    // below, fails it and blocks writing.
    if (!info.exists() && !info.isSymLink())
        return;
    if (!info.isFile()) {
        // A FIFO, device or folder in our file's place: neither read nor replaced.
        qCDebug(lcReflect) << path << "is not a regular file";
        m_mayWrite = false;
        return;
    }
    // Set before any reading, so every failure below keeps the file marked for backup. Only a
    // successful decode clears it.
    m_backUpBeforeSave = true;
    // A file over maxFileSize is never read, but it is still backed up and then replaced on the
    // next save.
    if (info.size() > maxFileSize) {
        qCDebug(lcReflect) << path << "is too large to read";
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcReflect) << "cannot read" << path << file.errorString();
        return;
    }
    // At most maxFileSize + 1 bytes are read, even if the file grew after the size check.
    const std::optional<Contents> contents = decode(file.read(maxFileSize + 1));
    if (!contents) {
        qCDebug(lcReflect) << path << "does not hold the reflect store";
        return;
    }
    m_backUpBeforeSave = false;
    m_affirmations = contents->affirmations;
    m_gratitude = contents->gratitude;
}

QList<Affirmation> ReflectStore::affirmations() const
{
    return m_affirmations;
}

QVariantList ReflectStore::affirmationItems() const
{
    // The QML form of the list: each affirmation becomes a map, with the id written without
    // braces.
    QVariantList items;
    for (const Affirmation &affirmation : m_affirmations)
        items.append(QVariantMap{{QStringLiteral("id"), affirmation.id.toString(QUuid::WithoutBraces)},
                                 {QStringLiteral("text"), affirmation.text}});
    return items;
}

int ReflectStore::count() const
{
    return static_cast<int>(m_affirmations.size());
}

QMap<QString, QString> ReflectStore::gratitude() const
{
    return m_gratitude;
}

QVariantMap ReflectStore::gratitudeVariant() const
{
    // QML needs a QVariantMap, so each value is wrapped as it is copied.
    QVariantMap map;
    for (auto it = m_gratitude.cbegin(); it != m_gratitude.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

std::optional<QUuid> ReflectStore::currentID() const
{
    return m_currentID;
}

QVariant ReflectStore::currentIDVariant() const
{
    return m_currentID ? QVariant(*m_currentID) : QVariant();
}

std::optional<Affirmation> ReflectStore::current() const
{
    if (m_affirmations.isEmpty())
        return std::nullopt;
    if (m_currentID) {
        for (const Affirmation &affirmation : m_affirmations) {
            if (affirmation.id == *m_currentID)
                return affirmation;
        }
    }
    // With no id set, or with an id no longer in the list, the first affirmation counts as
    // current.
    return m_affirmations.first();
}

QVariant ReflectStore::currentVariant() const
{
    const std::optional<Affirmation> affirmation = current();
    return affirmation ? QVariant::fromValue(*affirmation) : QVariant();
}

QString ReflectStore::currentText() const
{
    const std::optional<Affirmation> affirmation = current();
    return affirmation ? affirmation->text : QString();
}

QString ReflectStore::currentKey() const
{
    const std::optional<Affirmation> affirmation = current();
    return affirmation ? affirmation->id.toString(QUuid::WithoutBraces) : QString();
}

int ReflectStore::currentPosition() const
{
    const std::optional<Affirmation> affirmation = current();
    if (!affirmation)
        return 0;
    // One-based, and 0 when nothing is shown, e.g. the second entry gives 2.
    return static_cast<int>(m_affirmations.indexOf(*affirmation)) + 1;
}

QDate ReflectStore::today() const
{
    // Today is the local-time date of the injected clock's instant, so each gratitude note belongs
    // to a local day.
    return m_clock.now().toLocalTime().date();
}

QString ReflectStore::dayKey(const QDate &date)
{
    // Year, month and day are zero-padded, so the keys of the QMap and of the file sort by date.
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

qint64 ReflectStore::eraDayOrdinal(const QDate &date)
{
    // The Julian day number of 0001-01-01 in the proleptic Gregorian calendar is 1721426.
    if (!date.isValid() || date.year() < 1)
        return 0;
    // 0001-01-01 gives 1 and each later day gives one more. Invalid dates and years before 1 give
    // 0.
    return date.toJulianDay() - 1721425;
}

QColor ReflectStore::tint(const QString &text)
{
    static constexpr std::array<double, 9> hues{0.58, 0.68, 0.76, 0.86, 0.95, 0.04, 0.09, 0.47, 0.52};
    // A rolling hash of the Unicode scalars, kept below 65536, then chooses one of the nine hues.
    // For example, "ab" hashes to 97 × 31 + 98 = 3105, which is divisible by 9 and so takes the
    // first hue. The same text always gets the same colour.
    quint32 value = 0;
    for (const char32_t scalar : text.toUcs4())
        value = (value * 31 + scalar) % 65536;
    return QColor::fromHsvF(static_cast<float>(hues[value % hues.size()]), 0.65f, 0.55f, 1.0f);
}

QString ReflectStore::todaysGratitude() const
{
    return m_gratitude.value(dayKey(today()));
}

void ReflectStore::setAffirmations(const QList<Affirmation> &affirmations)
{
    // currentChanged is emitted too, because current() depends on the list and not only on the id.
    if (m_affirmations == affirmations)
        return;
    m_affirmations = affirmations;
    Q_EMIT affirmationsChanged();
    Q_EMIT currentChanged();
}

void ReflectStore::setGratitude(const QMap<QString, QString> &gratitude)
{
    if (m_gratitude == gratitude)
        return;
    m_gratitude = gratitude;
    Q_EMIT gratitudeChanged();
}

void ReflectStore::setCurrentID(const std::optional<QUuid> &id)
{
    if (m_currentID == id)
        return;
    m_currentID = id;
    Q_EMIT currentIDChanged();
    Q_EMIT currentChanged();
}

void ReflectStore::showAffirmationOfTheDay()
{
    if (m_affirmations.isEmpty())
        return;
    // For example, day ordinal 739000 with three affirmations gives index 1. The pick moves one
    // entry each day and cycles through the list in order.
    const qint64 index = eraDayOrdinal(today()) % m_affirmations.size();
    setCurrentID(m_affirmations.at(index).id);
}

void ReflectStore::add(const QString &text)
{
    // Blank or whitespace-only text is ignored. The new entry goes first and becomes the shown
    // one.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    const Affirmation affirmation{QUuid::createUuid(), trimmed};
    QList<Affirmation> list = m_affirmations;
    list.prepend(affirmation);
    setAffirmations(list);
    setCurrentID(affirmation.id);
    scheduleSave();
}

void ReflectStore::deleteAffirmation(const Affirmation &affirmation)
{
    // The shown entry moves to its successor before the removal. Deleting B from A, B, C while B
    // is shown leaves A, C with C shown; deleting the shown last entry wraps to the first.
    const std::optional<Affirmation> shown = current();
    if (shown && shown->id == affirmation.id)
        step(1);
    QList<Affirmation> list = m_affirmations;
    list.removeIf([&](const Affirmation &item) { return item.id == affirmation.id; });
    setAffirmations(list);
    // With the last entry gone, the step landed on itself, so the id is cleared.
    if (list.isEmpty())
        setCurrentID(std::nullopt);
    scheduleSave();
}

void ReflectStore::deleteByID(const QString &id)
{
    // Only the id takes part in matching, so the text is left empty.
    deleteAffirmation(Affirmation{QUuid::fromString(id), {}});
}

void ReflectStore::showByID(const QString &id)
{
    // An id that is not in the list leaves the shown affirmation as it is.
    const QUuid uuid = QUuid::fromString(id);
    for (const Affirmation &affirmation : m_affirmations) {
        if (affirmation.id == uuid) {
            setCurrentID(uuid);
            return;
        }
    }
}

void ReflectStore::deleteAll()
{
    setAffirmations({});
    setCurrentID(std::nullopt);
    scheduleSave();
}

void ReflectStore::step(int delta)
{
    const std::optional<Affirmation> shown = current();
    if (!shown)
        return;
    const qsizetype count = m_affirmations.size();
    const qsizetype index = m_affirmations.indexOf(*shown);
    // Wraps both ways, e.g. index 0, delta −1 and count 3 give (−1 % 3 + 3) % 3 = 2, the last
    // entry.
    const qsizetype next = ((index + delta) % count + count) % count;
    setCurrentID(m_affirmations.at(next).id);
}

void ReflectStore::shuffle()
{
    const std::optional<Affirmation> shown = current();
    QList<Affirmation> candidates;
    for (const Affirmation &affirmation : m_affirmations) {
        // The shown entry is left out, so a shuffle always changes it. With a single affirmation
        // there is nothing to pick and nothing happens.
        if (!shown || affirmation.id != shown->id)
            candidates.append(affirmation);
    }
    if (candidates.isEmpty())
        return;
    const int pick = m_random(static_cast<int>(candidates.size()));
    // Clamped so an injected picker that returns a value out of range still lands on a candidate.
    setCurrentID(candidates.at(std::clamp<qsizetype>(pick, 0, candidates.size() - 1)).id);
}

void ReflectStore::setTodaysGratitude(const QString &text)
{
    QMap<QString, QString> gratitude = m_gratitude;
    // Empty text removes today's entry instead of storing an empty note. Whitespace is kept as
    // given.
    if (text.isEmpty())
        gratitude.remove(dayKey(today()));
    else
        gratitude.insert(dayKey(today()), text);
    setGratitude(gratitude);
    scheduleSave();
}

void ReflectStore::scheduleSave()
{
    // The QPointer makes a save that fires after this store is gone do nothing. The kept handle
    // lets the destructor flush a pending save.
    QPointer<ReflectStore> self(this);
    m_saveTask = m_scheduler.after(saveDelay, [self] {
        if (self)
            self->save();
    });
}

void ReflectStore::save()
{
    const QString path = storagePath();
    // Writing is refused for good once load found something other than a regular file.
    if (!m_mayWrite) {
        m_saveError = QStringLiteral("%1 is not a regular file; left as it is").arg(path);
        return;
    }
    // The unreadable original goes to reflect.json.bak first. If that copy fails, the main file is
    // not replaced and the data waits in memory for a later save.
    if (m_backUpBeforeSave) {
        QFile damaged(path);
        QString error;
        if (!damaged.open(QIODevice::ReadOnly)
            || !writeFileAtomically(path + QStringLiteral(".bak"), damaged.readAll(), &error)) {
            // Without a copy the unreadable file stays as it is; the data stays in memory.
            m_saveError = error.isEmpty() ? damaged.errorString() : error;
            qCWarning(lcReflect) << "cannot back up" << path << m_saveError;
            return;
        }
        m_backUpBeforeSave = false;
    }
    QString error;
    if (!writeFileAtomically(path, QJsonDocument(fileJson()).toJson(QJsonDocument::Compact), &error)) {
        // The error from the atomic write is kept for saveError(), with a generic message when the
        // write gave none.
        m_saveError = error.isEmpty() ? QStringLiteral("cannot write %1").arg(path) : error;
        qCWarning(lcReflect) << "cannot write" << path << m_saveError;
        return;
    }
    // A successful save clears any earlier error.
    m_saveError.clear();
}

// What reflect.json holds: the affirmations and the gratitude by day.
QJsonObject ReflectStore::fileJson() const
{
    QJsonArray affirmations;
    for (const Affirmation &affirmation : m_affirmations)
        affirmations.append(affirmation.toJson());
    QJsonObject gratitude;
    for (auto it = m_gratitude.cbegin(); it != m_gratitude.cend(); ++it)
        gratitude.insert(it.key(), it.value());
    return {{QStringLiteral("affirmations"), affirmations}, {QStringLiteral("gratitude"), gratitude}};
}

QJsonObject ReflectStore::stateJson() const
{
    // The file's content plus the shown id (null when none), its one-based position and today's
    // note. save() writes only fileJson(), so these extras are never stored.
    QJsonObject state = fileJson();
    state.insert(QStringLiteral("currentID"),
                 m_currentID ? QJsonValue(m_currentID->toString(QUuid::WithoutBraces)) : QJsonValue(QJsonValue::Null));
    state.insert(QStringLiteral("currentPosition"), currentPosition());
    state.insert(QStringLiteral("todaysGratitude"), todaysGratitude());
    return state;
}
