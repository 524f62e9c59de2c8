/*
 * Plays named event sounds through libcanberra and does nothing for haptic taps. A sound name is
 * first mapped to a freedesktop sound-theme event id, and names without one are ignored. The
 * canberra context lives in a private struct owned by SystemFeedback. It is created on the first
 * playable sound and destroyed with the object. A failed creation is remembered, so later calls
 * return at once without trying again.
 */
#include "base/Feedback.h"

#include <QLoggingCategory>

#include <canberra.h>

Q_LOGGING_CATEGORY(lcFeedback, "halvio.feedback", QtWarningMsg)

struct SystemFeedback::Context {
    // Null until the first playable sound; the destructor frees it only if it was set.
    ca_context *context = nullptr;
    // Set once creation fails; playSound then gives up for the rest of the object's life.
    bool failed = false;
};

SystemFeedback::SystemFeedback()
    : m_context(std::make_unique<Context>())
{
}

SystemFeedback::~SystemFeedback()
{
    if (m_context->context)
        ca_context_destroy(m_context->context);
}

void SystemFeedback::hapticTap()
{
}

QString SystemFeedback::eventIdForSound(const QString &name)
{
    // Sounds of the same character from the freedesktop theme.
    if (name == u"Glass")
        return QStringLiteral("complete");
    if (name == u"Basso")
        return QStringLiteral("dialog-error");
    if (name == u"Purr")
        return QStringLiteral("power-plug");
    return {};
}

void SystemFeedback::playSound(const QString &name)
{
    const QString id = eventIdForSound(name);
    if (id.isEmpty() || m_context->failed)
        return;
    if (!m_context->context) {
        // Opened on first use, so an app that never plays a sound never
        // connects to the sound server.
        if (ca_context_create(&m_context->context) != CA_SUCCESS) {
            // Recorded so that no later call tries to connect again.
            m_context->failed = true;
            m_context->context = nullptr;
            qCDebug(lcFeedback) << "no sound context";
            return;
        }
        ca_context_change_props(m_context->context, CA_PROP_APPLICATION_NAME, "Halvio", CA_PROP_APPLICATION_ID, "com.morrowfen.halvioapp", nullptr);
    }
    const QByteArray eventId = id.toUtf8();
    // Id 0 plays the sound without tracking it; a failure is only logged at debug level.
    const int rc = ca_context_play(m_context->context, 0, CA_PROP_EVENT_ID, eventId.constData(), nullptr);
    if (rc != CA_SUCCESS)
        qCDebug(lcFeedback) << "could not play" << name << ca_strerror(rc);
}
