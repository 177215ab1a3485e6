//===- Orvo/System/OvGlobalEncoding.h - Text encodings and their factories ----===//
//
// Part of unit OvGlobal: the reference-counted encoding interface with its
// argument checks, the concrete encodings (code page, UTF-7, UTF-8, UTF-16 in
// both orders, ASCII, 8-bit, a wrapped runtime encoding), the seven shared
// instances published without locks, and the factories that hand them out.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlEncoding.h"
#include "Orvo/Rtl/RtlInterface.h"
#include "Orvo/System/OvException.h"
#include "Orvo/System/OvGlobalBytes.h"

namespace Orvo {

/// For callers that report a missing encoding (text RSNoEncodingSpecified);
/// the library itself never raises it.
OV_DECLARE_EXCEPTION(EOvNoEncodingSpecified, EOvException);

/// The built-in encodings, in ordinal order 0 to 7.
enum OvTextEncodingType : int32_t {
    encOrvoDefault,
    encOSDefault,
    enc8Bit,
    encASCII,
    encUTF16BE,
    encUTF16LE,
    encUTF7,
    encUTF8
};

/// Converts between UTF-16 text and bytes. Instances are immutable and may be
/// shared by any number of holders and threads. A character is one UTF-16
/// code unit (a surrogate pair counts as two).
///
/// Positions: indices into TOvWideChars and TOvBytes are 0-based, character
/// indices into a string 1-based. Three range checks guard the overloads that
/// take an index and a count; each raises the runtime's base Exception with a
/// catalogue text before anything is read or written:
///  - characters (TOvWideChars of length L, index I, count C): I < 0 or I >= L
///    gives "Character index out of bounds (I)" (an empty array fails with
///    index 0); C < 0 or L - I < C gives "Invalid count (C)";
///  - string (length L, 1-based index I, count C): I < 1 gives "Character
///    index out of bounds (I)"; C < 0 or L - I + 1 < C gives "Invalid count
///    (C)" (index L + 1 with count 0 passes and yields 0 or empty);
///  - bytes (TOvBytes of length L, index I, count C): I < 0 or I >= L gives
///    "Invalid destination index (I)"; L - I < C gives "Invalid destination
///    array"; a negative count passes and yields 0 or empty.
/// Characters or bytes an encoding cannot convert never raise: each concrete
/// encoding substitutes what it says it substitutes.
class IOvTextEncoding : public IInterface {
public:
    // ---- Bytes needed ---------------------------------------------------------

    /// The bytes that encoding all of AChars produces; 0 for an empty array.
    virtual int32_t GetByteCount(const TOvWideChars& AChars) = 0;
    /// The same over ACharCount characters from ACharIndex (character check);
    /// 0 for a count of 0.
    virtual int32_t GetByteCount(const TOvWideChars& AChars, int32_t ACharIndex,
                                 int32_t ACharCount) = 0;
    /// The bytes that encoding ACharCount characters at AChars produces.
    virtual int32_t GetByteCount(const char16_t* AChars, int32_t ACharCount) = 0;
    /// The bytes that encoding AStr produces; 0 for the empty string.
    virtual int32_t GetByteCount(const string& AStr) = 0;
    /// The same over ACharCount characters from the 1-based ACharIndex
    /// (string check); 0 for a count of 0.
    virtual int32_t GetByteCount(const string& AStr, int32_t ACharIndex, int32_t ACharCount) = 0;

    // ---- Encoding -------------------------------------------------------------

