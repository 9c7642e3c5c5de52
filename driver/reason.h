// The tool's own words for the error codes the system gives: one wording on
// every platform, made here, where messages and tables are written.
#pragma once

#include <string>

// The reason a message or a table gives for the error code `error`, an
// errno value or a system error that no errno value stands for, negated:
// the words the GNU C library has for each errno value the tool can meet
// ("not enough memory" for ENOMEM), "error N" for any other; the system's
// own words for its own codes.
std::string errorReason(int error);
