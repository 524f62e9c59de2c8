#pragma once

#include "base/Scheduler.h"
#include "reflect/Affirmation.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <optional>

class Clock;

// Keeps the user's affirmations, the one currently shown, and a gratitude line per day, in
// <data folder>/Reflect/reflect.json. Changes are written 0.4 s after the last one of a burst.
// A file that cannot be read leaves the store empty; it is copied to reflect.json.bak before
// the next change replaces it, and a path that is not a regular file is never replaced.
class ReflectStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Affirmation> affirmations READ affirmations NOTIFY affirmationsChanged)
    // The affirmations as {id, text} maps, newest first, for the views.
    Q_PROPERTY(QVariantList affirmationItems READ affirmationItems NOTIFY affirmationsChanged)
    Q_PROPERTY(int count READ count NOTIFY affirmationsChanged)
    Q_PROPERTY(QVariantMap gratitude READ gratitudeVariant NOTIFY gratitudeChanged)
    Q_PROPERTY(QVariant currentID READ currentIDVariant NOTIFY currentIDChanged)
    Q_PROPERTY(QVariant current READ currentVariant NOTIFY currentChanged)
    // The text and id of current(), empty without one.
    Q_PROPERTY(QString currentText READ currentText NOTIFY currentChanged)
    Q_PROPERTY(QString currentKey READ currentKey NOTIFY currentChanged)
    Q_PROPERTY(int currentPosition READ currentPosition NOTIFY currentChanged)
    Q_PROPERTY(QString todaysGratitude READ todaysGratitude NOTIFY gratitudeChanged)

public:
    // Seconds between the last change and the write.
    static constexpr double saveDelay = 0.4;
    // Larger files are not read.
    static constexpr qint64 maxFileSize = 4 * 1024 * 1024;

    // Picks an index in [0, count); the app uses a system random source.
    using RandomIndex = std::function<int(int count)>;

    ReflectStore(const QString &folder, Clock &clock, Scheduler &scheduler, RandomIndex random = {},
                 QObject *parent = nullptr);
    ~ReflectStore() override;

    QString storagePath() const;
    // Why the last write of the file failed; empty after one that succeeded.
    // The changes stay in memory and go with the next write.
    QString saveError() const;

    // Newest first.
    QList<Affirmation> affirmations() const;
    QVariantList affirmationItems() const;
    int count() const;
    // Gratitude text by local day ("yyyy-MM-dd").
    QMap<QString, QString> gratitude() const;
    QVariantMap gratitudeVariant() const;
    // The affirmation shown; not persisted.
    std::optional<QUuid> currentID() const;
    QVariant currentIDVariant() const;

    // The affirmation with currentID, else the first one; none when the list is empty.
    std::optional<Affirmation> current() const;
    QVariant currentVariant() const;
    QString currentText() const;
    QString currentKey() const;
    // 1-based position of current() in the list; 0 without one.
    int currentPosition() const;
    // Today's gratitude line, or the empty string.
    QString todaysGratitude() const;
    // The local day's key, "yyyy-MM-dd" in the Gregorian calendar.
    static QString dayKey(const QDate &date);
    // Days since the start of the Common Era, 0001-01-01 being day 1.
    static qint64 eraDayOrdinal(const QDate &date);
    // The card colour of an affirmation's text.
    Q_INVOKABLE static QColor tint(const QString &text);

    // Each stores the value and notifies only when it changed; current() follows.
    void setAffirmations(const QList<Affirmation> &affirmations);
    void setGratitude(const QMap<QString, QString> &gratitude);
    void setCurrentID(const std::optional<QUuid> &id);

    // Shows the affirmation of today: the era-day ordinal modulo the count.
    void showAffirmationOfTheDay();
    // Adds the trimmed text at the front and shows it; blank text is ignored.
    Q_INVOKABLE void add(const QString &text);
    // Deletes an affirmation, stepping on first when it is shown.
    void deleteAffirmation(const Affirmation &affirmation);
    // The same by id, for the views.
    Q_INVOKABLE void deleteByID(const QString &id);
    // Shows the affirmation with this id, for the views.
    Q_INVOKABLE void showByID(const QString &id);
    // Deletes every affirmation; gratitude lines stay.
    Q_INVOKABLE void deleteAll();
    // Moves the shown affirmation by `delta` places, wrapping around. Not saved.
    Q_INVOKABLE void step(int delta);
    // Shows a randomly chosen other affirmation. Not saved.
    Q_INVOKABLE void shuffle();
    // Stores today's gratitude line; an empty text removes it.
    Q_INVOKABLE void setTodaysGratitude(const QString &text);

    QJsonObject stateJson() const;

Q_SIGNALS:
    void affirmationsChanged();
    void gratitudeChanged();
    void currentIDChanged();
    // current() or currentPosition() may have changed.
    void currentChanged();

private:
    QJsonObject fileJson() const;
    void load();
    void scheduleSave();
    void save();
    QDate today() const;

    QString m_folder;
    Clock &m_clock;
    Scheduler &m_scheduler;
    RandomIndex m_random;
    QList<Affirmation> m_affirmations;
    QMap<QString, QString> m_gratitude;
    std::optional<QUuid> m_currentID;
    TaskHandle m_saveTask;
    // The file on disk was there but could not be read: back it up before replacing it.
    bool m_backUpBeforeSave = false;
    // The path holds something other than a regular file: never replace it.
    bool m_mayWrite = true;
    QString m_saveError;
};
