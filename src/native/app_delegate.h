#pragma once
#include <QObject>

// The program's application delegate: it answers the application loop's two questions.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    bool applicationSupportsSecureRestorableState() const { return true; }
};
