//===- Orvo/Platform/Linux/Kernel32/CodePagesSingleByte.cpp - Single-byte pages ---===//
//
// US-ASCII and ISO 8859-1 are converted by rule; every other code page whose
// converter takes exactly one byte per character is converted through two
// tables read once from its converter (so the results are the converter's
// own). Bytes below a page's identity bound stand for the code point of the
// same value both ways, so runs of them go 16 at a time.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Kernel32/CodePagesSingleByte.h"

#include "Orvo/Platform/Linux/Kernel32/CodePagesTable.h"
#include "Orvo/Platform/Linux/Text/TextSimd.h"

#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace Orvo::Win::Linux {

namespace {

constexpr uint16_t kUnmappedByte = 0xFFFF;

} // namespace

/// The decoding and encoding tables of one single-byte code page.
struct TSingleBytePage {
    char16_t ToUnicode[256];    ///< U+FFFD where Unmapped
    bool Unmapped[256];         ///< bytes the page gives no character
    unsigned IdentityBelow = 0; ///< 0x80, 0x100 or 0: bytes below map to themselves
    bool ByRule = false;        ///< ASCII or Latin-1: every other byte is U+FFFD
    /// The byte of each BMP code unit (kUnmappedByte: none), by high byte; the
    /// blocks without any mapping share one.
    std::array<const uint16_t*, 256> FromUnicode{};
    std::vector<std::array<uint16_t, 256>> Blocks;
    /// The same mappings for the vector kernels (table pages only).
    Simd::TPageVectors Vectors;

