#include "reflect/ReflectStore.h"

#include <QJsonArray>

ReflectStore::ReflectStore(QObject *parent)
    : QObject(parent)
{
}

QList<Affirmation> ReflectStore::affirmations() const
{
    return m_affirmations;
}

QMap<QString, QString> ReflectStore::gratitude() const
{
    return m_gratitude;
}

QVariantMap ReflectStore::gratitudeVariant() const
{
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
    return m_affirmations.first();
}

QVariant ReflectStore::currentVariant() const
{
    const std::optional<Affirmation> affirmation = current();
    return affirmation ? QVariant::fromValue(*affirmation) : QVariant();
}

int ReflectStore::currentPosition() const
{
    const std::optional<Affirmation> affirmation = current();
    if (!affirmation)
        return 0;
    return static_cast<int>(m_affirmations.indexOf(*affirmation)) + 1;
}

QString ReflectStore::todaysGratitude() const
{
    return QString();
}

void ReflectStore::setAffirmations(const QList<Affirmation> &affirmations)
{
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
}

void ReflectStore::add(const QString &text)
{
    Q_UNUSED(text)
}

void ReflectStore::deleteAffirmation(const Affirmation &affirmation)
{
    Q_UNUSED(affirmation)
}

void ReflectStore::deleteAll()
{
}

void ReflectStore::step(int delta)
{
    Q_UNUSED(delta)
}

void ReflectStore::shuffle()
{
}

void ReflectStore::setTodaysGratitude(const QString &text)
{
    Q_UNUSED(text)
}

QJsonObject ReflectStore::stateJson() const
{
    QJsonArray affirmations;
    for (const Affirmation &affirmation : m_affirmations)
        affirmations.append(affirmation.toJson());
    QJsonObject gratitude;
    for (auto it = m_gratitude.cbegin(); it != m_gratitude.cend(); ++it)
        gratitude.insert(it.key(), it.value());
    return {
        {QStringLiteral("affirmations"), affirmations},
        {QStringLiteral("gratitude"), gratitude},
        {QStringLiteral("currentID"),
         m_currentID ? QJsonValue(m_currentID->toString(QUuid::WithoutBraces)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("currentPosition"), currentPosition()},
    };
}
