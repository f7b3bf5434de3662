// A raw HTTP/1.1 exchange over a real loopback socket, for the site tests: what goes out is
// exactly the bytes given, so that hostile requests reach the server as written.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>

struct HttpReply {
    int status = 0;                             // 0: no reply (closed or timed out first)
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;
    bool closed = false; // the server closed the connection
};

// Wraps one TCP socket to 127.0.0.1. Bytes received but not yet cut into a reply stay in m_Buf, so
// several replies on one connection are read by calling Read again.
class HttpConnection {
public:
    // The socket connects with a blocking call. On failure the socket is closed and m_Fd becomes
    // -1, which Connected reports.
    explicit HttpConnection(unsigned short port) {
        m_Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(m_Fd);
            m_Fd = -1;
        }
    }
    ~HttpConnection() {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    // Copying is deleted so that two objects never close the same descriptor.
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    bool Connected() const { return m_Fd >= 0; }
    // Sends what it can; a server that stops reading (a request too large) may take only part.
    bool Send(const std::string& bytes) {
        // Each round waits up to 2 s for the socket to take more bytes, and a poll that times out
        // or fails returns false. MSG_NOSIGNAL stops a peer that has closed from raising SIGPIPE.
        // MSG_DONTWAIT turns a full buffer into EAGAIN, which loops back to poll.
        size_t done = 0;
        while (done < bytes.size()) {
            pollfd pfd{m_Fd, POLLOUT, 0};
            if (::poll(&pfd, 1, 2000) != 1)
                return false;
            const ssize_t n =
                ::send(m_Fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0 && errno != EAGAIN)
                return false;
            if (n > 0)
                done += static_cast<size_t>(n);
        }
        return true;
    }
    // One reply, waiting at most timeoutMs.
    HttpReply Read(int timeoutMs = 10000) {
        // Bytes already buffered are tried first, so a second reply that has already arrived needs
        // no socket read. The method then polls with the time left. A recv of 0 or an error marks
        // the connection closed. On timeout or close, r comes back with status 0 and closed set
        // from m_Closed.
        HttpReply r;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (TryCut(r))
                return r;
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - std::chrono::steady_clock::now())
                                                  .count());
            if (left <= 0 || m_Closed) {
                r.closed = m_Closed;
                return r;
            }
            pollfd pfd{m_Fd, POLLIN, 0};
            // A poll that returns anything other than 1 (timeout or interruption) goes round
            // again, and the deadline check ends the loop.
            if (::poll(&pfd, 1, left) != 1)
                continue;
            char buf[65536];
            const ssize_t n = ::recv(m_Fd, buf, sizeof buf, 0);
            if (n > 0)
                m_Buf.append(buf, static_cast<size_t>(n));
            else
                m_Closed = true;
        }
    }
    // True when the server closes the connection within timeoutMs (replies are skipped).
    bool WaitClosed(int timeoutMs) {
        // The method polls in 100 ms steps and throws away any data. Only a recv returning 0 or an
        // error counts as a close.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_Closed && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{m_Fd, POLLIN, 0};
            if (::poll(&pfd, 1, 100) != 1)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(m_Fd, buf, sizeof buf, 0);
            if (n <= 0)
                m_Closed = true;
        }
        return m_Closed;
    }

private:
    // Returns false until the whole head (up to the blank line) and the whole body are buffered.
    // Without Content-Length the body length is 0. On success the reply is removed from m_Buf. For
    // the status line "HTTP/1.1 404 Not Found", characters 9 to 11 give 404, and a status line
    // shorter than 12 characters gives -1.
    bool TryCut(HttpReply& r) {
        const size_t end = m_Buf.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        const std::string head = m_Buf.substr(0, end);
        size_t length = 0;
        std::map<std::string, std::string> headers;
        size_t pos = head.find("\r\n");
        const std::string statusLine = head.substr(0, pos);
        while (pos != std::string::npos) {
            const size_t next = head.find("\r\n", pos + 2);
            const std::string line = head.substr(
                pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // Names are lower-cased and spaces after the colon are dropped. A repeated header
                // name keeps its last value.
                headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
            }
            pos = next;
        }
        if (headers.count("content-length"))
            length = std::stoul(headers["content-length"]);
        if (m_Buf.size() < end + 4 + length)
            return false;
        r.status = statusLine.size() >= 12 ? std::stoi(statusLine.substr(9, 3)) : -1;
        r.headers = std::move(headers);
        r.body = m_Buf.substr(end + 4, length);
        m_Buf.erase(0, end + 4 + length);
        return true;
    }

    int m_Fd = -1;
    bool m_Closed = false;
    std::string m_Buf;
};

// The target goes in exactly as given, with no encoding, so hostile paths reach the server as
// written. The empty line ends the head, and no body is sent.
inline std::string GetRequest(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: site-test\r\n\r\n";
}

// One request on a fresh connection.
inline HttpReply Exchange(unsigned short port, const std::string& raw, int timeoutMs = 10000) {
    // An address that refuses the connection gives a default reply: status 0, closed false. The
    // result of Send is ignored, and the outcome rests on Read.
    HttpConnection c(port);
    if (!c.Connected())
        return {};
    c.Send(raw);
    return c.Read(timeoutMs);
}

// Sends a plain GET on a fresh connection and waits up to the default 10 s for the reply.
inline HttpReply HttpGet(unsigned short port, const std::string& target) {
    return Exchange(port, GetRequest(target));
}
