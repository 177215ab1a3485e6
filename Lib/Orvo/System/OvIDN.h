//===- Orvo/System/OvIDN.h - IDN conversion of host names ---------------------===//
//
// Converts internationalised host names between their Unicode form and the
// ASCII (Punycode) form DNS carries, through Normaliz.dll's IdnToAscii and
// IdnToUnicode, bound at run time (InitIDNLibrary). Without the library the
// conversions give the empty text.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"
#include "Orvo/Rtl/RtlUnit.h"
#include "Orvo/System/OvWinsock2.h"

namespace Orvo {

///@{
/// The types of the bound Normaliz functions (IdnToAscii, IdnToUnicode,
/// NormalizeString, IsNormalizedString), with those functions' contracts.
using TFnIdnConvert = int32_t(Win::DWORD AFlags, const Win::WCHAR* AInput, int32_t AInputLength,
                              Win::WCHAR* AOutput, int32_t AOutputLength);
using TFnNormalizeString = int32_t(int32_t ANormForm, const Win::WCHAR* ASource,
                                   int32_t ASourceLength, Win::WCHAR* ADest, int32_t ADestLength);
using TFnIsNormalizedString = Win::BOOL(int32_t ANormForm, const Win::WCHAR* ASource,
                                        int32_t ASourceLength);
///@}
///@{
/// The script functions of IdnDL.dll, with their prototypes: bound and
/// offered only.
using TFnDownlevelGetLocaleScripts = int32_t(const Win::WCHAR* ALocaleName, Win::WCHAR* AScripts,
                                             int32_t AScriptsLength);
using TFnDownlevelGetStringScripts = int32_t(Win::DWORD AFlags, const Win::WCHAR* AString,
                                             int32_t AStringLength, Win::WCHAR* AScripts,
                                             int32_t AScriptsLength);
using TFnDownlevelVerifyScripts = Win::BOOL(Win::DWORD AFlags, const Win::WCHAR* ALocaleScripts,
                                            int32_t ALocaleScriptsLength,
                                            const Win::WCHAR* ATestScripts,
                                            int32_t ATestScriptsLength);
///@}

///@{
/// The bound functions; null until InitIDNLibrary finds them.
extern TWinsockLateEntry<TFnDownlevelGetLocaleScripts> DownlevelGetLocaleScripts;
extern TWinsockLateEntry<TFnDownlevelGetStringScripts> DownlevelGetStringScripts;
extern TWinsockLateEntry<TFnDownlevelVerifyScripts> DownlevelVerifyScripts;
extern TWinsockLateEntry<TFnIsNormalizedString> IsNormalizedString;
extern TWinsockLateEntry<TFnNormalizeString> NormalizeString;
extern TWinsockLateEntry<TFnIdnConvert> IdnToUnicode;
extern TWinsockLateEntry<TFnIdnConvert> IdnToNameprepUnicode;
extern TWinsockLateEntry<TFnIdnConvert> IdnToAscii;
///@}

/// Loads IdnDL.dll and Normaliz.dll (each once) and binds what they export.
/// Never raises.
void InitIDNLibrary();
/// Frees both libraries (each once) and empties the variables.
void CloseIDNLibrary();
/// Whether the stack converts names before resolving them: false on Windows
/// 6.2 and later (the resolver converts), else whether both conversions are
/// bound.
bool UseIDNAPI();
/// The ASCII form of a host name; the empty text when IdnToAscii is not
/// bound. Raises the system's error (EOSError) for a name it refuses, and
/// ERROR_INVALID_NAME (123) for one holding U+0000 anywhere, without a call.
string IDNToPunnyCode(const string& AIDN);
/// The Unicode form of an ASCII host name; as IDNToPunnyCode.
string PunnyCodeToIDN(const string& APunnyCode);

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvIDN)
