/*
 * Keeps at most one system and one display inhibitor in line with each request, through the
 * PowerAssertions backend it owns; an id of 0 means not held. Mode strings come from the enum's
 * own key names, so renaming an enumerator changes the text that modeToString and modeFromString
 * use.
 */
#include "power/KeepAwakeManager.h"

#include <QMetaEnum>

KeepAwakeManager::KeepAwakeManager(QObject *parent, std::unique_ptr<PowerAssertions> assertions)
    : QObject(parent)
    , m_assertions(std::move(assertions))
{
}

KeepAwakeManager::~KeepAwakeManager() = default;

std::optional<KeepAwakeManager::Mode> KeepAwakeManager::modeFromString(const QString &raw)
{
    for (Mode mode : allModes()) {
        if (modeToString(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

QString KeepAwakeManager::modeToString(Mode mode)
{
    return QString::fromLatin1(QMetaEnum::fromType<Mode>().valueToKey(static_cast<int>(mode)));
}

QList<KeepAwakeManager::Mode> KeepAwakeManager::allModes()
{
    return {Mode::off, Mode::whileAgentsWork, Mode::always};
}

bool KeepAwakeManager::isHoldingAssertion() const
{
    return m_isHoldingAssertion;
}

QString KeepAwakeManager::heldReason() const
{
    return m_heldReason;
}

bool KeepAwakeManager::holdsDisplay() const
{
    return m_holdsDisplay;
}

quint32 KeepAwakeManager::systemAssertion() const
{
    return m_systemAssertion;
}

quint32 KeepAwakeManager::displayAssertion() const
{
    return m_displayAssertion;
}

void KeepAwakeManager::setIsHoldingAssertion(bool value)
{
    if (m_isHoldingAssertion == value)
        return;
    m_isHoldingAssertion = value;
    Q_EMIT isHoldingAssertionChanged();
}

void KeepAwakeManager::update(bool keepAwake, bool includeDisplay, const QString &reason)
{
    // Emitted first and on every call, even when nothing changes or creation fails.
    Q_EMIT updateRequested(keepAwake, includeDisplay, reason);

    auto releaseDisplay = [this] {
        if (m_displayAssertion != 0) {
            m_assertions->release(m_displayAssertion);
            m_displayAssertion = 0;
            m_holdsDisplay = false;
        }
    };

    // Releasing the system inhibitor also clears its reason and the property. The display
    // inhibitor is released too, even if no system inhibitor was held.
    if (!keepAwake) {
        if (m_systemAssertion != 0) {
            m_assertions->release(m_systemAssertion);
            m_systemAssertion = 0;
            m_heldReason.clear();
            setIsHoldingAssertion(false);
        }
        releaseDisplay();
        return;
    }

    if (m_systemAssertion == 0) {
        m_systemAssertion = m_assertions->create(PowerAssertions::Kind::system, reason);
        // On failure the id stays 0, so the next call tries again and the property reads false.
        if (m_systemAssertion != 0)
            m_heldReason = reason;
        setIsHoldingAssertion(m_systemAssertion != 0);
    }
    // The display inhibitor is taken independently of the system one, so it may be held even when
    // the system creation failed.
    if (includeDisplay && m_displayAssertion == 0) {
        m_displayAssertion = m_assertions->create(PowerAssertions::Kind::display, reason);
        m_holdsDisplay = m_displayAssertion != 0;
    } else if (!includeDisplay) {
        releaseDisplay();
    }
}

QJsonObject KeepAwakeManager::stateJson() const
{
    return {
        {QStringLiteral("isHoldingAssertion"), m_isHoldingAssertion},
        {QStringLiteral("holdsDisplay"), m_holdsDisplay},
        {QStringLiteral("reason"), m_systemAssertion != 0 ? QJsonValue(m_heldReason) : QJsonValue(QJsonValue::Null)},
    };
}
