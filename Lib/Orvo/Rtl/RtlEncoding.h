//===- Orvo/Rtl/RtlEncoding.h - The runtime's encodings and code pages --------===//
//
// TEncoding with pointer-based counts and conversions over the platform's
// code-page functions, its standard instances, lookup by name and by code
// page, and the runtime's code-page conversion calls.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlTypes.h"

#include <memory>

namespace Orvo {

/// Charset names are equal when they match with "A"-"Z" taken as "a"-"z".
/// Only ASCII letters fold and no locale takes part, so a name outside the
/// known lists never matches one of them by a collation's rules.
bool SameCharsetName(string_view A, string_view B) noexcept;

/// The byte-order mark of a Unicode code page: 1200 FF FE, 1201 FE FF,
/// 12000 FF FE 00 00, 12001 00 00 FE FF, 65001 EF BB BF; none for the others.
TBytes PreambleOfCodePage(uint32_t ACodePage);

/// The process's ANSI code page (see Win::GetACP for how it is found).
uint32_t DefaultSystemCodePage();

/// Encodes AUnicodeLength UTF-16 units into code page ACodePage
/// (WideCharToMultiByte). With a null ALocaleStr and a size of 0 it returns
/// the bytes needed. Returns 0 on failure, with the platform's last error.
int32_t LocaleCharsFromUnicode(uint32_t ACodePage, uint32_t AFlags, const char16_t* AUnicodeStr,
                               int32_t AUnicodeLength, char* ALocaleStr, int32_t ALocaleLength,
                               const char* ADefaultChar, bool* AUsedDefaultChar);

/// Decodes ALocaleLength bytes of code page ACodePage (MultiByteToWideChar).
/// With a null AUnicodeStr and a size of 0 it returns the units needed.
/// Returns 0 on failure, with the platform's last error.
int32_t UnicodeFromLocaleChars(uint32_t ACodePage, uint32_t AFlags, const char* ALocaleStr,
                               int32_t ALocaleLength, char16_t* AUnicodeStr,
                               int32_t AUnicodeLength);

/// A text encoding of the runtime. Immutable after construction; the
/// standard instances may be used from any thread.
class TEncoding {
public:
    virtual ~TEncoding() = default;
    TEncoding(const TEncoding&) = delete;
    TEncoding& operator=(const TEncoding&) = delete;

    /// Bytes that encoding ACharCount units produces; 0 for a count of 0 or
    /// below, or when the characters cannot be converted.
    virtual int32_t GetByteCount(const char16_t* AChars, int32_t ACharCount) const = 0;
    /// Encodes into ABytes; writes at most AByteCount bytes. Returns the bytes
    /// written, 0 when they do not fit or nothing was converted.
    virtual int32_t GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                             int32_t AByteCount) const = 0;
    /// UTF-16 units that decoding AByteCount bytes produces; 0 for a count of 0
    /// or below, or when the bytes cannot be converted.
    virtual int32_t GetCharCount(const uint8_t* ABytes, int32_t AByteCount) const = 0;
    /// Decodes into AChars; writes at most ACharCount units.
    virtual int32_t GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                             int32_t ACharCount) const = 0;
    /// The most bytes ACharCount units can encode to.
    virtual int32_t GetMaxByteCount(int32_t ACharCount) const = 0;
    /// The most UTF-16 units AByteCount bytes can decode to.
    virtual int32_t GetMaxCharCount(int32_t AByteCount) const = 0;
    /// The byte-order mark that starts a text in this encoding (empty when none).
    virtual TBytes GetPreamble() const = 0;
    /// The code-page number of the encoding.
    virtual uint32_t CodePage() const = 0;
    /// Whether every character is one byte.
    bool IsSingleByte() const noexcept { return FIsSingleByte; }

    ///@{
    /// Whole-string conveniences over the pointer forms.
    TBytes GetBytes(string_view AText) const;
    string GetString(const TBytes& ABytes) const;
    ///@}

    ///@{
    /// The standard instances; they live as long as the process and are
    /// never owned by a caller.
    static TEncoding& ASCII();
    static TEncoding& ANSI();
    static TEncoding& Default();
    static TEncoding& Unicode();
    static TEncoding& BigEndianUnicode();
    static TEncoding& UTF7();
    static TEncoding& UTF8();
    ///@}
    /// True when AEncoding is one of the standard instances (identity).
    static bool IsStandardEncoding(const TEncoding* AEncoding) noexcept;

    /// A new encoding for a code page; raises EEncodingError for a code page
    /// the platform does not know.
    static std::unique_ptr<TEncoding> GetEncoding(uint32_t ACodePage);
    /// A new encoding for a charset name, looked up without regard to case in
    /// a fixed table of names; raises EEncodingError for any other name.
    static std::unique_ptr<TEncoding> GetEncoding(string_view AName);
    /// The code page a charset name stands for, or 0 when the name is unknown.
    static uint32_t CodePageOfName(string_view AName) noexcept;

protected:
    TEncoding() = default;
    /// Set by a subclass's constructor.
    bool FIsSingleByte = false;
};

/// An encoding that converts through the platform's code-page functions.
class TMBCSEncoding : public TEncoding {
public:
    /// Raises EEncodingError when the platform does not know the code page.
    explicit TMBCSEncoding(uint32_t ACodePage, uint32_t AMBToWCharFlags = 0,
                           uint32_t AWCharToMBFlags = 0);

    int32_t GetByteCount(const char16_t* AChars, int32_t ACharCount) const override;
    int32_t GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                     int32_t AByteCount) const override;
    int32_t GetCharCount(const uint8_t* ABytes, int32_t AByteCount) const override;
    int32_t GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                     int32_t ACharCount) const override;
    /// (n + 1) times the code page's longest character; n for characters.
    int32_t GetMaxByteCount(int32_t ACharCount) const override;
    int32_t GetMaxCharCount(int32_t AByteCount) const override;
    /// The byte-order mark of the Unicode code pages; none for the others.
    TBytes GetPreamble() const override;
    uint32_t CodePage() const override { return FCodePage; }

private:
    uint32_t FCodePage;
    uint32_t FMBToWCharFlags;
    uint32_t FWCharToMBFlags;
    int32_t FMaxCharSize;
};

/// UTF-7 (code page 65000).
class TUTF7Encoding : public TMBCSEncoding {
public:
    TUTF7Encoding() : TMBCSEncoding(65000) {}
};

/// UTF-8 (code page 65001).
class TUTF8Encoding : public TMBCSEncoding {
public:
    TUTF8Encoding() : TMBCSEncoding(65001) {}
};

/// UTF-16, little-endian (code page 1200).
class TUnicodeEncoding : public TMBCSEncoding {
public:
    TUnicodeEncoding() : TMBCSEncoding(1200) {}
};

/// UTF-16, big-endian (code page 1201).
class TBigEndianUnicodeEncoding : public TMBCSEncoding {
public:
    TBigEndianUnicodeEncoding() : TMBCSEncoding(1201) {}
};

///@{
/// 8-bit text in the system (ANSI) code page, as the classic platform calls
/// take and return it, to UTF-16 and back. ASCII text is the same in every
/// code page this platform has, so it is widened or narrowed directly.
/// Characters the code page lacks become its substitute.
string SystemCodePageToString(std::string_view AText);
AnsiString StringToSystemCodePage(string_view AText);
///@}

} // namespace Orvo
