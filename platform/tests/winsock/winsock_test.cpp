// The layer's "wsock32.dll" as callers use it: loaded by name, its entries fetched by name,
// started and cleaned up in pairs; host names resolved through the layer's hosts file; and
// hidden from a process that must run as if the module were missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <win/winsock.h>
#include <winlayer/state_root_test.h>

namespace {

// Preloaded into the last error before calls, so a later error check shows the module under test
// stored the value.
constexpr DWORD kSentinel = 0xdeadbeef;

// Loads the module by name for each test and fetches the six entries the tests call. TearDown
// frees the module only if SetUp loaded it, and only then tears the base fixture down, so the
// module's whole life falls inside the base fixture's.
class Winsock : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    module_ = LoadLibraryW(u"wsock32.dll");
    // The streamed error shows why the load failed.
    ASSERT_NE(module_, nullptr) << GetLastError();
    startup_ = Entry<LPFN_WSASTARTUP>("WSAStartup");
    cleanup_ = Entry<LPFN_WSACLEANUP>("WSACleanup");
    hostName_ = Entry<LPFN_GETHOSTNAME>("gethostname");
    byName_ = Entry<LPFN_GETHOSTBYNAME>("gethostbyname");
    ntoa_ = Entry<LPFN_INET_NTOA>("inet_ntoa");
    lastError_ = Entry<LPFN_WSAGETLASTERROR>("WSAGetLastError");
    // An entry that is missing fails the test here, before a null pointer could be called.
    ASSERT_TRUE(startup_ && cleanup_ && hostName_ && byName_ && ntoa_ && lastError_);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    StateRootTest::TearDown();
  }
  template <class Fn>
  Fn Entry(const char* name) {
    // GetProcAddress's result passes through void* on its way to the caller's function-pointer
    // type; it is null when the module has no entry of that name.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  static void WriteHosts(const std::string& text) {
    // The hosts file's path under the layer's system folder, mapped to a host path. Each call
    // creates the folders and replaces the file with the given text.
    const std::string path = winlayer::HostPath(winlayer::UserFolder(winlayer::UserFolderId::System) + u"\\drivers\\etc\\hosts");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
  }
  // The dotted text of each address of a name; empty with the error kept when none.
  std::vector<std::string> Addresses(const char* name, int* error = nullptr) {
    SetLastError(kSentinel);
    HOSTENT* entry = byName_(name);
    // The Winsock error is read only when the lookup failed; on success the error is 0.
    if (error) *error = entry ? 0 : lastError_();
    std::vector<std::string> texts;
    if (!entry) return texts;
    EXPECT_EQ(entry->h_addrtype, AF_INET);
    EXPECT_EQ(entry->h_length, 4);
    // h_addr_list ends with a null pointer. Each entry points to 4 address bytes, which memcpy
    // copies into an IN_ADDR instead of reading them through a cast.
    for (char** a = entry->h_addr_list; *a; ++a) {
      IN_ADDR address{};
      std::memcpy(&address, *a, 4);
      // inet_ntoa's text is copied into a string at once, because the next call may reuse its
      // buffer.
      texts.emplace_back(ntoa_(address));
    }
    return texts;
  }

  HMODULE module_ = nullptr;
  LPFN_WSASTARTUP startup_ = nullptr;
  LPFN_WSACLEANUP cleanup_ = nullptr;
  LPFN_GETHOSTNAME hostName_ = nullptr;
  LPFN_GETHOSTBYNAME byName_ = nullptr;
  LPFN_INET_NTOA ntoa_ = nullptr;
  LPFN_WSAGETLASTERROR lastError_ = nullptr;
};

