// Serial ports over termios. Port n is /dev/ttyS<n>; it is opened without becoming the
// controlling terminal and held exclusively (TIOCEXCL against other openers, a lock
// against this process opening it twice).
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "os_layer.h"

namespace platform {
namespace {

// Longest read time-out termios can carry: 255 tenths of a second.
constexpr u32 kMaxReadTimeoutMs = 25500;

// Any non-negative descriptor passes this check; it does not tell whether the descriptor is still
// open.
bool valid(SERIALHANDLE h)
{
    return h >= 0;
}

// TIOCMBIS and TIOCMBIC change only the bits set in line, so raising or lowering RTS leaves DTR
// and the other modem lines as they are.
bool setModemLine(SERIALHANDLE h, int line, bool on)
{
    return ioctl(h, on ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

} // namespace
} // namespace platform

extern "C" {

SERIALHANDLE HuxSerialOpen(u8 byPort)
{
    char path[32];
    // byPort is at most 255, so the longest path, /dev/ttyS255, fits the 32-byte buffer.
    std::snprintf(path, sizeof(path), "/dev/ttyS%u", static_cast<unsigned>(byPort));
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return INVALID_SERIALHANDLE;
    }
    // With LOCK_NB, a port already locked through another open fails at once instead of blocking.
    // On either failure the descriptor is closed before returning, so nothing is left open.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        close(fd);
        return INVALID_SERIALHANDLE;
    }
    return fd;
}

BOOL32 HuxSerialClose(SERIALHANDLE hCom)
{
    if (!platform::valid(hCom)) {
        return FALSE;
    }
    // Exclusive mode is dropped before closing so that later opens are not refused. Its result is
    // ignored: only close decides the return value.
    ioctl(hCom, TIOCNXCL);
    return close(hCom) == 0 ? TRUE : FALSE;
}

BOOL32 HuxSerialRead(SERIALHANDLE hCom, void *pBuf, u32 dwLen, u32 *pdwRead)
{
    if (pdwRead != nullptr) {
        *pdwRead = 0;
    }
    if (!platform::valid(hCom) || pBuf == nullptr || dwLen == 0) {
        return FALSE;
    }
    ssize_t n;
    // The read is retried after a signal interrupts it. A return of 0, such as a time-out expiring
    // with VMIN 0, still counts as success, with *pdwRead set to 0.
    do {
        n = read(hCom, pBuf, dwLen);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return FALSE;
    }
    if (pdwRead != nullptr) {
        *pdwRead = static_cast<u32>(n);
    }
    return TRUE;
}

BOOL32 HuxSerialWrite(SERIALHANDLE hCom, const void *pBuf, u32 dwLen, u32 *pdwWritten)
{
    if (pdwWritten != nullptr) {
        *pdwWritten = 0;
    }
    // A short write is reported as success with the count actually written, so the caller must
    // send the rest.
    if (!platform::valid(hCom) || pBuf == nullptr) {
        return FALSE;
    }
    ssize_t n;
    do {
        n = write(hCom, pBuf, dwLen);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return FALSE;
    }
    if (pdwWritten != nullptr) {
        *pdwWritten = static_cast<u32>(n);
    }
    return TRUE;
}

BOOL32 HuxGetCommTimeouts(SERIALHANDLE hCom, THuxCommTimeouts *ptTimeouts)
{
    struct termios tio;
    if (!platform::valid(hCom) || ptTimeouts == nullptr || tcgetattr(hCom, &tio) != 0) {
        return FALSE;
    }
    *ptTimeouts = THuxCommTimeouts{};
    // Only the total read time-out is carried back, and every other field stays zero. VTIME is in
    // tenths of a second, so a VTIME of 15 gives 1500 ms.
    ptTimeouts->ReadTotalTimeoutConstant = static_cast<u32>(tio.c_cc[VTIME]) * 100;
    return TRUE;
}

BOOL32 HuxSetCommTimeouts(SERIALHANDLE hCom, const THuxCommTimeouts *ptTimeouts)
{
    struct termios tio;
    if (!platform::valid(hCom) || ptTimeouts == nullptr || tcgetattr(hCom, &tio) != 0) {
        return FALSE;
    }
    // The value rounds up to whole tenths: 250 ms gives a VTIME of (250+99)/100 = 3, which is 300
    // ms. Anything from 25500 ms up becomes 255.
    u32 ms = HUX_MIN(ptTimeouts->ReadTotalTimeoutConstant, platform::kMaxReadTimeoutMs);
    // Both values at 0 give a blocking read that waits for at least one byte. With a total of 0
    // and a nonzero interval, VMIN and VTIME are both 0, and a read returns at once with whatever
    // is queued.
    if (ms == 0 && ptTimeouts->ReadIntervalTimeout == 0) {
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
    } else {
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = static_cast<cc_t>((ms + 99) / 100);
    }
    // TCSANOW applies the change at once, without waiting for pending output to drain.
    return tcsetattr(hCom, TCSANOW, &tio) == 0 ? TRUE : FALSE;
}

BOOL32 HuxGetCommState(SERIALHANDLE hCom, struct termios *ptState)
{
    if (!platform::valid(hCom) || ptState == nullptr) {
        return FALSE;
    }
    return tcgetattr(hCom, ptState) == 0 ? TRUE : FALSE;
}

BOOL32 HuxSetCommState(SERIALHANDLE hCom, const struct termios *ptState)
{
    if (!platform::valid(hCom) || ptState == nullptr) {
        return FALSE;
    }
    return tcsetattr(hCom, TCSANOW, ptState) == 0 ? TRUE : FALSE;
}

BOOL32 HuxEscapeCommFunction(SERIALHANDLE hCom, u32 dwFunc)
{
    if (!platform::valid(hCom)) {
        return FALSE;
    }
    bool ok;
    // An unknown function code fails without touching the port.
    switch (dwFunc) {
    case HUX_COMM_SETRTS:
        ok = platform::setModemLine(hCom, TIOCM_RTS, true);
        break;
    case HUX_COMM_CLRRTS:
        ok = platform::setModemLine(hCom, TIOCM_RTS, false);
        break;
    case HUX_COMM_SETDTR:
        ok = platform::setModemLine(hCom, TIOCM_DTR, true);
        break;
    case HUX_COMM_CLRDTR:
        ok = platform::setModemLine(hCom, TIOCM_DTR, false);
        break;
    case HUX_COMM_SETBREAK:
        ok = ioctl(hCom, TIOCSBRK) == 0;
        break;
    case HUX_COMM_CLRBREAK:
        ok = ioctl(hCom, TIOCCBRK) == 0;
        break;
    default:
        ok = false;
        break;
    }
    return ok ? TRUE : FALSE;
}

BOOL32 HuxPurgeComm(SERIALHANDLE hCom, u32 dwFlags)
{
    if (!platform::valid(hCom)) {
        return FALSE;
    }
    // Abort and clear flags are treated alike. Any receive flag flushes input, any transmit flag
    // flushes output, and both together use TCIOFLUSH.
    bool rx = (dwFlags & (HUX_PURGE_RXABORT | HUX_PURGE_RXCLEAR)) != 0;
    bool tx = (dwFlags & (HUX_PURGE_TXABORT | HUX_PURGE_TXCLEAR)) != 0;
    if (!rx && !tx) {
        return TRUE;
    }
    int queue = rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH);
    return tcflush(hCom, queue) == 0 ? TRUE : FALSE;
}

BOOL32 HuxClearCommError(SERIALHANDLE hCom, u32 *pdwErrors, THuxComStat *ptStat)
{
    if (!platform::valid(hCom)) {
        return FALSE;
    }
    // Line errors are not tracked, so *pdwErrors is always 0 on a valid handle.
    if (pdwErrors != nullptr) {
        *pdwErrors = 0;
    }
    if (ptStat != nullptr) {
        int in = 0, out = 0;
        // If either queue count cannot be read, the call fails and ptStat is left unchanged.
        if (ioctl(hCom, TIOCINQ, &in) != 0 || ioctl(hCom, TIOCOUTQ, &out) != 0) {
            return FALSE;
        }
        ptStat->cbInQue = static_cast<u32>(in);
        ptStat->cbOutQue = static_cast<u32>(out);
    }
    return TRUE;
}

} // extern "C"
