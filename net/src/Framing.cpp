/*
 * Frames packets on a TcpConnection as SPCHR, decimal length, SPCHR, one type character, SPCHR,
 * payload. LoadPcktInSendBuf appends a framed packet to SndBuf, flushing through SendData when
 * room is short. SendData pushes bytes from SndOfst until the buffer empties or the socket would
 * block, then asks for write readiness. RecieveData appends incoming bytes to RcvBuf, and
 * TakeNextPacket cuts one complete packet at RcvOfst and returns a PcktResult status.
 */
#include "net/Framing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// No setup is needed here, and the call always reports success.
bool StartSocketLayer(NetLog&) {
    return true;
}

namespace {

// Writes ";" length ";" type ";" (at most 7 bytes) and returns its length, or 0 when the
// length is outside 1 to 999. Every packet sent passes here, so no printf.
int FormatHeader(char* out, char type, int len) {
    // For example, len 42 with type 'M' gives ";42;M;", 6 bytes.
    if (len < 1 || len > MAX_PCKT_PAYLOAD)
        return 0;
    int n = 0;
    out[n++] = SPCHR;
    // Leading zeros are not written, so the header is 5 to 7 bytes.
    if (len >= 100)
        out[n++] = static_cast<char>('0' + len / 100);
    if (len >= 10)
        out[n++] = static_cast<char>('0' + len / 10 % 10);
    out[n++] = static_cast<char>('0' + len % 10);
    out[n++] = SPCHR;
    out[n++] = type;
    out[n++] = SPCHR;
    return n;
}

bool PacketCanFit(const TcpConnection* pTC, int headerLen, int len) {
    // The strict < matches FreeUpSendSpace, which loops while SndSz + need >= SndBufSz. A packet
    // that exactly filled the buffer could never satisfy it.
    return len >= 1 && len <= MAX_PCKT_PAYLOAD && headerLen + len < pTC->SndBufSz;
}

// Makes room for need more bytes: sends, then moves the unsent rest to the front.
bool FreeUpSendSpace(NetLog& log, NetSocket* sck, TcpConnection* pTC, int need) {
    while (pTC->SndSz + need >= pTC->SndBufSz) {
        log.LogCommentary("\r\nLoadPcktInSendBuf buffer full, try and freeup some space");
        if (!SendData(log, sck, pTC))
            return false;
        // Everything was sent, so the buffer is empty. The loop condition is checked again.
        if (pTC->SndSz == 0)
            continue;
        // SendData stopped because the socket would block. If nothing was sent, SndOfst is 0 and
        // no room can be made. Otherwise, for example with SndSz 1000 and SndOfst 600, the 400
        // unsent bytes move to the front and SndSz becomes 400.
        if (pTC->SndOfst <= 0)
            return false;
        std::memmove(pTC->SndBuf, pTC->SndBuf + pTC->SndOfst,
                     static_cast<size_t>(pTC->SndSz - pTC->SndOfst));
        pTC->SndSz -= pTC->SndOfst;
        pTC->SndOfst = 0;
        log.LogCommentary("\r\nLoadPcktInSendBuf shift buffer, pTC->SndSz %d", pTC->SndSz);
    }
    return true;
}

} // namespace

bool LoadPcktInSendBuf(NetLog& log, NetSocket* sck, TcpConnection* pTC, char type, int len,
                       const char* payload) {
    // The separator would break the header, and TakeNextPacket rejects '?' as BadType.
    if (type == SPCHR || type == '?')
        return false;
    char header[8];
    const int headerLen = FormatHeader(header, type, len);
    // Such a packet could never be sent or cut by the peer: refuse it rather than loop.
    if (headerLen <= 0 || !PacketCanFit(pTC, headerLen, len) || payload == nullptr) {
        log.LogError("\r\nLoadPcktInSendBuf refused packet %c, length %d", type, len);
        return false;
    }
    if (!FreeUpSendSpace(log, sck, pTC, headerLen + len)) {
        log.LogError("\r\nLoadPcktInSendBuf buffer full, freeup space FAILED");
        return false;
    }
    // The header and payload are copied together after room is secured, so a packet is never split
    // across a flush.
    std::memcpy(pTC->SndBuf + pTC->SndSz, header, static_cast<size_t>(headerLen));
    pTC->SndSz += headerLen;
    std::memcpy(pTC->SndBuf + pTC->SndSz, payload, static_cast<size_t>(len));
    pTC->SndSz += len;
    return true;
}

bool SendData(NetLog& log, NetSocket* sck, TcpConnection* pTC) {
    if (pTC->SndSz <= 0)
        return true;
    for (;;) {
        int toSend = pTC->SndSz - pTC->SndOfst;
        long sent = NetSend(sck->Fd(), pTC->SndBuf + pTC->SndOfst, toSend);
        // errno is saved at once because the logging call below could change it.
        int err = errno;
        log.LogCommentary(
            "\r\nSendData, BytesToSend %d, BytesSent %d, (SndSz %d, SndOfst %d, SND_BUF_SZ %d)",
            toSend, static_cast<int>(sent), pTC->SndSz, pTC->SndOfst, pTC->SndBufSz);
        if (sent == toSend) {
            pTC->SndSz = 0;
            pTC->SndOfst = 0;
            // Everything went out, so the socket stops asking for writability.
            sck->WantWrite(false);
            return true;
        }
        if (sent > 0) {
            pTC->SndOfst += static_cast<int>(sent);
            continue;
        }
        // The kernel buffer is full. SndOfst keeps the position, and a later writable event
        // resumes the send.
        if (sent < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
            sck->WantWrite(true);
            return true;
        }
        if (sent < 0)
            log.LogError("\r\nSend error, %d", err);
        else
            log.LogError("\r\nUnknown send error");
        return false;
    }
}

