// Preloaded (LD_PRELOAD) into a TFTP server process, ours or any other, to time its
// turnaround per block without touching its code: the moment a receive call hands over
// an ACK, and the moment the next send call is given a DATA packet. The difference goes
// into a file shared across the process's threads and forked children, named by
// QUARNEL_TURNAROUND_FILE and opened before the server can drop privileges or chroot.
//
// File layout: a 64-bit sample count, then up to TurnaroundCapacity 32-bit samples in
// nanoseconds.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "TurnaroundFile.h"

namespace {

using RecvFn = ssize_t (*)(int, void*, size_t, int);
using RecvFromFn = ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*);
using RecvMsgFn = ssize_t (*)(int, msghdr*, int);
using SendFn = ssize_t (*)(int, const void*, size_t, int);
using SendToFn = ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t);
using SendMsgFn = ssize_t (*)(int, const msghdr*, int);

RecvFn realRecv;
RecvFromFn realRecvFrom;
RecvMsgFn realRecvMsg;
SendFn realSend;
SendToFn realSendTo;
SendMsgFn realSendMsg;

quarnel::bench::TurnaroundRecord* record;
pid_t loadedInPid;
thread_local uint64_t ackArrivedNs;
thread_local size_t largestData;
thread_local unsigned dataSent;

template <typename Fn> Fn Next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

uint64_t NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

int OpcodeOf(const void* data, ssize_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return size >= 4 && bytes != nullptr ? (bytes[0] << 8) | bytes[1] : -1;
}

void NoteReceived(const void* data, ssize_t size)
{
    if (OpcodeOf(data, size) == 4) {
        ackArrivedNs = NowNs();
    }
}

// A forked child's CPU time is lost to the benchmark when its parent lets the system
// reap it, so the child reports it itself: now and then, and at its last (short) block.
void NoteForkedCpu(ssize_t size)
{
    const auto dataBytes = static_cast<size_t>(size - 4);
    const bool last = dataBytes < largestData;
    largestData = dataBytes > largestData ? dataBytes : largestData;
    if (++dataSent % 256 != 0 && !last) {
        return;
    }
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    record->ForkedCpuNs.store(static_cast<uint64_t>(used.tv_sec) * 1000000000u + static_cast<uint64_t>(used.tv_nsec));
}

void NoteSending(const void* data, ssize_t size)
{
    if (record == nullptr || OpcodeOf(data, size) != 3) {
        return;
    }
    if (ackArrivedNs != 0) {
        const uint64_t elapsed = NowNs() - ackArrivedNs;
        ackArrivedNs = 0;
        const uint64_t slot = record->Count.fetch_add(1, std::memory_order_relaxed);
        if (slot < quarnel::bench::TurnaroundCapacity) {
            record->SamplesNs[slot] = elapsed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(elapsed);
        }
    }
    if (getpid() != loadedInPid) {
        NoteForkedCpu(size);
    }
}

const void* FirstPiece(const msghdr* message)
{
    return message != nullptr && message->msg_iovlen > 0 ? message->msg_iov[0].iov_base : nullptr;
}

ssize_t FirstPieceLength(const msghdr* message, ssize_t total)
{
    if (message == nullptr || message->msg_iovlen == 0) {
        return 0;
    }
    const auto first = static_cast<ssize_t>(message->msg_iov[0].iov_len);
    return total < first ? total : first;
}

__attribute__((constructor)) void OpenRecord()
{
    loadedInPid = getpid();
    realRecv = Next<RecvFn>("recv");
    realRecvFrom = Next<RecvFromFn>("recvfrom");
    realRecvMsg = Next<RecvMsgFn>("recvmsg");
    realSend = Next<SendFn>("send");
    realSendTo = Next<SendToFn>("sendto");
    realSendMsg = Next<SendMsgFn>("sendmsg");
    const char* path = std::getenv("QUARNEL_TURNAROUND_FILE");
    if (path == nullptr || *path == '\0') {
        return;
    }
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    void* mapped = mmap(nullptr, sizeof(quarnel::bench::TurnaroundRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped != MAP_FAILED) {
        record = static_cast<quarnel::bench::TurnaroundRecord*>(mapped);
    }
}

} // namespace

extern "C" {

ssize_t recv(int fd, void* buffer, size_t length, int flags)
{
    const ssize_t got = realRecv(fd, buffer, length, flags);
    NoteReceived(buffer, got);
    return got;
}

ssize_t recvfrom(int fd, void* buffer, size_t length, int flags, sockaddr* from, socklen_t* fromLength)
{
    const ssize_t got = realRecvFrom(fd, buffer, length, flags, from, fromLength);
    NoteReceived(buffer, got);
    return got;
}

ssize_t recvmsg(int fd, msghdr* message, int flags)
{
    const ssize_t got = realRecvMsg(fd, message, flags);
    NoteReceived(FirstPiece(message), FirstPieceLength(message, got));
    return got;
}

ssize_t send(int fd, const void* data, size_t length, int flags)
{
    NoteSending(data, static_cast<ssize_t>(length));
    return realSend(fd, data, length, flags);
}

ssize_t sendto(int fd, const void* data, size_t length, int flags, const sockaddr* to, socklen_t toLength)
{
    NoteSending(data, static_cast<ssize_t>(length));
    return realSendTo(fd, data, length, flags, to, toLength);
}

ssize_t sendmsg(int fd, const msghdr* message, int flags)
{
    NoteSending(FirstPiece(message), FirstPieceLength(message, static_cast<ssize_t>(SSIZE_MAX)));
    return realSendMsg(fd, message, flags);
}

} // extern "C"
