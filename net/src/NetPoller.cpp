#include "NetPoller.h"

#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Handlers run to completion: one that pumped the event loop would see the sockets of the
// batch being dispatched change under it. Debug builds stop at once; release builds leave
// the set ready, so the outer turn's next wake-up picks the events up.
void NestedBatch() {
#ifndef NDEBUG
    std::fprintf(stderr, "Socket events dispatched inside a socket event handler\n");
    std::abort();
#endif
}

} // namespace

// The event under which a socket that can no longer be watched reports the failure.
int NetPoller::FailureEvent(const NetSocket& sck) {
    if (sck.m_Listening)
        return NetEventAccept;
    return sck.m_ConnectPending ? NetEventConnect : NetEventRead;
}

NetPoller* NetPoller::For(QObject* parent) {
    for (QObject* child : parent->children()) {
        if (auto* poller = dynamic_cast<NetPoller*>(child)) {
            // A set that could not be made before (out of descriptors) may be made now.
            poller->Open();
            return poller;
        }
    }
    return new NetPoller(parent);
}

NetPoller::NetPoller(QObject* parent) : QObject(parent) {
    Open();
}

void NetPoller::Open() {
    if (m_EpollFd >= 0)
        return;
    m_EpollFd = epoll_create1(EPOLL_CLOEXEC);
    if (m_EpollFd < 0) {
        // Every socket watched here is told, with this error, when it asks for events.
        m_CreateError = errno;
        return;
    }
    m_pNotifier = new QSocketNotifier(m_EpollFd, QSocketNotifier::Read, this);
    QObject::connect(m_pNotifier, &QSocketNotifier::activated, [this] { RunBatch(); });
}

NetPoller::~NetPoller() {
    // Sockets that outlive their parent stop being watched instead of dangling.
    for (auto& [sck, unused] : m_Sockets)
        sck->m_pPoller = nullptr;
    if (m_EpollFd >= 0)
        ::close(m_EpollFd);
}

void NetPoller::Add(NetSocket* sck) {
    m_Sockets.emplace(sck, false);
    ++m_SinkUsers[sck->m_pSink];
}

void NetPoller::Remove(NetSocket* sck) {
    auto it = m_Sockets.find(sck);
    if (it == m_Sockets.end())
        return;
    // Closing the descriptor would drop it from the set as well; removing it explicitly
    // keeps a socket that moves to another object from being reported twice.
    if (it->second)
        epoll_ctl(m_EpollFd, EPOLL_CTL_DEL, sck->m_Fd, nullptr);
    m_Sockets.erase(it);
    auto users = m_SinkUsers.find(sck->m_pSink);
    if (users != m_SinkUsers.end() && --users->second == 0)
        m_SinkUsers.erase(users);
    // Events still waiting for the socket must not reach whatever takes its place (a slot
    // reused by an accept in the same batch).
    if (m_InBatch) {
        for (int i = 0; i < m_BatchSize; ++i) {
            if (m_Batch[i].data.ptr == sck)
                m_Batch[i].data.ptr = nullptr;
        }
    }
    for (Failure& f : m_Failures) {
        if (f.sck == sck)
            f.sck = nullptr;
    }
}

bool NetPoller::SetInterest(NetSocket* sck, uint32_t events) {
    auto it = m_Sockets.find(sck);
    if (it == m_Sockets.end())
        return true;
    if (m_EpollFd < 0) {
        ReportFailure(sck, m_CreateError);
        errno = m_CreateError;
        return false;
    }
    // A socket that wants nothing leaves the set: a hung-up descriptor would otherwise be
    // reported on every wake-up.
    int op = EPOLL_CTL_DEL;
    if (events != 0)
        op = it->second ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    else if (!it->second)
        return true;
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = sck;
    if (epoll_ctl(m_EpollFd, op, sck->m_Fd, &ev) != 0) {
        const int error = errno;
        ReportFailure(sck, error);
        errno = error;
        return false;
    }
    it->second = events != 0;
    return true;
}

