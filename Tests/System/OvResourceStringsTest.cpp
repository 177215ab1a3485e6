//===- Tests/System/OvResourceStringsTest.cpp - The message catalogue -----===//
#include "Orvo/System/OvResourceStrings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Orvo;

// The set's insert reports whether a name was new, so a repeated name fails under its own trace.
// Adding or dropping a text means changing the 79 here.
TEST(OvResourceStrings, CatalogueHasSeventyNineUniquelyNamedTexts) {
    const auto Table = OvResourceStringTable();
    ASSERT_EQ(Table.size(), 79u);
    std::set<std::string> Names;
    for (const TResourceString* R : Table) {
        SCOPED_TRACE(R->Name);
        EXPECT_TRUE(Names.insert(R->Name).second);
        EXPECT_FALSE(LoadResString(*R).empty());
    }
}

TEST(OvResourceStrings, TextsThatAreEasyToGetWrong) {
    struct TCase {
        const TResourceString& Resource;
        const char16_t* Text;
    } Cases[] = {
        {RSStackError, u"Socket Error # %d\r\n%s"}, // CR LF, the only control characters
        {RSStackENOTEMPTY, u"Directory not empty"}, // no full stop
        {RSIPv6Unavailable, u"IPv6 unavailable"},   // no full stop either
        {RSStackHOST_NOT_FOUND, u"Host not found."},
        {RSAntiFreezeOnlyOne, u"Only one TOvAntiFreeze can exist per application."},
        {RSCannotBindRange, u"Can not bind in port range (%d - %d)"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Resource.Name);
        EXPECT_EQ(LoadResString(C.Resource), C.Text);
    }
    // The sweep skips RSStackError by address, since its CR and LF lie below the space character;
    // any other text with such a character fails.
    for (const TResourceString* R : OvResourceStringTable()) {
        if (R == &RSStackError) {
            continue;
        }
        for (char16_t Ch : LoadResString(*R)) {
            EXPECT_GE(Ch, u' ') << R->Name;
        }
    }
}

TEST(OvResourceStrings, TranslationReplacesTheTextByName) {
    // Translations are looked up by the name string and outlive this statement, so the removal
    // below must stay: without it, later tests in the process could read the German text.
    // RSStackETIMEDOUT shows that other names keep theirs.
    SetResourceTranslation("RSStackECONNREFUSED", u"Verbindung abgelehnt.");
    EXPECT_EQ(LoadResString(RSStackECONNREFUSED), u"Verbindung abgelehnt.");
    EXPECT_EQ(LoadResString(RSStackETIMEDOUT), u"Connection timed out.");
    RemoveResourceTranslation("RSStackECONNREFUSED");
    EXPECT_EQ(LoadResString(RSStackECONNREFUSED), u"Connection refused.");
}