    uint16_t ByteOf(char16_t AUnit) const { return FromUnicode[AUnit >> 8][AUnit & 0xFF]; }
};
namespace {

/// The decoding kernel's tables: the low and high byte of each byte's unit.
void FillUnitVectors(TSingleBytePage& APage) {
    for (size_t B = 0; B < 256; ++B) {
        APage.Vectors.UnitLow[B] = static_cast<uint8_t>(APage.ToUnicode[B] & 0xFF);
        APage.Vectors.UnitHigh[B] = static_cast<uint8_t>(APage.ToUnicode[B] >> 8);
    }
}

/// ASCII (bytes from 0x80 unmapped) or Latin-1 (every byte itself).
TSingleBytePage MakeRulePage(bool AAscii) {
    TSingleBytePage Page;
    for (int B = 0; B < 256; ++B) {
        Page.Unmapped[B] = AAscii && B >= 0x80;
        Page.ToUnicode[B] = Page.Unmapped[B] ? kReplacement : static_cast<char16_t>(B);
    }
    Page.IdentityBelow = AAscii ? 0x80 : 0x100;
    Page.ByRule = true; // the widening and narrowing kernels, no tables
    return Page;
}

/// The byte of every BMP code unit, by high byte (kUnmappedByte: none).
using TUnitBlocks = std::array<std::array<uint16_t, 256>, 256>;

/// Copies a page's mappings into the kernels' tables: the units of the
/// bytes, and the bytes of the first block and of the block other than it
/// with the most mappings.
void FillPageVectors(TSingleBytePage& APage, const TUnitBlocks& ABlocks) {
    Simd::TPageVectors& V = APage.Vectors;
    FillUnitVectors(APage);
    size_t Second = 0, Most = 0;
    for (size_t H = 1; H < 256; ++H) {
        const auto Count = static_cast<size_t>(
            std::count_if(ABlocks[H].begin(), ABlocks[H].end(),
                          [](uint16_t AByte) { return AByte != kUnmappedByte; }));
        if (Count > Most) {
            Second = H;
            Most = Count;
        }
    }
    V.SecondBlock = static_cast<uint8_t>(Second);
    for (size_t K = 0; K < 2; ++K) {
        const auto& Block = ABlocks[K == 0 ? 0 : Second];
        for (size_t L = 0; L < 256; ++L) {
            const bool Mapped = Block[L] != kUnmappedByte;
            V.Byte[K][L] = Mapped ? static_cast<uint8_t>(Block[L]) : 0;
            V.Mapped[K][L] = Mapped ? 0xFF : 0;
        }
    }
}

/// Decodes all 256 bytes (unmappable ones skipped, the offsets telling which
/// byte gave which unit) into APage. False when a byte gives more than one
/// unit or a surrogate.
bool ReadToUnicode(UConverter* AConv, TSingleBytePage& APage) {
    char AllBytes[256];
    for (int B = 0; B < 256; ++B) {
        AllBytes[B] = static_cast<char>(B);
        APage.ToUnicode[B] = kReplacement;
        APage.Unmapped[B] = true;
    }
    std::vector<UChar> Units(512);
    std::vector<int32_t> Offsets(Units.size());
    UChar* Target = Units.data();
    const char* Source = AllBytes;
    UErrorCode Err = U_ZERO_ERROR;
    ucnv_toUnicode(AConv, &Target, Target + Units.size(), &Source, AllBytes + 256, Offsets.data(),
                   true, &Err);
    if (U_FAILURE(Err)) {
        return false;
    }
    for (size_t K = 0; K < static_cast<size_t>(Target - Units.data()); ++K) {
        const auto B = static_cast<size_t>(Offsets[K]);
        if (B >= 256 || !APage.Unmapped[B] || (Units[K] & 0xF800) == 0xD800) {
            return false;
        }
        APage.ToUnicode[B] = Units[K];
        APage.Unmapped[B] = false;
    }
    return true;
}

/// Encodes every BMP code unit but the surrogates in one run into VBlocks.
/// False when a unit gives more than one byte.
bool ReadFromUnicode(UConverter* AConv, TUnitBlocks& VBlocks) {
    std::vector<UChar> Bmp;
    Bmp.reserve(0x10000 - 0x800);
    for (uint32_t U = 0; U < 0x10000; ++U) {
        if ((U & 0xF800) != 0xD800) {
            Bmp.push_back(static_cast<UChar>(U));
        }
    }
    std::vector<char> Bytes(Bmp.size() + 16);
    std::vector<int32_t> Offsets(Bytes.size(), -1);
    char* Out = Bytes.data();
    const UChar* From = Bmp.data();
    UErrorCode Err = U_ZERO_ERROR;
    ucnv_fromUnicode(AConv, &Out, Bytes.data() + Bytes.size(), &From, Bmp.data() + Bmp.size(),
                     Offsets.data(), true, &Err);
    if (U_FAILURE(Err)) {
        return false;
    }
    for (auto& Block : VBlocks) {
        Block.fill(kUnmappedByte);
    }
    for (size_t K = 0; K < static_cast<size_t>(Out - Bytes.data()); ++K) {
        const auto At = static_cast<size_t>(Offsets[K]);
        if (At >= Bmp.size()) {
            return false;
        }
        uint16_t& Slot = VBlocks[Bmp[At] >> 8][Bmp[At] & 0xFF];
        if (Slot != kUnmappedByte) {
            return false;
        }
        Slot = static_cast<uint8_t>(Bytes[K]);
    }
    return true;
}

/// The set of all supplementary code points.
const USet* Supplementary() {
    static const USet* const kSet = [] {
        USet* Set = uset_openEmpty();
        uset_addRange(Set, 0x10000, 0x10FFFF);
        uset_freeze(Set);
        return Set;
    }();
    return kSet;
}

/// Whether the converter maps any supplementary character, round trip or
/// fallback (then the tables, which take them all as unmappable, cannot
/// stand in for it).
bool MapsSupplementary(UConverter* AConv) {
    UErrorCode Err = U_ZERO_ERROR;
    USet* Mapped = uset_openEmpty();
    ucnv_getUnicodeSet(AConv, Mapped, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &Err);
    const bool Some = U_FAILURE(Err) || uset_containsSome(Mapped, Supplementary());
    uset_close(Mapped);
    return Some;
}

/// Reads a single-byte converter's mappings into tables, with unmappable
/// input skipped. Null when the converter is not plainly one byte per
/// character (a byte giving two units, a code unit giving two bytes, or any
/// supplementary character mapped).
std::unique_ptr<TSingleBytePage> ReadSingleBytePage(UConverter* AConv) {
    if (ucnv_getMaxCharSize(AConv) != 1 || ucnv_getType(AConv) != UCNV_SBCS) {
        return nullptr;
    }
    UErrorCode Err = U_ZERO_ERROR;
    ucnv_setToUCallBack(AConv, UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &Err);
    ucnv_setFromUCallBack(AConv, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &Err);
    auto Page = std::make_unique<TSingleBytePage>();
    auto All = std::make_unique<TUnitBlocks>();
    if (U_FAILURE(Err) || !ReadToUnicode(AConv, *Page) || !ReadFromUnicode(AConv, *All) ||
        MapsSupplementary(AConv)) {
        return nullptr;
    }
    static const std::array<uint16_t, 256> kNoBlock = [] {
        std::array<uint16_t, 256> A;
        A.fill(kUnmappedByte);
        return A;
    }();
    // Reserved in full first: FromUnicode points into Blocks.
    Page->Blocks.reserve(static_cast<size_t>(std::count_if(
        All->begin(), All->end(), [](const auto& ABlock) { return ABlock != kNoBlock; })));
    for (size_t H = 0; H < 256; ++H) {
        if ((*All)[H] != kNoBlock) {
            Page->Blocks.push_back((*All)[H]);
            Page->FromUnicode[H] = Page->Blocks.back().data();
        } else {
            Page->FromUnicode[H] = kNoBlock.data();
        }
    }
    FillPageVectors(*Page, *All);
    unsigned Identity = 0;
    while (Identity < 256 && Page->ToUnicode[Identity] == Identity &&
           Page->ByteOf(static_cast<char16_t>(Identity)) == Identity) {
        ++Identity;
    }
    Page->IdentityBelow = Identity >= 0x100 ? 0x100 : Identity >= 0x80 ? 0x80 : 0;
    Page->Vectors.AsciiSame = Identity >= 0x80;
    return Page;
}

/// Decodes AN bytes into AOut (room for AN units) through the page's table;
/// blocks of 16 bytes below the identity bound are widened as they are.
void DecodeBytesByTable(const TSingleBytePage& APage, const uint8_t* P, size_t AN, char16_t* AOut) {
    if (APage.ByRule) {
        // The same widening as the ASCII and 8-bit encodings of the units.
        Simd::WidenBytesBelow(P, AN, AOut, APage.IdentityBelow);
        return;
    }
    size_t I = 0;
    if (const Simd::TPageDecoder Kernel = Simd::PageDecoder()) {
        I = Kernel(APage.Vectors, P, AN, AOut);
    }
    if (APage.IdentityBelow != 0) {
        I = Simd::WidenAboveIdentity(APage.ToUnicode, APage.IdentityBelow, P, I, AN, AOut);
    }
    for (; I < AN; ++I) {
        AOut[I] = APage.ToUnicode[P[I]];
    }
}

/// The byte of one code unit in APage, or kUnmappedByte; ALimit bounds the
/// pages converted by rule (ASCII 0x80, Latin-1 0x100), 0 for table pages.
inline uint16_t PageByteOf(const TSingleBytePage& APage, unsigned ALimit, char16_t AUnit) {
    if (ALimit != 0) {
        return AUnit < ALimit ? AUnit : kUnmappedByte;
    }
    return APage.ByteOf(AUnit);
}

} // namespace

