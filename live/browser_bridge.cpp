/*
 * Receives request datagrams on the main thread, checks sender and session folder, and replies
 * either straight after the handler or later by ticket. A watcher thread sleeps on the socket and
 * merely wakes the frame loop; poll does the reading. The two share watchArmed_ and watchStop_
 * under watchMutex_, while the descriptors are set before the thread starts and closed after it is
 * joined. Handing over goes in a circle: the watcher disarms itself and wakes the loop, then poll
 * takes a datagram and arms it again.
 */
#include "live/browser_bridge.h"

#include "common/frame_loop_wake.h"
#include "common/session_log.h"
#include "common/thread_name.h"
#include "live/browser_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The credentials the kernel attached to a datagram; any descriptors a
// sender passed along are closed at once.
struct SenderCredentials {
    bool known = false;
    uid_t uid = 0;
};

SenderCredentials takeControlMessages(msghdr& message)
{
    SenderCredentials sender;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET) continue;
        if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
            sender.known = true;
            sender.uid = credentials.uid;
        } else if (c->cmsg_type == SCM_RIGHTS) {
            // The payload length divided by the size of an int: 8 bytes of payload mean two
            // descriptors. Received descriptors are already open in this process and would leak if
            // left alone.
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd = -1;
                // Copied bytewise because the payload need not be aligned for an int.
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                if (fd >= 0) ::close(fd);
            }
        }
    }
    return sender;
}

}  // namespace

std::filesystem::path bridgeSocketDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path base = (runtime && *runtime) ? runtime : "/tmp";
    return base / ("stelvano-browser-" + std::to_string(getuid()));
}

BrowserBridge::~BrowserBridge()
{
    close();
}

std::filesystem::path BrowserBridge::activeSession() const
{
    return activeSession_ ? std::filesystem::path(activeSession_->path()) : std::filesystem::path();
}

// An earlier socket is gone even when a later step fails. The members are set after bind succeeds,
// so a failed open leaves the bridge closed. Replies still waiting are kept and go out through the
// new socket.
bool BrowserBridge::open(const std::filesystem::path& directory, std::string& error)
{
    closeSession();
    closeSocket();
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in place of the folder fails the directory
    // test. The mask 077 rejects a folder with any group or other permission: 0700 passes, 0750
    // does not.
    if (lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
        error = "Browser bridge requires a private runtime directory.";
        return false;
    }
    const std::filesystem::path path = directory / (std::to_string(getpid()) + ".sock");
    sockaddr_un address{};
    // One byte stays free for the terminating zero, which the zeroed address already holds.
    if (path.native().size() > sizeof(address.sun_path) - 1) {
        error = "Browser bridge socket path is too long.";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Every datagram then carries its sender's credentials.
    const int on = 1;
    // Set before bind makes the socket reachable, so no request can be queued ahead of it.
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    ::unlink(path.c_str());
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    socketFd_ = fd;
    socketPath_ = path;
    startWatcher();
    return true;
}

// The watcher must be joined first: it polls socketFd_ without a lock, and a closed descriptor
// number could be reused for something else.
void BrowserBridge::closeSocket()
{
    stopWatcher();
    if (socketFd_ >= 0) {
        ::close(socketFd_);
        socketFd_ = -1;
    }
    if (!socketPath_.empty()) {
        ::unlink(socketPath_.c_str());
        socketPath_.clear();
    }
}

void BrowserBridge::startWatcher()
{
    // On failure the bridge still works through poll, just without the wake-up. No lock is needed
    // for the flags here, as the thread does not exist yet.
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) return;  // without it requests wait for the next frame drawn anyway
    watchArmed_ = true;
    watchStop_ = false;
    try {
        watcher_ = std::thread([this] {
            nameThisThread("BrowserBridge");
            watch();
        });
    } catch (const std::exception&) {
        ::close(stopFd_);
        stopFd_ = -1;
    }
}

void BrowserBridge::stopWatcher()
{
    // The watcher can be asleep in two places, so both are signalled: the flag and condition end
    // the wait for arming, the eventfd ends the poll call.
    if (watcher_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(watchMutex_);
            watchStop_ = true;
        }
        watchCondition_.notify_all();
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
        watcher_.join();
    }
    if (stopFd_ >= 0) ::close(stopFd_);
    stopFd_ = -1;
}

// Does nothing while the watcher is still armed, which spares a notification on frames without a
// datagram.
void BrowserBridge::rearmWatcher()
{
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        if (watchArmed_) return;
        watchArmed_ = true;
    }
    watchCondition_.notify_all();
}

