#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <type_traits>

// A named worker thread that runs jobs one after another, in order, and
// hands each result back to the main thread. A result whose receiver is gone
// by the time it arrives is dropped. Destroying the queue waits for the job
// that is running and drops the rest.
class SerialQueue final : public QObject
{
public:
    explicit SerialQueue(const QString &label, QObject *parent = nullptr);
    ~SerialQueue() override;

    QString label() const;

    // Runs work on the queue's thread, then done(result) on the queue's own
    // thread (the main thread), unless receiver has been destroyed meanwhile.
    template<typename Work, typename Done>
    void run(QObject *receiver, Work work, Done done)
    {
        using Result = std::invoke_result_t<Work>;
        QPointer<QObject> guard(receiver);
        post([this, guard, work = std::move(work), done = std::move(done)]() mutable {
            Result result = work();
            QMetaObject::invokeMethod(
                this,
                [guard, done = std::move(done), result = std::move(result)]() mutable {
                    if (guard)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
        });
    }

    // Runs work on the queue's thread; nothing comes back.
    void post(std::function<void()> work);

private:
    QThread m_thread;
    QObject *m_worker;
};
