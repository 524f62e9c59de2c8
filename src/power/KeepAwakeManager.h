#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// Creates and releases the inhibitors that keep the computer from idle
// sleep (and, on request, the display from idle sleep).
class PowerAssertions
{
public:
    enum class Kind { system, display };
    virtual ~PowerAssertions() = default;

    // Takes an inhibitor named reason; returns its non-zero id, or 0 on failure.
    virtual quint32 create(Kind kind, const QString &reason) = 0;
    // Releases an inhibitor created earlier.
    virtual void release(quint32 id) = 0;
};

// Stands in where the system offers no inhibitor: every creation fails.
class NoPowerAssertions final : public PowerAssertions
{
public:
    quint32 create(Kind, const QString &) override { return 0; }
    void release(quint32) override { }
};

// Holds the keep-awake inhibitors in line with what the app model asks for
// every two seconds. Over NoPowerAssertions (no inhibitor service) it never
// holds anything.
class KeepAwakeManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isHoldingAssertion READ isHoldingAssertion NOTIFY isHoldingAssertionChanged)

public:
    enum class Mode { off, whileAgentsWork, always };
    Q_ENUM(Mode)

    explicit KeepAwakeManager(QObject *parent = nullptr, std::unique_ptr<PowerAssertions> assertions = std::make_unique<NoPowerAssertions>());
    ~KeepAwakeManager() override;

    // "off", "whileAgentsWork", "always"; anything else gives no mode.
    static std::optional<Mode> modeFromString(const QString &raw);
    static QString modeToString(Mode mode);
    // Cases in picker order.
    static QList<Mode> allModes();

    bool isHoldingAssertion() const;
    bool holdsDisplay() const;
    // The reason the held system inhibitor was created with; empty when none is held.
    QString heldReason() const;
    quint32 systemAssertion() const;
    quint32 displayAssertion() const;

    // Brings the held inhibitors in line with the request. An inhibitor
    // already held keeps the reason it was created with; one that failed is
    // tried again on the next call.
    void update(bool keepAwake, bool includeDisplay, const QString &reason);

    QJsonObject stateJson() const;

Q_SIGNALS:
    void isHoldingAssertionChanged();
    // Every call of update(), with what was asked.
    void updateRequested(bool keepAwake, bool includeDisplay, const QString &reason);

private:
    void setIsHoldingAssertion(bool value);

    std::unique_ptr<PowerAssertions> m_assertions;
    bool m_isHoldingAssertion = false;
    quint32 m_systemAssertion = 0;
    quint32 m_displayAssertion = 0;
    bool m_holdsDisplay = false;
    QString m_heldReason;
};
