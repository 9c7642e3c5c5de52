// Reading the command line: the form that 1.0 took, and the option form.
#pragma once

#include <string>

#include "driver/options.h"

// What the command line asks for.
enum class Command { run, help, version, usageError };

// Reads the command line into `options`; for usageError, `error` holds the
// line that says what is wrong.
Command parseCommandLine(int argc, char** argv, Options* options, std::string* error);

// Reads the command line into `options` as 1.0 read it, whatever its
// arguments begin with.
Command parseOneZeroForm(int argc, char** argv, Options* options);
