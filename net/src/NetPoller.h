// One epoll set for the sockets watched under one parent object. The Qt loop watches the set's
// descriptor; each time it is ready, one batch of events is read and dispatched.
#pragma once

#include "net/NetSocket.h"

#include <QObject>

#include <sys/epoll.h>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

class NetPoller : public QObject {
public:
    // The poller owned by parent, created on first use.
    static NetPoller* For(QObject* parent);
    ~NetPoller() override;

    void Add(NetSocket* sck);
    void Remove(NetSocket* sck);
    // Asks the kernel for exactly the events wanted. Returns false with errno set when the
    // kernel refused; the socket's sink then hears of it as an event carrying the error.
    bool SetInterest(NetSocket* sck, uint32_t events);

private:
    static constexpr int MAX_BATCH = 256;

    // An epoll call that failed for a socket, waiting to be reported to its sink.
    struct Failure {
        NetSocket* sck;
        int event;
        int error;
    };

    explicit NetPoller(QObject* parent);
    void Open();

    bool SinkAlive(NetSocketSink* sink) const { return m_SinkUsers.count(sink) != 0; }
    int CollectSinks(std::array<NetSocketSink*, MAX_BATCH>& sinks) const;
    void RunBatch();
    void Dispatch(int i);
    static void Readable(NetSocket* sck, uint32_t ev);
    static int FailureEvent(const NetSocket& sck);
    void ReportFailure(NetSocket* sck, int error);
    void ReportFailureToAll(int error);
    void DeliverFailures();

    int m_EpollFd = -1;
    int m_CreateError = 0; // errno of a failed epoll_create1
    QSocketNotifier* m_pNotifier = nullptr;
    std::unordered_map<NetSocket*, bool> m_Sockets; // socket -> in the kernel's set
    std::unordered_map<NetSocketSink*, int> m_SinkUsers;
    // The batch being dispatched; handlers never start another one inside it.
    std::array<epoll_event, MAX_BATCH> m_Batch{};
    int m_BatchSize = 0;
    bool m_InBatch = false;
    std::vector<Failure> m_Failures;
    bool m_FailureDeliveryQueued = false;
};
