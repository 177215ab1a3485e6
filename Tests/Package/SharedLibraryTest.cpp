//===- Tests/Package/SharedLibraryTest.cpp - The shared library as a consumer sees it ===//
//
// This test binary links the shared library only. It reads the library's ELF
// symbol tables to check what it exports, resolves names through the dynamic
// loader, and catches the library's exceptions by class across the boundary.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvException.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvVersion.h"

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

/// The symbols of an ELF shared object: its defined dynamic (exported) names,
/// every name of its full symbol table, and its SONAME.
struct TElfSymbols {
    std::set<std::string> Exported;
    std::set<std::string> All;
    std::string SoName;
};

// Keeps the whole library file in memory with a copy of its section headers. Fixed-size records
// are read through At and names through Text, so a damaged file ends in an exception.
class TElfReader {
public:
    explicit TElfReader(const char* APath) {
        // A path that cannot be opened leaves FBytes empty, and the header read below then throws
        // because the record lies outside the file.
        std::ifstream In(APath, std::ios::binary);
        FBytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
        const auto Header = At<Elf64_Ehdr>(0);
        if (FBytes.size() < EI_NIDENT || std::memcmp(Header.e_ident, ELFMAG, SELFMAG) != 0 ||
            Header.e_ident[EI_CLASS] != ELFCLASS64) {
            throw std::runtime_error(std::string("not a 64-bit ELF file: ") + APath);
        }
        // The headers keep their order in the file, since sh_link refers to another section by its
        // index in this table.
        for (uint16_t I = 0; I < Header.e_shnum; ++I) {
            FSections.push_back(At<Elf64_Shdr>(Header.e_shoff + I * sizeof(Elf64_Shdr)));
        }
    }

    // Sections may come in any order. A stripped library has no SHT_SYMTAB section, and All is
    // then empty while Exported is still filled.
    TElfSymbols Read() const {
        TElfSymbols Result;
        for (const Elf64_Shdr& Section : FSections) {
            if (Section.sh_type == SHT_DYNSYM) {
                ReadSymbols(Section, Result.Exported, true);
            } else if (Section.sh_type == SHT_SYMTAB) {
                ReadSymbols(Section, Result.All, false);
            } else if (Section.sh_type == SHT_DYNAMIC) {
                Result.SoName = ReadSoName(Section);
            }
        }
        return Result;
    }

private:
    std::vector<char> FBytes;
    std::vector<Elf64_Shdr> FSections;

    template <class T> T At(uint64_t AOffset) const {
        // The offset is tested first so that the subtraction cannot wrap. With 100 bytes, offset
        // 90 and a 16-byte record, 10 bytes remain and the read throws.
        if (AOffset > FBytes.size() || FBytes.size() - AOffset < sizeof(T)) {
            throw std::runtime_error("ELF record out of the file");
        }
        T Value;
        // A record may start at any byte offset, so it is copied out instead of being read through
        // a cast pointer that might be misaligned.
        std::memcpy(&Value, FBytes.data() + AOffset, sizeof(T));
        return Value;
    }

    std::string Text(const Elf64_Shdr& AStrings, uint64_t AIndex) const {
        if (AIndex >= AStrings.sh_size || AStrings.sh_offset + AStrings.sh_size > FBytes.size()) {
            throw std::runtime_error("ELF name out of its string table");
        }
        const char* Start = FBytes.data() + AStrings.sh_offset + AIndex;
        // The length is capped at the end of the table, so a last name without its NUL does not
        // run on into the next section.
        return std::string(Start, strnlen(Start, AStrings.sh_size - AIndex));
    }

