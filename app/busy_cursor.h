#pragma once

#include <QApplication>
#include <QEventLoop>

// Shows the wait cursor over the whole application for its lifetime.
class BusyCursor {
  public:
    BusyCursor() {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The caller blocks the event loop next; let the cursor reach the
        // screen first, without taking any clicks or keys.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
