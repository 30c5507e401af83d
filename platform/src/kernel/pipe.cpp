// Named pipes across the processes of one state root.
//
// The instances of a name share one listening Unix-domain socket in the abstract namespace,
// named by the state root and the folded pipe name, so a state root of any depth works and
// nothing is left on disk. A client connects and sends a hello (what it wants and who it is);
// the creating process's acceptor thread checks the name and the access list, hands the
// connection to a listening instance or answers busy. After that both ends send frames: a
// header with the kind and length, then the bytes; a message of any size is one frame, and
// the reader keeps frames apart in message read mode and runs them together in byte mode.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <win/windows.h>

#include "base/handles.h"
#include "file/file_object.h"
#include "kernel/objects.h"
#include "registry/casefold.h"
#include "security/descriptor.h"

namespace {

using winlayer::security::Identity;

// Every pipe name must start with this prefix. ParseName compares it without case after turning
// slashes into backslashes, and the same prefix routes CreateFileW on such names to OpenClient.
constexpr std::u16string_view kPrefix = u"\\\\.\\pipe\\";
// Windows' limit on the whole name.
constexpr std::size_t kMaxPipeName = 256;
// Starts every hello and every reply. Hello treats a reply that lacks it as a listener that went
// away.
constexpr std::uint32_t kHelloMagic = 0x31505651;  // "QVP1"
// A connector that does not finish its hello in this time is dropped, so that it cannot hold
// up the clients behind it.
constexpr int kHelloTimeoutMs = 2000;
// Bounds of a hello: a SID is at most 68 bytes, and no token of the layer has more groups.
constexpr std::uint32_t kMaxHelloGroups = 64;
// A read pulls at most this much from the socket at a time.
constexpr std::size_t kReadChunk = 1 << 20;
// Windows' time-out when CreateNamedPipeW is given 0.
constexpr DWORD kDefaultPipeTimeout = 50;
// How often WaitNamedPipeW looks again for a free instance.
constexpr int kProbeIntervalMs = 5;

// A connect hello asks for an instance and is checked against the access list. A probe hello,
// which WaitNamedPipeW sends, only asks whether an instance is listening and is never attached.
enum : std::uint32_t { kHelloConnect = 1, kHelloProbe = 2 };
// A data frame carries one message. A disconnect frame has no bytes and makes the reader end with
// ERROR_PIPE_NOT_CONNECTED rather than ERROR_BROKEN_PIPE.
enum : std::uint32_t { kFrameData = 1, kFrameDisconnect = 2 };

// Sent as raw host-order fields and followed by nameChars UTF-16 units of the folded name and
// userSidBytes of the user SID. Then come groupCount records, each a 4-byte attributes value, a
// 4-byte length and that many SID bytes.
struct HelloHeader {
  std::uint32_t magic;
  std::uint32_t kind;
  std::uint32_t access;
  std::uint32_t nameChars;
  std::uint32_t userSidBytes;
  std::uint32_t groupCount;
};
// The listener sends its own pipe mode, from which the client learns whether the pipe is
// message-type, and its default time-out, which WaitNamedPipeW uses for NMPWAIT_USE_DEFAULT_WAIT.
struct HelloReply {
  std::uint32_t magic;
  std::uint32_t status;  // a Windows error code, 0 when connected or when the probe found a free instance
  std::uint32_t pipeMode;
  std::uint32_t defaultTimeout;
};
// For a data frame, length is the message's byte count; a disconnect frame has length 0.
struct FrameHeader {
  std::uint32_t kind;
  std::uint32_t length;
};

// Sends all of it; false when the peer is gone.
bool SendAll(int fd, const void* data, std::size_t size) {
  // Loops because send may take less than asked. MSG_NOSIGNAL turns a closed peer into an error
  // return instead of SIGPIPE, and on that error part of the data may already have gone.
  const auto* p = static_cast<const char*>(data);
  while (size) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Receives exactly `size` bytes within the deadline (milliseconds; -1 none).
bool ReceiveExact(int fd, void* data, std::size_t size, int timeoutMs) {
  auto* p = static_cast<char*>(data);
  // The deadline is fixed once, so the whole transfer is bounded, not each recv. For example, with
  // 2000 ms and 1500 ms spent, the next poll waits at most 500 ms; with -1 the deadline is never
  // looked at.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (size) {
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd pfd{fd, POLLIN, 0};
      int r = poll(&pfd, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      // A result of 0 means the time ran out; a negative result other than EINTR is a poll error.
      if (r <= 0) return false;
    }
    ssize_t n = recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 means the peer closed before all bytes came.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The full name folded, or an error for a name that is not a local pipe name.
DWORD ParseName(LPCWSTR name, std::u16string& folded) {
  if (!name) return ERROR_INVALID_PARAMETER;
  std::u16string whole(name);
  // Forward slashes count as separators, so "//./pipe/a" and "\\.\pipe\a" are one name.
  for (auto& c : whole)
    if (c == u'/') c = u'\\';
  // The limit counts the prefix too, and the bare prefix with nothing after it is not a pipe name.
  if (whole.size() > kMaxPipeName || whole.size() <= kPrefix.size() ||
      !winlayer::EqualsNoCase(std::u16string_view(whole).substr(0, kPrefix.size()), kPrefix))
    return ERROR_INVALID_NAME;
  // The whole name, prefix included, is folded, so names that differ only in case reach the same
  // listener and socket.
  folded = winlayer::FoldCase(whole);
  return ERROR_SUCCESS;
}

// The abstract socket address of a pipe name under the current state root.
sockaddr_un AddressOf(const std::u16string& folded, socklen_t& length) {
  // Two names can share a hash; Serve compares the full name from the hello, so a clash answers
  // ERROR_FILE_NOT_FOUND rather than joining the wrong pipe.
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a over the UTF-16 units
  for (char16_t c : folded) {
    // Each UTF-16 unit is hashed as its low byte, then its high byte.
    hash = (hash ^ (c & 0xFF)) * 1099511628211ull;
    hash = (hash ^ (c >> 8)) * 1099511628211ull;
  }
  // The state root's hash is part of the address, so processes under different state roots never
  // reach each other's pipes.
  char text[96];
  const int n = std::snprintf(text, sizeof text, "qvpipe:%s:%016llx",
                              winlayer::kernel::Segment::Current()->rootHash().c_str(),
                              static_cast<unsigned long long>(hash));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte of sun_path is kept for the leading NUL, so a longer text is cut to fit.
  const std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof address.sun_path - 1);
  // sun_path[0] stays zero from the value-initialisation, which puts the name in the abstract
  // namespace. The name has no terminator.
  std::memcpy(address.sun_path + 1, text, used);
  // The length covers the family field, the leading NUL and exactly the name bytes. In the
  // abstract namespace every byte within the length is part of the name, so bind and connect must
  // both use this length.
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + used);
  return address;
}

// One connected end: the socket and what has arrived of the peer's frames.
class Endpoint {
 public:
  // Owns fd, which the destructor closes. Endpoints are shared, so the socket closes only when the
  // last holder lets go, even after Disconnect or Close has shut it down.
  explicit Endpoint(int fd) : fd_(fd) {}
  ~Endpoint() { close(fd_); }
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Reads as ReadFile does; `message` picks the read mode. Sets the last error on failure.
  BOOL Read(void* buffer, DWORD size, DWORD* done, bool message, bool nowait) {
    // readLock_ guards the queue, the partial header and the chunk buffer, used by Read, Peek and
    // HasUnread. Writes take a separate lock, so a read blocked in Pump does not hold up a write.
    std::lock_guard guard(readLock_);
    for (;;) {
      // Byte mode passes over empty messages; message mode keeps them so that a read can return
      // them as zero-byte messages.
      Drop(!message);
      if (!messages_.empty()) {
        Message& front = messages_.front();
        const std::size_t have = front.bytes.size() - front.offset;
        if (!message) {
          // After Drop(true), have is 0 only when the front message is still arriving and all of
          // its arrived bytes have been read, so the loop falls through to wait.
          if (have > 0) {
            DWORD copied = 0;
            // Byte mode runs the queued messages together, without waiting for more.
            for (auto it = messages_.begin(); it != messages_.end() && copied < size; ++it) {
              const std::size_t take = std::min<std::size_t>(size - copied, it->bytes.size() - it->offset);
              std::memcpy(static_cast<char*>(buffer) + copied, it->bytes.data() + it->offset, take);
              it->offset += take;
              copied += static_cast<DWORD>(take);
              // Stops at the first message that keeps unread bytes or is still arriving, so no
              // byte of a later message comes before the rest of an earlier one. Example: complete
              // messages of 3 and 5 bytes and size 6 give 3 and then 3, leaving 2.
              if (it->bytes.size() - it->offset > 0 || !it->Complete()) break;
            }
            *done = copied;
            // Takes away the messages this read finished.
            Drop(true);
            return TRUE;
          }
        } else if (front.Complete() || have >= size) {
          const std::size_t take = std::min<std::size_t>(size, have);
          if (take) std::memcpy(buffer, front.bytes.data() + front.offset, take);
          front.offset += take;
          *done = static_cast<DWORD>(take);
          // Example: a 10-byte message read with size 4 gives 4 bytes and ERROR_MORE_DATA with
          // offset 4. A next read of size 8 gives the other 6 and TRUE, and the message is popped.
          if (front.Complete() && front.offset == front.total) {
            messages_.pop_front();
            return TRUE;
          }
          SetLastError(ERROR_MORE_DATA);
          return FALSE;
        }
      }
      // Reached only once nothing queued is readable. A disconnect frame gives
      // ERROR_PIPE_NOT_CONNECTED and a plain close gives ERROR_BROKEN_PIPE.
      if (ended_) {
        SetLastError(disconnected_ ? ERROR_PIPE_NOT_CONNECTED : ERROR_BROKEN_PIPE);
        return FALSE;
      }
      // With nowait, the read fails only when the socket also has nothing; if bytes are waiting,
      // Pump takes them without blocking long.
      if (nowait && !Pending()) {
        SetLastError(ERROR_NO_DATA);
        return FALSE;
      }
      // Blocks until bytes arrive or the peer ends, then looks at the queue again.
      Pump(true);
    }
  }

