/*
 * Holds the user's preferences in memory and mirrors them into a Defaults store. The constructor
 * first registers fallback values for every key, then reads each member back once, so a key never
 * written before yields its registered value. Every generated setter goes through assign, which
 * overwrites the member, emits the matching change signal only when the value differs, and writes
 * to the store on each call. stateJson walks this class's own Qt properties to build a JSON
 * snapshot, spelling the keep-awake mode as text.
 */
#include "app/AppSettings.h"

#include "base/Defaults.h"

#include <QMetaProperty>

#include <limits>

namespace {
// Saturates rather than truncates, so an out-of-range stored number cannot wrap to an unrelated
// int: a value above int's maximum becomes that maximum, and one below int's minimum becomes that
// minimum.
int clampToInt(qint64 value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Fallback values for keys the store has no entry for. Each key must be spelled exactly like the
// property name, because the setters write under that name. A mismatch would read one key and save
// another.
QVariantHash registrationDefaults()
{
    return {
        {QStringLiteral("openOnHover"), true},
        {QStringLiteral("hoverDelay"), 0.1},
        {QStringLiteral("hapticsEnabled"), true},
        {QStringLiteral("showMusicActivity"), true},
        {QStringLiteral("showChargingActivity"), true},
        {QStringLiteral("lyricsEnabled"), true},
        {QStringLiteral("lyricsUnderNotch"), false},
        {QStringLiteral("lyricsPanelVisible"), false},
        {QStringLiteral("replaceSystemHUD"), true},
        {QStringLiteral("notificationAlertsEnabled"), true},
        {QStringLiteral("alertSoundEnabled"), true},
        {QStringLiteral("keepAwakeMode"), QStringLiteral("whileAgentsWork")},
        {QStringLiteral("keepDisplayAwake"), false},
        {QStringLiteral("agentFinishAlerts"), true},
        {QStringLiteral("fullChargeAlert"), true},
        {QStringLiteral("fullChargeTarget"), 100},
        {QStringLiteral("xcodeBuildStatusEnabled"), true},
        {QStringLiteral("buildFailureSound"), true},
    };
}
} // namespace

AppSettings::AppSettings(Defaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    // Runs before any read, so every lookup below has a value to fall back on.
    m_defaults.registerDefaults(registrationDefaults());

    // Shorthand for the boolean lookups; the literal key is taken as Latin-1 text.
    auto flag = [this](const char *key) { return m_defaults.boolValue(QString::fromLatin1(key)); };
    m_openOnHover = flag("openOnHover");
    m_hoverDelay = m_defaults.doubleValue(QStringLiteral("hoverDelay"));
    m_hapticsEnabled = flag("hapticsEnabled");
    m_showMusicActivity = flag("showMusicActivity");
    m_showChargingActivity = flag("showChargingActivity");
    m_lyricsEnabled = flag("lyricsEnabled");
    m_lyricsUnderNotch = flag("lyricsUnderNotch");
    m_lyricsPanelVisible = flag("lyricsPanelVisible");
    m_replaceSystemHUD = flag("replaceSystemHUD");
    m_notificationAlertsEnabled = flag("notificationAlertsEnabled");
    m_alertSoundEnabled = flag("alertSoundEnabled");
    // A stored string that modeFromString does not recognise, such as a hand-edited value, falls
    // back to whileAgentsWork instead of leaving the member unset.
    m_keepAwakeMode = KeepAwakeManager::modeFromString(m_defaults.stringValue(QStringLiteral("keepAwakeMode")))
                          .value_or(KeepAwakeManager::Mode::whileAgentsWork);
    m_keepDisplayAwake = flag("keepDisplayAwake");
    m_agentFinishAlerts = flag("agentFinishAlerts");
    m_fullChargeAlert = flag("fullChargeAlert");
    // integerValue yields a 64-bit value, which is clamped here rather than cast.
    m_fullChargeTarget = clampToInt(m_defaults.integerValue(QStringLiteral("fullChargeTarget")));
    m_xcodeBuildStatusEnabled = flag("xcodeBuildStatusEnabled");
    m_buildFailureSound = flag("buildFailureSound");
}

// Shared body of every setter. The change test needs only operator== on T. The signal fires after
// the member holds the new value, so a slot reading the getter sees it. stored is the value
// already converted for the store, for example the mode's text rather than the enum.
template<typename T>
void AppSettings::assign(T &field, const T &value, const QString &key, const QVariant &stored, void (AppSettings::*changed)())
{
    const bool differs = !(field == value);
    field = value;
    if (differs)
        Q_EMIT(this->*changed)();
    // Written on every assignment, so the store and the object never disagree.
    m_defaults.setValue(key, stored);
}

// Expands to setName(Type value), which writes m_name under the key spelled as the name argument
// and notifies through nameChanged. stored is an expression in value, evaluated inside each
// setter. For example, HoverDelay/hoverDelay defines setHoverDelay, which writes m_hoverDelay
// under "hoverDelay" as a double.
#define HALVIO_SETTER(Name, name, Type, stored)                                                                        \
    void AppSettings::set##Name(Type value)                                                                            \
    {                                                                                                                  \
        assign(m_##name, value, QStringLiteral(#name), stored, &AppSettings::name##Changed);                           \
    }

// The keep-awake setter below stores modeToString's text, so the constructor's stringValue read
// can parse it back with modeFromString.
HALVIO_SETTER(OpenOnHover, openOnHover, bool, QVariant(value))
HALVIO_SETTER(HoverDelay, hoverDelay, double, QVariant(value))
HALVIO_SETTER(HapticsEnabled, hapticsEnabled, bool, QVariant(value))
HALVIO_SETTER(ShowMusicActivity, showMusicActivity, bool, QVariant(value))
HALVIO_SETTER(ShowChargingActivity, showChargingActivity, bool, QVariant(value))
HALVIO_SETTER(LyricsEnabled, lyricsEnabled, bool, QVariant(value))
HALVIO_SETTER(LyricsUnderNotch, lyricsUnderNotch, bool, QVariant(value))
HALVIO_SETTER(LyricsPanelVisible, lyricsPanelVisible, bool, QVariant(value))
HALVIO_SETTER(ReplaceSystemHUD, replaceSystemHUD, bool, QVariant(value))
HALVIO_SETTER(NotificationAlertsEnabled, notificationAlertsEnabled, bool, QVariant(value))
HALVIO_SETTER(AlertSoundEnabled, alertSoundEnabled, bool, QVariant(value))
HALVIO_SETTER(KeepAwakeMode, keepAwakeMode, KeepAwakeManager::Mode, QVariant(KeepAwakeManager::modeToString(value)))
HALVIO_SETTER(KeepDisplayAwake, keepDisplayAwake, bool, QVariant(value))
HALVIO_SETTER(AgentFinishAlerts, agentFinishAlerts, bool, QVariant(value))
HALVIO_SETTER(FullChargeAlert, fullChargeAlert, bool, QVariant(value))
HALVIO_SETTER(FullChargeTarget, fullChargeTarget, int, QVariant(value))
HALVIO_SETTER(XcodeBuildStatusEnabled, xcodeBuildStatusEnabled, bool, QVariant(value))
HALVIO_SETTER(BuildFailureSound, buildFailureSound, bool, QVariant(value))

#undef HALVIO_SETTER

QJsonObject AppSettings::stateJson() const
{
    QJsonObject out;
    const QMetaObject *meta = metaObject();
    // Starting at propertyOffset skips the properties inherited from QObject, so only this class's
    // preferences appear, in the order of their Q_PROPERTY lines.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString key = QString::fromLatin1(property.name());
        // The mode goes through modeToString, the same text the store holds, instead of through
        // the property's variant.
        if (key == u"keepAwakeMode")
            out.insert(key, KeepAwakeManager::modeToString(m_keepAwakeMode));
        else
            out.insert(key, QJsonValue::fromVariant(property.read(this)));
    }
    return out;
}
