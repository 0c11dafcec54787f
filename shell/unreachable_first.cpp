/*
 * Builds the words for a helper that holds the lock but stays silent, once as a message box and
 * once as plain text, from the same two functions.
 */
#include "unreachable_first.h"

#include <QMessageBox>

#include "constants.h"

namespace kaldri {

namespace {

QString what_happened() { return QString("%1 seems to be running already, but it does not answer.").arg(APP_TITLE); }

QString what_to_do(const QString& lock_file) {
    return QString(
               "End the other helper (Quit in its window, or end it in the system's task manager) and start "
               "this one again. If no other helper runs, remove the lock file:\n%1")
        .arg(lock_file);
}

}  // namespace

std::unique_ptr<QMessageBox> unreachable_first_box(const QString& lock_file) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, APP_TITLE, what_happened(), QMessageBox::Ok);
    box->setInformativeText(what_to_do(lock_file));
    // Lets the user copy the lock file's path out of the box.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return box;
}

// Joins both parts with a newline.
QString unreachable_first_text(const QString& lock_file) { return what_happened() + "\n" + what_to_do(lock_file); }

}  // namespace kaldri
