// Packet framing and connection buffers, shared by both programs.
//
// A packet is ";" length ";" type ";" payload, the length in 1 to 3 decimal digits (1 to 999).
// The code is one source built twice, with the client's buffer sizes (target net_client) and
// with the server's (target net_server); the target defines QUELLIN_SND_BUF_SZ and
// QUELLIN_RCV_BUF_SZ.
#pragma once

#include "net/NetLog.h"
#include "net/NetSocket.h"

#include <cstdint>

#if !defined(QUELLIN_SND_BUF_SZ) || !defined(QUELLIN_RCV_BUF_SZ)
#error "Link net_client or net_server: they set the connection buffer sizes."
#endif

inline constexpr int SND_BUF_SZ = QUELLIN_SND_BUF_SZ;
inline constexpr int RCV_BUF_SZ = QUELLIN_RCV_BUF_SZ;
inline constexpr unsigned short GS_PORT = 3561;
inline constexpr char SPCHR = ';';
inline constexpr int MAX_PCKT_PAYLOAD = 999;
// "Would block" as the socket layer reports it.
inline constexpr int NET_WOULD_BLOCK = 10035;

struct TcpConnection {
    char SndBuf[SND_BUF_SZ];
    int32_t SndSz;
    int32_t SndOfst;
    char RcvBuf[RCV_BUF_SZ];
    int32_t RcvSz;
    int32_t RcvOfst;
    int32_t PcktLen;
    char PcktType;
    char* pPckt;

    // Sets the four counters to 0, as when the record is (re)used.
    void Reset() {
        SndSz = SndOfst = RcvSz = RcvOfst = 0;
        PcktLen = 0;
        PcktType = 0;
        pPckt = nullptr;
    }
};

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
