// The shell completions' part that the option table writes: the options,
// what each takes and when each is offered, in each shell's own terms.
#pragma once

#include <string>

// The bash completion's arrays of the options, one index an option.
std::string bashOptions();

// The zsh completion's arrays of the options, with the _arguments specs of each.
std::string zshOptions();

// The fish completion's lists of the options and a `complete` line for each.
std::string fishOptions();
