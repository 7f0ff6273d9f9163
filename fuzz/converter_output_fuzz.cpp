// libFuzzer entry: see FuzzTargets::ConverterOutput. The log area is a real widget, so the
// process gets one QApplication on the offscreen platform.

#include "FuzzTargets.h"

#include <QApplication>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Lives until the process ends, as the fuzzer never returns to us.
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzTargets::ConverterOutput(data, size);
}
