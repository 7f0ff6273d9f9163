// libFuzzer entry: see FuzzTargets::MemberPage.

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzTargets::MemberPage(data, size);
}