    // Defined names only; ADefinedGlobalOnly leaves out local and absolute ones.
    void ReadSymbols(const Elf64_Shdr& ATable, std::set<std::string>& AOut,
                     bool ADefinedGlobalOnly) const {
        // For a symbol table, sh_link is the index of the section with its names; at() throws when
        // that index is out of range.
        const Elf64_Shdr& Strings = FSections.at(ATable.sh_link);
        // Only complete entries are read. An Elf64_Sym takes 24 bytes, so a table of 50 bytes
        // yields the entries at 0 and 24 and the last 2 bytes are ignored.
        for (uint64_t Off = 0; Off + sizeof(Elf64_Sym) <= ATable.sh_size;
             Off += sizeof(Elf64_Sym)) {
            const auto Sym = At<Elf64_Sym>(ATable.sh_offset + Off);
            // Weak symbols count as global here, which matters because inline functions and class
            // records are commonly emitted as weak.
            const bool Global = ELF64_ST_BIND(Sym.st_info) != STB_LOCAL;
            // Entries without a name or without a defining section are skipped in both modes; the
            // latter are the library's imports.
            if (Sym.st_name == 0 || Sym.st_shndx == SHN_UNDEF ||
                (ADefinedGlobalOnly && (!Global || Sym.st_shndx == SHN_ABS))) {
                continue;
            }
            AOut.insert(Text(Strings, Sym.st_name));
        }
    }

    std::string ReadSoName(const Elf64_Shdr& ADynamic) const {
        const Elf64_Shdr& Strings = FSections.at(ADynamic.sh_link);
        for (uint64_t Off = 0; Off + sizeof(Elf64_Dyn) <= ADynamic.sh_size;
             Off += sizeof(Elf64_Dyn)) {
            const auto Entry = At<Elf64_Dyn>(ADynamic.sh_offset + Off);
            // The value of this entry is an offset into the linked string table, not an address. A
            // library without the entry gives an empty name.
            if (Entry.d_tag == DT_SONAME) {
                return Text(Strings, Entry.d_un.d_val);
            }
        }
        return "";
    }
};

// The demangler allocates its result with malloc, hence the free deleter. A name it rejects, such
// as the plain C name OrvoSystemPackageLoad, is returned unchanged and can still be compared.
std::string Demangle(const std::string& AName) {
    int Status = 0;
    std::unique_ptr<char, decltype(&std::free)> Text(
        abi::__cxa_demangle(AName.c_str(), nullptr, nullptr, &Status), &std::free);
    return Status == 0 ? std::string(Text.get()) : AName;
}

// The names the compiler gives a class's or variable's own records.
constexpr std::string_view kRecordForms[] = {"vtable for ",
                                             "VTT for ",
                                             "construction vtable for ",
                                             "typeinfo for ",
                                             "typeinfo name for ",
                                             "guard variable for ",
                                             "TLS init function for ",
                                             "TLS wrapper function for ",
                                             "non-virtual thunk to ",
                                             "virtual thunk to ",
                                             "covariant return thunk to "};
constexpr std::string_view kInternalNamespaces[] = {
    "Orvo::Win::Linux::", "Orvo::Win::Bridge::", "Orvo::Win::Detail::"};
// These have no namespace to test, so they are matched as whole names.
constexpr std::string_view kCEntryPoints[] = {"OrvoSystemPackageLoad", "OrvoSystemPackageUnload"};

// True when a demangled exported name belongs to the public interface.
bool IsPublicName(std::string_view AName) {
    // One record prefix is cut off so that the record is judged by its owner: "typeinfo for
    // Orvo::EOvException" becomes "Orvo::EOvException".
    for (std::string_view Form : kRecordForms) {
        if (AName.starts_with(Form)) {
            AName.remove_prefix(Form.size());
            break;
        }
    }
    // This must come before the final prefix test, because the internal namespaces also begin with
    // "Orvo::" and would pass it.
    for (std::string_view Internal : kInternalNamespaces) {
        if (AName.starts_with(Internal)) {
            return false;
        }
    }
    for (std::string_view Entry : kCEntryPoints) {
        if (AName == Entry) {
            return true;
        }
    }
    return AName.starts_with("Orvo::");
}

/// The library's symbols, read once, with every name demangled.
struct TLibraryNames {
    TElfSymbols Symbols;
    std::set<std::string> Exported;
    std::set<std::string> All;
};

const TLibraryNames& LibraryNames() {
    // The static is built on first use and shared by the tests. If reading throws, it stays
    // uninitialized and the next caller tries again.
    static const TLibraryNames Names = [] {
        TLibraryNames Result{TElfReader(ORVO_SHARED_LIBRARY).Read(), {}, {}};
        for (const std::string& Name : Result.Symbols.Exported) {
            Result.Exported.insert(Demangle(Name));
        }
        for (const std::string& Name : Result.Symbols.All) {
            Result.All.insert(Demangle(Name));
        }
        return Result;
    }();
    return Names;
}

