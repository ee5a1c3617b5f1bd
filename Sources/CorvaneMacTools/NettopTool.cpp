// nettop from the kernel's TCP socket table, as the Mac's
//   nettop -n -P -d -x -L 2 -s 1 -J bytes_in,bytes_out -t external
// prints it: for each sample a header line (",bytes_in,bytes_out,") and one line per process
// ("<name>.<pid>,<bytes in>,<bytes out>,"), samples `-s` seconds apart.
//
// Sources: a NETLINK_SOCK_DIAG dump of every TCP socket (IPv4 and IPv6) with its tcp_info, whose
// byte counters are the kernel's only per-socket count an unprivileged process may read:
// tcpi_bytes_received (in) and tcpi_bytes_acked (out, what the peer has acknowledged). Sockets
// belong to the processes holding them, found through the "socket:[inode]" links of
// /proc/PID/fd (a socket shared by several processes counts for the lowest pid); the process
// name is /proc/PID/comm.
// - The first sample shows each process's running totals; with -d each later one the bytes of
//   its interval (a socket that is new in the interval counts from zero; one that closed within
//   it is gone with its bytes).
// - -t external leaves out sockets whose peer is a loopback address.
// Limits: TCP only (UDP keeps no byte counts); other users' sockets only when run as root (their
// /proc/PID/fd cannot be read otherwise). Without the socket table (no netlink): status 1.
// A Mac folder (--mac-root) that describes its network agents is read as NettopAgents.cpp says.

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "CorvaneMacTools/MacToolFunctions.h"
#include "CorvaneMacTools/ToolText.h"

namespace corvane::mactools {

namespace {

// The byte counters of one socket, or the sums of one process.
struct SocketBytes {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

bool isLoopbackPeer(int family, const __be32* address) {
    if (family == AF_INET) return (ntohl(address[0]) >> 24) == 127;
    if (family != AF_INET6) return false;
    static const std::uint32_t loopback[4] = {0, 0, 0, htonl(1)};
    if (std::memcmp(address, loopback, sizeof loopback) == 0) return true;
    // ::ffff:127.x.y.z
    return address[0] == 0 && address[1] == 0 && address[2] == htonl(0xffff) && (ntohl(address[3]) >> 24) == 127;
}

// One family's TCP sockets into `sockets`; false when the dump failed.
bool dumpFamily(int netlink, int family, bool external, std::map<std::uint64_t, SocketBytes>& sockets) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = static_cast<__u32>(family);
    message.request.sdiag_family = static_cast<__u8>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~(1u << 10);  // every state but LISTEN (TCP_LISTEN = 10)
    message.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        return false;
    }
    alignas(nlmsghdr) static char buffer[65536];
    while (true) {
        const ssize_t received = ::recv(netlink, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) return false;
        auto length = static_cast<unsigned int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == NLMSG_DONE) return true;
            if (header->nlmsg_type == NLMSG_ERROR) return false;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            if (socket->idiag_inode == 0) continue;  // not (or no longer) held by a process
            if (external && isLoopbackPeer(socket->idiag_family, socket->id.idiag_dst)) continue;
            SocketBytes bytes;
            int attributes = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
            for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(socket) + 1);
                 RTA_OK(attribute, attributes); attribute = RTA_NEXT(attribute, attributes)) {
                if (attribute->rta_type != INET_DIAG_INFO) continue;
                tcp_info info{};
                std::memcpy(&info, RTA_DATA(attribute), std::min<std::size_t>(RTA_PAYLOAD(attribute), sizeof info));
                bytes.received = info.tcpi_bytes_received;
                bytes.sent = info.tcpi_bytes_acked;
            }
            sockets[socket->idiag_inode] = bytes;
        }
    }
}

std::optional<unsigned> positiveNumber(const std::string& text) {
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(text));
}

// Every TCP socket held by a process, by inode; nullopt when the table cannot be read.
std::optional<std::map<std::uint64_t, SocketBytes>> tcpSocketTable(bool external) {
    const int netlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (netlink < 0) return std::nullopt;
    std::map<std::uint64_t, SocketBytes> sockets;
    const bool dumped = dumpFamily(netlink, AF_INET, external, sockets) && dumpFamily(netlink, AF_INET6, external, sockets);
    ::close(netlink);
    if (!dumped) return std::nullopt;
    return sockets;
}