TEST_F(Winsock, StartUpAnswersTheVersionAndPairsWithCleanUp) {
  char name[64] = {};
  SetLastError(kSentinel);
  // Before any WSAStartup, gethostname fails and WSAGetLastError reports WSANOTINITIALISED.
  EXPECT_EQ(hostName_(name, sizeof name), SOCKET_ERROR) << "not started";
  EXPECT_EQ(lastError_(), WSANOTINITIALISED);
  EXPECT_EQ(byName_("localhost"), nullptr);
  EXPECT_EQ(lastError_(), WSANOTINITIALISED);
  // A cleanup with no start counted fails.
  EXPECT_EQ(cleanup_(), SOCKET_ERROR);

  const struct {
    WORD asked;
    int result;
    WORD version;
  } cases[] = {
      {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
      {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
      {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)},  // above what is offered: the highest is given
      {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0},
  };
  for (const auto& c : cases) {
    WSADATA data;
    // Filled with a non-zero byte, so a member the start did not write cannot hold the expected
    // value by chance.
    std::memset(&data, 0xA5, sizeof data);
    // MAKEWORD puts the major version in the low byte. MAKEWORD(3, 0) asks for 3.0, which is above
    // 2.2 and is answered with 2.2; MAKEWORD(0, 9) asks for major 0 and is refused.
    ASSERT_EQ(startup_(c.asked, &data), c.result) << std::hex << c.asked;
    // wHighVersion is filled with 2.2 even for the refused request.
    EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
    // A refused start counts nothing and needs no cleanup.
    if (c.result != 0) continue;
    EXPECT_EQ(data.wVersion, c.version);
    EXPECT_STREQ(data.szSystemStatus, "Running");
    EXPECT_EQ(cleanup_(), 0);
  }
  // A null WSADATA is refused with WSAEFAULT and is not counted as a start, so the cleanup after
  // it still fails.
  EXPECT_EQ(startup_(MAKEWORD(1, 1), nullptr), WSAEFAULT);
  EXPECT_EQ(cleanup_(), SOCKET_ERROR) << "every start was cleaned up";

  // Two starts need two clean-ups.
  WSADATA data{};
  // Starts are counted. After two starts, the first cleanup leaves one, so gethostname still
  // works; the second cleanup ends it, and only a third cleanup fails.
  ASSERT_EQ(startup_(MAKEWORD(1, 1), &data), 0);
  ASSERT_EQ(startup_(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(cleanup_(), 0);
  EXPECT_EQ(hostName_(name, sizeof name), 0) << "still started once";
  EXPECT_EQ(cleanup_(), 0);
  EXPECT_EQ(cleanup_(), SOCKET_ERROR);
}

TEST_F(Winsock, HostNameIsTheComputerNameAndNeedsRoomForItsTerminator) {
  WSADATA data{};
  ASSERT_EQ(startup_(MAKEWORD(1, 1), &data), 0);
  const std::string own = winlayer::ToUtf8(winlayer::ComputerName());
  ASSERT_FALSE(own.empty());
  // Two characters longer than the name and filled with '#', so a write past the size given would
  // show.
  std::string buffer(own.size() + 2, '#');
  // own.size() + 1 is exactly the name plus its terminator. For an 8-character name the buffer
  // holds 10: size 9 succeeds and leaves the last byte '#', while size 8 has no room for the
  // terminator and fails with WSAEFAULT.
  EXPECT_EQ(hostName_(buffer.data(), static_cast<int>(own.size() + 1)), 0);
  EXPECT_EQ(std::string(buffer.c_str()), own);
  EXPECT_EQ(buffer[own.size() + 1], '#') << "nothing written past the size given";
  buffer.assign(own.size() + 2, '#');
  EXPECT_EQ(hostName_(buffer.data(), static_cast<int>(own.size())), SOCKET_ERROR);
  EXPECT_EQ(lastError_(), WSAEFAULT);
  // A null buffer fails the same way.
  EXPECT_EQ(hostName_(nullptr, 64), SOCKET_ERROR);
  EXPECT_EQ(lastError_(), WSAEFAULT);
  EXPECT_EQ(cleanup_(), 0);
}

TEST_F(Winsock, NamesResolveThroughTheHostsFileFirst) {
  const std::string own = winlayer::ToUtf8(winlayer::ComputerName());
  std::string lower = own;
  // The hosts line carries the lower-case name while the lookup below uses the name as
  // ComputerName gives it, so the match proves that names compare without case.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The file mixes several cases: a comment line, a trailing comment, several names on one line, a
  // line whose address does not parse, and two lines for one name in different letter case. Both
  // addresses of those two lines come back, in file order.
  WriteHosts("# the layer's hosts file\n"
             "10.20.30.40   " + lower + "  alias   # this machine\n"
             "not-an-address printserver\n"
             "192.168.7.9 printserver\n"
             "192.168.7.10 PrintServer\n"
             "255.255.255.255 broadcast\n");
  WSADATA data{};
  ASSERT_EQ(startup_(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(Addresses(own.c_str()), std::vector<std::string>{"10.20.30.40"}) << "names compare without case";
  // A null or empty name means this computer, which the file maps to 10.20.30.40.
  EXPECT_EQ(Addresses(nullptr), std::vector<std::string>{"10.20.30.40"}) << "no name is this computer";
  EXPECT_EQ(Addresses(""), std::vector<std::string>{"10.20.30.40"});
  EXPECT_EQ(Addresses("printserver"), (std::vector<std::string>{"192.168.7.9", "192.168.7.10"}));
  EXPECT_EQ(Addresses("broadcast"), std::vector<std::string>{"255.255.255.255"});
  // "localhost" is not in the file and still resolves to 127.0.0.1.
  EXPECT_EQ(Addresses("localhost"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(Addresses("172.16.0.1"), std::vector<std::string>{"172.16.0.1"}) << "a literal is itself";
  // The alias from the computer's line resolves to an entry whose official name is the first name
  // on that line.
  HOSTENT* entry = byName_("alias");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->h_name, lower.c_str()) << "the official name is the line's first";
  EXPECT_EQ(cleanup_(), 0);
}

TEST_F(Winsock, TheOwnNameWithoutAHostsEntryGivesTheMachinesAddresses) {
  WSADATA data{};
  ASSERT_EQ(startup_(MAKEWORD(1, 1), &data), 0);
  // No hosts file is written here, so the lookup of this computer must come from the machine's own
  // addresses, each printed as four dotted parts.
  const auto addresses = Addresses(nullptr);
  ASSERT_FALSE(addresses.empty());
  for (const auto& a : addresses) EXPECT_EQ(std::count(a.begin(), a.end(), '.'), 3) << a;
  EXPECT_EQ(cleanup_(), 0);
}

TEST_F(Winsock, AHiddenModuleIsNotFound) {
  // The variable lists module names separated by ';'. "WSOCK32.DLL" hides the module loaded as
  // "wsock32.dll", so the comparison ignores letter case.
  setenv(WINLAYER_HIDDEN_MODULES_VARIABLE, "ieframe;WSOCK32.DLL", 1);
  SetLastError(kSentinel);
  EXPECT_EQ(LoadLibraryW(u"wsock32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // The module stays hidden when named by a full path without its extension.
  EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\System32\\wsock32"), nullptr);
  // GetModuleHandleW also reports it missing, even though SetUp's load still holds it.
  EXPECT_EQ(GetModuleHandleW(u"wsock32.dll"), nullptr) << "even while the test holds it";
  unsetenv(WINLAYER_HIDDEN_MODULES_VARIABLE);
  // With the variable gone, the load finds the module already loaded and answers the same handle.
  // FreeLibrary drops this load's reference and leaves SetUp's reference for TearDown.
  HMODULE again = LoadLibraryW(u"wsock32.dll");
  EXPECT_EQ(again, module_);
  if (again) FreeLibrary(again);
}

}  // namespace
