#pragma once

#include "reflect/Affirmation.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

// Publishes the user's affirmations, the one currently shown, and a gratitude line per day.
// Not wired to its file yet: nothing is loaded or saved, every property keeps its initial
// value (empty lists, no current affirmation) and the editing operations do nothing.
class ReflectStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Affirmation> affirmations READ affirmations NOTIFY affirmationsChanged)
    Q_PROPERTY(QVariantMap gratitude READ gratitudeVariant NOTIFY gratitudeChanged)
    Q_PROPERTY(QVariant currentID READ currentIDVariant NOTIFY currentIDChanged)
    Q_PROPERTY(QVariant current READ currentVariant NOTIFY currentChanged)
    Q_PROPERTY(int currentPosition READ currentPosition NOTIFY currentChanged)
    Q_PROPERTY(QString todaysGratitude READ todaysGratitude NOTIFY gratitudeChanged)

public:
    explicit ReflectStore(QObject *parent = nullptr);

    // Newest first.
    QList<Affirmation> affirmations() const;
    // Gratitude text by local day ("yyyy-MM-dd").
    QMap<QString, QString> gratitude() const;
    QVariantMap gratitudeVariant() const;
    // The affirmation shown; not persisted.
    std::optional<QUuid> currentID() const;
    QVariant currentIDVariant() const;

    // The affirmation with currentID, else the first one; none when the list is empty.
    std::optional<Affirmation> current() const;
    QVariant currentVariant() const;
    // 1-based position of current() in the list; 0 without one.
    int currentPosition() const;
    // Today's gratitude line, or the empty string. Always empty until the store knows the date.
    QString todaysGratitude() const;

    // Each stores the value and notifies only when it changed; current() follows.
    void setAffirmations(const QList<Affirmation> &affirmations);
    void setGratitude(const QMap<QString, QString> &gratitude);
    void setCurrentID(const std::optional<QUuid> &id);

    // Picks the affirmation for today. Does nothing yet.
    void showAffirmationOfTheDay();
    // Adds an affirmation at the front and shows it. Does nothing yet.
    Q_INVOKABLE void add(const QString &text);
    // Deletes an affirmation, stepping on first when it is shown. Does nothing yet.
    Q_INVOKABLE void deleteAffirmation(const Affirmation &affirmation);
    // Deletes every affirmation; gratitude lines stay. Does nothing yet.
    Q_INVOKABLE void deleteAll();
    // Moves the shown affirmation by `delta` places, wrapping around. Does nothing yet.
    Q_INVOKABLE void step(int delta);
    // Shows a randomly chosen other affirmation. Does nothing yet.
    Q_INVOKABLE void shuffle();
    // Stores today's gratitude line; an empty text removes it. Does nothing yet.
    Q_INVOKABLE void setTodaysGratitude(const QString &text);

    QJsonObject stateJson() const;

Q_SIGNALS:
    void affirmationsChanged();
    void gratitudeChanged();
    void currentIDChanged();
    // current() or currentPosition() may have changed.
    void currentChanged();

private:
    QList<Affirmation> m_affirmations;
    QMap<QString, QString> m_gratitude;
    std::optional<QUuid> m_currentID;
};
