// Stand-in for Sparkle 2's umbrella header: the updater controller, the
// delegate method the helper implements, and the classes they name, as
// Sparkle's documentation declares them.
#pragma once

#import <objc/NSObject.h>

@class SPUUpdater;
@class SUAppcastItem;

@protocol SPUUpdaterDelegate <NSObject>
@optional
- (BOOL)updater:(SPUUpdater*)updater
    shouldPostponeRelaunchForUpdate:(SUAppcastItem*)item
                 untilInvokingBlock:(void (^)(void))installHandler;
@end

@protocol SPUStandardUserDriverDelegate <NSObject>
@end

@interface SPUStandardUpdaterController : NSObject
- (instancetype)initWithStartingUpdater:(BOOL)startUpdater
                        updaterDelegate:(id<SPUUpdaterDelegate>)updaterDelegate
                     userDriverDelegate:(id<SPUStandardUserDriverDelegate>)userDriverDelegate;
- (void)startUpdater;
- (void)checkForUpdates:(id)sender;
@end