const TSingleBytePage& RulePage(bool AAscii) {
    static const TSingleBytePage kAscii = MakeRulePage(true);
    static const TSingleBytePage kLatin1 = MakeRulePage(false);
    return AAscii ? kAscii : kLatin1;
}

const TSingleBytePage* SingleBytePage(const TCodePageDefinition& AEntry) {
    struct TSlot {
        std::once_flag Once;
        std::unique_ptr<TSingleBytePage> Page;
    };
    static std::array<TSlot, std::size(kCodePages)> Slots;
    TSlot& Slot = Slots[EntryIndex(&AEntry)];
    std::call_once(Slot.Once, [&] {
        if (!AEntry.ConverterName || IsUnicodeCodePage(AEntry.CodePage)) {
            return;
        }
        UErrorCode Err = U_ZERO_ERROR;
        UConverter* Conv = ucnv_open(AEntry.ConverterName, &Err);
        if (U_SUCCESS(Err)) {
            Slot.Page = ReadSingleBytePage(Conv);
        }
        if (Conv) {
            ucnv_close(Conv);
        }
    });
    return Slot.Page.get();
}

TResult DecodeSingleByte(const TSingleBytePage& APage, const uint8_t* P, size_t N, char16_t* AOut,
                         size_t ACap, bool AStop) {
    TResult R;
    // With AStop the first unmapped byte ends the conversion; the units
    // before it that do not fit make it an overflow instead.
    size_t Valid = N;
    if (AStop && APage.IdentityBelow != 0x100) {
        for (size_t I = 0; I < N; ++I) {
            if (APage.Unmapped[P[I]]) {
                Valid = I;
                break;
            }
        }
    }
    if (!AOut) {
        R.Count = N;
        R.Status = Valid < N ? TStatus::Invalid : TStatus::Ok;
        return R;
    }
    const size_t Fit = std::min(Valid, ACap);
    DecodeBytesByTable(APage, P, Fit, AOut);
    R.Count = Fit;
    if (Valid > ACap) {
        R.Status = TStatus::Overflow;
    } else if (Valid < N) {
        R.Status = TStatus::Invalid;
    }
    return R;
}

