#pragma once

// Winsock 2 has to come before windows.h; include this in place of either.
#include <winsock2.h>

#include <windows.h>
