/*
 * Formats a message on the stack for the debugger; 2048 bytes exceed wvsprintfA's limit.
 */
#include "player/nimbrel/DebugLog.h"

#include "win/Win32.h"

#include <cstdarg>

void DebugLog(const char* format, ...)
{
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    wvsprintfA(text, format, arguments);
    va_end(arguments);
    OutputDebugStringA(text);
}
