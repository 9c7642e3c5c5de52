#include "driver/check.h"

int runCheck(const Options&, unsigned, Output* out) {
    reportPlainly(out, "--check", "not built yet");
    return 2;
}
