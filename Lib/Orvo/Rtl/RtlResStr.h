//===- Orvo/Rtl/RtlResStr.h - Resource strings looked up by name --------------===//
//
// A resource string is a named, translatable text. Code refers to it by its
// record and loads the text at the moment of use, so a translation installed
// for the name changes the text everywhere.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlTypes.h"

namespace Orvo {

/// A translatable text of the library: a name and its default text.
struct TResourceString {
    const char* Name;        ///< the name the text is translated by
    const char16_t* Default; ///< the text when no translation is installed
};

/// The translated text of the resource, or its default text.
string LoadResString(const TResourceString& AResource);

/// Installs the translation of the resource named AName (any thread; later
/// loads see it). An empty text is a translation like any other.
void SetResourceTranslation(std::string_view AName, string AText);
///@{
/// Removes one translation, or every one.
void RemoveResourceTranslation(std::string_view AName);
void ClearResourceTranslations();
///@}

} // namespace Orvo
