// The hour-glass cursor for the time a guard lives.
#pragma once

#include <QApplication>

// Shows the wait cursor from construction to destruction, on every way out. User-interface thread only.
class TBusyCursor
{
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};