// Socket inode -> the lowest pid holding it.
std::map<std::uint64_t, std::int32_t> socketOwners(const SystemSources& sources) {
    std::map<std::uint64_t, std::int32_t> owners;
    const std::string proc = sources.path("/proc");
    const int procFolder = ::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFolder < 0) return owners;
    std::vector<std::int32_t> pids;
    for (const std::string& name : folderNames(proc)) {
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            pids.push_back(static_cast<std::int32_t>(std::stol(name)));
        }
    }
    std::sort(pids.begin(), pids.end());
    for (const std::int32_t pid : pids) {
        const int descriptors = ::openat(procFolder, (std::to_string(pid) + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptors < 0) continue;
        DIR* listing = ::fdopendir(descriptors);
        if (listing == nullptr) {
            ::close(descriptors);
            continue;
        }
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] == '.') continue;
            char target[64] = {};
            const ssize_t length = ::readlinkat(::dirfd(listing), entry->d_name, target, sizeof target - 1);
            if (length < 10 || std::strncmp(target, "socket:[", 8) != 0) continue;
            const std::uint64_t inode = std::strtoull(target + 8, nullptr, 10);
            owners.emplace(inode, pid);  // the lowest pid keeps a shared socket
        }
        ::closedir(listing);
    }
    ::close(procFolder);
    return owners;
}

// Per process: the sockets' counters, or with `earlier` what they counted since then.
std::map<std::int32_t, SocketBytes> bytesByProcess(const std::map<std::uint64_t, SocketBytes>& sockets,
                                                   const std::map<std::uint64_t, SocketBytes>* earlier,
                                                   const std::map<std::uint64_t, std::int32_t>& owners) {
    std::map<std::int32_t, SocketBytes> processes;
    for (const auto& [inode, bytes] : sockets) {
        const auto owner = owners.find(inode);
        if (owner == owners.end()) continue;
        SocketBytes counted = bytes;
        if (earlier != nullptr) {
            if (const auto before = earlier->find(inode); before != earlier->end()) {
                counted.received = bytes.received >= before->second.received ? bytes.received - before->second.received : 0;
                counted.sent = bytes.sent >= before->second.sent ? bytes.sent - before->second.sent : 0;
            }
        }
        SocketBytes& total = processes[owner->second];
        total.received += counted.received;
        total.sent += counted.sent;
    }
    return processes;
}

std::string nettopSample(const std::map<std::int32_t, SocketBytes>& processes, const SystemSources& sources) {
    std::string text = ",bytes_in,bytes_out,\n";
    for (const auto& [pid, bytes] : processes) {
        std::string name = readLine(sources.path("/proc/" + std::to_string(pid) + "/comm")).value_or("");
        std::replace(name.begin(), name.end(), ',', ' ');
        if (name.empty()) name = "PID" + std::to_string(pid);
        text += format("%s.%d,%llu,%llu,\n", name.c_str(), pid, static_cast<unsigned long long>(bytes.received),
                       static_cast<unsigned long long>(bytes.sent));
    }
    return text;
}

bool writeSample(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

int nettop(ToolRun& run) {
    if (!run.macRoot.empty()) {
        if (const std::optional<int> status = agentsNettop(run)) return *status;
    }
    unsigned samples = 0;  // 0: until stopped
    unsigned interval = 1;
    bool delta = false;
    bool external = false;
    const auto& arguments = run.arguments;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "-n" || argument == "-P" || argument == "-x") continue;
        if (argument == "-d") {
            delta = true;
        } else if (argument == "-L" && hasValue && positiveNumber(arguments[i + 1])) {
            samples = *positiveNumber(arguments[++i]);
        } else if (argument == "-s" && hasValue && positiveNumber(arguments[i + 1])) {
            interval = *positiveNumber(arguments[++i]);
        } else if (argument == "-t" && hasValue && (arguments[i + 1] == "external" || arguments[i + 1] == "all")) {
            external = arguments[++i] == "external";
        } else if (argument == "-J" && hasValue && arguments[i + 1] == "bytes_in,bytes_out") {
            ++i;
        } else {
            run.err = "nettop: unsupported argument " + argument +
                      "\nusage: nettop -n -P [-d] [-x] -L samples [-s seconds] [-J bytes_in,bytes_out] [-t external]\n";
            return 64;
        }
    }
    if (samples == 0) {
        run.err = "nettop: only a fixed number of samples (-L) can be printed here\n";
        return 64;
    }
    std::optional<std::map<std::uint64_t, SocketBytes>> previous;
    for (unsigned sample = 0; sample < samples; ++sample) {
        if (sample > 0) std::this_thread::sleep_for(std::chrono::seconds(interval));
        std::optional<std::map<std::uint64_t, SocketBytes>> sockets = tcpSocketTable(external);
        if (!sockets) {
            run.err = "nettop: the kernel's socket table cannot be read\n";
            return 1;
        }
        const auto owners = socketOwners(run.sources);
        const bool counting = delta && previous.has_value();
        // Each sample is printed at once, as the Mac's tool does.
        if (!writeSample(nettopSample(bytesByProcess(*sockets, counting ? &*previous : nullptr, owners), run.sources))) {
            return 74;
        }
        previous = std::move(sockets);
    }
    return 0;
}

}  // namespace corvane::mactools
