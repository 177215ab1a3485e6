//===- Orvo/Rtl/RtlTypes.h - Basic types of the runtime library ---------------===//
//
// The string type, the byte and character arrays and the fixed-width integer
// names that every layer of the library uses.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Orvo {

///@{
/// The runtime's string: UTF-16 code units. Character positions handed to the
/// string helpers count from 1; empty and absent are the same value.
using string = std::u16string;
using string_view = std::u16string_view;
///@}

/// An 8-bit string (code-page text, as the platform's "A" functions take it).
using AnsiString = std::string;

/// The runtime's dynamic byte array, 0-based.
using TBytes = std::vector<uint8_t>;

/// Process and thread identifiers as the platform reports them.
using TThreadID = uint32_t;

} // namespace Orvo
