// The exit statuses, the same for a scan and for check mode.
#pragma once

// Everything read whole and written; with --check, every key checked OK.
constexpr int statusGood = 0;
// Something could not be read whole, or failed; with --check, a key did not check out.
constexpr int statusFailed = 1;
// The command line is wrong, or what it names (the table, --root, --replacements) can't be used.
constexpr int statusTrouble = 2;