bool RecieveData(NetLog& log, NetSocket* sck, TcpConnection* pTC) {
    // A full buffer is compacted by moving the unread bytes after RcvOfst to the front.
    if (pTC->RcvSz == pTC->RcvBufSz) {
        std::memmove(pTC->RcvBuf, pTC->RcvBuf + pTC->RcvOfst,
                     static_cast<size_t>(pTC->RcvSz - pTC->RcvOfst));
        pTC->RcvSz -= pTC->RcvOfst;
        pTC->RcvOfst = 0;
        log.LogCommentary("\r\nRecieveData shift buffer, new pTC->RcvSz %d", pTC->RcvSz);
    }
    int room = pTC->RcvBufSz - pTC->RcvSz;
    long got = room > 0 ? NetRecv(sck->Fd(), pTC->RcvBuf + pTC->RcvSz, room) : 0;
    int err = errno;
    if (got > 0) {
        pTC->RcvSz += static_cast<int>(got);
        log.LogCommentary("\r\nRecieveData, BytesRcvd %d, RcvSz %d, RCV_BUF_SZ %d",
                          static_cast<int>(got), pTC->RcvSz, pTC->RcvBufSz);
        return true;
    }
    if (got < 0 && (err == EAGAIN || err == EWOULDBLOCK))
        return true; // nothing there after all; not a failure
    if (got < 0)
        log.LogError("\r\nrecv error, %d", err);
    else
        log.LogError("\r\nrecv error (BytesRcvd == 0)");
    return false;
}

// On Pass, PcktLen, PcktType and pPckt describe the packet, and pPckt points into RcvBuf. For
// ";3;M;abc" with avail 8: lenEnd 2, len 3, type at 3, payload at 5, and RcvOfst advances by 8.
const char* TakeNextPacket(TcpConnection* pTC) {
    const int avail = pTC->RcvSz - pTC->RcvOfst;
    char* p = pTC->RcvBuf + pTC->RcvOfst;
    // 5 bytes is the shortest possible header, ";1;X;".
    if (avail < 5)
        return PcktResult::Incomplete1;
    if (p[0] != SPCHR)
        return PcktResult::LeadingSeparator;

    int lenEnd = 1;
    while (lenEnd < avail && p[lenEnd] != SPCHR)
        ++lenEnd;
    const int lenDigits = lenEnd - 1;
    // More than three characters before the next separator, or before the end of the data, cannot
    // be a valid length.
    if (lenDigits > 3)
        return PcktResult::LengthTooLong;
    int len = 0;
    for (int i = 1; i < lenEnd; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return PcktResult::LengthZero;
        len = len * 10 + (p[i] - '0');
    }
    // A length whose closing separator has not arrived yet gets the same result as a zero length.
    if (lenEnd >= avail || len <= 0)
        return PcktResult::LengthZero;

    const int typeStart = lenEnd + 1;
    // At least the type character and its separator must be present.
    if (avail - typeStart < 2)
        return PcktResult::Incomplete2;
    int typeEnd = typeStart;
    while (typeEnd < avail && p[typeEnd] != SPCHR)
        ++typeEnd;
    if (typeEnd - typeStart != 1)
        return PcktResult::TypeWrongLength;
    if (typeEnd >= avail || p[typeStart] == '?')
        return PcktResult::BadType;

    const int payloadStart = typeEnd + 1;
    if (avail - payloadStart < len)
        return PcktResult::Incomplete3;

    pTC->PcktLen = len;
    pTC->PcktType = p[typeStart];
    pTC->pPckt = p + payloadStart;
    pTC->RcvOfst += payloadStart + len;
    // Once all data is consumed, both offsets go to 0 so the next receive starts at the front. The
    // packet's bytes stay in place until a receive overwrites them.
    if (pTC->RcvOfst == pTC->RcvSz)
        pTC->RcvOfst = pTC->RcvSz = 0;
    return PcktResult::Pass;
}

void LogFramingFailure(NetLog& log, const char* result) {
    log.LogError("%sGetSinglePckt - %s", log.EntryBreak(), result);
}

void LogPacketFailure(NetLog& log, const TcpConnection* pTC) {
    log.LogError("%sProcSinglePckt Error, PckType %c", log.EntryBreak(), pTC->PcktType);
}

bool GetSinglePckt(NetLog& log, TcpConnection* pTC, PacketDispatcher& owner) {
    // Forwards to the GetSinglePckt overload that takes a callable, with owner's ProcSinglePckt as
    // the handler.
    return GetSinglePckt(log, pTC, [&owner](TcpConnection* p) { return owner.ProcSinglePckt(p); });
}