    /// The bytes of all of AChars; empty for an empty array.
    virtual TOvBytes GetBytes(const TOvWideChars& AChars) = 0;
    /// The bytes of ACharCount characters from ACharIndex (character check),
    /// in a new buffer of exactly the counted size; empty when that is 0.
    virtual TOvBytes GetBytes(const TOvWideChars& AChars, int32_t ACharIndex,
                              int32_t ACharCount) = 0;
    /// Writes the bytes of the checked character range into VBytes from
    /// AByteIndex, as the pointer form into a buffer below; returns the count
    /// written.
    virtual int32_t GetBytes(const TOvWideChars& AChars, int32_t ACharIndex, int32_t ACharCount,
                             TOvBytes& VBytes, int32_t AByteIndex) = 0;
    /// The bytes of ACharCount characters at AChars, in a new buffer of
    /// exactly the counted size; empty when that is 0.
    virtual TOvBytes GetBytes(const char16_t* AChars, int32_t ACharCount) = 0;
    /// Writes the bytes of ACharCount characters into the existing VBytes from
    /// AByteIndex and returns the count written (0 for no characters). Raises
    /// "Invalid source array" for absent characters with a non-zero count,
    /// "Invalid destination array" for an empty buffer with a non-zero count
    /// or when the bytes do not fit, "Invalid count (C)" for a negative count
    /// and "Invalid destination index (I)" for an index outside the buffer
    /// (checked even for a count of 0). VBytes is unchanged when it raises.
    virtual int32_t GetBytes(const char16_t* AChars, int32_t ACharCount, TOvBytes& VBytes,
                             int32_t AByteIndex) = 0;
    /// Writes at most AByteCount bytes of ACharCount characters to ABytes;
    /// returns the count written.
    virtual int32_t GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                             int32_t AByteCount) = 0;
    /// The bytes of AStr; empty for the empty string.
    virtual TOvBytes GetBytes(const string& AStr) = 0;
    /// The bytes of ACharCount characters from the 1-based ACharIndex (string
    /// check); empty for a count of 0.
    virtual TOvBytes GetBytes(const string& AStr, int32_t ACharIndex, int32_t ACharCount) = 0;
    /// Writes the bytes of the checked string range into VBytes from
    /// AByteIndex; returns 0 without looking at VBytes for a count of 0.
    virtual int32_t GetBytes(const string& AStr, int32_t ACharIndex, int32_t ACharCount,
                             TOvBytes& VBytes, int32_t AByteIndex) = 0;

    // ---- Characters that decoding yields --------------------------------------

    /// The characters all of ABytes decodes to; 0 for an empty buffer.
    virtual int32_t GetCharCount(const TOvBytes& ABytes) = 0;
    /// The same over AByteCount bytes from AByteIndex (byte check); 0 for a
    /// count of 0 or less.
    virtual int32_t GetCharCount(const TOvBytes& ABytes, int32_t AByteIndex,
                                 int32_t AByteCount) = 0;
    /// The characters AByteCount bytes at ABytes decode to.
    virtual int32_t GetCharCount(const uint8_t* ABytes, int32_t AByteCount) = 0;

    // ---- Decoding -------------------------------------------------------------

    /// The characters of all of ABytes; empty for an empty buffer.
    virtual TOvWideChars GetChars(const TOvBytes& ABytes) = 0;
    /// The characters of AByteCount bytes from AByteIndex (byte check), in a
    /// new array of exactly the counted length; empty when that is 0.
    virtual TOvWideChars GetChars(const TOvBytes& ABytes, int32_t AByteIndex,
                                  int32_t AByteCount) = 0;
    /// Writes the characters of the checked byte range into VChars from
    /// ACharIndex, as the pointer form into an array below; returns 0 without
    /// looking at VChars for a count of 0 or less.
    virtual int32_t GetChars(const TOvBytes& ABytes, int32_t AByteIndex, int32_t AByteCount,
                             TOvWideChars& VChars, int32_t ACharIndex) = 0;
    /// The characters of AByteCount bytes at ABytes, in a new array of exactly
    /// the counted length; empty when that is 0.
    virtual TOvWideChars GetChars(const uint8_t* ABytes, int32_t AByteCount) = 0;
    /// Writes the characters of AByteCount bytes into the existing VChars from
    /// ACharIndex and returns the count written (0 when the bytes decode to
    /// none). Raises "Invalid source array" for absent bytes with a non-zero
    /// count, "Invalid count (C)" for a negative count, "Invalid destination
    /// index (I)" for an index below 0 or past the end (the end itself passes)
    /// and "Invalid destination array" when the characters do not fit.
    virtual int32_t GetChars(const uint8_t* ABytes, int32_t AByteCount, TOvWideChars& VChars,
                             int32_t ACharIndex) = 0;
    /// Writes at most ACharCount characters of AByteCount bytes to AChars;
    /// returns the count written.
    virtual int32_t GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                             int32_t ACharCount) = 0;

    // ---- Properties -----------------------------------------------------------

    /// Whether every character is one byte.
    virtual bool GetIsSingleByte() = 0;
    /// The most bytes ACharCount characters can need.
    virtual int32_t GetMaxByteCount(int32_t ACharCount) = 0;
    /// The most characters AByteCount bytes can yield.
    virtual int32_t GetMaxCharCount(int32_t AByteCount) = 0;
    /// The byte-order mark a file in this encoding starts with (often empty).
    virtual TOvBytes GetPreamble() = 0;

    // ---- Decoding to a string -------------------------------------------------

    /// The text of all of ABytes; empty for an empty buffer.
    virtual string GetString(const TOvBytes& ABytes) = 0;
    /// The text of AByteCount bytes from AByteIndex (byte check); empty for a
    /// count of 0 or less.
    virtual string GetString(const TOvBytes& ABytes, int32_t AByteIndex, int32_t AByteCount) = 0;
    /// The text of AByteCount bytes at ABytes; empty when they decode to none.
    virtual string GetString(const uint8_t* ABytes, int32_t AByteCount) = 0;
};

