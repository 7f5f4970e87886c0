/*
 * Lets worker threads' calls run in Qt's event loop. The application object must exist before the
 * pump is constructed, as its pointer is captured then.
 */
#include "app/qt/MainThreadPump.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/MainThread.h"

namespace quarnel {

TMainThreadPump::TMainThreadPump()
{
    MainThread::SetMainThread();
    QCoreApplication* application = QCoreApplication::instance();
    MainThread::SetWakeMainThread([application] {
        // Queued, so the waking thread only posts the call.
        QMetaObject::invokeMethod(
            application, [] { MainThread::CheckSynchronize(0); }, Qt::QueuedConnection);
    });
}

TMainThreadPump::~TMainThreadPump()
{
    MainThread::SetWakeMainThread({});
}

} // namespace quarnel
