#include "hud/HUDManager.h"

HUDManager::HUDManager(AppSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
}

std::optional<HUDKind> HUDManager::visibleKind() const
{
    return m_visibleKind;
}

QVariant HUDManager::visibleKindVariant() const
{
    return m_visibleKind ? QVariant::fromValue(*m_visibleKind) : QVariant();
}

float HUDManager::volume() const
{
    return m_volume;
}

bool HUDManager::isMuted() const
{
    return m_isMuted;
}

float HUDManager::brightness() const
{
    return m_brightness;
}

bool HUDManager::isAccessibilityTrusted() const
{
    return m_isAccessibilityTrusted;
}

float HUDManager::level() const
{
    if (!m_visibleKind)
        return 0.0f;
    switch (*m_visibleKind) {
    case HUDKind::brightness:
        return m_brightness;
    case HUDKind::volume:
        return m_isMuted ? 0.0f : m_volume;
    }
    return 0.0f;
}

void HUDManager::setVisibleKind(const std::optional<HUDKind> &kind)
{
    if (m_visibleKind == kind)
        return;
    const float before = level();
    m_visibleKind = kind;
    Q_EMIT visibleKindChanged();
    notifyLevel(before);
}

void HUDManager::setVolume(float volume)
{
    if (m_volume == volume)
        return;
    const float before = level();
    m_volume = volume;
    Q_EMIT volumeChanged();
    notifyLevel(before);
}

void HUDManager::setIsMuted(bool isMuted)
{
    if (m_isMuted == isMuted)
        return;
    const float before = level();
    m_isMuted = isMuted;
    Q_EMIT isMutedChanged();
    notifyLevel(before);
}

void HUDManager::setBrightness(float brightness)
{
    if (m_brightness == brightness)
        return;
    const float before = level();
    m_brightness = brightness;
    Q_EMIT brightnessChanged();
    notifyLevel(before);
}

void HUDManager::setIsAccessibilityTrusted(bool isTrusted)
{
    if (m_isAccessibilityTrusted == isTrusted)
        return;
    m_isAccessibilityTrusted = isTrusted;
    Q_EMIT isAccessibilityTrustedChanged();
}

void HUDManager::notifyLevel(float before)
{
    if (level() != before)
        Q_EMIT levelChanged();
}

void HUDManager::start()
{
}

void HUDManager::requestAccessibilityAccess()
{
}

QJsonObject HUDManager::stateJson() const
{
    return {
        {QStringLiteral("visibleKind"),
         m_visibleKind ? QJsonValue(toString(*m_visibleKind)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("volume"), static_cast<double>(m_volume)},
        {QStringLiteral("isMuted"), m_isMuted},
        {QStringLiteral("brightness"), static_cast<double>(m_brightness)},
        {QStringLiteral("isAccessibilityTrusted"), m_isAccessibilityTrusted},
        {QStringLiteral("level"), static_cast<double>(level())},
    };
}
