//===- Orvo/Platform/Linux/Iphlpapi/IphlpapiBridge.cpp - Interfaces over getifaddrs and rtnetlink -===//
#include "Orvo/Platform/Linux/Iphlpapi/IphlpapiBridge.h"

#include <ifaddrs.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace Orvo::Win::IphlpBridge {

namespace {

// ---- rtnetlink ----------------------------------------------------------------

/// What the kernel's address dump says about one address.
struct TKernelAddress {
    uint32_t Index = 0;
    int Family = 0;
    // Starts as 16 zero bytes. IPv4 fills the first 4 and leaves 12 at zero, which AddressOf
    // depends on because it copies the whole array.
    uint8_t Local[16] = {};
    std::string Label; // IPv4 only; empty when the kernel sent none
    uint8_t PrefixLength = 0;
    uint32_t KernelFlags = 0;
    // Both lifetimes stay at kForever unless the message carries an IFA_CACHEINFO attribute.
    uint32_t Valid = kForever;
    uint32_t Preferred = kForever;
    // Set by ReadInterfaces once a getifaddrs entry has claimed this record, so that a second
    // entry with the same name and address is paired with the next record.
    bool Used = false;
};

/// What the kernel's link dump says about one link.
struct TKernelLink {
    std::string Name;
    std::string Alias;
    uint32_t Mtu = 0;
};

// Owns the descriptor of one rtnetlink socket. The constructor does not report failure itself: the
// caller tests Fd() for a negative value and reads errno before making another call. Copying is
// deleted because two owners would close the same descriptor twice.
class TNetlinkSocket {
public:
    TNetlinkSocket() : FFd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~TNetlinkSocket() {
        if (FFd >= 0) {
            close(FFd);
        }
    }
    TNetlinkSocket(const TNetlinkSocket&) = delete;
    TNetlinkSocket& operator=(const TNetlinkSocket&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

/// Sends one dump request and hands every message of the answer to AOnMessage.
/// Returns 0 or an errno.
template <class TOnMessage>
int Dump(int AFd, uint16_t AType, uint32_t ASequence, TOnMessage AOnMessage) {
    // The header must be followed directly by the body. With a 16-byte header and a 1-byte body
    // the struct is padded to 20 bytes, and nlmsg_len carries that padded size.
    struct {
        nlmsghdr Header;
        rtgenmsg Body;
    } Request{};
    Request.Header.nlmsg_len = sizeof(Request);
    Request.Header.nlmsg_type = AType;
    Request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    Request.Header.nlmsg_seq = ASequence;
    // AF_UNSPEC asks for every family at once, so a single address dump brings both IPv4 and IPv6.
    // ParseAddress drops other families.
    Request.Body.rtgen_family = AF_UNSPEC;
    // nl_pid stays 0, which addresses the kernel rather than another netlink socket.
    sockaddr_nl Kernel{};
    Kernel.nl_family = AF_NETLINK;
    ssize_t Sent;
    do {
        Sent = sendto(AFd, &Request, sizeof(Request), 0, reinterpret_cast<sockaddr*>(&Kernel),
                      sizeof(Kernel));
    } while (Sent < 0 && errno == EINTR);
    if (Sent < 0) {
        return errno;
    }
    // A dump part never exceeds a page or two; 64 KiB takes the largest the
    // kernel sends in one datagram.
    constexpr size_t kReceiveSize = 65536;
    std::unique_ptr<uint8_t[]> Buffer(new uint8_t[kReceiveSize]);
    // One dump arrives as several datagrams, each holding several messages. The loop goes on until
    // NLMSG_DONE, an error message or a failed receive.
    for (;;) {
        // The name and message headers are rebuilt for each receive, because recvmsg overwrites
        // the name, its length and the flags.
        sockaddr_nl From{};
        iovec Piece{Buffer.get(), kReceiveSize};
        msghdr Message{};
        Message.msg_name = &From;
        Message.msg_namelen = sizeof(From);
        Message.msg_iov = &Piece;
        Message.msg_iovlen = 1;
        const ssize_t Received = recvmsg(AFd, &Message, 0);
        if (Received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // A cut datagram has lost messages for good, so the dump is given up rather than returned
        // with links or addresses missing.
        if (Message.msg_flags & MSG_TRUNC) {
            return EMSGSIZE;
        }
        if (From.nl_pid != 0) {
            continue; // not from the kernel
        }
        size_t Left = static_cast<size_t>(Received);
        for (auto* Header = reinterpret_cast<nlmsghdr*>(Buffer.get()); NLMSG_OK(Header, Left);
             Header = NLMSG_NEXT(Header, Left)) {
            // Both dumps share one socket, and the sequence number tells their answers apart: 1
            // for links, 2 for addresses.
            if (Header->nlmsg_seq != ASequence) {
                continue;
            }
            if (Header->nlmsg_type == NLMSG_DONE) {
                return 0;
            }
            if (Header->nlmsg_type == NLMSG_ERROR) {
                const auto* Error = static_cast<const nlmsgerr*>(NLMSG_DATA(Header));
                // The kernel sends errno values negated, so -13 is returned as 13 (EACCES). A
                // message too short to hold the error, or one with error 0, becomes EPROTO,
                // because 0 would tell the caller that the dump was complete.
                return Header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && Error->error != 0
                           ? -Error->error
                           : EPROTO;
            }
            AOnMessage(Header);
        }
    }
}

/// Walks the attributes that follow a message body of ABodySize bytes.
template <class TOnAttribute>
void ForEachAttribute(const nlmsghdr* AHeader, size_t ABodySize, TOnAttribute AOnAttribute) {
    // Without this test the unsigned subtraction below would wrap for a message shorter than its
    // body and yield a bogus length.
    if (AHeader->nlmsg_len < NLMSG_LENGTH(ABodySize)) {
        return;
    }
    // For an 8-byte ifaddrmsg in a 64-byte message this is 64 - (16 + 8) = 40 bytes of attributes.
    // Left is signed because RTA_NEXT subtracts the padded length: a last attribute of 6 bytes
    // with 6 left gives -2, which RTA_OK then refuses.
    int Left = static_cast<int>(AHeader->nlmsg_len - NLMSG_LENGTH(ABodySize));
    for (auto* Attribute = reinterpret_cast<const rtattr*>(
             static_cast<const uint8_t*>(NLMSG_DATA(AHeader)) + NLMSG_ALIGN(ABodySize));
         RTA_OK(Attribute, Left); Attribute = RTA_NEXT(Attribute, Left)) {
        AOnAttribute(Attribute->rta_type, RTA_DATA(Attribute), RTA_PAYLOAD(Attribute));
    }
}

// Stops at the first NUL or at the end of the payload, whichever comes first, so the text need not
// be terminated. The 5 bytes of "eth0" with its NUL give 4 characters.
std::string TextAttribute(const void* AData, size_t ALength) {
    const auto* Text = static_cast<const char*>(AData);
    return std::string(Text, strnlen(Text, ALength));
}

void ParseLink(const nlmsghdr* AHeader, std::map<uint32_t, TKernelLink>& VLinks) {
    if (AHeader->nlmsg_type != RTM_NEWLINK ||
        AHeader->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
        return;
    }
    const auto* Info = static_cast<const ifinfomsg*>(NLMSG_DATA(AHeader));
    // Creates the entry on first sight of the index. A repeated index updates the same entry, and
    // attributes absent from the later message keep their earlier values.
    TKernelLink& Link = VLinks[static_cast<uint32_t>(Info->ifi_index)];
    ForEachAttribute(AHeader, sizeof(ifinfomsg), [&](int AType, const void* AData, size_t ALength) {
        if (AType == IFLA_IFNAME) {
            Link.Name = TextAttribute(AData, ALength);
        } else if (AType == IFLA_IFALIAS) {
            Link.Alias = TextAttribute(AData, ALength);
        } else if (AType == IFLA_MTU && ALength >= sizeof(uint32_t)) {
            // The length is tested first, so a short payload leaves Mtu at 0 instead of reading
            // past the attribute.
            std::memcpy(&Link.Mtu, AData, sizeof(uint32_t));
        }
    });
}

void ParseAddress(const nlmsghdr* AHeader, std::vector<TKernelAddress>& VAddresses) {
    if (AHeader->nlmsg_type != RTM_NEWADDR ||
        AHeader->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) {
        return;
    }
    const auto* Info = static_cast<const ifaddrmsg*>(NLMSG_DATA(AHeader));
    if (Info->ifa_family != AF_INET && Info->ifa_family != AF_INET6) {
        return;
    }
    TKernelAddress Address;
    Address.Index = Info->ifa_index;
    Address.Family = Info->ifa_family;
    Address.PrefixLength = Info->ifa_prefixlen;
    // The message header has room for just 8 flag bits. This value stands unless an IFA_FLAGS
    // attribute replaces it below.
    Address.KernelFlags = Info->ifa_flags;
    const size_t Size = Info->ifa_family == AF_INET ? 4 : 16;
    bool HaveLocal = false;
    bool HaveAddress = false;
    ForEachAttribute(AHeader, sizeof(ifaddrmsg), [&](int AType, const void* AData, size_t ALength) {
        // The local address is IFA_LOCAL when present (point-to-point links
        // put the peer in IFA_ADDRESS), else IFA_ADDRESS.
        if (AType == IFA_LOCAL && ALength >= Size) {
            std::memcpy(Address.Local, AData, Size);
            HaveLocal = true;
        } else if (AType == IFA_ADDRESS && ALength >= Size && !HaveLocal) {
            std::memcpy(Address.Local, AData, Size);
            HaveAddress = true;
        } else if (AType == IFA_LABEL) {
            Address.Label = TextAttribute(AData, ALength);
        } else if (AType == IFA_FLAGS && ALength >= sizeof(uint32_t)) {
            std::memcpy(&Address.KernelFlags, AData, sizeof(uint32_t)); // the full flag set
        } else if (AType == IFA_CACHEINFO && ALength >= sizeof(ifa_cacheinfo)) {
            ifa_cacheinfo Cache;
            std::memcpy(&Cache, AData, sizeof(Cache));
            Address.Valid = Cache.ifa_valid;
            Address.Preferred = Cache.ifa_prefered;
        }
    });
    // A message without a usable address attribute is dropped. Otherwise its all-zero Local could
    // be taken for a real address.
    if (HaveLocal || HaveAddress) {
        VAddresses.push_back(std::move(Address));
    }
}

// Fills the links first and then the addresses over one socket, and stops at the first errno. The
// links may already be filled when the address dump fails, so the caller must not use either table
// after an error.
int ReadKernelTables(std::map<uint32_t, TKernelLink>& VLinks,
                     std::vector<TKernelAddress>& VAddresses) {
    TNetlinkSocket Socket;
    if (Socket.Fd() < 0) {
        // errno still comes from socket() in the constructor, since nothing that could change it
        // runs in between.
        return errno;
    }
    if (int Error = Dump(Socket.Fd(), RTM_GETLINK, 1,
                         [&](const nlmsghdr* AHeader) { ParseLink(AHeader, VLinks); })) {
        return Error;
    }
    return Dump(Socket.Fd(), RTM_GETADDR, 2,
                [&](const nlmsghdr* AHeader) { ParseAddress(AHeader, VAddresses); });
}

// ---- getifaddrs -----------------------------------------------------------------

struct TIfAddrsDeleter {
    void operator()(ifaddrs* AList) const { freeifaddrs(AList); }
};

// Looks for either of two sysfs entries of the interface. If neither can be reached, the answer is
// false and KindOf falls back to Ethernet.
bool IsWireless(const std::string& AName) {
    const std::string Base = "/sys/class/net/" + AName;
    return access((Base + "/wireless").c_str(), F_OK) == 0 ||
           access((Base + "/phy80211").c_str(), F_OK) == 0;
}

TLinkKind KindOf(uint16_t AHardwareType, const std::string& AName) {
    switch (AHardwareType) {
    case ARPHRD_LOOPBACK:
        return TLinkKind::Loopback;
    case ARPHRD_ETHER:
        // Wi-Fi interfaces normally report the Ethernet hardware type too, so the type alone
        // cannot separate the two.
        return IsWireless(AName) ? TLinkKind::Wireless : TLinkKind::Ethernet;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP:
        return TLinkKind::Wireless;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_IP6GRE:
    case ARPHRD_NONE: // tun devices and other layer-3 tunnels
        return TLinkKind::Tunnel;
    default:
        return TLinkKind::Other;
    }
}

// Translates bit by bit, because the kernel's values differ from the kAddr... ones. A permanent
// address still in duplicate detection gives 0x08 | 0x01 = 0x09. Kernel flags without a
// counterpart are dropped.
uint32_t FlagsOf(uint32_t AKernelFlags) {
    uint32_t Flags = 0;
    if (AKernelFlags & IFA_F_TENTATIVE) {
        Flags |= kAddrTentative;
    }
    if (AKernelFlags & IFA_F_DEPRECATED) {
        Flags |= kAddrDeprecated;
    }
    if (AKernelFlags & IFA_F_DADFAILED) {
        Flags |= kAddrDadFailed;
    }
    if (AKernelFlags & IFA_F_PERMANENT) {
        Flags |= kAddrPermanent;
    }
    if (AKernelFlags & IFA_F_SECONDARY) {
        Flags |= kAddrSecondary;
    }
    return Flags;
}

// Expects an AF_PACKET entry, since it reads the address as sockaddr_ll. Alias and MTU come from
// the netlink table, the rest from the entry itself.
TInterface LinkOf(const ifaddrs& AEntry, const std::map<uint32_t, TKernelLink>& ALinks) {
    const auto* Link = reinterpret_cast<const sockaddr_ll*>(AEntry.ifa_addr);
    TInterface Result;
    Result.Index = static_cast<uint32_t>(Link->sll_ifindex);
    Result.Name = AEntry.ifa_name;
    Result.Kind = KindOf(Link->sll_hatype, Result.Name);
    // Loopback keeps a hardware address length of 0 instead of reporting a run of zero bytes.
    if (Result.Kind != TLinkKind::Loopback) {
        // Both arrays hold 8 bytes while sll_halen may be larger. An Ethernet length of 6 is
        // copied whole, and a length of 20 is cut to 8.
        Result.HardwareAddressLength = std::min<uint32_t>(Link->sll_halen, 8);
        std::memcpy(Result.HardwareAddress, Link->sll_addr, Result.HardwareAddressLength);
    }
    Result.Up = (AEntry.ifa_flags & IFF_UP) != 0;
    Result.Running = (AEntry.ifa_flags & IFF_RUNNING) != 0;
    Result.Multicast = (AEntry.ifa_flags & IFF_MULTICAST) != 0;
    auto Kernel = ALinks.find(Result.Index);
    // A link that came up after the netlink dump's view, or went away before it, keeps an empty
    // alias and an MTU of 0.
    if (Kernel != ALinks.end()) {
        Result.Alias = Kernel->second.Alias;
        Result.Mtu = Kernel->second.Mtu;
    }
    return Result;
}

/// The kernel's record of the getifaddrs entry: the first unused one of the
/// same family and address on the link of that name (IPv4 entries carry the
/// address's label as their name). Null when there is none.
TKernelAddress* KernelAddressOf(const ifaddrs& AEntry, std::vector<TKernelAddress>& AAddresses,
                                const std::map<uint32_t, TKernelLink>& ALinks) {
    const int Family = AEntry.ifa_addr->sa_family;
    const void* Bytes =
        Family == AF_INET ? static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in*>(AEntry.ifa_addr)->sin_addr)
                          : static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in6*>(AEntry.ifa_addr)->sin6_addr);
    const size_t Size = Family == AF_INET ? 4 : 16;
    for (TKernelAddress& Address : AAddresses) {
        if (Address.Used || Address.Family != Family ||
            std::memcmp(Address.Local, Bytes, Size) != 0) {
            continue;
        }
        auto Link = ALinks.find(Address.Index);
        // An IPv4 label such as "eth0:1" can differ from its link's name "eth0", and getifaddrs
        // reports the label, so it goes first. With neither a label nor a known link, the name is
        // empty and does not match a named interface.
        const std::string& Name = !Address.Label.empty()
                                      ? Address.Label
                                      : (Link != ALinks.end() ? Link->second.Name : Address.Label);
        if (Name == AEntry.ifa_name) {
            // Points into the caller's vector, so the vector must not grow while the result is in
            // use.
            return &Address;
        }
    }
    return nullptr;
}

TInterfaceAddress AddressOf(const TKernelAddress& AKernel) {
    TInterfaceAddress Result;
    Result.Family = AKernel.Family == AF_INET ? kFamilyInet : kFamilyInet6;
    std::memcpy(Result.Address, AKernel.Local, sizeof(Result.Address));
    // Tests for fe80::/10: the first byte is 0xFE and the top two bits of the second are 10. 0xBF
    // & 0xC0 is 0x80 and passes, while 0xC0 & 0xC0 is 0xC0 and does not.
    const bool LinkLocal =
        AKernel.Family == AF_INET6 && AKernel.Local[0] == 0xFE && (AKernel.Local[1] & 0xC0) == 0x80;
    Result.ScopeId = LinkLocal ? AKernel.Index : 0;
    Result.PrefixLength = AKernel.PrefixLength;
    Result.Flags = FlagsOf(AKernel.KernelFlags);
    Result.ValidLifetime = AKernel.Valid;
    Result.PreferredLifetime = AKernel.Preferred;
    return Result;
}

} // namespace

// Joins two readings: getifaddrs supplies the order and the names, the netlink tables supply
// prefix lengths, flags and lifetimes. Each is taken at its own moment, so entries without a
// partner are expected and skipped.
int ReadInterfaces(std::vector<TInterface>& VInterfaces) {
    VInterfaces.clear();
    ifaddrs* Raw = nullptr;
    if (getifaddrs(&Raw) != 0) {
        return errno;
    }
    std::unique_ptr<ifaddrs, TIfAddrsDeleter> List(Raw);
    std::map<uint32_t, TKernelLink> KernelLinks;
    std::vector<TKernelAddress> KernelAddresses;
    // Runs before anything is appended, so a failure here returns with VInterfaces still empty.
    if (int Error = ReadKernelTables(KernelLinks, KernelAddresses)) {
        return Error;
    }
    std::map<uint32_t, size_t> Position; // interface index -> place in VInterfaces
    // Links get a pass of their own so that the second pass finds an address's interface wherever
    // it stands in the list.
    for (const ifaddrs* Entry = List.get(); Entry; Entry = Entry->ifa_next) {
        // getifaddrs may give an entry a null ifa_addr, so the pointer is tested before the
        // family.
        if (Entry->ifa_addr && Entry->ifa_addr->sa_family == AF_PACKET) {
            TInterface Link = LinkOf(*Entry, KernelLinks);
            // Stores a position instead of a pointer, because push_back may move the elements. If
            // an index turned up twice, emplace would keep the first position.
            Position.emplace(Link.Index, VInterfaces.size());
            VInterfaces.push_back(std::move(Link));
        }
    }
    for (const ifaddrs* Entry = List.get(); Entry; Entry = Entry->ifa_next) {
        if (!Entry->ifa_addr ||
            (Entry->ifa_addr->sa_family != AF_INET && Entry->ifa_addr->sa_family != AF_INET6)) {
            continue;
        }
        TKernelAddress* Kernel = KernelAddressOf(*Entry, KernelAddresses, KernelLinks);
        if (!Kernel) {
            continue;
        }
        auto Place = Position.find(Kernel->Index);
        if (Place == Position.end()) {
            continue;
        }
        Kernel->Used = true;
        VInterfaces[Place->second].Addresses.push_back(AddressOf(*Kernel));
    }
    return 0;
}

} // namespace Orvo::Win::IphlpBridge
