// The configuration-manager notification functions, which the cross
// compiler's cfgmgr32.h declares types for but no prototypes. They exist
// since Windows 8 and are missing from older systems and from Wine, so the
// program looks them up at run time instead of importing them: a missing
// import would keep the program from loading, or abort on the first call.
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <cfgmgr32.h>

#if WINVER < 0x0602
#error "device-interface notifications need the Windows 8 declarations of cfgmgr32.h"
#endif

namespace ambertide::platform {

using CmRegisterNotification = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER filter, PVOID context,
                                                  PCM_NOTIFY_CALLBACK callback,
                                                  PHCMNOTIFICATION notify_context);
using CmUnregisterNotification = CONFIGRET(WINAPI*)(HCMNOTIFICATION notify_context);

struct CmNotificationFunctions {
  CmRegisterNotification register_notification = nullptr;
  CmUnregisterNotification unregister_notification = nullptr;
};

// Both from cfgmgr32.dll, looked up once; either is null where the system lacks it.
const CmNotificationFunctions& cm_notification_functions();

}  // namespace ambertide::platform