  BOOL Write(const void* data, DWORD size, DWORD* done, bool message) {
    // Holding writeLock_ across the whole frame keeps frames of concurrent writers from being
    // mixed on the stream.
    std::lock_guard guard(writeLock_);
    // A zero-byte write on a byte-type pipe sends nothing. On a message-type pipe it sends an
    // empty frame, which the reader sees as an empty message.
    if (!message && size == 0) {
      *done = 0;
      return TRUE;
    }
    // A write of any size is one frame; a DWORD size always fits the 32-bit length.
    FrameHeader header{kFrameData, size};
    iovec parts[2] = {{&header, sizeof header}, {const_cast<void*>(data), size}};
    std::size_t total = sizeof header + size;
    std::size_t sent = 0;
    // sendmsg may send part, so each pass rebuilds the iovecs from what is left. Example: with an
    // 8-byte header and sent 5, 3 header bytes and all the data go; with sent 10, the data goes
    // from byte 2.
    while (sent < total) {
      msghdr m{};
      iovec rest[2];
      int count = 0;
      std::size_t skip = sent;
      for (auto& part : parts) {
        if (skip >= part.iov_len) {
          skip -= part.iov_len;
          continue;
        }
        rest[count++] = {static_cast<char*>(part.iov_base) + skip, part.iov_len - skip};
        skip = 0;
      }
      m.msg_iov = rest;
      m.msg_iovlen = static_cast<std::size_t>(count);
      ssize_t n = sendmsg(fd_, &m, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        // On failure, part of the frame may already be in the stream, and done stays untouched.
        return WriteFailed();
      }
      sent += static_cast<std::size_t>(n);
    }
    *done = size;
    return TRUE;
  }

