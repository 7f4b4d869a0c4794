#include "net/socket_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovz::net {

namespace {
constexpr int connect_timeout_ms = 10000;
}

bool send_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

Result<Fd> connect_to(const std::string& address, uint16_t port)
{
    addrinfo hints {};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || !found) return fail("adresă invalidă: " + address);
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
    Fd guard(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (guard.get() < 0) return fail(std::strerror(errno));
    if (::connect(guard.get(), found->ai_addr, found->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return fail(std::strerror(errno));
        pollfd p { guard.get(), POLLOUT, 0 };
        int ready;
        while ((ready = ::poll(&p, 1, connect_timeout_ms)) < 0 && errno == EINTR) { }
        if (ready == 0) return fail("timeout la conectare");
        int err = 0;
        socklen_t len = sizeof err;
        if (ready < 0 || ::getsockopt(guard.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(std::strerror(errno));
        if (err != 0) return fail(std::strerror(err));
    }
    int flags = ::fcntl(guard.get(), F_GETFL);
    ::fcntl(guard.get(), F_SETFL, flags & ~O_NONBLOCK);
    return guard;
}

Result<Listener> listen_loopback(int backlog)
{
    Fd guard(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (guard.get() < 0) return fail(std::strerror(errno));
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(guard.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(guard.get(), backlog) != 0
        || ::getsockname(guard.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return fail(std::strerror(errno));
    return Listener { std::move(guard), ntohs(addr.sin_port) };
}

} // namespace ovz::net
