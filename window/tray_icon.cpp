#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QSystemTrayIcon>

#include "helper_gui.h"
#include "status_card.h"

namespace kaldri {

void KALDRIHelperGUI::add_tray_icon() {
    // A desktop without a dock leaves a hidden helper no other sign of life,
    // and no way back but starting it again.
    tray_icon_ = new QSystemTrayIcon(QApplication::windowIcon(), root_.get());
    tray_icon_->setToolTip(card_->tooltip());
    auto* menu = new QMenu(root_.get());
    menu->addAction("Show", [this] { bring_back(WindowCue::tray); });
    if (login_start_action_) {
        menu->addAction(login_start_action_);
        QObject::connect(menu, &QMenu::aboutToShow, root_.get(), [this] { show_login_start(); });
    }
    // After the menu has closed: Quit destroys the window that owns it.
    menu->addAction("Quit", [this] {
        QMetaObject::invokeMethod(
            root_.get(), [this] { quit(); }, Qt::QueuedConnection);
    });
    tray_icon_->setContextMenu(menu);
    QObject::connect(tray_icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) bring_back(WindowCue::tray);
    });
    tray_icon_->show();
}

}  // namespace kaldri