/// A counted reference to an encoding; an empty one means the default.
using TOvTextEncodingRef = TIntfPtr<IOvTextEncoding>;

/// Implements every overload over the seven primitives (the pointer forms of
/// GetByteCount, GetBytes, GetCharCount and GetChars, the two maximum counts
/// and GetPreamble). The primitives of this class raise EAbstractError; the
/// preamble is empty. Concrete classes override them.
class TOvTextEncodingBase : public TInterfacedObject<IOvTextEncoding> {
public:
    int32_t GetByteCount(const TOvWideChars& AChars) override;
    int32_t GetByteCount(const TOvWideChars& AChars, int32_t ACharIndex,
                         int32_t ACharCount) override;
    int32_t GetByteCount(const char16_t* AChars, int32_t ACharCount) override;
    int32_t GetByteCount(const string& AStr) override;
    int32_t GetByteCount(const string& AStr, int32_t ACharIndex, int32_t ACharCount) override;
    TOvBytes GetBytes(const TOvWideChars& AChars) override;
    TOvBytes GetBytes(const TOvWideChars& AChars, int32_t ACharIndex, int32_t ACharCount) override;
    int32_t GetBytes(const TOvWideChars& AChars, int32_t ACharIndex, int32_t ACharCount,
                     TOvBytes& VBytes, int32_t AByteIndex) override;
    TOvBytes GetBytes(const char16_t* AChars, int32_t ACharCount) override;
    int32_t GetBytes(const char16_t* AChars, int32_t ACharCount, TOvBytes& VBytes,
                     int32_t AByteIndex) override;
    int32_t GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                     int32_t AByteCount) override;
    TOvBytes GetBytes(const string& AStr) override;
    TOvBytes GetBytes(const string& AStr, int32_t ACharIndex, int32_t ACharCount) override;
    int32_t GetBytes(const string& AStr, int32_t ACharIndex, int32_t ACharCount, TOvBytes& VBytes,
                     int32_t AByteIndex) override;
    int32_t GetCharCount(const TOvBytes& ABytes) override;
    int32_t GetCharCount(const TOvBytes& ABytes, int32_t AByteIndex, int32_t AByteCount) override;
    int32_t GetCharCount(const uint8_t* ABytes, int32_t AByteCount) override;
    TOvWideChars GetChars(const TOvBytes& ABytes) override;
    TOvWideChars GetChars(const TOvBytes& ABytes, int32_t AByteIndex, int32_t AByteCount) override;
    int32_t GetChars(const TOvBytes& ABytes, int32_t AByteIndex, int32_t AByteCount,
                     TOvWideChars& VChars, int32_t ACharIndex) override;
    TOvWideChars GetChars(const uint8_t* ABytes, int32_t AByteCount) override;
    int32_t GetChars(const uint8_t* ABytes, int32_t AByteCount, TOvWideChars& VChars,
                     int32_t ACharIndex) override;
    int32_t GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                     int32_t ACharCount) override;
    bool GetIsSingleByte() override { return FIsSingleByte; }
    int32_t GetMaxByteCount(int32_t ACharCount) override;
    int32_t GetMaxCharCount(int32_t AByteCount) override;
    TOvBytes GetPreamble() override;
    string GetString(const TOvBytes& ABytes) override;
    string GetString(const TOvBytes& ABytes, int32_t AByteIndex, int32_t AByteCount) override;
    string GetString(const uint8_t* ABytes, int32_t AByteCount) override;

