// What the Windows platform file makes of the tool's paths before they reach
// the system; declared here for the other Windows calls and for the tests.
#pragma once

#include <windows.h>

#include <string>

// The form of `path` (WTF-8, "/" or "\" between names) that the wide calls
// take: made whole against the current directory as the system would make
// it, with "\" between names and the prefix "\\?\" that lifts the limit of
// MAX_PATH characters ("\\?\UNC\" for a share); a path already in that form
// or naming a device is taken as it stands. False with `error` set when
// there is none: ERROR_INVALID_NAME for bytes that are no WTF-8.
bool systemPath(const char* path, std::wstring* wide, DWORD* error);
