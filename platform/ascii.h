// ASCII upper-casing: the one rule by which names are matched, sorted and
// turned into replacement names, kept at the bottom so that every layer,
// the table forms too, uses this one copy without taking in the OS seam.
#pragma once

#include <string>

// `c` with ASCII a to z upper-cased, every other byte as it is.
inline char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// `text` with ASCII a to z upper-cased.
inline std::string asciiUpperCased(std::string text) {
    for (char& c : text) c = asciiUpper(c);
    return text;
}
