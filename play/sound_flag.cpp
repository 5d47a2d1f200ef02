// The process-wide sound flag: on until the stored setting says otherwise.
#include "painter.h"

BYTE g_bSound = 1;
