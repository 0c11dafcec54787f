// Sparkle's updater controller and the delegate that holds its relaunch
// back while a job is at work. Objective-C++ with ARC.
#import <Sparkle/Sparkle.h>

#include "mac_updates.h"

#include <QCoreApplication>
#include <QMetaObject>

@interface KaldriUpdaterDelegate : NSObject <SPUUpdaterDelegate>
- (instancetype)initWithGate:(kaldri::UpdateGate*)gate;
@end

@implementation KaldriUpdaterDelegate {
    kaldri::UpdateGate* gate_;
}

- (instancetype)initWithGate:(kaldri::UpdateGate*)gate {
    if ((self = [super init])) gate_ = gate;
    return self;
}

// The user agreed to install: at once when no job is at work, or when the
// last one ends, back on the UI thread whichever job's thread ends it.
- (BOOL)updater:(SPUUpdater*)updater
    shouldPostponeRelaunchForUpdate:(SUAppcastItem*)item
                 untilInvokingBlock:(void (^)(void))installHandler {
    (void)updater;
    (void)item;
    void (^install)(void) = [installHandler copy];
    return gate_->postpone([install] {
        QMetaObject::invokeMethod(
            qApp, [install] { install(); }, Qt::QueuedConnection);
    });
}

@end

namespace kaldri {

struct MacUpdates::Parts {
    // Sparkle keeps its delegate weakly: this keeps it.
    KaldriUpdaterDelegate* delegate = nil;
    SPUStandardUpdaterController* controller = nil;
};

MacUpdates::MacUpdates(UpdateGate& gate) : parts_(std::make_unique<Parts>()) {
    parts_->delegate = [[KaldriUpdaterDelegate alloc] initWithGate:&gate];
    parts_->controller = [[SPUStandardUpdaterController alloc] initWithStartingUpdater:NO
                                                                       updaterDelegate:parts_->delegate
                                                                    userDriverDelegate:nil];
}

MacUpdates::~MacUpdates() = default;

void MacUpdates::start() { [parts_->controller startUpdater]; }

void MacUpdates::check_now() { [parts_->controller checkForUpdates:nil]; }

}  // namespace kaldri
