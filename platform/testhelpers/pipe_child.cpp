// Child process for the named-pipe tests.
//   pipe_child client NAME         connect; send messages of 0, 1, 6879 and 3 MB bytes; read one
//                                  message in 1 MB pieces and answer "N pieces ok"
//   pipe_child server NAME READY   create the pipe, set the event READY, answer one request
//                                  with "pong:" and the request
// Exit code 10 and above: a step failed.
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

namespace {

constexpr DWORD kBig = 3 * 1024 * 1024;
constexpr DWORD kPiece = 1024 * 1024;

std::vector<char> Pattern(DWORD size, int seed) {
  std::vector<char> bytes(size);
  for (DWORD i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

int Client(const std::u16string& name) {
  HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 10;
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) return 11;
  for (DWORD size : {0u, 1u, 6879u, kBig}) {
    auto bytes = Pattern(size, 1);
    DWORD done = 0;
    if (!WriteFile(pipe, bytes.data(), size, &done, nullptr) || done != size) return 12;
  }
  std::vector<char> whole;
  std::vector<char> piece(kPiece);
  int pieces = 0;
  for (;;) {
    DWORD read = 0;
    BOOL ok = ReadFile(pipe, piece.data(), kPiece, &read, nullptr);
    if (!ok && GetLastError() != ERROR_MORE_DATA) return 13;
    whole.insert(whole.end(), piece.begin(), piece.begin() + read);
    ++pieces;
    if (ok) break;
  }
  if (whole != Pattern(kBig, 2)) return 14;
  const std::string answer = std::to_string(pieces) + " pieces ok";
  DWORD done = 0;
  if (!WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &done, nullptr)) return 15;
  CloseHandle(pipe);
  return 0;
}

int Server(const std::u16string& name, const std::u16string& ready) {
  HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 0, 0,
                                 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 10;
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready.c_str());
  if (!event || !SetEvent(event)) return 11;
  if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 12;
  char request[64];
  DWORD read = 0;
  if (!ReadFile(pipe, request, sizeof request, &read, nullptr)) return 13;
  const std::string reply = "pong:" + std::string(request, read);
  DWORD done = 0;
  if (!WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), &done, nullptr)) return 14;
  // Until the client has its answer and leaves.
  ReadFile(pipe, request, sizeof request, &read, nullptr);
  CloseHandle(pipe);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 20;
  const std::string mode = argv[1];
  const std::u16string name = winlayer::FromUtf8(argv[2]);
  if (mode == "client") return Client(name);
  if (mode == "server" && argc >= 4) return Server(name, winlayer::FromUtf8(argv[3]));
  return 20;
}
