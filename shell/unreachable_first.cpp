/*
 * Builds the warning box without showing it, and puts the lock file's path into the advice so the
 * user can find the file.
 */
#include "unreachable_first.h"

#include <QMessageBox>

#include "constants.h"

namespace kaldri {

std::unique_ptr<QMessageBox> unreachable_first_box(const QString& lock_file) {
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Warning, APP_TITLE,
        QString("%1 seems to be running already, but it does not answer.").arg(APP_TITLE), QMessageBox::Ok);
    box->setInformativeText(QString("End the other helper (Quit in its window, or end it in the system's task "
                                    "manager) and start this one again. If no other helper runs, remove the "
                                    "lock file:\n%1")
                                .arg(lock_file));
    // Lets the user select and copy the path with the mouse instead of retyping it.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return box;
}

}  // namespace kaldri