  // Copies without consuming, as PeekNamedPipe does.
  BOOL Peek(void* buffer, DWORD size, DWORD* read, DWORD* total, DWORD* left, bool message) {
    std::lock_guard guard(readLock_);
    // Takes only what the socket already holds, so a peek never blocks.
    Pump(false);
    // Drop() without its argument keeps empty messages, so they still count as queued for a
    // message-mode peek.
    Drop();
    std::size_t available = 0;
    // Counts the arrived bytes of every queued message, including those still arriving.
    for (const auto& m : messages_) available += m.bytes.size() - m.offset;
    // Fails only when nothing is left to report and the peer has ended.
    if (available == 0 && ended_ && messages_.empty()) {
      SetLastError(disconnected_ ? ERROR_PIPE_NOT_CONNECTED : ERROR_BROKEN_PIPE);
      return FALSE;
    }
    DWORD copied = 0;
    DWORD remaining = 0;
    if (!messages_.empty()) {
      // Looks at the front message only. remaining counts its bytes not copied, including bytes
      // the header announced that have not arrived; a 10-byte message with 6 arrived peeked with
      // size 4 gives 4 copied and 6 left.
      if (message) {
        const Message& front = messages_.front();
        const std::size_t take = std::min<std::size_t>(size, front.bytes.size() - front.offset);
        if (buffer && take) std::memcpy(buffer, front.bytes.data() + front.offset, take);
        copied = static_cast<DWORD>(take);
        remaining = static_cast<DWORD>(front.total - front.offset - take);
      } else {
        // Byte mode copies across message boundaries, partial messages included.
        for (const auto& m : messages_) {
          const std::size_t take = std::min<std::size_t>(size - copied, m.bytes.size() - m.offset);
          if (buffer && take) std::memcpy(static_cast<char*>(buffer) + copied, m.bytes.data() + m.offset, take);
          copied += static_cast<DWORD>(take);
          if (copied == size) break;
        }
      }
    }
    // With no buffer nothing is copied, so 0 bytes are read.
    if (read) *read = buffer ? copied : 0;
    // The total is clamped to what a DWORD holds.
    if (total) *total = static_cast<DWORD>(std::min<std::size_t>(available, 0xFFFFFFFFu));
    // The bytes left in this message are reported only for a message-type pipe.
    if (left) *left = message ? remaining : 0;
    return TRUE;
  }

  // Whether unread bytes or messages are waiting (TransactNamedPipe refuses then).
  bool HasUnread() {
    std::lock_guard guard(readLock_);
    Pump(false);
    Drop();
    // Any queued message counts, including empty ones and ones still arriving.
    return !messages_.empty();
  }

  // Whether the peer has closed its end.
  bool PeerGone() {
    // POLLRDHUP reports that the peer shut its writing side. The zero time-out makes this a check
    // that never waits and reads nothing.
    pollfd pfd{fd_, POLLRDHUP, 0};
    return poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR));
  }

  // The server's handle closed: the client reads what is left, then ERROR_BROKEN_PIPE.
  void Close() { shutdown(fd_, SHUT_RDWR); }

  // The server's DisconnectNamedPipe: tell the client, then cut the connection.
  void Disconnect() {
    FrameHeader header{kFrameDisconnect, 0};
    // MSG_DONTWAIT keeps a full socket buffer from blocking the server. If the frame cannot be
    // queued at once it is not sent, and the client then sees only the shutdown, a plain end.
    send(fd_, &header, sizeof header, MSG_NOSIGNAL | MSG_DONTWAIT);
    // shutdown rather than close leaves the descriptor valid for other holders of the endpoint
    // until the last one drops it.
    shutdown(fd_, SHUT_RDWR);
  }

 private:
  // bytes holds what has arrived, total is the length from the header, and offset is how far reads
  // have got. A message is Complete when every announced byte has arrived.
  struct Message {
    std::vector<char> bytes;
    std::size_t total = 0;
    std::size_t offset = 0;
    bool Complete() const { return bytes.size() == total; }
  };

  // disconnectSeen_ is set by a reader that parsed a disconnect frame; writers read it without
  // readLock_, so it is atomic.
  BOOL WriteFailed() {
    SetLastError(disconnectSeen_ ? ERROR_PIPE_NOT_CONNECTED : ERROR_NO_DATA);
    return FALSE;
  }

  // Drops messages that were read to their end; an empty message stays until a message-mode
  // read returns it, and byte mode passes over it.
  void Drop(bool skipEmpty = false) {
    // A message leaves only when it is complete and fully read. An empty one leaves only when
    // skipEmpty is set, or after a message-mode read returns it.
    while (!messages_.empty() && messages_.front().Complete() && messages_.front().offset == messages_.front().total &&
           (messages_.front().total > 0 || skipEmpty))
      messages_.pop_front();
  }

  bool Pending() {
    pollfd pfd{fd_, POLLIN, 0};
    // A hang-up or error also makes poll return above 0, so an ended peer counts as pending, and
    // Pump then sees the end.
    return poll(&pfd, 1, 0) > 0;
  }

  // Takes what the socket has; waits for something when `block`. Marks the end of the peer.
  void Pump(bool block) {
    // After the end, no more reads go to the socket; the queue is all that is left.
    if (ended_) return;
    if (!block && !Pending()) return;
    // The chunk is reused, so the allocation happens only on the first pump.
    chunk_.resize(kReadChunk);
    ssize_t n;
    do {
      n = recv(fd_, chunk_.data(), chunk_.size(), block ? 0 : MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // Only a non-blocking recv with nothing there ends up here.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      ended_ = true;
      // A frame cut short by the peer's end is no message.
      if (!messages_.empty() && !messages_.back().Complete()) messages_.pop_back();
      return;
    }
    Parse(chunk_.data(), static_cast<std::size_t>(n));
  }

  // recv boundaries need not match frames. headerFill_ keeps a partial header from one call to the
  // next, and the back message keeps a partial body.
  void Parse(const char* p, std::size_t n) {
    while (n) {
      // A zero-length message is complete as soon as it is made, so the next pass reads a header.
      if (!messages_.empty() && !messages_.back().Complete()) {
        Message& m = messages_.back();
        const std::size_t take = std::min(n, m.total - m.bytes.size());
        m.bytes.insert(m.bytes.end(), p, p + take);
        p += take;
        n -= take;
        continue;
      }
      const std::size_t take = std::min(n, sizeof(FrameHeader) - headerFill_);
      std::memcpy(headerBytes_ + headerFill_, p, take);
      headerFill_ += take;
      p += take;
      n -= take;
      // The rest of the header comes with a later chunk.
      if (headerFill_ < sizeof(FrameHeader)) break;
      headerFill_ = 0;
      FrameHeader h;
      std::memcpy(&h, headerBytes_, sizeof h);
      // Any bytes after the disconnect header in this chunk are ignored, and ended_ stops further
      // pumping.
      if (h.kind == kFrameDisconnect) {
        ended_ = disconnected_ = disconnectSeen_ = true;
        return;
      }
      // Every kind other than disconnect is taken as data.
      Message m;
      m.total = h.length;
      // The length is the peer's word: memory grows with what arrives, not with the claim.
      m.bytes.reserve(std::min<std::size_t>(h.length, kReadChunk));
      messages_.push_back(std::move(m));
    }
  }

  int fd_;
  std::mutex readLock_;
  std::mutex writeLock_;
  // The oldest message is at the front; only the back one can be incomplete.
  std::deque<Message> messages_;
  std::vector<char> chunk_;
  char headerBytes_[sizeof(FrameHeader)] = {};
  std::size_t headerFill_ = 0;
  // ended_ is set once the peer closed or a disconnect frame came; disconnected_ then picks
  // ERROR_PIPE_NOT_CONNECTED over ERROR_BROKEN_PIPE.
  bool ended_ = false;
  bool disconnected_ = false;
  std::atomic<bool> disconnectSeen_ = false;
};

