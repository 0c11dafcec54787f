#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QSystemTrayIcon>

#include "helper_gui.h"

namespace kaldri {

void KALDRIHelperGUI::add_tray_icon() {
    // A desktop without a dock leaves a hidden helper no other sign of life,
    // and no way back but starting it again.
    tray_icon = new QSystemTrayIcon(QApplication::windowIcon(), root.get());
    tray_icon->setToolTip(status_title->text());
    auto* menu = new QMenu(root.get());
    menu->addAction("Show", [this] { on_reopen(); });
    // After the menu has closed: Quit destroys the window that owns it.
    menu->addAction("Quit", [this] {
        QMetaObject::invokeMethod(
            root.get(), [this] { quit(); }, Qt::QueuedConnection);
    });
    tray_icon->setContextMenu(menu);
    QObject::connect(tray_icon, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) on_reopen();
    });
    tray_icon->show();
}

}  // namespace kaldri
