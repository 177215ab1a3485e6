//===- Orvo/Platform/Linux/Kernel32/CodePagesSingleByte.h - Single-byte pages -----===//
#pragma once

#include "Orvo/Platform/Linux/Kernel32/CodePagesTable.h"

namespace Orvo::Win::Linux {

/// The decoding and encoding tables of one single-byte code page.
struct TSingleBytePage;

/// The page of US-ASCII (AAscii) or ISO 8859-1, converted by rule.
const TSingleBytePage& RulePage(bool AAscii);

/// The tables of a code page converted through a single-byte converter, or
/// null for every other page. Read on first use; a converter is opened
/// privately for it (the pooled ones keep their callbacks).
const TSingleBytePage* SingleBytePage(const TCodePageDefinition& AEntry);

/// Decodes N bytes into AOut (room for ACap units; null: only counts). With
/// AStop the first unmapped byte makes the result Invalid, after the units
/// before it (Overflow when those do not fit).
TResult DecodeSingleByte(const TSingleBytePage& APage, const uint8_t* P, size_t N, char16_t* AOut,
                         size_t ACap, bool AStop);

/// Encodes into a single-byte page: a surrogate pair or a lone surrogate is
/// one unmappable character, replaced by ASub. Blocks of 16 units below the
/// identity bound are narrowed with a saturating pack; a block holding any
/// other unit goes unit by unit, and so does the part where the room left
/// is below 16 bytes.
TResult EncodeSingleByte(const TSingleBytePage& APage, unsigned ALimit, const char16_t* AIn,
                         size_t N, uint8_t* AOut, size_t ACap, const char* ASub, size_t ASubLength);

} // namespace Orvo::Win::Linux
