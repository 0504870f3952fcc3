// The configuration-manager notification functions, which the cross
// compiler's cfgmgr32.h declares types for but no prototypes; its import
// library exports both.
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <cfgmgr32.h>

#if WINVER < 0x0602
#error "device-interface notifications need the Windows 8 declarations of cfgmgr32.h"
#endif

extern "C" {
CMAPI CONFIGRET WINAPI CM_Register_Notification(PCM_NOTIFY_FILTER filter, PVOID context,
                                                PCM_NOTIFY_CALLBACK callback,
                                                PHCMNOTIFICATION notify_context);
CMAPI CONFIGRET WINAPI CM_Unregister_Notification(HCMNOTIFICATION notify_context);
}