// Declared ahead because each instance holds its Listener, and the Listener holds plain pointers
// to its instances.
class Listener;

// Attach moves Listening to Connected, Disconnect moves any state to Disconnected, and the next
// Connect moves Disconnected back to Listening.
enum class InstanceState { Listening, Connected, Disconnected };

// One server instance: what CreateNamedPipeW's handle stands for.
class ServerPipe final : public winlayer::KernelObject, public winlayer::ByteStream {
 public:
  // The pipe type is fixed here, while the read and wait modes can change later through
  // SetNamedPipeHandleState. openMode_ receives only the access bits.
  ServerPipe(std::shared_ptr<Listener> listener, DWORD openMode, DWORD pipeMode)
      : listener_(std::move(listener)), openMode_(openMode), typeMessage_(pipeMode & PIPE_TYPE_MESSAGE),
        readMessage_(pipeMode & PIPE_READMODE_MESSAGE), nowait_(pipeMode & PIPE_NOWAIT) {}
  ~ServerPipe() override;
  winlayer::ObjectKind Kind() const override { return winlayer::ObjectKind::Pipe; }
  DWORD FileType() const override { return FILE_TYPE_PIPE; }

  BOOL ReadBytes(LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) override {
    // Overlapped I/O is refused.
    if (overlapped) return Unsupported();
    // Reading on the server needs inbound access.
    if (!(openMode_ & PIPE_ACCESS_INBOUND)) return Fail(ERROR_ACCESS_DENIED);
    // The endpoint is copied under the lock, so a concurrent Disconnect cannot free it during the
    // read.
    auto endpoint = Connection();
    // While the instance waits for a client the error is ERROR_PIPE_LISTENING, otherwise
    // ERROR_PIPE_NOT_CONNECTED.
    if (!endpoint) return Fail(NotConnectedError());
    DWORD got = 0;
    BOOL ok = endpoint->Read(buffer, size, &got, readMessage_, nowait_);
    if (done) *done = got;
    return ok;
  }
  BOOL WriteBytes(LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) override {
    if (overlapped) return Unsupported();
    // Writing on the server needs outbound access.
    if (!(openMode_ & PIPE_ACCESS_OUTBOUND)) return Fail(ERROR_ACCESS_DENIED);
    auto endpoint = Connection();
    if (!endpoint) return Fail(NotConnectedError());
    DWORD sent = 0;
    // Framing follows the pipe type, not the read mode.
    BOOL ok = endpoint->Write(buffer, size, &sent, typeMessage_);
    if (done) *done = sent;
    return ok;
  }

  BOOL Connect();
  BOOL Disconnect() {
    std::shared_ptr<Endpoint> old;
    {
      std::lock_guard guard(lock_);
      // The endpoint is taken out under the lock, and the disconnect frame is sent after the lock
      // is released.
      old = std::move(endpoint_);
      // The state becomes Disconnected even when no client was attached, so no client is attached
      // until the next Connect.
      state_ = InstanceState::Disconnected;
    }
    if (old) old->Disconnect();
    // Wakes a waiting Connect, which then fails with ERROR_PIPE_NOT_CONNECTED.
    changed_.notify_all();
    return TRUE;
  }

  // The acceptor's hand-over; false when this instance takes no client now.
  // The reply goes out under the instance's lock, so no byte of the server's reaches the
  // client before it.
  bool Attach(int fd, const HelloReply& reply) {
    std::lock_guard guard(lock_);
    // A Connected or Disconnected instance, or one whose handle is closing, refuses. Serve then
    // answers the client busy and closes the socket.
    if (state_ != InstanceState::Listening || closing_) return false;
    SendAll(fd, &reply, sizeof reply);
    // From here the endpoint owns the socket.
    endpoint_ = std::make_shared<Endpoint>(fd);
    state_ = InstanceState::Connected;
    // Wakes a ConnectNamedPipe waiting on this instance.
    changed_.notify_all();
    return true;
  }
  bool Listening() {
    std::lock_guard guard(lock_);
    return state_ == InstanceState::Listening && !closing_;
  }

  bool typeMessage() const { return typeMessage_; }
  // Null while no client is attached.
  std::shared_ptr<Endpoint> Connection() {
    std::lock_guard guard(lock_);
    return endpoint_;
  }

 private:
  static BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
  }
  static BOOL Unsupported() { return Fail(ERROR_NOT_SUPPORTED); }
  DWORD NotConnectedError() {
    std::lock_guard guard(lock_);
    return state_ == InstanceState::Listening ? ERROR_PIPE_LISTENING : ERROR_PIPE_NOT_CONNECTED;
  }

  // Keeps the Listener, its socket and its thread alive while any instance exists; the
  // process-wide map holds only weak pointers.
  std::shared_ptr<Listener> listener_;
  const DWORD openMode_;
  const bool typeMessage_;
  // The mutex guards state_, endpoint_ and closing_; changed_ is notified on each state change.
  std::mutex lock_;
  std::condition_variable changed_;
  InstanceState state_ = InstanceState::Listening;
  std::shared_ptr<Endpoint> endpoint_;
  // Set by the destructor so that Attach refuses and Listening reports false from then on.
  bool closing_ = false;

 public:
  // The handle's read and wait modes (SetNamedPipeHandleState).
  std::atomic<bool> readMessage_;
  std::atomic<bool> nowait_;
};

// The listening socket of one name in this process, its instances and its acceptor thread.
class Listener {
 public:
  Listener(std::u16string folded, int fd, DWORD maxInstances, DWORD pipeMode, DWORD timeout,
           std::optional<std::vector<BYTE>> dacl)
      : name_(std::move(folded)), fd_(fd), maxInstances_(maxInstances), pipeMode_(pipeMode), timeout_(timeout),
        dacl_(std::move(dacl)) {
    // The pipe lets the destructor wake the acceptor's poll. If pipe2 fails, both ends stay -1,
    // and only the shutdown of the listening socket ends the poll.
    int pair[2];
    if (pipe2(pair, O_CLOEXEC) == 0) {
      wakeRead_ = pair[0];
      wakeWrite_ = pair[1];
    }
    // The thread starts in the body, after every member has been initialised.
    thread_ = std::thread([this] { Accept(); });
  }
  // The order matters: stop_ and the wake byte first, then shutdown, join, and only then close.
  // The descriptor must stay open until the thread has left poll and accept, or its number could
  // be reused under it.
  ~Listener() {
    stop_ = true;
    if (wakeWrite_ >= 0) {
      char c = 0;
      (void)!write(wakeWrite_, &c, 1);
    }
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(fd_);
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
  }

