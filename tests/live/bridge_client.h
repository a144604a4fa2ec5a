#pragma once
// The browser extension's side of the bridge for tests: a datagram socket
// bound in a folder of the test's own, that sends one request and reads the
// reply.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

class BridgeClient {
public:
    explicit BridgeClient(const std::filesystem::path& ownAddress)
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, ownAddress.c_str(), sizeof address.sun_path - 1);
        ::unlink(ownAddress.c_str());
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~BridgeClient()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    BridgeClient(const BridgeClient&) = delete;
    BridgeClient& operator=(const BridgeClient&) = delete;

    bool ready() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Sends the bytes as one datagram, with `control` as its ancillary data
    // when given (forged credentials, passed descriptors).
    bool send(const std::filesystem::path& bridge, const std::string& bytes, const void* control = nullptr,
              size_t controlLength = 0) const
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, bridge.c_str(), sizeof address.sun_path - 1);
        iovec io{const_cast<char*>(bytes.data()), bytes.size()};
        msghdr message{};
        message.msg_name = &address;
        message.msg_namelen = sizeof address;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = const_cast<void*>(control);
        message.msg_controllen = controlLength;
        return sendmsg(fd_, &message, 0) == static_cast<ssize_t>(bytes.size());
    }

    // The next reply, if one arrives within the time.
    std::optional<std::string> receive(int timeoutMs) const
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return std::nullopt;
        char buffer[8192];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) return std::nullopt;
        return std::string(buffer, static_cast<size_t>(n));
    }

private:
    int fd_ = -1;
};
