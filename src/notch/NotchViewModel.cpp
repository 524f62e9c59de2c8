/*
 * Keeps the notch's open or closed state, its tab, hover and drop flags in sync with the screen
 * and the feature managers. Changes to state, hover, notch size, screen frame and the listed
 * manager signals run refreshDerived, which picks one activity by priority and derives the lyric
 * line, the closed size and the pointer hit rectangle from it. handleMouse turns pointer positions
 * into delayed opens and closes through the Scheduler, holding at most one pending hover task and
 * one pending close task. open and close cancel both tasks before acting.
 */
#include "notch/NotchViewModel.h"
#include "base/StateJson.h"

#include "agents/AgentMonitor.h"
#include "alerts/AlertManager.h"
#include "app/AppSettings.h"
#include "base/Feedback.h"
#include "dev/XcodeBuildMonitor.h"
#include "hud/HUDManager.h"
#include "music/LyricsManager.h"
#include "music/MusicManager.h"
#include "power/BatteryManager.h"

#include <QJsonArray>
#include <QMetaEnum>

namespace {
template<typename E>
QString enumKey(E value)
{
    // A value with no key in the meta-enum gives a null key, which becomes an empty string.
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}

// Room the wings of each activity take beside the notch.
double wingAllowance(NotchViewModel::Activity activity, double notchHeight)
{
    using A = NotchViewModel::Activity;
    // Width added beside the notch, both wings together; only music depends on the notch height,
    // e.g. height 32 gives 2 * (32 + 14) = 92.
    switch (activity) {
    case A::none:
        return 0;
    case A::music:
        return 2 * (notchHeight + 14);
    case A::charging:
        return 144;
    case A::hud:
        return 168;
    case A::alert:
        return 128;
    case A::agent:
        return 168;
    case A::build:
        return 168;
    case A::charged:
        return 192;
    }
    return 0;
}
} // namespace