protected:
    TOvTextEncodingBase() = default;

    ///@{
    /// Set by a subclass's constructor: whether each character is one byte, and
    /// the most bytes one character takes.
    bool FIsSingleByte = false;
    int32_t FMaxCharSize = 0;
    ///@}
};

/// Re-exposes the base's overloads beside a class's own primitives.
#define OV_TEXT_ENCODING_OVERLOADS                                                                 \
    using TOvTextEncodingBase::GetByteCount;                                                       \
    using TOvTextEncodingBase::GetBytes;                                                           \
    using TOvTextEncodingBase::GetCharCount;                                                       \
    using TOvTextEncodingBase::GetChars

/// Converts through the platform's code-page functions.
class TOvMBCSEncoding : public TOvTextEncodingBase {
public:
    OV_TEXT_ENCODING_OVERLOADS;
    /// The system's ANSI code page.
    TOvMBCSEncoding();
    /// The code page ACodePage with the platform's default conversion flags; raises
    /// as the three-argument form does.
    explicit TOvMBCSEncoding(int32_t ACodePage);
    /// Raises EOvException "Invalid codepage (%d)" when the platform knows
    /// neither the code page nor, for 20127, 1252 or 437.
    TOvMBCSEncoding(int32_t ACodePage, int32_t AMBToWCharFlags, int32_t AWCharToMBFlags);

    int32_t GetByteCount(const char16_t* AChars, int32_t ACharCount) override;
    int32_t GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                     int32_t AByteCount) override;
    int32_t GetCharCount(const uint8_t* ABytes, int32_t AByteCount) override;
    int32_t GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                     int32_t ACharCount) override;
    /// (n + 1) times the longest character.
    int32_t GetMaxByteCount(int32_t ACharCount) override;
    int32_t GetMaxCharCount(int32_t AByteCount) override;
    /// By code page: 1200 FF FE, 1201 FE FF, 12000 FF FE 00 00, 12001 00 00 FE FF,
    /// 65001 EF BB BF, none otherwise.
    TOvBytes GetPreamble() override;
    /// The code page the platform reported (0 and fallbacks resolved).
    uint32_t CodePage() const noexcept { return FCodePage; }

private:
    uint32_t FCodePage = 0;
    uint32_t FMBToWCharFlags = 0;
    uint32_t FWCharToMBFlags = 0;
};

/// Code page 65000; at most 3n + 2 bytes for n characters.
class TOvUTF7Encoding : public TOvMBCSEncoding {
public:
    TOvUTF7Encoding();
    int32_t GetMaxByteCount(int32_t ACharCount) override;
    int32_t GetMaxCharCount(int32_t AByteCount) override;
};

/// Code page 65001; at most 3(n + 1) bytes for n characters, preamble EF BB BF.
class TOvUTF8Encoding : public TOvMBCSEncoding {
public:
    TOvUTF8Encoding();
    int32_t GetMaxByteCount(int32_t ACharCount) override;
    int32_t GetMaxCharCount(int32_t AByteCount) override;
    TOvBytes GetPreamble() override;
};

