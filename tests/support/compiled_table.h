// A table compiled as a modder's program includes it: what the game would
// register, so that a test can tell what a table means to the compiler.
#pragma once

#include <string>

// Compiles `table` (the text of a table) inside a function body of a small
// program, in `directory`, whose Tarvik::addReplacement prints "HASH NAME"
// for each call; `before` is code placed before the table in that body (say,
// `bool hd = true;`). Returns the calls, a line each, in the order they run;
// false with `error` set when it does not compile or run.
bool registeredKeys(const std::string& directory, const std::string& table, const std::string& before,
                    std::string* calls, std::string* error);