NotchViewModel::NotchViewModel(AppSettings *settings, MusicManager *music, BatteryManager *battery, LyricsManager *lyrics,
                               HUDManager *hud, AlertManager *alerts, AgentMonitor *agents, XcodeBuildMonitor *xcode,
                               Scheduler &scheduler, Feedback &feedback, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_music(music)
    , m_battery(battery)
    , m_lyrics(lyrics)
    , m_hud(hud)
    , m_alerts(alerts)
    , m_agents(agents)
    , m_xcode(xcode)
    , m_scheduler(scheduler)
    , m_feedback(feedback)
{
    // Every input of the derived values, so they are never stale.
    const auto refresh = [this] { refreshDerived(); };
    // Signals from this object and from the managers all feed one recompute; a signal missing here
    // would leave the activity or sizes stale until another input changes.
    connect(this, &NotchViewModel::statusChanged, this, refresh);
    connect(this, &NotchViewModel::isHoveringChanged, this, refresh);
    connect(this, &NotchViewModel::notchSizeChanged, this, refresh);
    connect(this, &NotchViewModel::screenFrameChanged, this, refresh);
    connect(m_settings, &AppSettings::showMusicActivityChanged, this, refresh);
    connect(m_settings, &AppSettings::showChargingActivityChanged, this, refresh);
    connect(m_settings, &AppSettings::lyricsEnabledChanged, this, refresh);
    connect(m_settings, &AppSettings::lyricsUnderNotchChanged, this, refresh);
    connect(m_music, &MusicManager::trackChanged, this, refresh);
    connect(m_music, &MusicManager::isPlayingChanged, this, refresh);
    connect(m_lyrics, &LyricsManager::stateChanged, this, refresh);
    connect(m_battery, &BatteryManager::isShowingChargingActivityChanged, this, refresh);
    connect(m_battery, &BatteryManager::isShowingChargedActivityChanged, this, refresh);
    connect(m_hud, &HUDManager::visibleKindChanged, this, refresh);
    connect(m_alerts, &AlertManager::currentAlertChanged, this, refresh);
    connect(m_agents, &AgentMonitor::justFinishedChanged, this, refresh);
    connect(m_agents, &AgentMonitor::sessionsChanged, this, refresh);
    connect(m_xcode, &XcodeBuildMonitor::freshResultChanged, this, refresh);
    connect(m_xcode, &XcodeBuildMonitor::isBuildingChanged, this, refresh);
    // Fills the derived fields once, since no signal has fired yet.
    refreshDerived();
}

NotchViewModel::~NotchViewModel() = default;

QString NotchViewModel::toString(Status status)
{
    return enumKey(status);
}

QString NotchViewModel::toString(Tab tab)
{
    return enumKey(tab);
}

QString NotchViewModel::toString(Activity activity)
{
    return enumKey(activity);
}

std::optional<NotchViewModel::Tab> NotchViewModel::tabFromString(const QString &raw)
{
    // Linear, case-sensitive match against each tab's key name.
    for (Tab tab : allTabs()) {
        if (toString(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

QList<NotchViewModel::Tab> NotchViewModel::allTabs()
{
    return {Tab::home, Tab::reflect, Tab::dev, Tab::shelf};
}

void NotchViewModel::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void NotchViewModel::setIsHovering(bool value)
{
    if (m_isHovering == value)
        return;
    m_isHovering = value;
    Q_EMIT isHoveringChanged();
}

void NotchViewModel::setTab(Tab tab)
{
    if (m_tab == tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

void NotchViewModel::setTabName(const QString &name)
{
    // Names that match no tab are ignored, so the current tab stays.
    if (const auto tab = tabFromString(name))
        setTab(*tab);
}

void NotchViewModel::setIsDropTargeted(bool value)
{
    if (m_isDropTargeted != value) {
        m_isDropTargeted = value;
        Q_EMIT isDropTargetedChanged();
    }
    // Runs even when the flag was already true, so every drop-target report pulls the card open on
    // the shelf.
    if (value)
        open(Tab::shelf);
}

void NotchViewModel::setIsPinned(bool value)
{
    if (m_isPinned == value)
        return;
    m_isPinned = value;
    Q_EMIT isPinnedChanged();
}

void NotchViewModel::setIsEditingText(bool value)
{
    if (m_isEditingText == value)
        return;
    m_isEditingText = value;
    Q_EMIT isEditingTextChanged();
}

NotchViewModel::Activity NotchViewModel::computeActivity() const
{
    // Checked in priority order, first match wins. The HUD takes the notch only while closed; a
    // just-finished agent or one needing input outranks charging, building and music, while merely
    // working agents come last.
    if (m_hud->visibleKind() && m_status == Status::closed)
        return Activity::hud;
    if (m_alerts->currentAlert())
        return Activity::alert;
    if (m_xcode->freshResult())
        return Activity::build;
    if (m_agents->justFinished())
        return Activity::agent;
    if (m_agents->sessionNeedingInput())
        return Activity::agent;
    if (m_battery->isShowingChargedActivity())
        return Activity::charged;
    if (m_settings->showChargingActivity() && m_battery->isShowingChargingActivity())
        return Activity::charging;
    if (m_xcode->isBuilding())
        return Activity::build;
    if (m_settings->showMusicActivity() && m_music->track() && m_music->isPlaying())
        return Activity::music;
    if (m_agents->isAnyWorking())
        return Activity::agent;
    return Activity::none;
}

bool NotchViewModel::computeShowsLyricLine(Activity activity) const
{
    // A lyric line needs the music activity, both lyric settings, a current track and synced
    // lyrics for it.
    if (activity != Activity::music || !m_settings->lyricsEnabled() || !m_settings->lyricsUnderNotch())
        return false;
    const auto track = m_music->track();
    return track && m_lyrics->hasSyncedLyricsFor(*track);
}

QSizeF NotchViewModel::computeClosedSize(Activity activity, bool showsLyricLine) const
{
    const double w = m_notchSize.width();
    const double h = m_notchSize.height();
    // Notch 185 x 32 with music and a lyric line: width 185 + 92 + 12 = 289, height 32 + 22 = 54;
    // hovering adds 14 and 4, giving 303 x 58.
    double width = w + wingAllowance(activity, h) + 12;
    double height = h + (showsLyricLine ? 22 : 0);
    // An alert grows the notch downward by 52 and widens it to at least 420, e.g. 185 + 128 + 12 =
    // 325 becomes 420.
    if (activity == Activity::alert) {
        height += 52;
        width = std::max(width, 420.0);
    }
    if (m_isHovering) {
        width += 14;
        height += 4;
    }
    return {width, height};
}

QRectF NotchViewModel::computeHitRect(QSizeF closedSize) const
{
    // Open uses a fixed 698 wide card, as tall as the notch plus 172 (204 for a 32 high notch);
    // closed uses the closed size.
    const QSizeF size = m_status == Status::open ? QSizeF(698, m_notchSize.height() + 172) : closedSize;
    // Centred on the screen and hanging from its top edge.
    QRectF rect(m_screenFrame.center().x() - size.width() / 2, m_screenFrame.top(), size.width(), size.height());
    // A closed 289 x 54 notch at centre x 960 spans 815.5 to 1104.5; the margin makes the hit rect
    // 807.5 to 1112.5 wide and reaching from -6 to 60.
    if (m_status == Status::closed)
        rect.adjust(-8, -6, 8, 6);
    return rect;
}

void NotchViewModel::refreshDerived()
{
    const Activity activity = computeActivity();
    const bool showsLyricLine = computeShowsLyricLine(activity);
    const QSizeF closedSize = computeClosedSize(activity, showsLyricLine);
    const QRectF hitRect = computeHitRect(closedSize);

    // Differences are taken before the fields are overwritten, and all fields are written before
    // any signal, so slots that read several derived values or call back in during these emissions
    // see one consistent set.
    const bool activityDiffers = activity != m_activity;
    const bool lyricDiffers = showsLyricLine != m_showsLyricLine;
    const bool sizeDiffers = closedSize != m_closedSize;
    const bool rectDiffers = hitRect != m_hitRect;
    m_activity = activity;
    m_showsLyricLine = showsLyricLine;
    m_closedSize = closedSize;
    m_hitRect = hitRect;
    if (activityDiffers)
        Q_EMIT activityChanged();
    if (lyricDiffers)
        Q_EMIT showsLyricLineChanged();
    if (sizeDiffers)
        Q_EMIT closedSizeChanged();
    if (rectDiffers)
        Q_EMIT hitRectChanged();
}

void NotchViewModel::configure(const ScreenInfo &screen)
{
    // The frame is published first, so the refresh it triggers already centres the hit rect on the
    // new screen.
    if (m_screenFrame != screen.frame) {
        m_screenFrame = screen.frame;
        Q_EMIT screenFrameChanged();
    }

    QSizeF size;
    bool physical = false;
    // A physical notch needs a positive top inset and both auxiliary top areas; its width is what
    // remains between them, e.g. 1512 - 660 - 660 = 192, and its height is the inset.
    if (screen.topSafeAreaInset > 0 && screen.auxiliaryTopLeftArea && screen.auxiliaryTopRightArea) {
        size = QSizeF(screen.frame.width() - screen.auxiliaryTopLeftArea->width() - screen.auxiliaryTopRightArea->width(),
                      screen.topSafeAreaInset);
        physical = true;
    } else {
        // The top panel's height: how far the usable area starts below the top.
        double height = screen.availableFrame.top() - screen.frame.top();
        // No top panel, e.g. available top equal to frame top, falls back to 24.
        if (height <= 0)
            height = fallbackNotchHeight;
        size = QSizeF(simulatedNotchWidth, height);
    }
    if (m_notchSize != size) {
        m_notchSize = size;
        Q_EMIT notchSizeChanged();
    }
    if (m_hasPhysicalNotch != physical) {
        m_hasPhysicalNotch = physical;
        Q_EMIT hasPhysicalNotchChanged();
    }
}

void NotchViewModel::open(std::optional<Tab> tab)
{
    // Cancelling both tasks stops a pending hover-open or leave-close from firing after this
    // explicit open.
    m_hoverTask.cancel();
    m_closeTask.cancel();
    // The tab switches even when the card is already open; haptics and the state change only
    // happen on a real transition.
    if (tab && *tab != m_tab)
        setTab(*tab);
    if (m_status == Status::open)
        return;
    if (m_settings->hapticsEnabled())
        m_feedback.hapticTap();
    setStatus(Status::open);
    // Hover peek is cleared because the open card replaces it.
    setIsHovering(false);
}

void NotchViewModel::close()
{
    m_hoverTask.cancel();
    m_closeTask.cancel();
    if (m_status == Status::closed)
        return;
    // The drop flag is written directly rather than through setIsDropTargeted.
    if (m_isDropTargeted) {
        m_isDropTargeted = false;
        Q_EMIT isDropTargetedChanged();
    }
    // A pin holds the card open for one opening only.
    setIsPinned(false);
    setStatus(Status::closed);
    // didClose runs after the status is already closed.
    if (didClose)
        didClose();
}

void NotchViewModel::requestSettings()
{
    if (openSettings)
        openSettings();
}

void NotchViewModel::handleMouse(QPointF point, bool isDraggingFiles)
{
    const bool inside = m_hitRect.contains(point);

    if (m_status == Status::open) {
        // While open, a pointer on the card, a pin, text editing, a drop target or a file drag
        // each keeps it open and cancels any pending close.
        if (inside || m_isPinned || m_isEditingText || m_isDropTargeted || isDraggingFiles) {
            m_closeTask.cancel();
            return;
        }
        // A pending close is not restarted, so the 0.15 s delay counts from the first move off the
        // card.
        if (m_closeTask.isPending())
            return;
        m_closeTask = m_scheduler.after(closeDelay, [this] { close(); });
        return;
    }

    // Leaving the closed notch drops any pending hover-open and the peek.
    if (!inside) {
        m_hoverTask.cancel();
        setIsHovering(false);
        return;
    }
    // Dragging files over the closed notch opens the shelf at once, without the hover delay.
    if (isDraggingFiles) {
        open(Tab::shelf);
        return;
    }
    // With open-on-hover off, the pointer only shows the hover peek.
    if (!m_settings->openOnHover()) {
        setIsHovering(true);
        return;
    }
    if (m_hoverTask.isPending())
        return;
    // Only one hover-open is scheduled per stay; later moves inside the notch leave it running.
    m_hoverTask = m_scheduler.after(m_settings->hoverDelay(), [this] { open(std::nullopt); });
}

QJsonObject NotchViewModel::stateJson() const
{
    // Enumerations are written as their key names, sizes and rectangles through StateJson.
    return {
        {QStringLiteral("status"), toString(m_status)},
        {QStringLiteral("tab"), toString(m_tab)},
        {QStringLiteral("activity"), toString(m_activity)},
        {QStringLiteral("isHovering"), m_isHovering},
        {QStringLiteral("isDropTargeted"), m_isDropTargeted},
        {QStringLiteral("isPinned"), m_isPinned},
        {QStringLiteral("isEditingText"), m_isEditingText},
        {QStringLiteral("showsLyricLine"), m_showsLyricLine},
        {QStringLiteral("closedSize"), StateJson::size(m_closedSize)},
        {QStringLiteral("notchSize"), StateJson::size(m_notchSize)},
        {QStringLiteral("hasPhysicalNotch"), m_hasPhysicalNotch},
        {QStringLiteral("hitRect"), StateJson::rect(m_hitRect)},
        {QStringLiteral("screenFrame"), StateJson::rect(m_screenFrame)},
    };
}
