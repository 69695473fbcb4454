// The interface and class identifiers of the type library, defined once.
#include "win/Win32.h"

#include <initguid.h>

#include "Receiver/Receiver_h.h"
