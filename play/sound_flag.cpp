// The process-wide sound flag: on until the stored setting says otherwise.
#include "sound_flag.h"

BYTE g_bSound = 1;
