//===- Orvo/Rtl/RtlFileUtils.h - The runtime's path and file queries ----------===//
//
// The path delimiter functions and the DirectoryExists and FileExists
// queries, answered through the platform's GetFileAttributesW.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlTypes.h"

namespace Orvo {

/// The separator of path components on this platform.
constexpr char16_t PathDelim = u'/';

/// APath with one PathDelim at its end (added when it has none; an empty
/// path gives PathDelim alone).
string IncludeTrailingPathDelimiter(string_view APath);
/// APath without its last character when that is PathDelim.
string ExcludeTrailingPathDelimiter(string_view APath);

/// True when ADirectory names a directory. With AFollowLink a symbolic link
/// counts when it finally leads to a directory; without, a link counts when
/// it is a directory link. False for a name containing NUL (no file system
/// name can) and whenever the query fails.
bool DirectoryExists(const string& ADirectory, bool AFollowLink = true);

/// True when AFileName names something that is not a directory; with
/// AFollowLink a symbolic link counts only when its target exists and is not
/// a directory. False for a name containing NUL.
bool FileExists(const string& AFileName, bool AFollowLink = true);

} // namespace Orvo
