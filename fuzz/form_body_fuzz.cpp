// libFuzzer entry: see FuzzTargets::FormBody.

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzTargets::FormBody(data, size);
}
