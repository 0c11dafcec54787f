#pragma once

#include <memory>

#include <QString>

class QMessageBox;

namespace kaldri {

// What a second start shows when a helper seems to run (its lock file is
// held) but does not answer: what happened and how to get going again. The
// caller shows it with exec().
std::unique_ptr<QMessageBox> unreachable_first_box(const QString& lock_file);

// The same words on lines of text, for a start with no window to show them.
QString unreachable_first_text(const QString& lock_file);

}  // namespace kaldri