/// UTF-16, low byte first. Code units pass unchanged (lone surrogates too); a
/// trailing odd byte is ignored.
class TOvUTF16LittleEndianEncoding : public TOvTextEncodingBase {
public:
    OV_TEXT_ENCODING_OVERLOADS;
    TOvUTF16LittleEndianEncoding();
    int32_t GetByteCount(const char16_t* AChars, int32_t ACharCount) override;
    int32_t GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                     int32_t AByteCount) override;
    int32_t GetCharCount(const uint8_t* ABytes, int32_t AByteCount) override;
    int32_t GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                     int32_t ACharCount) override;
    int32_t GetMaxByteCount(int32_t ACharCount) override;
    int32_t GetMaxCharCount(int32_t AByteCount) override;
    TOvBytes GetPreamble() override;
};

/// UTF-16, high byte first.
class TOvUTF16BigEndianEncoding : public TOvUTF16LittleEndianEncoding {
public:
    OV_TEXT_ENCODING_OVERLOADS;
    int32_t GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                     int32_t AByteCount) override;
    int32_t GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                     int32_t ACharCount) override;
    TOvBytes GetPreamble() override;
};

/// 7-bit: code units above 0x7F become '?', bytes above 0x7F become U+FFFD.
class TOvASCIIEncoding : public TOvTextEncodingBase {
public:
    OV_TEXT_ENCODING_OVERLOADS;
    TOvASCIIEncoding();
    int32_t GetByteCount(const char16_t* AChars, int32_t ACharCount) override;
    int32_t GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                     int32_t AByteCount) override;
    int32_t GetCharCount(const uint8_t* ABytes, int32_t AByteCount) override;
    int32_t GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                     int32_t ACharCount) override;
    int32_t GetMaxByteCount(int32_t ACharCount) override;
    int32_t GetMaxCharCount(int32_t AByteCount) override;
};

/// 8-bit: code units above 0xFF become '?', each byte is the character of
/// the same value.
class TOv8BitEncoding : public TOvTextEncodingBase {
public:
    OV_TEXT_ENCODING_OVERLOADS;
    TOv8BitEncoding();
    int32_t GetByteCount(const char16_t* AChars, int32_t ACharCount) override;
    int32_t GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                     int32_t AByteCount) override;
    int32_t GetCharCount(const uint8_t* ABytes, int32_t AByteCount) override;
    int32_t GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                     int32_t ACharCount) override;
    int32_t GetMaxByteCount(int32_t ACharCount) override;
    int32_t GetMaxCharCount(int32_t AByteCount) override;
};

/// Wraps a runtime TEncoding.
class TOvVCLEncoding : public TOvTextEncodingBase {
public:
    OV_TEXT_ENCODING_OVERLOADS;
    /// Owns AEncoding when AFreeEncoding is true and it is not one of the
    /// runtime's standard instances.
    TOvVCLEncoding(TEncoding* AEncoding, bool AFreeEncoding);
    /// The runtime's encoding for a charset name ("UTF8" and the like are
    /// spelt out first); TEncoding::GetEncoding's error passes through.
    explicit TOvVCLEncoding(const string& ACharset);
    /// The runtime's encoding for a code page; TEncoding::GetEncoding's error passes through.
    explicit TOvVCLEncoding(uint16_t ACodepage);
    ~TOvVCLEncoding() override;

    int32_t GetByteCount(const char16_t* AChars, int32_t ACharCount) override;
    int32_t GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                     int32_t AByteCount) override;
    int32_t GetCharCount(const uint8_t* ABytes, int32_t AByteCount) override;
    int32_t GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                     int32_t ACharCount) override;
    int32_t GetMaxByteCount(int32_t ACharCount) override;
    int32_t GetMaxCharCount(int32_t AByteCount) override;

    ///@{
    /// The wrapped encoding, and whether this object frees it.
    TEncoding* Encoding() const noexcept { return FEncoding; }
    bool FreeEncoding() const noexcept { return FFreeEncoding; }
    ///@}

protected:
    ///@{
    /// The wrapped encoding and its ownership, for subclasses.
    TEncoding* FEncoding = nullptr;
    bool FFreeEncoding = false;
    ///@}

private:
    void Wrap(TEncoding* AEncoding, bool AFreeEncoding);
};