void BrowserBridge::watch()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(watchMutex_);
            watchCondition_.wait(lock, [this] { return watchArmed_ || watchStop_; });
            if (watchStop_) return;
        }
        pollfd fds[2] = {{socketFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // A stop wins over a waiting datagram.
        if (ready < 0 || (fds[1].revents & POLLIN)) return;
        if (fds[0].revents & POLLIN) {
            {
                std::lock_guard<std::mutex> lock(watchMutex_);
                // Disarmed before the wake. The other way round, the main thread could poll in
                // between, find the watcher still armed and leave it so; this line would then put
                // it to sleep until a later poll.
                watchArmed_ = false;
            }
            wakeFrameLoop();
        }
    }
}

void BrowserBridge::poll(const Handler& handler)
{
    if (socketFd_ < 0) return;
    char buffer[maxBridgeRequestBytes];
    // Aligned because the CMSG macros read cmsghdr structures straight from this buffer. It has
    // room for the credentials and 32 descriptors.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * 32)];
    sockaddr_un sender{};
    iovec io{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_TRUNC reports the real length of a datagram longer than the buffer.
    const ssize_t received = recvmsg(socketFd_, &message, MSG_TRUNC | MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    // Armed again only now that the datagram (if any) is out of the queue.
    rearmWatcher();
    if (received < 0) return;
    // Runs before the sender check so that descriptors in a dropped request are closed as well.
    const SenderCredentials credentials = takeControlMessages(message);
    if (!credentials.known || credentials.uid != getuid()) {
        SessionLog::write("WARN", "browser_request_dropped",
                          credentials.known ? "uid=" + std::to_string(credentials.uid) : "uid=unknown");
        return;
    }

    // Stands as the reply unless the handler gives another answer, so a parse failure, an unusable
    // folder and a missing file all look the same to the sender.
    std::string sentence = invalidBrowserRequestText;
    bool taken = false;
    Request request;
    const size_t length = static_cast<size_t>(received);
    // The length test comes first: with MSG_TRUNC the length can exceed the buffer, and the view
    // would then run past its end.
    if (length <= sizeof buffer && parseBrowserRequest(std::string_view(buffer, length), request)) {
        std::string ignored;
        std::shared_ptr<const BrowserSessionFolder> folder = BrowserSessionFolder::open(request.directory, ignored);
        if (folder && folder->hasRegularFile(request.image ? "image.png" : "offer.sdp")) {
            request.folder = folder;
            handling_ = true;
            // Cleared for each request, so a ticket from an earlier one cannot make this reply
            // wait.
            deferredTicket_ = 0;
            const std::string answer = handler ? handler(request) : std::string(invalidBrowserRequestText);
            handling_ = false;
            if (answer.empty() && deferredTicket_ != 0) {
                // The address is stored with its length because socket addresses can contain zero
                // bytes.
                waitingReplies_.push_back(
                    {deferredTicket_, std::string(reinterpret_cast<const char*>(&sender), message.msg_namelen)});
                return;
            }
            if (answer.empty()) {
                taken = true;
                // A request from another folder ends the active session, even an image request,
                // which does not become active itself. For the same folder nothing is marked
                // closed, since the session goes on.
                if (activeSession_ && !activeSession_->sameFolder(*folder)) closeSession();
                if (!request.image) activeSession_ = std::move(folder);
            } else {
                sentence = answer;
            }
        }
    }
    sendReply(std::string(reinterpret_cast<const char*>(&sender), message.msg_namelen), taken, sentence);
}

void BrowserBridge::sendReply(const std::string& address, bool taken, const std::string& sentence)
{
    if (socketFd_ < 0) return;
    const std::string reply = browserReplyText(taken, static_cast<long>(getpid()), sentence);
    // Does not block: a reply that cannot be queued at once is lost instead of stalling the frame.
    sendto(socketFd_, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
           reinterpret_cast<const sockaddr*>(address.data()), static_cast<socklen_t>(address.size()));
}

uint64_t BrowserBridge::deferReply()
{
    if (!handling_) return 0;
    // Repeated calls during one request give the same ticket. Numbers start at 1, which leaves 0
    // to mean none.
    if (deferredTicket_ == 0) deferredTicket_ = ++lastTicket_;
    return deferredTicket_;
}

// The ticket enters the list after the handler has returned, so the answer must come later than
// that.
void BrowserBridge::answerLater(uint64_t ticket, const std::string& error)
{
    for (auto it = waitingReplies_.begin(); it != waitingReplies_.end(); ++it) {
        if (it->ticket != ticket) continue;
        // Moved out before the erase, which destroys the entry.
        const std::string address = std::move(it->address);
        waitingReplies_.erase(it);
        sendReply(address, error.empty(), error);
        return;
    }
}

void BrowserBridge::closeSession()
{
    if (!activeSession_) return;
    activeSession_->markClosed();
    activeSession_.reset();
}

void BrowserBridge::close()
{
    // Must precede closeSocket, because sendReply does nothing once the socket is closed.
    for (const WaitingReply& waiting : waitingReplies_) sendReply(waiting.address, false, invalidBrowserRequestText);
    waitingReplies_.clear();
    closeSession();
    closeSocket();
}
