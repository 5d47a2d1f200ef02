// The one application object, constructed before WinMain runs.
#include "Bonkaboo.h"

CBonkabooApp theApp;