/// What encOrvoDefault means; encASCII unless an application changes it.
/// Read at every call of OrvoTextEncoding_Default; the library never writes it.
extern OvTextEncodingType GOvDefaultTextEncoding;

/// Factories. Shared instances are created on first use, published with one
/// compare-and-exchange and kept until OvGlobal shuts down.
TOvTextEncodingRef OrvoTextEncoding(OvTextEncodingType AType);
/// 20127, 1200, 1201, 65000 and 65001 give shared instances; any other number
/// a new TOvMBCSEncoding (which raises for an unknown code page).
TOvTextEncodingRef OrvoTextEncoding(uint16_t ACodepage);
/// Known names (without regard to case) give shared instances; any other a new
/// TOvVCLEncoding, so an unknown name raises EEncodingError.
TOvTextEncodingRef OrvoTextEncoding(const string& ACharSet);
/// A new TOvVCLEncoding over AEncoding (owned as TOvVCLEncoding's constructor says).
TOvTextEncodingRef OrvoTextEncoding(TEncoding* AEncoding, bool AFreeEncoding);
/// The shared instance GOvDefaultTextEncoding names now.
TOvTextEncodingRef OrvoTextEncoding_Default();
///@{
/// The shared instances: the system's ANSI code page, 8-bit (bytes 0 to 255
/// as characters 0 to 255), ASCII, UTF-16 big-endian and little-endian,
/// UTF-7 and UTF-8.
TOvTextEncodingRef OrvoTextEncoding_OSDefault();
TOvTextEncodingRef OrvoTextEncoding_8Bit();
TOvTextEncodingRef OrvoTextEncoding_ASCII();
TOvTextEncodingRef OrvoTextEncoding_UTF16BE();
TOvTextEncodingRef OrvoTextEncoding_UTF16LE();
TOvTextEncodingRef OrvoTextEncoding_UTF7();
TOvTextEncodingRef OrvoTextEncoding_UTF8();
///@}

/// An empty reference (the text functions then apply their default).
TOvTextEncodingRef enDefault();
///@{
/// The shared ASCII, 8-bit and UTF-8 instances.
TOvTextEncodingRef en7Bit();
TOvTextEncodingRef en8Bit();
TOvTextEncodingRef enUTF8();
///@}

///@{
/// The shared instance when AShared is true, else a new private one.
TOvTextEncodingRef Orvo8BitEncoding(bool AShared = true);
TOvTextEncodingRef OrvoASCIIEncoding(bool AShared = true);
TOvTextEncodingRef OrvoUTF16BigEndianEncoding(bool AShared = true);
TOvTextEncodingRef OrvoUTF16LittleEndianEncoding(bool AShared = true);
TOvTextEncodingRef OrvoOSDefaultEncoding(bool AShared = true);
TOvTextEncodingRef OrvoUTF7Encoding(bool AShared = true);
TOvTextEncodingRef OrvoUTF8Encoding(bool AShared = true);
///@}

/// The code page of a shared instance (by identity); 0 for an empty
/// reference and for every other instance.
uint16_t GetEncodingCodePage(const TOvTextEncodingRef& AEncoding);

/// Fills an empty reference with the shared instance of ADefault; a set
/// reference is left alone.
void EnsureEncoding(TOvTextEncodingRef& VEncoding, OvTextEncodingType ADefault = encOrvoDefault);

/// AEncoding when set, else ADefault when set, else the shared instance of AType.
TOvTextEncodingRef iif(const TOvTextEncodingRef& AEncoding, const TOvTextEncodingRef& ADefault,
                       OvTextEncodingType AType = encOrvoDefault);

/// Re-encodes VBytes from ASrcEncoding to ADestEncoding unless both are the
/// same object. Both must be given: EAssertionFailed for an empty one, with
/// VBytes untouched.
void CheckByteEncoding(TOvBytes& VBytes, const TOvTextEncodingRef& ASrcEncoding,
                       const TOvTextEncodingRef& ADestEncoding);

/// Releases the seven shared slots; OvGlobal's shutdown calls it. Holders of
/// a reference keep their instance.
void ReleaseSharedTextEncodings();

} // namespace Orvo
