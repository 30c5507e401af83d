// Named pipes: creation, connection states, message framing, waits, peeks, transactions and
// access lists, in one process and with real child processes (the pipe_child helper).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "child_process.h"

namespace {

// Written into out-parameters and the last-error slot before a call, so a call that leaves them
// untouched, or succeeds while leaving a stale error, fails the following check.
constexpr DWORD kSentinel = 0xdeadbeef;
using kernel_tests::kPatience;
// Three times 1 MB, which is why the child reports "3 pieces" in the cross-process test; it is
// also far larger than the 6879-byte buffer sizes that Server requests.
constexpr DWORD kBig = 3 * 1024 * 1024;

// Deterministic filler: byte i is (i * 7 + seed) & 0xFF, so seed 1 gives 1, 8, 15, 22, ... Writer
// and reader each rebuild the pattern from the same size and seed and compare contents without
// sharing a buffer. The cross-process tests compare what the child sends against seed 1 and send
// it seed 2.
std::vector<char> Pattern(DWORD size, int seed) {
  std::vector<char> bytes(size);
  for (DWORD i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

class PipeTest : public winlayer::testing::StateRootTest {
 protected:
  // PIPE_WAIT is always ORed in, so every instance blocks unless a test changes its mode later.
  // Both buffers are 6879 bytes, and the 50 ms default timeout is what NMPWAIT_USE_DEFAULT_WAIT
  // waits on. On failure it returns INVALID_HANDLE_VALUE with the last error set, and callers
  // check for that.
  static HANDLE Server(const char16_t* name, DWORD instances = 1, DWORD mode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                       LPSECURITY_ATTRIBUTES sa = nullptr) {
    return CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, mode | PIPE_WAIT, instances, 6879, 6879, 50, sa);
  }
  static HANDLE Client(const char16_t* name, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    // No sharing, OPEN_EXISTING and synchronous I/O; the client end starts in byte read mode
    // whatever the pipe type is.
    return CreateFileW(name, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  static bool MessageMode(HANDLE h) {
    // Only the read mode is set, so the wait mode becomes PIPE_WAIT. TransactNamedPipe needs this,
    // and on a byte-type pipe the call fails with ERROR_INVALID_PARAMETER.
    DWORD mode = PIPE_READMODE_MESSAGE;
    return SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
  }

  // The first word of the arguments picks the child's role ("client" or "server"); the tests
  // expect Finish to return exit code 0.
  HANDLE Child(const std::u16string& arguments) { return kernel_tests::StartChild("pipe_child", arguments); }
  static DWORD Finish(HANDLE process) { return kernel_tests::FinishChild(process); }
};

// The prefix is 9 characters, so 247 'a's make 256 characters, the longest accepted, and one more
// 'a' gives ERROR_INVALID_NAME.
TEST_F(PipeTest, CreateNamedPipeArguments) {
  const std::u16string tooLong = u"\\\\.\\pipe\\" + std::u16string(248, u'a');  // 257 in all
  const std::u16string longest = u"\\\\.\\pipe\\" + std::u16string(247, u'a');  // 256
  // Forward slashes and an upper-case PIPE are accepted. An empty pipe name, a drive path, 0
  // instances, 256 instances (one above PIPE_UNLIMITED_INSTANCES), an open mode with no direction,
  // and byte type with message read mode are all rejected.
  struct Case {
    int line;
    std::u16string name;
    DWORD openMode, pipeMode, instances;
    DWORD error;  // 0: succeeds
  } cases[] = {
      {__LINE__, u"\\\\.\\pipe\\ok", PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 0},
      {__LINE__, u"//./PIPE/ok2", PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0},
      {__LINE__, longest, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0},
      {__LINE__, tooLong, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, ERROR_INVALID_NAME},
      {__LINE__, u"\\\\.\\pipe\\", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, ERROR_INVALID_NAME},
      {__LINE__, u"C:\\pipe\\x", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, ERROR_INVALID_NAME},
      {__LINE__, u"\\\\.\\pipe\\x", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 0, ERROR_INVALID_PARAMETER},
      {__LINE__, u"\\\\.\\pipe\\x", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 256, ERROR_INVALID_PARAMETER},
      {__LINE__, u"\\\\.\\pipe\\x", 0, PIPE_TYPE_BYTE, 1, ERROR_INVALID_PARAMETER},
      {__LINE__, u"\\\\.\\pipe\\x", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_MESSAGE, 1,
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A success must replace the sentinel with 0, not leave it in place.
    SetLastError(kSentinel);
    // Zero buffer sizes and a zero default timeout are allowed on success.
    HANDLE h = CreateNamedPipeW(c.name.c_str(), c.openMode, c.pipeMode, c.instances, 0, 0, 0, nullptr);
    if (c.error) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.error);
    } else {
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), 0u);
      EXPECT_EQ(GetFileType(h), FILE_TYPE_PIPE);
      CloseHandle(h);
    }
  }
}

TEST_F(PipeTest, InstancesNamesAndBusy) {
  // Each instance allows at most 2. The second create matches the first even though the case
  // differs, so both count against that limit.
  HANDLE a = Server(u"\\\\.\\pipe\\Inst", 2);
  HANDLE b = Server(u"\\\\.\\PIPE\\inst", 2);  // names compare without case
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  SetLastError(kSentinel);
  // A third instance exceeds the limit of 2.
  EXPECT_EQ(Server(u"\\\\.\\pipe\\inst", 2), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  SetLastError(kSentinel);
  // FILE_FLAG_FIRST_PIPE_INSTANCE fails as soon as the name exists, with ERROR_ACCESS_DENIED
  // rather than busy.
  EXPECT_EQ(CreateNamedPipeW(u"\\\\.\\pipe\\inst", PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             PIPE_TYPE_MESSAGE, 2, 0, 0, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // Each client takes one free instance. The third finds none and gets ERROR_PIPE_BUSY, while a
  // name with no instance at all gives ERROR_FILE_NOT_FOUND.
  HANDLE c1 = Client(u"\\\\.\\pipe\\INST");
  HANDLE c2 = Client(u"\\\\.\\pipe\\inst");
  ASSERT_NE(c1, INVALID_HANDLE_VALUE);
  ASSERT_NE(c2, INVALID_HANDLE_VALUE);
  SetLastError(kSentinel);
  EXPECT_EQ(Client(u"\\\\.\\pipe\\inst"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  SetLastError(kSentinel);
  EXPECT_EQ(Client(u"\\\\.\\pipe\\nobody"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // Both connected before ConnectNamedPipe was called.
  SetLastError(kSentinel);
  // A client that connected first makes ConnectNamedPipe return FALSE with ERROR_PIPE_CONNECTED.
  // The cross-process test counts that as connected.
  EXPECT_FALSE(ConnectNamedPipe(a, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
  for (HANDLE h : {a, b, c1, c2}) CloseHandle(h);
  // The name is gone with its last instance.
  SetLastError(kSentinel);
  EXPECT_EQ(Client(u"\\\\.\\pipe\\inst"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(PipeTest, MessagesKeepTheirBoundsAtEverySize) {
  HANDLE server = Server(u"\\\\.\\pipe\\sizes");
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE client = Client(u"\\\\.\\pipe\\sizes");
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  // The sizes are empty, one byte, exactly the buffer size, and 3 MB.
  const DWORD sizes[] = {0, 1, 6879, kBig};
  // Writes run on their own thread because a write can block until the reader takes the message.
  std::thread writer([&] {
    for (DWORD size : sizes) {
      auto bytes = Pattern(size, static_cast<int>(size));
      DWORD written = kSentinel;
      EXPECT_TRUE(WriteFile(client, bytes.data(), size, &written, nullptr));
      EXPECT_EQ(written, size);
    }
  });
  for (DWORD size : sizes) {
    SCOPED_TRACE(size);
    // One spare byte filled with 'G' catches a read that runs into the next message. A zero-length
    // message must still read as TRUE with 0 bytes.
    std::vector<char> buffer(size + 1, 'G');
    DWORD read = kSentinel;
    SetLastError(kSentinel);
    EXPECT_TRUE(ReadFile(server, buffer.data(), size + 1, &read, nullptr));
    EXPECT_EQ(read, size);
    EXPECT_EQ(buffer[size], 'G');  // nothing past the message
    buffer.resize(size);
    EXPECT_TRUE(buffer == Pattern(size, static_cast<int>(size)));
  }
  CloseHandle(server);  // a writer still blocked after a failed read gets a broken pipe
  writer.join();
  CloseHandle(client);
}

TEST_F(PipeTest, ShortBufferGetsMoreDataAndTheRestNext) {
  HANDLE server = Server(u"\\\\.\\pipe\\short");
  HANDLE client = Client(u"\\\\.\\pipe\\short");
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  // The client end starts in byte read mode; message mode is what makes a short read report
  // ERROR_MORE_DATA.
  ASSERT_TRUE(MessageMode(client));
  DWORD done = 0;
  // Both messages are queued before any read, so the second is already waiting behind the first.
  ASSERT_TRUE(WriteFile(server, "abcdefghij", 10, &done, nullptr));
  ASSERT_TRUE(WriteFile(server, "XY", 2, &done, nullptr));

  char part[4] = {};
  DWORD read = kSentinel;
  SetLastError(kSentinel);
  // The 10-byte message gives 4 bytes to this read and keeps the other 6 for the next read.
  EXPECT_FALSE(ReadFile(client, part, 4, &read, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(std::string(part, 4), "abcd");

  DWORD avail = kSentinel, left = kSentinel;
  // avail counts every byte still in the pipe (6 + 2 = 8), and left counts only the rest of the
  // current message (10 - 4 = 6).
  EXPECT_TRUE(PeekNamedPipe(client, nullptr, 0, nullptr, &avail, &left));
  EXPECT_EQ(avail, 8u);  // six of the first message, two of the second
  EXPECT_EQ(left, 6u);

  char rest[16] = {};
  EXPECT_TRUE(ReadFile(client, rest, sizeof rest, &read, nullptr));
  EXPECT_EQ(std::string(rest, read), "efghij");
  EXPECT_TRUE(ReadFile(client, rest, sizeof rest, &read, nullptr));
  EXPECT_EQ(std::string(rest, read), "XY");
  CloseHandle(client);
  CloseHandle(server);
}

TEST_F(PipeTest, ByteModeRunsMessagesTogether) {
  HANDLE server = Server(u"\\\\.\\pipe\\bytes", 1, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE);
  HANDLE client = Client(u"\\\\.\\pipe\\bytes");
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  SetLastError(kSentinel);
  // The client end can still be set to message read mode on a message pipe, but on a byte pipe the
  // call is refused.
  EXPECT_FALSE(MessageMode(client));  // a byte pipe has no message read mode
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(client, "abc", 3, &done, nullptr));
  // A zero-length write adds nothing to the stream, so the bytes read are "abc" followed directly
  // by "de".
  ASSERT_TRUE(WriteFile(client, "", 0, &done, nullptr));
  ASSERT_TRUE(WriteFile(client, "de", 2, &done, nullptr));
  char buffer[8] = {};
  DWORD total = 0;
  // A byte-mode read can return fewer bytes than have been written so far, so reads continue until
  // all 5 have arrived.
  while (total < 5) {
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(server, buffer + total, sizeof buffer - total, &read, nullptr));
    total += read;
  }
  EXPECT_EQ(std::string(buffer, total), "abcde");
  CloseHandle(client);
  CloseHandle(server);
}

TEST_F(PipeTest, ConnectionStates) {
  HANDLE server = Server(u"\\\\.\\pipe\\states");
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  char buffer[8];
  DWORD n = kSentinel;
  struct Step {
    int line;
    BOOL result;
    DWORD error;
  };
  // The last error is compared only on expected failures. Steps that expect failure first reset it
  // to the sentinel so a stale code cannot match.
  auto check = [](const Step& s, BOOL result) {
    SCOPED_TRACE(s.line);
    EXPECT_EQ(result, s.result);
    if (!s.result) {
      EXPECT_EQ(GetLastError(), s.error);
    }
  };
  SetLastError(kSentinel);
  // A new instance that no one has connected to yet is listening, so a read fails at once instead
  // of blocking.
  check({__LINE__, FALSE, ERROR_PIPE_LISTENING}, ReadFile(server, buffer, 8, &n, nullptr));

  // A client comes while the server waits in ConnectNamedPipe.
  std::thread connector([] {
    // The sleep lets the server enter ConnectNamedPipe first. A client that arrived earlier would
    // make that call return FALSE with ERROR_PIPE_CONNECTED, and the step expects TRUE.
    Sleep(20);
    HANDLE c = CreateFileW(u"\\\\.\\pipe\\states", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD w = 0;
    WriteFile(c, "hi", 2, &w, nullptr);
    CloseHandle(c);
  });
  check({__LINE__, TRUE, 0}, ConnectNamedPipe(server, nullptr));
  connector.join();
  // What the client wrote is read after it left; then the pipe is broken.
  check({__LINE__, TRUE, 0}, ReadFile(server, buffer, 8, &n, nullptr));
  // Both bytes from the closed client are still delivered before the read reports a broken pipe.
  EXPECT_EQ(n, 2u);
  SetLastError(kSentinel);
  check({__LINE__, FALSE, ERROR_BROKEN_PIPE}, ReadFile(server, buffer, 8, &n, nullptr));
  SetLastError(kSentinel);
  // Once the client has gone, writes and new connects fail with ERROR_NO_DATA until
  // DisconnectNamedPipe resets the instance.
  check({__LINE__, FALSE, ERROR_NO_DATA}, WriteFile(server, "x", 1, &n, nullptr));
  SetLastError(kSentinel);
  check({__LINE__, FALSE, ERROR_NO_DATA}, ConnectNamedPipe(server, nullptr));
  check({__LINE__, TRUE, 0}, DisconnectNamedPipe(server));
  SetLastError(kSentinel);
  check({__LINE__, FALSE, ERROR_PIPE_NOT_CONNECTED}, ReadFile(server, buffer, 8, &n, nullptr));
  // Disconnected: no client gets in until ConnectNamedPipe listens again.
  SetLastError(kSentinel);
  // Even though the instance still exists, a client is refused with ERROR_PIPE_BUSY rather than
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(Client(u"\\\\.\\pipe\\states"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);

  // The server disconnects a client that is still there, then closes.
  DWORD nowait = PIPE_READMODE_MESSAGE | PIPE_NOWAIT;
  // The mode word sets the read mode and the wait mode together, so message read mode is stated
  // again. In nowait mode, ConnectNamedPipe returns at once with ERROR_PIPE_LISTENING, and the
  // instance is left listening so the next client gets in.
  ASSERT_TRUE(SetNamedPipeHandleState(server, &nowait, nullptr, nullptr));
  SetLastError(kSentinel);
  check({__LINE__, FALSE, ERROR_PIPE_LISTENING}, ConnectNamedPipe(server, nullptr));
  HANDLE client = Client(u"\\\\.\\pipe\\states");
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  SetLastError(kSentinel);
  check({__LINE__, FALSE, ERROR_NO_DATA}, ReadFile(server, buffer, 8, &n, nullptr));  // nothing yet, no wait
  // Disconnecting cuts off a client that is still open. That client then sees
  // ERROR_PIPE_NOT_CONNECTED, not ERROR_BROKEN_PIPE, and its handle only has to be closed.
  check({__LINE__, TRUE, 0}, DisconnectNamedPipe(server));
  SetLastError(kSentinel);
  check({__LINE__, FALSE, ERROR_PIPE_NOT_CONNECTED}, ReadFile(client, buffer, 8, &n, nullptr));
  CloseHandle(client);

  DWORD wait = PIPE_READMODE_MESSAGE;
  // This returns the instance to blocking mode so ConnectNamedPipe waits for the late client. The
  // server then closes its end while that client is reading.
  ASSERT_TRUE(SetNamedPipeHandleState(server, &wait, nullptr, nullptr));
  std::thread late([] {
    Sleep(20);
    HANDLE c = CreateFileW(u"\\\\.\\pipe\\states", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    char b[4];
    DWORD r = 0;
    SetLastError(kSentinel);
    EXPECT_FALSE(ReadFile(c, b, 4, &r, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    CloseHandle(c);
  });
  check({__LINE__, TRUE, 0}, ConnectNamedPipe(server, nullptr));
  CloseHandle(server);
  late.join();
}

TEST_F(PipeTest, WaitNamedPipe) {
  struct Case {
    int line;
    const char16_t* name;
    DWORD timeout;
    BOOL result;
    DWORD error;
  };
  // One pipe has a listening instance, and the other pipe's only instance is taken by holder.
  HANDLE free = Server(u"\\\\.\\pipe\\free");
  HANDLE taken = Server(u"\\\\.\\pipe\\taken");
  HANDLE holder = Client(u"\\\\.\\pipe\\taken");
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // A free instance satisfies even a zero timeout, and names match without regard to case. A taken
  // pipe times out after 30 ms, or after the 50 ms default set by Server. A missing name fails at
  // once even with NMPWAIT_WAIT_FOREVER, and a remote server name is rejected.
  const Case cases[] = {
      {__LINE__, u"\\\\.\\pipe\\free", 0, TRUE, 0},
      {__LINE__, u"\\\\.\\pipe\\FREE", 10, TRUE, 0},
      {__LINE__, u"\\\\.\\pipe\\taken", 30, FALSE, ERROR_SEM_TIMEOUT},
      {__LINE__, u"\\\\.\\pipe\\taken", NMPWAIT_USE_DEFAULT_WAIT, FALSE, ERROR_SEM_TIMEOUT},
      {__LINE__, u"\\\\.\\pipe\\none", NMPWAIT_WAIT_FOREVER, FALSE, ERROR_FILE_NOT_FOUND},
      {__LINE__, u"\\\\server\\pipe\\x", 0, FALSE, ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetLastError(kSentinel);
    EXPECT_EQ(WaitNamedPipeW(c.name, c.timeout), c.result);
    if (!c.result) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  // A wait ends when the instance is free again.
  std::thread freer([&] {
    // Disconnecting alone leaves the instance not listening. The nowait ConnectNamedPipe makes it
    // listen without blocking this thread, and only then can the main thread's wait finish. holder
    // stays open but cut off.
    Sleep(30);
    DisconnectNamedPipe(taken);
    DWORD mode = PIPE_READMODE_MESSAGE | PIPE_NOWAIT;
    SetNamedPipeHandleState(taken, &mode, nullptr, nullptr);
    ConnectNamedPipe(taken, nullptr);  // listens again
  });
  // The main thread waits up to kPatience while the other thread frees the instance after 30 ms.
  EXPECT_TRUE(WaitNamedPipeW(u"\\\\.\\pipe\\taken", kPatience));
  freer.join();
  for (HANDLE h : {free, taken, holder}) CloseHandle(h);
}

TEST_F(PipeTest, TransactAndCall) {
  HANDLE server = Server(u"\\\\.\\pipe\\rpc", 1);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // The thread serves two sessions on the single instance. For each one, it sends the reply "re:"
  // plus the request, then reads until the client closes, which makes that read fail, and
  // disconnects so the next client can connect. ConnectNamedPipe's result is ignored because the
  // client may already be connected.
  std::thread answering([&] {
    for (int i = 0; i < 2; ++i) {
      ConnectNamedPipe(server, nullptr);
      char request[32];
      DWORD n = 0;
      if (ReadFile(server, request, sizeof request, &n, nullptr)) {
        std::string reply = "re:" + std::string(request, n);
        WriteFile(server, reply.data(), static_cast<DWORD>(reply.size()), &n, nullptr);
      }
      FlushFileBuffers(server);
      char drain[4];
      ReadFile(server, drain, sizeof drain, &n, nullptr);  // until the client is gone
      DisconnectNamedPipe(server);
    }
  });
  HANDLE client = Client(u"\\\\.\\pipe\\rpc");
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  char out[32];
  DWORD read = kSentinel;
  SetLastError(kSentinel);
  // The rejected call must send nothing. If it sent "x", the server would answer "re:x" to it, and
  // the next transaction would not read "re:one".
  EXPECT_FALSE(TransactNamedPipe(client, const_cast<char*>("x"), 1, out, sizeof out, &read, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BAD_PIPE);  // byte read mode
  ASSERT_TRUE(MessageMode(client));
  EXPECT_TRUE(TransactNamedPipe(client, const_cast<char*>("one"), 3, out, sizeof out, &read, nullptr));
  EXPECT_EQ(std::string(out, read), "re:one");
  // Closing this handle ends the thread's draining read, and the thread disconnects and listens
  // for the second session.
  CloseHandle(client);

  read = kSentinel;
  char small[4];
  SetLastError(kSentinel);
  // CallNamedPipe waits up to kPatience for an instance and opens it. The 4-byte buffer receives
  // "re:t", the first 4 of the 6 bytes in "re:two", and the call reports ERROR_MORE_DATA.
  EXPECT_FALSE(CallNamedPipeW(u"\\\\.\\pipe\\rpc", const_cast<char*>("two"), 3, small, sizeof small, &read, kPatience));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(std::string(small, read), "re:t");
  answering.join();
  CloseHandle(server);
}

TEST_F(PipeTest, DeepStateRoot) {
  std::string deep = winlayer::StateRoot();
  while (deep.size() < 400) deep += "/a-rather-long-folder-name";
  // Each step adds 26 characters until the root is at least 400 characters long; pipe creation and
  // opening must still work under it.
  winlayer::SetStateRoot(deep);
  HANDLE server = Server(u"\\\\.\\pipe\\deep");
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE client = Client(u"\\\\.\\pipe\\deep");
  EXPECT_NE(client, INVALID_HANDLE_VALUE);
  CloseHandle(client);
  CloseHandle(server);
}

// The list the preview pipe gets: the local system, Administrators and the creating user.
class PipeSecurityTest : public PipeTest {
 protected:
  // TearDown writes back the value recorded in oldUser_, or removes the variable when nothing was
  // recorded, before the base fixture's teardown runs.
  void TearDown() override {
    if (oldUser_.empty())
      unsetenv("WINLAYER_USER");
    else
      setenv("WINLAYER_USER", oldUser_.c_str(), 1);
    PipeTest::TearDown();
  }
  // The tests treat WINLAYER_USER as the identity the pipe access checks see. SwitchUser records
  // the current value, if there is one, before overriding it.
  void SwitchUser(const char* user) {
    if (const char* u = std::getenv("WINLAYER_USER")) oldUser_ = u;
    setenv("WINLAYER_USER", user, 1);
  }
  std::string oldUser_;
};

TEST_F(PipeSecurityTest, ListLeavesOtherUsersOut) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID system = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE userBuffer[256];
  DWORD size = 0;
  // TokenUser data is a TOKEN_USER followed by the SID it points to, all inside userBuffer. me
  // therefore stays valid only as long as userBuffer does.
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, userBuffer, sizeof userBuffer, &size));
  CloseHandle(token);
  PSID me = reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid;

  // Room for the ACL header plus two entries, each counted as 8 bytes of header and mask plus the
  // largest possible SID.
  const DWORD aclBytes = sizeof(ACL) + 2 * (8 + SECURITY_MAX_SID_SIZE);
  std::vector<BYTE> aclBuffer(aclBytes);
  auto* acl = reinterpret_cast<PACL>(aclBuffer.data());
  ASSERT_TRUE(InitializeAcl(acl, aclBytes, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, system));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, me));
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  // A present, non-null DACL gives access only to the two listed SIDs, each with GENERIC_ALL.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  // The system SID is freed only after the pipe has been created with the descriptor. Two
  // instances keep one free after the first client, so a later refusal comes from the access check
  // and not from ERROR_PIPE_BUSY.
  HANDLE server = Server(u"\\\\.\\pipe\\guarded", 2, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, &sa);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  FreeSid(system);

  HANDLE mine = Client(u"\\\\.\\pipe\\guarded");
  EXPECT_NE(mine, INVALID_HANDLE_VALUE);
  CloseHandle(mine);

  SwitchUser("intruder");
  SetLastError(kSentinel);
  EXPECT_EQ(Client(u"\\\\.\\pipe\\guarded"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(server);

  // Without a descriptor everyone may read, and only the listed users write.
  SwitchUser("owner");
  HANDLE open = Server(u"\\\\.\\pipe\\open");
  SwitchUser("intruder");
  // The intruder is not on any list here, yet opening for read only is still allowed.
  HANDLE reader = Client(u"\\\\.\\pipe\\open", GENERIC_READ);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  SetLastError(kSentinel);
  EXPECT_EQ(Client(u"\\\\.\\pipe\\open", GENERIC_WRITE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(open);
}

TEST(SecurityDescriptor, Conformance) {
  SECURITY_DESCRIPTOR sd;
  SetLastError(kSentinel);
  // Only SECURITY_DESCRIPTOR_REVISION is accepted, and revision 2 is refused.
  EXPECT_FALSE(InitializeSecurityDescriptor(&sd, 2));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_REVISION);
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  EXPECT_EQ(sd.Control, 0);
  EXPECT_EQ(sd.Dacl, nullptr);
  // Setting a present DACL, even a null one, sets only SE_DACL_PRESENT, because DaclDefaulted is
  // FALSE.
  EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
  EXPECT_EQ(sd.Control, SE_DACL_PRESENT);
  // With DaclPresent FALSE, the defaulted flag passed as TRUE does not appear either, and Control
  // returns to 0.
  EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, FALSE, nullptr, TRUE));
  EXPECT_EQ(sd.Control, 0);

  // Exactly sizeof(ACL) is enough for an empty list, and one byte less is too small. Revision 3 is
  // refused. 0x10000 does not fit the 16-bit AclSize field.
  struct AclCase {
    int line;
    DWORD length, revision;
    BOOL result;
    DWORD error;
  } aclCases[] = {
      {__LINE__, sizeof(ACL), ACL_REVISION, TRUE, 0},
      {__LINE__, sizeof(ACL) - 1, ACL_REVISION, FALSE, ERROR_INSUFFICIENT_BUFFER},
      {__LINE__, 64, 3, FALSE, ERROR_INVALID_PARAMETER},
      {__LINE__, 0x10000, ACL_REVISION, FALSE, ERROR_INVALID_PARAMETER},
  };
  // Aligned to 4 bytes so the ACL and its entries can be read as DWORD-aligned structures; 64
  // bytes covers every length tried.
  alignas(4) BYTE buffer[64];
  for (const AclCase& c : aclCases) {
    SCOPED_TRACE(c.line);
    SetLastError(kSentinel);
    EXPECT_EQ(InitializeAcl(reinterpret_cast<PACL>(buffer), c.length, c.revision), c.result);
    // A successful call must leave the sentinel in the last-error slot.
    EXPECT_EQ(GetLastError(), c.result ? kSentinel : c.error);
  }

  // Room for exactly one entry with a one-part SID (8 + 12 bytes).
  auto* acl = reinterpret_cast<PACL>(buffer);
  ASSERT_TRUE(InitializeAcl(acl, sizeof(ACL) + 20, ACL_REVISION));
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  // Only the first byte, the revision, is set, and it is not SID_REVISION, so the SID is invalid.
  BYTE badSid[12] = {9};
  struct AceCase {
    int line;
    PSID sid;
    BOOL result;
    DWORD error;
  } aceCases[] = {
      {__LINE__, badSid, FALSE, ERROR_INVALID_SID},
      {__LINE__, everyone, TRUE, 0},
      {__LINE__, everyone, FALSE, ERROR_ALLOTTED_SPACE_EXCEEDED},
  };
  // The order of the cases matters. The rejected SID must use no space, so that everyone fits in
  // the 20 bytes; the same SID added a second time then finds no room left.
  for (const AceCase& c : aceCases) {
    SCOPED_TRACE(c.line);
    SetLastError(kSentinel);
    EXPECT_EQ(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ, c.sid), c.result);
    EXPECT_EQ(GetLastError(), c.result ? kSentinel : c.error);
  }
  EXPECT_EQ(acl->AceCount, 1);
  EXPECT_TRUE(IsValidAcl(acl));
  FreeSid(everyone);
}

TEST(ThreadPriority, Conformance) {
  HANDLE self = GetCurrentThread();
  EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
  struct Case {
    int line;
    int priority;
    BOOL result;
  } cases[] = {
      {__LINE__, THREAD_PRIORITY_LOWEST, TRUE},        {__LINE__, THREAD_PRIORITY_HIGHEST, TRUE},
      {__LINE__, THREAD_PRIORITY_TIME_CRITICAL, TRUE}, {__LINE__, THREAD_PRIORITY_IDLE, TRUE},
      {__LINE__, 3, FALSE},                            {__LINE__, -3, FALSE},
      {__LINE__, THREAD_PRIORITY_NORMAL, TRUE},
  };
  // A rejected value must leave the priority at the last accepted one. The final case restores
  // THREAD_PRIORITY_NORMAL so the thread ends as it started.
  int expected = THREAD_PRIORITY_NORMAL;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetLastError(kSentinel);
    EXPECT_EQ(SetThreadPriority(self, c.priority), c.result);
    if (c.result)
      expected = c.priority;
    else
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetThreadPriority(self), expected);
  }
  SetLastError(kSentinel);
  // A value never handed out as a handle.
  EXPECT_EQ(GetThreadPriority(reinterpret_cast<HANDLE>(0x4321)), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Real processes on both ends: the child as client sends 0, 1, 6879 and 3 MB, then echoes.
TEST_F(PipeTest, AcrossProcessesChildAsClient) {
  HANDLE server = Server(u"\\\\.\\pipe\\xproc");
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE child = Child(u"client \\\\.\\pipe\\xproc");
  // The child may connect before the server calls ConnectNamedPipe, which reports
  // ERROR_PIPE_CONNECTED; either result means connected.
  ASSERT_TRUE(ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
  for (DWORD size : {0u, 1u, 6879u, kBig}) {
    SCOPED_TRACE(size);
    // The spare byte makes a read that crosses into the next message show up as read > size.
    std::vector<char> buffer(size + 1);
    DWORD read = kSentinel;
    ASSERT_TRUE(ReadFile(server, buffer.data(), size + 1, &read, nullptr));
    ASSERT_EQ(read, size);
    buffer.resize(size);
    EXPECT_TRUE(buffer == Pattern(size, 1));
  }
  // The child reads a message in 1 MB pieces and answers with how many pieces it took.
  auto big = Pattern(kBig, 2);
  DWORD done = 0;
  // One 3 MB message of seed 2.
  ASSERT_TRUE(WriteFile(server, big.data(), kBig, &done, nullptr));
  char answer[16] = {};
  DWORD read = 0;
  // The answer fits in 16 bytes, and in message mode arrives as one read.
  ASSERT_TRUE(ReadFile(server, answer, sizeof answer, &read, nullptr));
  EXPECT_EQ(std::string(answer, read), "3 pieces ok");
  EXPECT_EQ(Finish(child), 0u);
  SetLastError(kSentinel);
  // The child has exited and its end of the pipe is closed, so the server's read fails with
  // ERROR_BROKEN_PIPE.
  EXPECT_FALSE(ReadFile(server, answer, sizeof answer, &read, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  CloseHandle(server);
}

TEST_F(PipeTest, AcrossProcessesChildAsServer) {
  // Manual reset and created unsignaled before the child starts. The test blocks on it for up to
  // kPatience, then confirms an instance is listening before it creates or calls anything.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"pipe-child-ready");
  HANDLE child = Child(u"server \\\\.\\pipe\\Served pipe-child-ready");
  ASSERT_EQ(WaitForSingleObject(ready, kPatience), WAIT_OBJECT_0);
  ASSERT_TRUE(WaitNamedPipeW(u"\\\\.\\pipe\\served", kPatience));
  SetLastError(kSentinel);
  // The child created the name with a different case. A create from this process is refused with
  // ERROR_ACCESS_DENIED.
  EXPECT_EQ(CreateNamedPipeW(u"\\\\.\\pipe\\served", PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 4, 0, 0, 0, nullptr),
            INVALID_HANDLE_VALUE);  // the child holds the name
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  char reply[32];
  DWORD read = 0;
  // The reply is "pong:" followed by the request, 9 bytes here.
  EXPECT_TRUE(CallNamedPipeW(u"\\\\.\\pipe\\served", const_cast<char*>("ping"), 4, reply, sizeof reply, &read,
                             kPatience));
  EXPECT_EQ(std::string(reply, read), "pong:ping");
  EXPECT_EQ(Finish(child), 0u);
  CloseHandle(ready);
}

}  // namespace
