#pragma once
#include "common/completer.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

// Opens `dialog` and completes with the code it finished with (Rejected when it is destroyed
// first); the dialog is deleted afterwards. The caller resumes on the next turn of the event
// loop: never inside the dialog's destructor, where the dialog is already half gone.
inline QCoro::Task<int> askDialog(QDialog *dialog)
{
    const Completer<int> finished;
    QObject::connect(dialog, &QDialog::finished, dialog, [finished](int code) { finished.completeLater(code); });
    QObject::connect(dialog, &QObject::destroyed, [finished] { finished.completeLater(QDialog::Rejected); });
    QPointer<QDialog> guard(dialog);
    dialog->open();
    const int code = co_await finished;
    if (guard)
        guard->deleteLater();
    co_return code;
}