int NetPoller::CollectSinks(std::array<NetSocketSink*, MAX_BATCH>& sinks) const {
    int count = 0;
    for (int i = 0; i < m_BatchSize; ++i) {
        NetSocketSink* sink = static_cast<NetSocket*>(m_Batch[i].data.ptr)->m_pSink;
        bool seen = false;
        for (int k = 0; k < count && !seen; ++k)
            seen = sinks[k] == sink;
        if (!seen && sink)
            sinks[count++] = sink;
    }
    return count;
}

void NetPoller::RunBatch() {
    if (m_InBatch) {
        NestedBatch();
        return;
    }
    const int n = epoll_wait(m_EpollFd, m_Batch.data(), MAX_BATCH, 0);
    if (n < 0 && errno != EINTR) {
        // The set is unusable: nothing watched here can hear from its peer any more.
        ReportFailureToAll(errno);
        m_pNotifier->setEnabled(false);
        return;
    }
    if (n <= 0)
        return;
    m_BatchSize = n;
    std::array<NetSocketSink*, MAX_BATCH> sinks{};
    const int sinkCount = CollectSinks(sinks);
    m_InBatch = true;
    for (int k = 0; k < sinkCount; ++k) {
        if (SinkAlive(sinks[k]))
            sinks[k]->OnSocketBatchBegin();
    }
    // Connections first, listening sockets last: closes and failures are handled before the
    // accepts that arrived with them.
    for (bool listening : {false, true}) {
        for (int i = 0; i < n; ++i) {
            auto* sck = static_cast<NetSocket*>(m_Batch[i].data.ptr);
            if (sck && sck->m_Listening == listening)
                Dispatch(i);
        }
    }
    m_InBatch = false;
    m_BatchSize = 0;
    for (int k = 0; k < sinkCount; ++k) {
        if (SinkAlive(sinks[k]))
            sinks[k]->OnSocketBatchEnd();
    }
}

void NetPoller::Dispatch(int i) {
    auto* sck = static_cast<NetSocket*>(m_Batch[i].data.ptr);
    const uint32_t ev = m_Batch[i].events;
    if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        if (sck->m_Listening || sck->m_Reading)
            Readable(sck, ev);
    }
    // The read may have closed or replaced the socket.
    sck = static_cast<NetSocket*>(m_Batch[i].data.ptr);
    if (sck && !sck->m_Listening && (ev & (EPOLLOUT | EPOLLHUP | EPOLLERR)) &&
        sck->WritabilityWanted())
        sck->OnWritable();
}

void NetPoller::Readable(NetSocket* sck, uint32_t ev) {
    const bool plainData = (ev & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) == 0;
    if (plainData && !sck->m_Listening && !sck->m_ConnectPending && sck->m_pSink) {
        // Readable without a hang-up or an error can only mean that bytes wait: no need to
        // look at them first.
        sck->Notify(NetEventRead, 0);
        return;
    }
    sck->OnReadable((ev & (EPOLLRDHUP | EPOLLHUP)) != 0);
}

// The owner hears of the failure on a later turn of the loop, never inside the call that
// asked for events (which may itself be running in the owner's handler).
void NetPoller::ReportFailure(NetSocket* sck, int error) {
    m_Failures.push_back({sck, FailureEvent(*sck), error});
    if (m_FailureDeliveryQueued)
        return;
    m_FailureDeliveryQueued = true;
    QTimer::singleShot(0, this, [this] { DeliverFailures(); });
}

void NetPoller::ReportFailureToAll(int error) {
    for (auto& [sck, unused] : m_Sockets)
        ReportFailure(sck, error);
}

void NetPoller::DeliverFailures() {
    m_FailureDeliveryQueued = false;
    // Failures that handlers cause meanwhile wait for the next turn.
    const size_t count = m_Failures.size();
    for (size_t i = 0; i < count; ++i) {
        const Failure f = m_Failures[i];
        if (f.sck && f.sck->m_pSink)
            f.sck->Notify(f.event, f.error);
    }
    m_Failures.erase(m_Failures.begin(), m_Failures.begin() + static_cast<long>(count));
    if (!m_Failures.empty() && !m_FailureDeliveryQueued) {
        m_FailureDeliveryQueued = true;
        QTimer::singleShot(0, this, [this] { DeliverFailures(); });
    }
}
