/*
 * The message is also kept as UTF-8 bytes so that what() returns a pointer lasting as long as the
 * exception; FullTypeName demangles typeid names and falls back to the raw name.
 */
#include "platform/RuntimeException.h"

#include <cxxabi.h>
#include <memory>
#include <typeinfo>

RuntimeException::RuntimeException(QString message)
    : message_(std::move(message)), utf8_(message_.toUtf8()) {}

QString FullTypeName(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
}
