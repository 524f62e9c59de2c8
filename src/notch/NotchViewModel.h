#pragma once

#include "base/Scheduler.h"
#include "notch/ScreenInfo.h"

#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

class AgentMonitor;
class AlertManager;
class AppSettings;
class BatteryManager;
class Feedback;
class HUDManager;
class LyricsManager;
class MusicManager;
class XcodeBuildMonitor;

// The observable state of the notch: closed or open, the tab, the hover
// peek, the measured notch and, derived from the feature managers, the one
// activity the closed notch shows with the sizes and pointer area that
// follow. Also runs hover-to-open and leave-to-close.
class NotchViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool isHovering READ isHovering NOTIFY isHoveringChanged)
    Q_PROPERTY(Tab tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(bool isDropTargeted READ isDropTargeted WRITE setIsDropTargeted NOTIFY isDropTargetedChanged)
    Q_PROPERTY(QSizeF notchSize READ notchSize NOTIFY notchSizeChanged)
    Q_PROPERTY(bool hasPhysicalNotch READ hasPhysicalNotch NOTIFY hasPhysicalNotchChanged)
    Q_PROPERTY(QRectF screenFrame READ screenFrame NOTIFY screenFrameChanged)
    Q_PROPERTY(bool isPinned READ isPinned WRITE setIsPinned NOTIFY isPinnedChanged)
    Q_PROPERTY(bool isEditingText READ isEditingText WRITE setIsEditingText NOTIFY isEditingTextChanged)
    Q_PROPERTY(Activity activity READ activity NOTIFY activityChanged)
    Q_PROPERTY(bool showsLyricLine READ showsLyricLine NOTIFY showsLyricLineChanged)
    Q_PROPERTY(QSizeF closedSize READ closedSize NOTIFY closedSizeChanged)
    Q_PROPERTY(QRectF hitRect READ hitRect NOTIFY hitRectChanged)
    // The enumerations as their raw strings, for the views.
    Q_PROPERTY(QString statusName READ statusName NOTIFY statusChanged)
    Q_PROPERTY(QString tabName READ tabName WRITE setTabName NOTIFY tabChanged)
    Q_PROPERTY(QString activityName READ activityName NOTIFY activityChanged)

public:
    enum class Status { closed, open };
    Q_ENUM(Status)
    enum class Tab { home, reflect, dev, shelf };
    Q_ENUM(Tab)
    enum class Activity { none, music, charging, hud, alert, agent, build, charged };
    Q_ENUM(Activity)

    // Hover and leave timings, in seconds.
    static constexpr double closeDelay = 0.15;
    // Width of the notch on a screen without one, and its height when the
    // screen has no top panel.
    static constexpr double simulatedNotchWidth = 185.0;
    static constexpr double fallbackNotchHeight = 24.0;

    NotchViewModel(AppSettings *settings, MusicManager *music, BatteryManager *battery, LyricsManager *lyrics, HUDManager *hud,
                   AlertManager *alerts, AgentMonitor *agents, XcodeBuildMonitor *xcode, Scheduler &scheduler, Feedback &feedback,
                   QObject *parent = nullptr);
    ~NotchViewModel() override;

    static QString toString(Status status);
    static QString toString(Tab tab);
    static QString toString(Activity activity);
    // "home", "reflect", "dev" or "shelf"; anything else gives no tab.
    static std::optional<Tab> tabFromString(const QString &raw);
    static QList<Tab> allTabs();

    Status status() const { return m_status; }
    bool isHovering() const { return m_isHovering; }
    Tab tab() const { return m_tab; }
    bool isDropTargeted() const { return m_isDropTargeted; }
    QSizeF notchSize() const { return m_notchSize; }
    bool hasPhysicalNotch() const { return m_hasPhysicalNotch; }
    QRectF screenFrame() const { return m_screenFrame; }
    bool isPinned() const { return m_isPinned; }
    bool isEditingText() const { return m_isEditingText; }

    void setTab(Tab tab);
    QString statusName() const { return toString(m_status); }
    QString tabName() const { return toString(m_tab); }
    QString activityName() const { return toString(m_activity); }
    // An unknown name changes nothing.
    void setTabName(const QString &name);
    // Assigning true (even when it already was) opens the shelf tab.
    void setIsDropTargeted(bool value);
    void setIsPinned(bool value);
    void setIsEditingText(bool value);

    Activity activity() const { return m_activity; }
    bool showsLyricLine() const { return m_showsLyricLine; }
    QSizeF closedSize() const { return m_closedSize; }
    QRectF hitRect() const { return m_hitRect; }

    // Opens the settings window; installed by the app delegate.
    std::function<void()> openSettings;
    // Told after every close; installed by the window controller.
    std::function<void()> didClose;

    // Measures the notch of the screen the panel sits on.
    void configure(const ScreenInfo &screen);
    // Opens the card, switching to tab when one is given.
    void open(std::optional<Tab> tab);
    // Opens on the named tab; an unknown name opens on the last tab.
    Q_INVOKABLE void openTab(const QString &tab) { open(tabFromString(tab)); }
    Q_INVOKABLE void open() { open(std::nullopt); }
    Q_INVOKABLE void close();
    Q_INVOKABLE void requestSettings();
    // A pointer position in screen coordinates; called on every movement and
    // on the pointer poll. Allocates nothing unless a task starts.
    void handleMouse(QPointF point, bool isDraggingFiles);

    QJsonObject stateJson() const;

Q_SIGNALS:
    void statusChanged();
    void isHoveringChanged();
    void tabChanged();
    void isDropTargetedChanged();
    void notchSizeChanged();
    void hasPhysicalNotchChanged();
    void screenFrameChanged();
    void isPinnedChanged();
    void isEditingTextChanged();
    void activityChanged();
    void showsLyricLineChanged();
    void closedSizeChanged();
    void hitRectChanged();

private:
    void setStatus(Status status);
    void setIsHovering(bool value);
    // Recomputes activity, lyric line, closed size and hit rectangle from
    // the fields and the managers, notifying only what changed.
    void refreshDerived();
    Activity computeActivity() const;
    bool computeShowsLyricLine(Activity activity) const;
    QSizeF computeClosedSize(Activity activity, bool showsLyricLine) const;
    QRectF computeHitRect(QSizeF closedSize) const;

    AppSettings *m_settings;
    MusicManager *m_music;
    BatteryManager *m_battery;
    LyricsManager *m_lyrics;
    HUDManager *m_hud;
    AlertManager *m_alerts;
    AgentMonitor *m_agents;
    XcodeBuildMonitor *m_xcode;
    Scheduler &m_scheduler;
    Feedback &m_feedback;

    Status m_status = Status::closed;
    bool m_isHovering = false;
    Tab m_tab = Tab::home;
    bool m_isDropTargeted = false;
    QSizeF m_notchSize{185.0, 32.0};
    bool m_hasPhysicalNotch = true;
    QRectF m_screenFrame;
    bool m_isPinned = false;
    bool m_isEditingText = false;

    Activity m_activity = Activity::none;
    bool m_showsLyricLine = false;
    QSizeF m_closedSize;
    QRectF m_hitRect;

    TaskHandle m_hoverTask;
    TaskHandle m_closeTask;
};