  DWORD maxInstances() const { return maxInstances_; }
  DWORD pipeMode() const { return pipeMode_; }

  // Adds an instance; false when the name has its most instances.
  bool Add(ServerPipe* instance) {
    std::lock_guard guard(lock_);
    // The limit is the nMaxInstances of the CreateNamedPipeW that made this Listener; later calls
    // for the name do not change it.
    if (instances_.size() >= maxInstances_) return false;
    instances_.push_back(instance);
    return true;
  }
  void Remove(ServerPipe* instance) {
    // Each instance removes itself in its destructor, before it is freed, so Serve never sees a
    // freed instance under this lock.
    std::lock_guard guard(lock_);
    instances_.erase(std::remove(instances_.begin(), instances_.end(), instance), instances_.end());
  }

 private:
  void Accept() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
      // Waits with no time-out on the listening socket and, when it exists, the wake pipe.
      int r = poll(fds, wakeRead_ >= 0 ? 2 : 1, -1);
      // stop_ is checked after every wake-up, before anything else.
      if (stop_) return;
      if (r < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // A wake with no connector pending loops back.
      if (!(fds[0].revents & POLLIN)) {
        // An error or hang-up on the listening socket, as after the destructor's shutdown, ends
        // the thread.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
        continue;
      }
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // Hellos are served one at a time on this thread, which is why each read has
      // kHelloTimeoutMs. A socket that no instance took is closed here.
      if (!Serve(client)) close(client);
    }
  }

  // Answers one connector; true when an instance took the socket.
  bool Serve(int client) {
    HelloHeader h{};
    // The sizes are checked before any buffer is sized from them. A bad or slow hello gets no
    // reply, and the client's Hello then reports ERROR_FILE_NOT_FOUND.
    if (!ReceiveExact(client, &h, sizeof h, kHelloTimeoutMs) || h.magic != kHelloMagic ||
        h.nameChars == 0 || h.nameChars > kMaxPipeName || h.userSidBytes > SECURITY_MAX_SID_SIZE ||
        h.groupCount > kMaxHelloGroups)
      return false;
    std::u16string name(h.nameChars, u'\0');
    Identity who;
    who.userSid.resize(h.userSidBytes);
    // The name arrives as raw UTF-16 units of 2 bytes each.
    if (!ReceiveExact(client, name.data(), name.size() * 2, kHelloTimeoutMs) ||
        !ReceiveExact(client, who.userSid.data(), who.userSid.size(), kHelloTimeoutMs))
      return false;
    for (std::uint32_t i = 0; i < h.groupCount; ++i) {
      std::uint32_t attributes = 0, bytes = 0;
      if (!ReceiveExact(client, &attributes, 4, kHelloTimeoutMs) || !ReceiveExact(client, &bytes, 4, kHelloTimeoutMs) ||
          bytes > SECURITY_MAX_SID_SIZE)
        return false;
      std::vector<BYTE> sid(bytes);
      if (!ReceiveExact(client, sid.data(), bytes, kHelloTimeoutMs)) return false;
      who.groups.emplace_back(std::move(sid), attributes);
    }
    // The default answer is success, carrying this listener's mode and time-out.
    HelloReply reply{kHelloMagic, ERROR_SUCCESS, pipeMode_, timeout_};
    if (name != name_) {
      // Another name with the same hash: as far as that client knows, its pipe is not there.
      reply.status = ERROR_FILE_NOT_FOUND;
    } else if (h.kind == kHelloConnect && !winlayer::security::AccessAllowed(dacl_, who, h.access)) {
      reply.status = ERROR_ACCESS_DENIED;
    }
    // lock_ is held through the search and Attach, so Remove cannot free the chosen instance in
    // between.
    std::lock_guard guard(lock_);
    if (reply.status == ERROR_SUCCESS) {
      ServerPipe* idle = nullptr;
      // The first instance in creation order that is listening is chosen.
      for (ServerPipe* instance : instances_)
        if (instance->Listening()) {
          idle = instance;
          break;
        }
      if (!idle) reply.status = ERROR_PIPE_BUSY;
      // Connected before the client hears so, so that a client never thinks itself connected
      // while the instance still listens. A client gone by now is a broken pipe to the server,
      // as one that left at once.
      if (h.kind == kHelloConnect && idle && idle->Attach(client, reply)) return true;
      // A connect whose Attach refused is answered busy. A probe keeps success when an instance
      // was free, or busy when none was, and is never attached.
      if (h.kind == kHelloConnect) reply.status = ERROR_PIPE_BUSY;
      SendAll(client, &reply, sizeof reply);
      return false;
    }
    // A name clash or a denied access is answered without looking for an instance.
    SendAll(client, &reply, sizeof reply);
    return false;
  }

  // The full folded name, compared with the name each hello sends.
  const std::u16string name_;
  const int fd_;
  const DWORD maxInstances_;
  const DWORD pipeMode_;
  const DWORD timeout_;
  const std::optional<std::vector<BYTE>> dacl_;
  int wakeRead_ = -1, wakeWrite_ = -1;
  // Set by the destructor and read by the acceptor thread.
  std::atomic<bool> stop_ = false;
  std::mutex lock_;
  std::vector<ServerPipe*> instances_;
  std::thread thread_;
};

// The instance lock and the Listener lock are never held at once here. Serve takes the Listener
// lock and then, in Attach, the instance lock, so the two cannot deadlock.
ServerPipe::~ServerPipe() {
  {
    std::lock_guard guard(lock_);
    // closing_ is set first, so the acceptor cannot attach a client while the instance is going
    // away.
    closing_ = true;
  }
  // After Remove, the acceptor no longer sees this instance.
  listener_->Remove(this);
  std::shared_ptr<Endpoint> old;
  {
    std::lock_guard guard(lock_);
    old = std::move(endpoint_);
  }
  // Close sends no disconnect frame: the client reads what is left and then gets
  // ERROR_BROKEN_PIPE. Dropping listener_ afterwards may destroy the Listener and stop its thread.
  if (old) old->Close();
}

