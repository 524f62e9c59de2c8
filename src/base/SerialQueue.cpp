/*
 * Runs posted work in order on one worker thread by queuing calls to a QObject that lives there.
 */
#include "base/SerialQueue.h"

SerialQueue::SerialQueue(const QString &label, QObject *parent)
    : QObject(parent)
    , m_worker(new QObject)
{
    m_thread.setObjectName(label);
    // Queued invocations on the worker then run on that thread, one at a time, in the order they
    // were posted.
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

SerialQueue::~SerialQueue()
{
    // Quits once the running job is done, and waits; the worker is deleted only after the thread
    // has stopped.
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

QString SerialQueue::label() const
{
    return m_thread.objectName();
}

void SerialQueue::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection);
}