TResult EncodeSingleByte(const TSingleBytePage& APage, unsigned ALimit, const char16_t* AIn,
                         size_t N, uint8_t* AOut, size_t ACap, const char* ASub,
                         size_t ASubLength) {
    TResult R;
    size_t Len = 0;
    size_t I = 0;
    const unsigned Fast = APage.IdentityBelow;
    // Table pages: blocks of mapped units by the vector kernel where there is
    // one; pages by rule: runs below the limit by the narrowing kernel.
    const Simd::TPageEncoder Kernel = ALimit == 0 && AOut ? Simd::PageEncoder() : nullptr;
    const Simd::TNarrower Narrower = ALimit != 0 && AOut ? Simd::Narrower() : nullptr;
    while (I < N) {
        if (Kernel || Narrower) {
            const size_t Room = std::min(N - I, ACap - Len);
            const size_t Done = Kernel ? Kernel(APage.Vectors, AIn + I, Room, AOut + Len)
                                       : Narrower(AIn + I, Room, AOut + Len, ALimit);
            I += Done;
            Len += Done;
            if (I >= N) {
                break;
            }
        }
        if (Fast != 0 && I + 16 <= N && (!AOut || Len + 16 <= ACap) &&
            Simd::NarrowSixteenBelow(AIn + I, Fast, AOut ? AOut + Len : nullptr)) {
            I += 16;
            Len += 16;
            continue;
        }
        // Sixteen units (or the rest) one by one; a pair may end one beyond.
        for (const size_t End = std::min(N, I + 16); I < End;) {
            const char16_t U = AIn[I];
            size_t Units = 1;
            uint16_t Byte = kUnmappedByte;
            if ((U & 0xF800) == 0xD800) {
                if (U <= 0xDBFF && I + 1 < N && (AIn[I + 1] & 0xFC00) == 0xDC00) {
                    Units = 2;
                }
            } else {
                Byte = PageByteOf(APage, ALimit, U);
            }
            const bool Mapped = Byte != kUnmappedByte;
            const size_t K = Mapped ? 1 : ASubLength;
            if (AOut) {
                if (Len + K > ACap) {
                    R.Status = TStatus::Overflow;
                    R.Count = Len;
                    return R;
                }
                if (Mapped) {
                    AOut[Len] = static_cast<uint8_t>(Byte);
                } else {
                    std::memcpy(AOut + Len, ASub, K);
                }
            }
            R.UsedDefault = R.UsedDefault || !Mapped;
            Len += K;
            I += Units;
        }
    }
    R.Count = Len;
    return R;
}

} // namespace Orvo::Win::Linux
