//===- Examples/ovnet/CmdGet.cpp - An HTTP/1.1 GET over GStack ------------===//
//
// get URL [-o FILE] [-v]: one HTTP/1.1 GET of an http:// URL over a socket
// stream (TOvSocketStream): the status line and the header fields are read
// with ReadLnFromStream, the body by Content-Length, by the chunked coding
// (chunk extensions skipped, trailer fields read) or to the close. The body
// goes to FILE or standard output; a component's work events drive the
// progress bar on stderr. -v prints the status line and the Date and
// Last-Modified fields on stderr. Informational (1xx) responses are skipped;
// a final status outside 2xx is reported and exits 1 after the body is
// written.
//
//===----------------------------------------------------------------------===//
#include "Commands.h"
#include "NetSupport.h"
#include "Progress.h"

#include "Orvo/Rtl/RtlDateTime.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvComponent.h"
#include "Orvo/System/OvGlobalDates.h"
#include "Orvo/System/OvGlobalEncoding.h"
#include "Orvo/System/OvGlobalFormat.h"
#include "Orvo/System/OvGlobalText.h"
#include "Orvo/System/OvStackStream.h"
#include "Orvo/System/OvVersion.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ovnet {

namespace {

using namespace Orvo;

/// The longest line of a response head (status line, field, chunk size).
constexpr int32_t kMaxHeadLine = 16384;
/// The most fields in a head or a trailer.
constexpr size_t kMaxFields = 256;
constexpr int32_t kBodyChunk = 64 * 1024;

/// A response that cannot be read as HTTP/1.1; the message says why.
class EBadResponse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TUrl {
    std::string Host; ///< without the brackets of an IPv6 literal
    uint16_t Port = 80;
    std::string Authority; ///< for the Host field
    std::string Target = "/";
};

std::string Lower(std::string AText) {
    std::transform(AText.begin(), AText.end(), AText.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return AText;
}

std::string Trim(const std::string& AText) {
    const size_t First = AText.find_first_not_of(" \t");
    if (First == std::string::npos) {
        return {};
    }
    return AText.substr(First, AText.find_last_not_of(" \t") - First + 1);
}

/// Reads http://HOST[:PORT][/TARGET]; HOST may be an IPv6 literal in
/// brackets. False with the reason in VWhy otherwise.
bool ParseUrl(const std::string& AText, TUrl& VUrl, std::string& VWhy) {
    constexpr std::string_view kScheme = "http://";
    if (Lower(AText.substr(0, kScheme.size())) != kScheme) {
        VWhy = "only http:// URLs can be fetched: '" + AText + "'";
        return false;
    }
    std::string Rest = AText.substr(kScheme.size());
    Rest = Rest.substr(0, Rest.find('#'));
    const size_t Slash = Rest.find_first_of("/?");
    std::string Authority = Rest.substr(0, Slash);
    if (Slash != std::string::npos) {
        // A query right after the authority is on the root: "/?q".
        std::string Target(Rest[Slash] == '?' ? 1 : 0, '/');
        Target.append(Rest, Slash);
        VUrl.Target = std::move(Target);
    }
    VUrl.Authority = Authority;
    std::string PortText;
    if (!Authority.empty() && Authority[0] == '[') {
        const size_t Close = Authority.find(']');
        if (Close == std::string::npos) {
            VWhy = "no ']' after the IPv6 address in '" + AText + "'";
            return false;
        }
        VUrl.Host = Authority.substr(1, Close - 1);
        if (Close + 1 < Authority.size()) {
            if (Authority[Close + 1] != ':') {
                VWhy = "unexpected text after ']' in '" + AText + "'";
                return false;
            }
            PortText = Authority.substr(Close + 2);
        }
    } else {
        const size_t Colon = Authority.find(':');
        VUrl.Host = Authority.substr(0, Colon);
        if (Colon != std::string::npos) {
            PortText = Authority.substr(Colon + 1);
        }
    }
    if (VUrl.Host.empty()) {
        VWhy = "no host in '" + AText + "'";
        return false;
    }
    if (!PortText.empty()) {
        if (PortText.size() > 5 || PortText.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(PortText) > 65535 || std::stoi(PortText) == 0) {
            VWhy = "'" + PortText + "' is not a port number";
            return false;
        }
        VUrl.Port = static_cast<uint16_t>(std::stoi(PortText));
    }
    return true;
}

/// A header field as received: the name in lower case, the value trimmed.
using TFields = std::vector<std::pair<std::string, std::string>>;

/// The bytes of a line read as 8-bit text (one character per byte).
std::string LineBytes(const string& ALine) {
    std::string Bytes(ALine.size(), '\0');
    std::transform(ALine.begin(), ALine.end(), Bytes.begin(),
                   [](char16_t C) { return static_cast<char>(C & 0xFF); });
    return Bytes;
}

/// The value of the last field named AName (lower case), or null.
const std::string* FieldValue(const TFields& AFields, const std::string& AName) {
    for (auto It = AFields.rbegin(); It != AFields.rend(); ++It) {
        if (It->first == AName) {
            return &It->second;
        }
    }
    return nullptr;
}

/// The text -v prints for a date field: the text as sent and the UTC time
/// the HTTP date reader takes from it (or that it is no HTTP date).
std::string DescribeDate(const std::string& AValue) {
    TDateTime When = 0;
    if (!TryHttpStrToDateTimeGMT(Utf8ToString(AValue), When)) {
        return AValue + " (not an HTTP date)";
    }
    return AValue + " (read back: " +
           StringToUtf8(FormatDateTime(u"yyyy-mm-dd hh:nn:ss", When, OrvoEnglishFormatSettings())) +
           " UTC)";
}

/// An HTTP GET over one connection; its work events report the body.
class THttpGet : public TProgressComponent {
    OV_COMPONENT_CREATE(THttpGet)

public:
    /// Sends the request for AUrl on ASocket, reads the response and writes
    /// its body to AOut. Returns the final status code; raises EBadResponse
    /// for a response that is not HTTP, the stack's errors for the socket's.
    int32_t Fetch(TOvStackSocketHandle ASocket, const TUrl& AUrl, std::FILE* AOut) {
        TOvSocketStream Stream(ASocket);
        const std::string Request = "GET " + AUrl.Target + " HTTP/1.1\r\nHost: " + AUrl.Authority +
                                    "\r\nUser-Agent: ovnet/" OV_VERSION_STRING
                                    "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
        WriteStringToStream(&Stream, Utf8ToString(Request), OrvoTextEncoding_8Bit());
        Stream.Flush();
        do {
            ReadStatusLine(Stream);
            FFields = ReadFields(Stream);
        } while (FStatus >= 100 && FStatus < 200 && FStatus != 101);
        if (FStatus == 101) {
            throw EBadResponse("the server switched protocols (101)");
        }
        if (FStatus == 204 || FStatus == 304) {
            return FStatus;
        }
        const std::string* Coding = FieldValue(FFields, "transfer-encoding");
        if (Coding && Lower(Trim(Coding->substr(Coding->rfind(',') + 1))) == "chunked") {
            ReadChunked(Stream, AOut);
        } else if (const std::string* Length = FieldValue(FFields, "content-length");
                   Length && !Coding) {
            CopyBody(Stream, AOut, ContentLength(*Length));
        } else {
            CopyBody(Stream, AOut, -1);
        }
        return FStatus;
    }

    const std::string& StatusLine() const { return FStatusLine; }
    const TFields& Fields() const { return FFields; }
    const TFields& Trailers() const { return FTrailers; }

protected:
    using TProgressComponent::TProgressComponent;

private:
    /// One line of the head; raises at the close or for a line too long.
    static std::string HeadLine(TOvSocketStream& AStream) {
        string Line;
        if (!ReadLnFromStream(&AStream, Line, kMaxHeadLine + 1, OrvoTextEncoding_8Bit()) ||
            EndedByTheClose(AStream)) {
            throw EBadResponse("the connection closed inside the response head");
        }
        if (Line.size() > static_cast<size_t>(kMaxHeadLine)) {
            throw EBadResponse("a line of the response head is longer than " +
                               std::to_string(kMaxHeadLine) + " bytes");
        }
        return LineBytes(Line);
    }

    /// Whether the line just read was the peer's last bytes without a line
    /// end: the stream is at its end and the byte before is no CR or LF.
    static bool EndedByTheClose(TOvSocketStream& AStream) {
        if (!AStream.PeerClosed() || AStream.Buffered() > 0 || AStream.Position() == 0) {
            return false;
        }
        AStream.Seek(-1, TSeekOrigin::soCurrent);
        uint8_t Last = 0;
        AStream.Read(&Last, 1);
        return Last != '\n' && Last != '\r';
    }

    void ReadStatusLine(TOvSocketStream& AStream) {
        FStatusLine = HeadLine(AStream);
        // HTTP/1.x SP 3DIGIT [SP reason]
        const std::string& S = FStatusLine;
        if (S.size() < 12 || S.compare(0, 7, "HTTP/1.") != 0 || S[8] != ' ' ||
            !std::all_of(S.begin() + 9, S.begin() + 12,
                         [](char C) { return C >= '0' && C <= '9'; }) ||
            (S.size() > 12 && S[12] != ' ')) {
            throw EBadResponse("not an HTTP/1.x status line: '" + S.substr(0, 80) + "'");
        }
        FStatus = std::stoi(S.substr(9, 3));
    }

    /// Field lines up to the empty line; a line that starts with a blank
    /// continues the field before it (the obsolete folding).
    static TFields ReadFields(TOvSocketStream& AStream) {
        TFields Fields;
        for (;;) {
            const std::string Line = HeadLine(AStream);
            if (Line.empty()) {
                return Fields;
            }
            if (Line[0] == ' ' || Line[0] == '\t') {
                if (Fields.empty()) {
                    throw EBadResponse("a folded line before the first field");
                }
                Fields.back().second = Trim(Fields.back().second + " " + Trim(Line));
                continue;
            }
            const size_t Colon = Line.find(':');
            if (Colon == 0 || Colon == std::string::npos || Line.find_first_of(" \t") < Colon) {
                throw EBadResponse("not a header field: '" + Line.substr(0, 80) + "'");
            }
            if (Fields.size() == kMaxFields) {
                throw EBadResponse("more than " + std::to_string(kMaxFields) + " fields");
            }
            Fields.emplace_back(Lower(Line.substr(0, Colon)), Trim(Line.substr(Colon + 1)));
        }
    }

    /// Content-Length: decimal digits; repeated values ("5, 5") must agree.
    static int64_t ContentLength(const std::string& AValue) {
        int64_t Result = -1;
        size_t At = 0;
        while (At <= AValue.size()) {
            const size_t Comma = std::min(AValue.find(',', At), AValue.size());
            const std::string Part = Trim(AValue.substr(At, Comma - At));
            if (Part.empty() || Part.size() > 18 ||
                Part.find_first_not_of("0123456789") != std::string::npos) {
                throw EBadResponse("not a Content-Length: '" + AValue + "'");
            }
            const int64_t Value = std::stoll(Part);
            if (Result >= 0 && Value != Result) {
                throw EBadResponse("Content-Length values differ: '" + AValue + "'");
            }
            Result = Value;
            At = Comma + 1;
        }
        return Result;
    }

    /// Copies ACount body bytes (-1: up to the close) to AOut.
    void CopyBody(TOvSocketStream& AStream, std::FILE* AOut, int64_t ACount) {
        BeginWork(TWorkMode::wmRead, std::max<int64_t>(ACount, 0));
        CopyBytes(AStream, AOut, ACount);
        EndWork(TWorkMode::wmRead);
    }

    void CopyBytes(TOvSocketStream& AStream, std::FILE* AOut, int64_t ACount) {
        std::vector<uint8_t> Buffer(kBodyChunk);
        int64_t Left = ACount;
        while (ACount < 0 || Left > 0) {
            const int32_t Want =
                static_cast<int32_t>(ACount < 0 ? kBodyChunk : std::min<int64_t>(Left, kBodyChunk));
            const int32_t N = AStream.Read(Buffer.data(), Want);
            if (N <= 0) {
                if (ACount < 0) {
                    return;
                }
                throw EBadResponse("the connection closed " + std::to_string(Left) +
                                   " bytes before the body's end");
            }
            if (std::fwrite(Buffer.data(), 1, static_cast<size_t>(N), AOut) !=
                static_cast<size_t>(N)) {
                throw std::runtime_error("cannot write the body: " +
                                         std::string(std::strerror(errno)));
            }
            Left -= N;
            DoWork(TWorkMode::wmRead, N);
        }
    }

    /// chunk = size [; extensions] CRLF data CRLF, up to the last chunk (size
    /// 0), then the trailer fields and the empty line.
    void ReadChunked(TOvSocketStream& AStream, std::FILE* AOut) {
        BeginWork(TWorkMode::wmRead, 0);
        for (;;) {
            const std::string Line = HeadLine(AStream);
            const std::string SizeText = Trim(Line.substr(0, Line.find(';')));
            if (SizeText.empty() || SizeText.size() > 15 ||
                SizeText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                throw EBadResponse("not a chunk size line: '" + Line.substr(0, 80) + "'");
            }
            const int64_t Size = std::stoll(SizeText, nullptr, 16);
            if (Size == 0) {
                break;
            }
            CopyBytes(AStream, AOut, Size);
            if (!HeadLine(AStream).empty()) {
                throw EBadResponse("a chunk's data is not followed by CR LF");
            }
        }
        FTrailers = ReadFields(AStream);
        EndWork(TWorkMode::wmRead);
    }

    int32_t FStatus = 0;
    std::string FStatusLine;
    TFields FFields;
    TFields FTrailers;
};

int RunGet(TArgs AArgs) {
    std::vector<char*> Args(AArgs.begin(), AArgs.end());
    const bool Verbose = TakeFlag(Args, "-v");
    const char* OutName = nullptr;
    for (auto It = Args.begin(); It != Args.end(); ++It) {
        if (std::strcmp(*It, "-o") == 0) {
            if (It + 1 == Args.end()) {
                return kUsageError;
            }
            OutName = *(It + 1);
            Args.erase(It, It + 2);
            break;
        }
    }
    if (Args.size() != 1) {
        return kUsageError;
    }
    TUrl Url;
    std::string Why;
    if (!ParseUrl(Args[0], Url, Why)) {
        return Failure(Why);
    }
    const std::unique_ptr<THttpGet> Get = THttpGet::Create(); // holds the stack
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> File(nullptr, &std::fclose);
    if (OutName) {
        File.reset(std::fopen(OutName, "wb"));
        if (!File) {
            return Failure("cannot write " + std::string(OutName) + ": " + std::strerror(errno));
        }
    }
    TProgress Progress;
    Get->ShowOn(Progress);
    const TOvStackSocketHandle Socket = ConnectToHost(Utf8ToString(Url.Host), Url.Port);
    int32_t Status = 0;
    try {
        Status = Get->Fetch(Socket, Url, File ? File.get() : stdout);
    } catch (const EBadResponse& E) {
        GStack->Disconnect(Socket);
        return Failure(E.what());
    }
    GStack->Disconnect(Socket);
    if (Verbose) {
        std::fprintf(stderr, "%s\n", Get->StatusLine().c_str());
        const std::pair<const char*, const char*> Dates[] = {{"date", "Date"},
                                                             {"last-modified", "Last-Modified"}};
        for (const auto& [Key, Name] : Dates) {
            if (const std::string* Value = FieldValue(Get->Fields(), Key)) {
                std::fprintf(stderr, "%s: %s\n", Name, DescribeDate(*Value).c_str());
            }
        }
        for (const auto& [Name, Value] : Get->Trailers()) {
            std::fprintf(stderr, "trailer %s: %s\n", Name.c_str(), Value.c_str());
        }
    }
    if (std::fflush(File ? File.get() : stdout) != 0) {
        return Failure("cannot write the body: " + std::string(std::strerror(errno)));
    }
    if (Status < 200 || Status > 299) {
        return Failure("HTTP " + Get->StatusLine().substr(9));
    }
    return kSuccess;
}

} // namespace

OVNET_COMMAND("get", "get URL [-o FILE] [-v]",
              "fetch an http:// URL (HTTP/1.1 GET) to FILE or output", RunGet);

} // namespace ovnet