BOOL ServerPipe::Connect() {
  std::unique_lock guard(lock_);
  for (;;) {
    switch (state_) {
      case InstanceState::Disconnected:
        // A disconnected instance is reused: it listens again and the loop goes on as Listening.
        state_ = InstanceState::Listening;
        continue;
      case InstanceState::Connected:
        // A client attached before the call. If that client has already gone, the error is
        // ERROR_NO_DATA; otherwise it is ERROR_PIPE_CONNECTED.
        if (endpoint_ && endpoint_->PeerGone()) return Fail(ERROR_NO_DATA);
        return Fail(ERROR_PIPE_CONNECTED);
      case InstanceState::Listening:
        // In nowait mode the call does not wait for a client.
        if (nowait_) return Fail(ERROR_PIPE_LISTENING);
        // Waits for Attach, Disconnect or the handle closing.
        changed_.wait(guard, [&] { return state_ != InstanceState::Listening || closing_; });
        if (closing_) return Fail(ERROR_INVALID_HANDLE);
        if (state_ == InstanceState::Connected) return TRUE;
        // A Disconnect came while waiting.
        return Fail(ERROR_PIPE_NOT_CONNECTED);
    }
  }
}

// The listeners of this process by folded name; one Listener per name while instances exist.
std::mutex& ListenersLock() {
  // Made on the heap and never freed, so it stays usable during static destruction.
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::u16string, std::weak_ptr<Listener>>& Listeners() {
  // An expired entry stays in the map until the name is created again; then lock() gives null and
  // a new Listener replaces it.
  static auto* m = new std::map<std::u16string, std::weak_ptr<Listener>>;
  return *m;
}

// The client end of a connection.
class ClientPipe final : public winlayer::KernelObject, public winlayer::ByteStream {
 public:
  // access is what CreateFileW asked for, and the pipe type comes from the listener's reply. Reads
  // start in byte mode and blocking, since both flags start false.
  ClientPipe(std::shared_ptr<Endpoint> endpoint, DWORD access, bool typeMessage)
      : endpoint_(std::move(endpoint)), access_(access), typeMessage_(typeMessage) {}
  winlayer::ObjectKind Kind() const override { return winlayer::ObjectKind::Pipe; }
  DWORD FileType() const override { return FILE_TYPE_PIPE; }
  BOOL ReadBytes(LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) override {
    if (overlapped) return Fail(ERROR_NOT_SUPPORTED);
    // Reading needs GENERIC_READ, GENERIC_ALL or FILE_READ_DATA.
    if (!(access_ & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA))) return Fail(ERROR_ACCESS_DENIED);
    DWORD got = 0;
    BOOL ok = endpoint_->Read(buffer, size, &got, readMessage_, nowait_);
    if (done) *done = got;
    return ok;
  }
  BOOL WriteBytes(LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) override {
    if (overlapped) return Fail(ERROR_NOT_SUPPORTED);
    // Writing needs GENERIC_WRITE, GENERIC_ALL or FILE_WRITE_DATA.
    if (!(access_ & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA))) return Fail(ERROR_ACCESS_DENIED);
    DWORD sent = 0;
    // Framing follows the pipe type learned from the reply.
    BOOL ok = endpoint_->Write(buffer, size, &sent, typeMessage_);
    if (done) *done = sent;
    return ok;
  }
  // Never null, since OpenClient always builds an endpoint.
  const std::shared_ptr<Endpoint>& endpoint() const { return endpoint_; }
  bool typeMessage() const { return typeMessage_; }
  std::atomic<bool> readMessage_ = false;
  std::atomic<bool> nowait_ = false;

 private:
  static BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
  }
  std::shared_ptr<Endpoint> endpoint_;
  const DWORD access_;
  const bool typeMessage_;
};

// Connects to the name's listener and says hello. Gives the socket with the reply, or -1 with
// the Windows error.
int Hello(const std::u16string& folded, std::uint32_t kind, DWORD access, HelloReply& reply, DWORD& error) {
  socklen_t length = 0;
  sockaddr_un address = AddressOf(folded, length);
  // Each hello, connect or probe, uses a fresh socket.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return -1;
  }
  // Any connect failure, such as no process under this state root holding the name, is reported as
  // ERROR_FILE_NOT_FOUND.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(fd);
    error = ERROR_FILE_NOT_FOUND;
    return -1;
  }
  // The caller's user and group SIDs go to the creating process, which checks them against the
  // pipe's access list.
  const Identity who = winlayer::security::CallerIdentity();
  std::vector<char> hello;
  auto put = [&](const void* p, std::size_t n) {
    hello.insert(hello.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
  };
  // At most kMaxHelloGroups groups are sent, matching the bound Serve enforces.
  const auto groups = static_cast<std::uint32_t>(std::min<std::size_t>(who.groups.size(), kMaxHelloGroups));
  // nameChars is the length of the folded name, prefix included.
  HelloHeader h{kHelloMagic, kind, access, static_cast<std::uint32_t>(folded.size()),
                static_cast<std::uint32_t>(who.userSid.size()), groups};
  // The whole hello is built in one buffer and sent with one SendAll.
  put(&h, sizeof h);
  put(folded.data(), folded.size() * 2);
  put(who.userSid.data(), who.userSid.size());
  for (std::uint32_t i = 0; i < groups; ++i) {
    const std::uint32_t attributes = who.groups[i].second;
    const auto bytes = static_cast<std::uint32_t>(who.groups[i].first.size());
    put(&attributes, 4);
    put(&bytes, 4);
    put(who.groups[i].first.data(), bytes);
  }
  // The reply wait has no deadline; the acceptor answers every hello it has read in full.
  if (!SendAll(fd, hello.data(), hello.size()) || !ReceiveExact(fd, &reply, sizeof reply, -1) ||
      reply.magic != kHelloMagic) {
    close(fd);
    // The listener went away between the connect and its answer.
    error = ERROR_FILE_NOT_FOUND;
    return -1;
  }
  // On success the socket is returned open, a probe's included; WaitNamedPipeW closes it.
  error = reply.status;
  if (error != ERROR_SUCCESS) {
    close(fd);
    return -1;
  }
  return fd;
}