TEST(SharedLibrary, ExportsOnlyThePublicNamespace) {
    std::vector<std::string> Foreign;
    const TLibraryNames& Names = LibraryNames();
    for (const std::string& Name : Names.Exported) {
        if (!IsPublicName(Name)) {
            Foreign.push_back(Name);
        }
    }
    EXPECT_TRUE(Foreign.empty()) << Foreign.size() << " foreign exports, the first: "
                                 << (Foreign.empty() ? "" : Foreign.front());
    // An empty export set would have no foreign names either, so one known export must be present.
    EXPECT_TRUE(Names.Exported.contains("Orvo::Initialize()"));
    // The count is of mangled names; several of them, such as the two forms of a constructor, can
    // share one demangled text.
    std::printf("exported symbols: %zu\n", Names.Symbols.Exported.size());
}

TEST(SharedLibrary, KnownNamesOnTheRightSide) {
    struct TCase {
        const char* Name;
        bool Exported;
    } const Cases[] = {
        {"Orvo::Initialize()", true},
        {"Orvo::TOvStack::IPVersionUnsupported()", true},
        {"typeinfo for Orvo::EOvIPVersionUnsupported", true},
        {"typeinfo for Orvo::EOvException", true},
        {"vtable for Orvo::TOvStack", true},
        {"Orvo::Win::Linux::BuiltinModules()", false},
        {"Orvo::Win::Linux::Kernel32Module()", false},
    };
    const TLibraryNames& Names = LibraryNames();
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Every name is really in the library; the question is only its side.
        EXPECT_TRUE(Names.All.contains(Case.Name) || Names.Exported.contains(Case.Name));
        // The comparison works both ways: a public name that is hidden fails as much as an
        // internal name that is exported.
        EXPECT_EQ(Names.Exported.contains(Case.Name), Case.Exported);
    }
}

TEST(SharedLibrary, SonameCarriesTheMajorVersion) {
    EXPECT_EQ(LibraryNames().Symbols.SoName,
              "libOrvoSystem.so." + std::to_string(OV_VERSION_MAJOR));
}

TEST(SharedLibraryLoader, ResolvesPublicNamesOnly) {
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so the lookups
    // below see the copy this binary was linked with.
    void* Handle = dlopen(ORVO_SHARED_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(Handle, nullptr) << "the shared library is not loaded: " << dlerror();
    // The same function as the one this binary calls through its own link.
    void (*Initialize)() = &Orvo::Initialize;
    EXPECT_EQ(dlsym(Handle, "_ZN4Orvo10InitializeEv"), reinterpret_cast<void*>(Initialize));
    EXPECT_EQ(dlsym(Handle, "_ZN4Orvo3Win5Linux14BuiltinModulesEv"), nullptr);
    // Gives back only the reference taken by dlopen; the library stays loaded through the binary's
    // own link.
    dlclose(Handle);
}

TEST(SharedLibraryExceptions, CaughtByClassAcrossTheBoundary) {
    // Raised inside the library, caught here by its class and by its ancestors.
    bool ByClass = false;
    // If nothing is thrown, ByClass stays false; an exception of another class leaves the test
    // body and is reported by the framework.
    try {
        Orvo::TOvStack::IPVersionUnsupported();
    } catch (const Orvo::EOvIPVersionUnsupported& E) {
        ByClass = E.ClassName() == u"EOvIPVersionUnsupported";
    }
    EXPECT_TRUE(ByClass);
    // Each line raises a new exception and catches it by a wider base, which needs type
    // information that matches on both sides of the library boundary.
    EXPECT_THROW(Orvo::TOvStack::IPVersionUnsupported(), Orvo::EOvStackError);
    EXPECT_THROW(Orvo::TOvStack::IPVersionUnsupported(), Orvo::EOvException);
    EXPECT_THROW(Orvo::TOvStack::IPVersionUnsupported(), Orvo::Exception);
    EXPECT_THROW(Orvo::TOvStack::IPVersionUnsupported(), std::exception);
}

} // namespace
