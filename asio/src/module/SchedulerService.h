// The multimedia class scheduler service, loaded while the module is up and joined by each
// streaming thread. Loaded from the system folder by full path, never by bare name, so no
// library of that name in the host's current folder is ever taken for it.
#pragma once

#include "win/Types.h"

// Loads "Avrt.dll" and its three entry points; with any of them missing the service counts as
// absent (nothing kept). Module start-up only.
void loadSchedulerService();
// Module shut-down only.
void unloadSchedulerService();

// Joins the calling thread to the "Pro Audio" task at high priority: the task handle, or null
// without the service or when the service refuses.
HANDLE joinProAudioTask();
// Leaves a task joinProAudioTask gave (null: nothing).
void leaveSchedulerTask(HANDLE task);
