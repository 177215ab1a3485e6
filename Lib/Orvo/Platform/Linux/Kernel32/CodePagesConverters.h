//===- Orvo/Platform/Linux/Kernel32/CodePagesConverters.h - Pooled ICU converters ===//
//
// Opened converters are kept in one pool per code page: a converter is used
// by one thread at a time and reset before it goes back to the pool. The
// converter's name always comes from the fixed table.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/Linux/Kernel32/CodePagesTable.h"

struct UConverter;

namespace Orvo::Win::Linux {

/// The open converters of one code page not in use.
struct TConverterPool;

/// A converter for one code page, borrowed from its pool for one call.
class TBorrowedConverter {
public:
    explicit TBorrowedConverter(const TCodePageDefinition& AEntry);
    ~TBorrowedConverter();
    TBorrowedConverter(const TBorrowedConverter&) = delete;
    TBorrowedConverter& operator=(const TBorrowedConverter&) = delete;

    UConverter* Get() const { return FConverter; }

private:
    TConverterPool& FPool;
    UConverter* FConverter = nullptr;
};

/// Decodes through the page's converter: invalid input becomes U+FFFD, or
/// with AStop ends the conversion (Invalid). Failed when no converter opens.
TResult DecodeWithConverter(const TCodePageDefinition& AEntry, const uint8_t* P, size_t N,
                            char16_t* AOut, size_t ACap, bool AStop);

/// Encodes through the page's converter: what the page cannot represent
/// becomes ASub (U+FFFD in the Unicode pages) and sets UsedDefault, or with
/// AStop ends the conversion (Invalid). Failed when no converter opens.
TResult EncodeWithConverter(const TCodePageDefinition& AEntry, const char16_t* AIn, size_t N,
                            uint8_t* AOut, size_t ACap, bool AStop, const char* ASub,
                            size_t ASubLength);

} // namespace Orvo::Win::Linux
