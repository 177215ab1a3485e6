//===- Orvo/Rtl/RtlException.h - The runtime's exception classes --------------===//
//
// Exception with a message and an inner exception, the assertion that always
// raises, and the runtime's conversion, abstract-method, operating-system and
// encoding errors. Every class is declared with OV_DECLARE_EXCEPTION, which
// gives it Toss (create exactly this class and raise it) and its class name.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlTypes.h"

#include <exception>

namespace Orvo {

/// Root of every exception the library raises. The message is UTF-16; what()
/// gives it in UTF-8. An inner exception is attached by RaiseOuterException.
class Exception : public std::exception {
public:
    /// An exception with message AMessage and no inner exception.
    explicit Exception(string AMessage);
    ~Exception() override;
    ///@{
    /// Copies keep the message and the inner exception.
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ///@}

    /// The message, as given or last set.
    const string& Message() const noexcept { return FMessage; }
    /// Replaces the message (what() follows it).
    void SetMessage(string AMessage);
    /// The message in UTF-8; valid until the message changes or the object goes.
    const char* what() const noexcept override { return FUtf8.c_str(); }

    /// The exception that was being handled when this one was raised with
    /// RaiseOuterException; empty otherwise.
    std::exception_ptr InnerException() const noexcept { return FInner; }
    /// Attaches the exception this one was raised from (RaiseOuterException does).
    void SetInnerException(std::exception_ptr AInner) noexcept { FInner = std::move(AInner); }

    /// The class's own name, as the runtime's ClassName reports it.
    virtual string ClassName() const { return StaticClassName(); }
    /// The class name, as ClassName reports it.
    static const char16_t* StaticClassName() { return u"Exception"; }
    /// Raises a copy of this object with its exact class.
    [[noreturn]] virtual void Raise() const { throw *this; }

    /// Creates exactly this class with message AMessage and raises it.
    [[noreturn]] static void Toss(const string& AMessage) { throw Exception(AMessage); }

private:
    string FMessage;
    std::string FUtf8;
    std::exception_ptr FInner;
};

/// Raises AOuter with the exception currently being handled as its inner
/// exception. Only meaningful inside a catch block.
template <class E> [[noreturn]] void RaiseOuterException(E AOuter) {
    AOuter.SetInnerException(std::current_exception());
    AOuter.Raise();
}

} // namespace Orvo

/// Declares exception class Name deriving from Parent, inheriting Parent's
/// constructors, with Toss, ClassName and Raise of its own.
#define OV_DECLARE_EXCEPTION(Name, Parent)                                                         \
    class Name : public Parent {                                                                   \
    public:                                                                                        \
        using Parent::Parent;                                                                      \
        static const char16_t* StaticClassName() { return u"" #Name; }                             \
        ::Orvo::string ClassName() const override { return StaticClassName(); }                    \
        [[noreturn]] void Raise() const override { throw *this; }                                  \
        [[noreturn]] static void Toss(const ::Orvo::string& AMessage) { throw Name(AMessage); }    \
    }

namespace Orvo {

/// A failed precondition; raised by Assert in every build.
OV_DECLARE_EXCEPTION(EAssertionFailed, Exception);
/// A text that is not a valid number, or a format that does not match its arguments.
OV_DECLARE_EXCEPTION(EConvertError, Exception);
/// A call of an operation that the object's class leaves abstract.
OV_DECLARE_EXCEPTION(EAbstractError, Exception);
/// An unknown encoding name or code page, or a failed conversion.
OV_DECLARE_EXCEPTION(EEncodingError, Exception);
/// An argument outside the range an operation accepts.
OV_DECLARE_EXCEPTION(EArgumentException, Exception);
/// An argument outside the range of values an operation accepts (a date or
/// time part out of range, for example).
OV_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
/// A stream that could not be read, written or opened.
OV_DECLARE_EXCEPTION(EStreamError, Exception);
/// A stream gave fewer bytes than a read that must be complete asked for.
OV_DECLARE_EXCEPTION(EReadError, EStreamError);
/// A stream took fewer bytes than a write that must be complete gave.
OV_DECLARE_EXCEPTION(EWriteError, EStreamError);
/// A file stream could not open its file ("Cannot open file ..." with the
/// system's reason); no stream was made.
OV_DECLARE_EXCEPTION(EFOpenError, EStreamError);
/// A file stream could not create its file ("Cannot create file ..." with the
/// system's reason); no stream was made.
OV_DECLARE_EXCEPTION(EFCreateError, EStreamError);
/// An index outside a list.
OV_DECLARE_EXCEPTION(EListError, Exception);
/// A string list refused an operation: an index out of bounds, an insert into
/// a sorted list, or a duplicate the list does not accept; the list is unchanged.
OV_DECLARE_EXCEPTION(EStringListError, Exception);

/// An operating-system call failed; ErrorCode is the system's error number.
class EOSError : public Exception {
public:
    /// An error with message AMessage for the system error number AErrorCode.
    EOSError(string AMessage, uint32_t AErrorCode = 0)
        : Exception(std::move(AMessage)), FErrorCode(AErrorCode) {}
    /// The system's error number (0 when none was given).
    uint32_t ErrorCode() const noexcept { return FErrorCode; }
    /// The class name, as ClassName reports it.
    static const char16_t* StaticClassName() { return u"EOSError"; }
    string ClassName() const override { return StaticClassName(); }
    [[noreturn]] void Raise() const override { throw *this; }
    /// Creates exactly this class with message AMessage (error number 0) and raises it.
    [[noreturn]] static void Toss(const string& AMessage) { throw EOSError(AMessage); }

private:
    uint32_t FErrorCode;
};

/// Raises EAssertionFailed unless ACondition holds. Active in every build.
void Assert(bool ACondition, const char16_t* AMessage = nullptr);

/// Raises EAbstractError; the body of every abstract operation.
[[noreturn]] void AbstractError();

} // namespace Orvo
