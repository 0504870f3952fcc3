// Resource ids of the window program, shared by its resource script and the
// window code. Plain macros: the resource compiler reads this file too.
#pragma once

// The application's icon group (16, 32, 48 and 256 px). The lowest id, so
// Explorer shows it as the executable's icon.
#define AMBERTIDE_ICON_ID 1
