#pragma once

/// The player's one log function: formats with wvsprintfA (at most 1024 characters) and passes the text to
/// OutputDebugStringA. Formats begin with "[module][function] " and end with a newline.
void DebugLog(const char* format, ...);
