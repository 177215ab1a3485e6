//===- Orvo/Rtl/RtlException.cpp - The runtime's exception classes ------------===//
#include "Orvo/Rtl/RtlException.h"

#include "Orvo/Rtl/RtlString.h"

namespace Orvo {

// Builds every message through SetMessage, which caches a UTF-8 copy beside the UTF-16 text so
// that what() can return a pointer without converting; the two free functions raise the assertion
// and abstract-call errors.
Exception::Exception(string AMessage) {
    SetMessage(std::move(AMessage));
}

Exception::~Exception() = default;

void Exception::SetMessage(string AMessage) {
    FMessage = std::move(AMessage);
    FUtf8 = StringToUtf8(FMessage);
}

void Assert(bool ACondition, const char16_t* AMessage) {
    if (!ACondition) {
        // A null or empty message falls back to the default text.
        throw EAssertionFailed(AMessage && *AMessage ? string(AMessage)
                                                     : string(u"Assertion failure"));
    }
}

void AbstractError() {
    throw EAbstractError(u"Abstract Error");
}

} // namespace Orvo
