// A connected pair of real TCP sockets on 127.0.0.1, both non-blocking.
#pragma once

#include "net/NetSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

struct LoopbackPair {
    NetSocket a;
    NetSocket b;

    bool Open() {
        NetSocket listener;
        if (!listener.Create() || !listener.Bind(0) || !listener.Listen())
            return false;
        if (!a.Create() || !a.ConnectTo("127.0.0.1", listener.LocalPort()))
            return false;
        for (int i = 0; i < 1000 && !b.IsOpen(); ++i) {
            b = listener.Accept(nullptr);
            if (!b.IsOpen())
                usleep(1000);
        }
        return b.IsOpen();
    }
};

// Shrinks the kernel buffers so that sends become partial after a few kilobytes.
inline void ShrinkBuffers(int sender, int receiver) {
    int small = 2048;
    setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
}

// Reads whatever is there, waiting up to the bound for at least want bytes.
inline std::string ReadAvailable(int fd, size_t want) {
    std::string out;
    char buf[4096];
    for (int i = 0; i < 2000 && out.size() < want; ++i) {
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        else
            usleep(1000);
    }
    return out;
}

#include <poll.h>

// Waits (bounded) until the socket has something to read.
inline bool WaitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 5000) == 1;
}
