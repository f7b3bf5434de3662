// Packet framing and connection buffers, shared by both programs.
//
// A packet is ";" length ";" type ";" payload, the length in 1 to 3 decimal digits (1 to 999).
// The code is compiled once; each program chooses its connection buffer sizes through the
// connection type it declares (ClientConnection, ServerConnection).
#pragma once

#include "net/NetLog.h"
#include "net/NetSocket.h"

#include <concepts>
#include <cstdint>

inline constexpr unsigned short GS_PORT = 3561;
inline constexpr char SPCHR = ';';
inline constexpr int MAX_PCKT_PAYLOAD = 999;

// One connection's buffers and counters. The buffers belong to the SizedConnection that
// derives from this record; the framing functions work on any size through the base.
struct TcpConnection {
    char* const SndBuf;
    const int32_t SndBufSz;
    int32_t SndSz = 0;
    int32_t SndOfst = 0;
    char* const RcvBuf;
    const int32_t RcvBufSz;
    int32_t RcvSz = 0;
    int32_t RcvOfst = 0;
    int32_t PcktLen = 0;
    char PcktType = 0;
    char* pPckt = nullptr;

    // Sets the four counters to 0, as when the record is (re)used.
    void Reset() {
        SndSz = SndOfst = RcvSz = RcvOfst = 0;
        PcktLen = 0;
        PcktType = 0;
        pPckt = nullptr;
    }

    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

protected:
    TcpConnection(char* snd, int32_t sndSz, char* rcv, int32_t rcvSz)
        : SndBuf(snd), SndBufSz(sndSz), RcvBuf(rcv), RcvBufSz(rcvSz) {}
    ~TcpConnection() = default;
};

// A connection record with its buffers inside: SndSize bytes to send, RcvSize received.
template <int32_t SndSize, int32_t RcvSize> struct SizedConnection final : TcpConnection {
    static_assert(SndSize > 0 && RcvSize > 0);
    static constexpr int32_t SND_BUF_SZ = SndSize;
    static constexpr int32_t RCV_BUF_SZ = RcvSize;

    SizedConnection() : TcpConnection(m_Snd, SndSize, m_Rcv, RcvSize) {}

private:
    char m_Snd[SndSize];
    char m_Rcv[RcvSize];
};

// The client mostly receives (the lobby's player list); the server mostly sends (fan-out).
using ClientConnection = SizedConnection<1000, 3000>;
using ServerConnection = SizedConnection<5000, 250>;

// The result texts of TakeNextPacket; the first letter tells them apart:
// "P" a packet was cut, "R" wait for more data, "F" the stream is corrupt.
namespace PcktResult {
inline constexpr const char* Pass = "Pass";
inline constexpr const char* Incomplete1 = "Recv: Incomplete 1";
inline constexpr const char* Incomplete2 = "Recv: Incomplete 2";
inline constexpr const char* Incomplete3 = "Recv: Incomplete 3";
inline constexpr const char* LeadingSeparator = "Fail: Leading SPCHR, Len";
inline constexpr const char* LengthTooLong = "Fail: Length prefix too long";
inline constexpr const char* LengthZero = "Fail: Len == 0";
inline constexpr const char* TypeWrongLength = "Fail: Type prefix wrong length";
inline constexpr const char* BadType = "Fail: Bad Type";
} // namespace PcktResult

// The program's packet dispatcher, called for every packet cut from one connection.
class PacketDispatcher {
public:
    virtual ~PacketDispatcher() = default;
    // pTC->PcktType, PcktLen and pPckt describe the packet; false fails it.
    virtual bool ProcSinglePckt(TcpConnection* pTC) = 0;
};

// On Linux there is no socket layer to start; kept so both programs start the same way.
bool StartSocketLayer(NetLog& log);

// Frames one packet into SndBuf (flushing first when it would not fit). Only queues.
bool LoadPcktInSendBuf(NetLog& log, NetSocket* sck, TcpConnection* pTC, char type, int len,
                       const char* payload);
// Sends what is queued; true when all went out or the rest waits for writability.
bool SendData(NetLog& log, NetSocket* sck, TcpConnection* pTC);
// Reads what the socket has into RcvBuf; false on a socket error or a closed peer.
bool RecieveData(NetLog& log, NetSocket* sck, TcpConnection* pTC);
// Cuts the next packet from the unconsumed received bytes. Returns one of PcktResult.
const char* TakeNextPacket(TcpConnection* pTC);
// Hands every whole packet to the dispatcher; false on corrupt framing or a failed packet.
bool GetSinglePckt(NetLog& log, TcpConnection* pTC, PacketDispatcher& owner);

// The failures GetSinglePckt logs: the framing's result text, the packet a handler refused.
void LogFramingFailure(NetLog& log, const char* result);
void LogPacketFailure(NetLog& log, const TcpConnection* pTC);

// The same with any handler proc(pTC) returning bool, for owners that know which of their
// connections the packets come from (the server hands in the client's record).
template <class Proc>
requires std::invocable<Proc&, TcpConnection*>
bool GetSinglePckt(NetLog& log, TcpConnection* pTC, Proc&& proc) {
    for (;;) {
        const char* result = TakeNextPacket(pTC);
        if (result[0] == 'R')
            return true;
        if (result[0] == 'F') {
            LogFramingFailure(log, result);
            return false;
        }
        if (!proc(pTC)) {
            LogPacketFailure(log, pTC);
            return false;
        }
    }
}
