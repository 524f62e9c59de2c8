/*
 * Checks the serial queue. Jobs run one after another on a worker thread named after the queue, in
 * the order they were queued. Each result is handed to its done callback on the main thread
 * through a receiver object. A result whose receiver has been destroyed is never delivered.
 */
#include "base/SerialQueue.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>

TEST(SerialQueue, RunsJobsInOrderOnItsNamedThreadAndReturnsOnTheMainThread)
{
    SerialQueue queue(QStringLiteral("com.morrowfen.halvioapp.test"));
    QObject receiver;
    QStringList results;
    QList<QThread *> doneThreads;
    for (int i = 0; i < 5; ++i) {
        // Each job reports its index and the objectName of the thread it ran on, and each done
        // callback records the thread it was called on. Five jobs give five ordered results to
        // compare.
        queue.run(
            &receiver,
            [i] { return QStringLiteral("%1 on %2").arg(i).arg(QThread::currentThread()->objectName()); },
            [&](const QString &result) {
                results << result;
                doneThreads << QThread::currentThread();
            });
    }
    ASSERT_TRUE(waitUntil([&] { return results.size() == 5; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(results.at(i), QStringLiteral("%1 on com.morrowfen.halvioapp.test").arg(i));
    for (QThread *thread : doneThreads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST(SerialQueue, DropsResultsForAReceiverThatIsGone)
{
    SerialQueue queue(QStringLiteral("test"));
    auto receiver = std::make_unique<QObject>();
    bool delivered = false;
    bool later = false;
    // The receiver is destroyed right after the job is queued. Because jobs run in order, the
    // second job's result arriving means the first is finished, so "delivered" is only checked
    // after that.
    queue.run(receiver.get(), [] { return 1; }, [&](int) { delivered = true; });
    receiver.reset();
    QObject alive;
    queue.run(&alive, [] { return 2; }, [&](int) { later = true; });
    ASSERT_TRUE(waitUntil([&] { return later; }));
    EXPECT_FALSE(delivered);
}