// The share mode is ignored.
HANDLE OpenClient(LPCWSTR name, DWORD access, DWORD, DWORD disposition, DWORD flags) {
  std::u16string folded;
  if (DWORD error = ParseName(name, folded)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // Only OPEN_EXISTING and OPEN_ALWAYS can open a pipe.
  if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (flags & FILE_FLAG_OVERLAPPED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  HelloReply reply{};
  DWORD error = 0;
  int fd = Hello(folded, kHelloConnect, access, reply, error);
  if (fd < 0) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // The endpoint takes ownership of the socket.
  auto pipe = std::make_shared<ClientPipe>(std::make_shared<Endpoint>(fd), access,
                                           (reply.pipeMode & PIPE_TYPE_MESSAGE) != 0);
  SetLastError(ERROR_SUCCESS);
  return winlayer::InsertHandle(std::move(pipe));
}

// Runs during static initialisation and registers OpenClient for names with the pipe prefix.
const bool kRegistered = [] {
  winlayer::RegisterDeviceOpener(kPrefix, &OpenClient);
  return true;
}();

// Shared by the exported functions below.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

extern "C" {

// The buffer sizes are ignored.
HANDLE WINAPI CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances, DWORD,
                               DWORD, DWORD nDefaultTimeOut, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  try {
    std::u16string folded;
    if (DWORD error = ParseName(lpName, folded)) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    // Keeps only the inbound and outbound bits, whose union is PIPE_ACCESS_DUPLEX.
    const DWORD access = dwOpenMode & PIPE_ACCESS_DUPLEX;
    const DWORD knownOpen = PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_WRITE_THROUGH |
                            FILE_FLAG_OVERLAPPED | WRITE_DAC | WRITE_OWNER;
    const DWORD knownMode = PIPE_NOWAIT | PIPE_READMODE_MESSAGE | PIPE_TYPE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS;
    // Unknown flags, a zero or too large instance count, no direction, and message read mode on a
    // byte-type pipe are all invalid.
    if (access == 0 || (dwOpenMode & ~knownOpen) || (dwPipeMode & ~knownMode) || nMaxInstances == 0 ||
        nMaxInstances > PIPE_UNLIMITED_INSTANCES ||
        ((dwPipeMode & PIPE_READMODE_MESSAGE) && !(dwPipeMode & PIPE_TYPE_MESSAGE))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    if (dwOpenMode & FILE_FLAG_OVERLAPPED) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return INVALID_HANDLE_VALUE;
    }
    // The lock is held through lookup, creation and Add, so two threads creating one name make one
    // Listener.
    std::lock_guard guard(ListenersLock());
    // Null when the name is new to this process or all its instances have closed.
    std::shared_ptr<Listener> listener = Listeners()[folded].lock();
    if (listener) {
      // FILE_FLAG_FIRST_PIPE_INSTANCE fails when this process already has instances of the name.
      if (dwOpenMode & FILE_FLAG_FIRST_PIPE_INSTANCE) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
      // Every instance of a name must have the same pipe type; the first call's other mode bits
      // are what the listener replies with.
      if ((listener->pipeMode() & PIPE_TYPE_MESSAGE) != (dwPipeMode & PIPE_TYPE_MESSAGE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
    } else {
      std::optional<std::vector<BYTE>> dacl;
      const auto creator = winlayer::security::CallerIdentity();
      const void* descriptor = lpSecurityAttributes ? lpSecurityAttributes->lpSecurityDescriptor : nullptr;
      // The access list comes from the given descriptor, or from the default object DACL for the
      // creator's user SID.
      if (!winlayer::security::CopyDacl(descriptor, winlayer::security::DefaultObjectDacl(creator.userSid), dacl)) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return INVALID_HANDLE_VALUE;
      }
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
      }
      socklen_t length = 0;
      sockaddr_un address = AddressOf(folded, length);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 64) != 0) {
        close(fd);
        // Another process holds the name's instances.
        SetLastError(errno == EADDRINUSE ? ERROR_ACCESS_DENIED : ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
      }
      // A time-out of 0 becomes kDefaultPipeTimeout.
      listener = std::make_shared<Listener>(folded, fd, nMaxInstances, dwPipeMode,
                                            nDefaultTimeOut ? nDefaultTimeOut : kDefaultPipeTimeout, std::move(dacl));
      Listeners()[folded] = listener;
    }
    auto instance = std::make_shared<ServerPipe>(listener, access, dwPipeMode);
    // At the limit, the instance is destroyed on return. If the Listener was made by this call, it
    // goes too, and its thread is stopped.
    if (!listener->Add(instance.get())) {
      SetLastError(ERROR_PIPE_BUSY);
      return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return winlayer::InsertHandle(std::move(instance));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

BOOL WINAPI ConnectNamedPipe(HANDLE hNamedPipe, LPOVERLAPPED lpOverlapped) {
  // The shared pointer keeps the instance alive while Connect waits.
  auto server = std::dynamic_pointer_cast<ServerPipe>(winlayer::LookupHandle(hNamedPipe));
  if (!server) return Fail(ERROR_INVALID_HANDLE);
  if (lpOverlapped) return Fail(ERROR_NOT_SUPPORTED);
  return server->Connect();
}

BOOL WINAPI DisconnectNamedPipe(HANDLE hNamedPipe) {
  auto object = winlayer::LookupHandle(hNamedPipe);
  if (auto server = std::dynamic_pointer_cast<ServerPipe>(object)) return server->Disconnect();
  // A client handle gives ERROR_INVALID_FUNCTION; anything else gives ERROR_INVALID_HANDLE.
  return Fail(object && object->Kind() == winlayer::ObjectKind::Pipe ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
}

BOOL WINAPI WaitNamedPipeW(LPCWSTR lpNamedPipeName, DWORD nTimeOut) {
  try {
    std::u16string folded;
    if (DWORD error = ParseName(lpNamedPipeName, folded)) return Fail(error);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool first = true;
    for (;;) {
      HelloReply reply{};
      DWORD error = 0;
      int fd = Hello(folded, kHelloProbe, 0, reply, error);
      // A probe never attaches, so success only means an instance was listening at that moment; a
      // following CreateFileW can still be answered busy.
      if (fd >= 0) close(fd);
      if (error == ERROR_SUCCESS) return TRUE;
      // Errors other than busy, such as ERROR_FILE_NOT_FOUND, end the wait at once.
      if (error != ERROR_PIPE_BUSY) return Fail(error);
      // The deadline is set on the first busy reply. With NMPWAIT_USE_DEFAULT_WAIT it uses the
      // time-out the listener sent, passed through winlayer::kernel::RealMs.
      if (first) {
        first = false;
        const DWORD wait = nTimeOut == NMPWAIT_USE_DEFAULT_WAIT ? reply.defaultTimeout : nTimeOut;
        if (wait != NMPWAIT_WAIT_FOREVER)
          deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(winlayer::kernel::RealMs(wait));
      }
      // The deadline is checked only after a probe, so even a zero time-out probes once. A 50 ms
      // wait probes about every 5 ms, plus the time each hello takes.
      if (deadline && std::chrono::steady_clock::now() >= *deadline) return Fail(ERROR_SEM_TIMEOUT);
      std::this_thread::sleep_for(std::chrono::milliseconds(kProbeIntervalMs));
    }
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL WINAPI SetNamedPipeHandleState(HANDLE hNamedPipe, LPDWORD lpMode, LPDWORD lpMaxCollectionCount,
                                    LPDWORD lpCollectDataTimeout) {
  auto object = winlayer::LookupHandle(hNamedPipe);
  auto server = std::dynamic_pointer_cast<ServerPipe>(object);
  auto client = std::dynamic_pointer_cast<ClientPipe>(object);
  if (!server && !client) return Fail(ERROR_INVALID_HANDLE);
  // Collection applies to remote clients only, which the layer does not have.
  if (lpMaxCollectionCount || lpCollectDataTimeout) return Fail(ERROR_INVALID_PARAMETER);
  // With no mode, nothing changes and the call succeeds.
  if (!lpMode) return TRUE;
  const DWORD mode = *lpMode;
  // Only the read-mode and wait bits are accepted; a mode of 0 means byte read mode and blocking.
  if (mode & ~(PIPE_READMODE_MESSAGE | PIPE_NOWAIT)) return Fail(ERROR_INVALID_PARAMETER);
  const bool message = (mode & PIPE_READMODE_MESSAGE) != 0;
  const bool typeMessage = server ? server->typeMessage() : client->typeMessage();
  // Message read mode needs a message-type pipe.
  if (message && !typeMessage) return Fail(ERROR_INVALID_PARAMETER);
  // The flags are atomic and take effect from the next read.
  if (server) {
    server->readMessage_ = message;
    server->nowait_ = (mode & PIPE_NOWAIT) != 0;
  } else {
    client->readMessage_ = message;
    client->nowait_ = (mode & PIPE_NOWAIT) != 0;
  }
  return TRUE;
}

BOOL WINAPI PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                          LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage) {
  auto object = winlayer::LookupHandle(hNamedPipe);
  std::shared_ptr<Endpoint> endpoint;
  bool message = false;
  if (auto server = std::dynamic_pointer_cast<ServerPipe>(object)) {
    endpoint = server->Connection();
    // Message peeking follows the pipe type, not the read mode.
    message = server->typeMessage();
    // A server with no client fails with ERROR_PIPE_NOT_CONNECTED, even while it listens.
    if (!endpoint) return Fail(ERROR_PIPE_NOT_CONNECTED);
  } else if (auto client = std::dynamic_pointer_cast<ClientPipe>(object)) {
    endpoint = client->endpoint();
    message = client->typeMessage();
  } else {
    return Fail(ERROR_INVALID_HANDLE);
  }
  // With no buffer, nothing is copied and only the counts are reported.
  if (!lpBuffer) nBufferSize = 0;
  return endpoint->Peek(lpBuffer, nBufferSize, lpBytesRead, lpTotalBytesAvail, lpBytesLeftThisMessage, message);
}

BOOL WINAPI TransactNamedPipe(HANDLE hNamedPipe, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                              DWORD nOutBufferSize, LPDWORD lpBytesRead, LPOVERLAPPED lpOverlapped) {
  // Zeroed first, so every failure leaves 0.
  if (lpBytesRead) *lpBytesRead = 0;
  auto object = winlayer::LookupHandle(hNamedPipe);
  std::shared_ptr<Endpoint> endpoint;
  bool readMessage = false;
  if (auto server = std::dynamic_pointer_cast<ServerPipe>(object)) {
    endpoint = server->Connection();
    readMessage = server->readMessage_;
    if (!endpoint) return Fail(ERROR_PIPE_NOT_CONNECTED);
  } else if (auto client = std::dynamic_pointer_cast<ClientPipe>(object)) {
    endpoint = client->endpoint();
    readMessage = client->readMessage_;
  } else {
    return Fail(ERROR_INVALID_HANDLE);
  }
  if (lpOverlapped) return Fail(ERROR_NOT_SUPPORTED);
  if (!lpBytesRead || (!lpInBuffer && nInBufferSize) || (!lpOutBuffer && nOutBufferSize))
    return Fail(ERROR_INVALID_PARAMETER);
  // The handle must be in message read mode, or the call fails with ERROR_BAD_PIPE.
  if (!readMessage) return Fail(ERROR_BAD_PIPE);
  // Refuses while anything is queued unread, so the reply read cannot return an older message.
  if (endpoint->HasUnread()) return Fail(ERROR_PIPE_BUSY);
  DWORD written = 0;
  // The request always goes as one message frame, whatever the pipe type.
  if (!endpoint->Write(lpInBuffer, nInBufferSize, &written, true)) return FALSE;
  // Blocks for one message even in nowait mode. A reply longer than the buffer gives
  // ERROR_MORE_DATA, with lpBytesRead set to the part copied.
  return endpoint->Read(lpOutBuffer, nOutBufferSize, lpBytesRead, true, false);
}

BOOL WINAPI CallNamedPipeW(LPCWSTR lpNamedPipeName, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                           DWORD nOutBufferSize, LPDWORD lpBytesRead, DWORD nTimeOut) {
  if (lpBytesRead) *lpBytesRead = 0;
  // If every instance is busy, waits once with WaitNamedPipeW and tries once more.
  HANDLE pipe = CreateFileW(lpNamedPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY) {
    if (!WaitNamedPipeW(lpNamedPipeName, nTimeOut)) return FALSE;
    pipe = CreateFileW(lpNamedPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  if (pipe == INVALID_HANDLE_VALUE) return FALSE;
  // Fails with ERROR_INVALID_PARAMETER on a byte-type pipe, before anything is sent.
  DWORD mode = PIPE_READMODE_MESSAGE;
  BOOL ok = SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) &&
            TransactNamedPipe(pipe, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, lpBytesRead, nullptr);
  // A reply longer than the buffer is cut: the rest goes with the handle.
  const DWORD error = GetLastError();
  CloseHandle(pipe);
  // On success the last error is reset, whatever CloseHandle left.
  SetLastError(ok ? ERROR_SUCCESS : error);
  return ok;
}

}  // extern "C"
