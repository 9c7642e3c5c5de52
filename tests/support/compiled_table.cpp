/*
 * Writes a table into a small generated program, compiles and runs it through the shell, and hands
 * back what the program printed.
 */
#include "tests/support/compiled_table.h"

#include <cstdlib>

#include "tests/support/fixture.h"

bool registeredKeys(const std::string& directory, const std::string& table, const std::string& before,
                    std::string* calls, std::string* error) {
    writeFile(directory + "/compiled.inc", table);
    writeFile(directory + "/compiled.cpp",
              "#include <cstdio>\n"
              "namespace Tarvik { void addReplacement(const char* hash, const char* name) {\n"
              "    std::printf(\"%s %s\\n\", hash, name); } }\n"
              "int main() {\n" +
                  before + "\n#include \"compiled.inc\"\n}\n");
    std::string command =
        "cd '" + directory +
        "' && " MIPSTAMP_CXX
        " -std=c++17 -w -o compiled compiled.cpp 2> compiled.err && ./compiled > compiled.txt";
    if (std::system(command.c_str()) != 0) {
        *error = readFile(directory + "/compiled.err");
        // Only the compiler's stderr goes to compiled.err, so a program that compiles but then
        // fails can leave it empty; the caller still gets a reason.
        if (error->empty()) *error = "the program did not run";
        return false;
    }
    *calls = readFile(directory + "/compiled.txt");
    return true;
}
