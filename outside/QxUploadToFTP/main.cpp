// The FTP sending program. Its first argument is a key under HKEY_CURRENT_USER that holds one
// connection ("Server Address", "Port", "Login Name", "Password" in the stored-password form,
// "Security Mode", "Remote Directory", ...). With "Test Connection" "1" it connects and logs in
// only; otherwise it uploads the file of its second argument (the job's "Group Filename" when
// there is no second argument) and removes the job's key afterwards, through the connection's
// proxy (SOCKS4, SOCKS4A, SOCKS5 or HTTP), and replacing, appending to, keeping beside (as
// "name (2).ext") or leaving a file of the same name on the server as the connection says.
//
// Exit code: 0 done; 9 in the low 16 bits with the server's reply code in the high 16 bits when
// the server refused; 2 when no reply code came (no connection, a local failure), with the
// reason in the key's "Error Message". Passwords go to libcurl only, never into a URL, a log
// line or a message.
//
// SFTP (security mode 3) talks only to a server whose host key the user's known-hosts file
// (".ssh\known_hosts" in the user's profile, or the file the key's "Known Hosts File" names)
// lists for it: an unknown or changed key ends the connection before the login, and nothing is
// sent. A key is never added to the file here; the user vouches for a server by adding it.
#include <curl/curl.h>

#include <cstdio>
#include <string>

#include <settings/passwords.h>
#include <win/layer.h>
#include <win/windows.h>

namespace {

constexpr DWORD kResultDone = 0;
constexpr DWORD kResultRefused = 9;
constexpr DWORD kResultNoReply = 2;
constexpr DWORD kResultBadKey = 3;
// How long the program waits for a server that does not answer; the connection test of the
// settings dialog gives up on the program before this.
constexpr long kServerTimeoutSeconds = 120;
constexpr DWORD kMaxValueChars = 1024;

// Clears a secret so that it does not outlive its use in freed memory.
void Wipe(void* data, std::size_t bytes) {
  auto* p = static_cast<volatile unsigned char*>(data);
  while (bytes--) *p++ = 0;
}

class Key {
 public:
  explicit Key(const std::u16string& path) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) != ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  bool Open() const { return key_ != nullptr; }
  std::u16string Text(LPCWSTR name) const {
    WCHAR buffer[kMaxValueChars + 1] = {};
    DWORD type = 0;
    DWORD bytes = kMaxValueChars * sizeof(WCHAR);
    if (!key_ || RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
      return {};
    return std::u16string(buffer, winlayer::Length(buffer));
  }
  long Number(LPCWSTR name, long fallback) const {
    const std::string text = winlayer::ToUtf8(Text(name));
    if (text.empty() || text.size() > 9) return fallback;
    long value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return fallback;
      value = value * 10 + (c - '0');
    }
    return value;
  }
  bool Switch(LPCWSTR name) const { return Text(name) == u"1"; }
  void SetText(LPCWSTR name, const std::u16string& value) {
    if (key_)
      RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  }

 private:
  HKEY key_ = nullptr;
};

std::string Password(const Key& key, LPCWSTR name) {
  WCHAR plain[kMaxValueChars + 1] = {};
  const std::u16string stored = key.Text(name);
  if (stored.empty() || !DecodeStoredPassword(stored.c_str(), plain, sizeof(plain))) return {};
  std::string text = winlayer::ToUtf8(plain);
  Wipe(plain, sizeof(plain));
  return text;
}

// A path segment for the URL: every byte but the unreserved ones escaped, so that no text of
// the connection can change where the request goes.
std::string Escaped(CURL* curl, const std::string& segment) {
  char* escaped = curl_easy_escape(curl, segment.c_str(), static_cast<int>(segment.size()));
  std::string out = escaped ? escaped : "";
  curl_free(escaped);
  return out;
}

std::string RemotePath(CURL* curl, std::u16string directory) {
  for (auto& c : directory)
    if (c == u'\\') c = u'/';
  std::string path = "/";
  std::string segment;
  for (char c : winlayer::ToUtf8(directory) + "/") {
    if (c != '/') {
      segment += c;
      continue;
    }
    if (!segment.empty()) path += Escaped(curl, segment) + "/";
    segment.clear();
  }
  return path;
}

std::string FileName(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return winlayer::ToUtf8(slash == std::u16string::npos ? path : path.substr(slash + 1));
}

struct Outcome {
  DWORD code = kResultDone;
  std::u16string message;  // for a failure without a reply code
  std::u16string note;     // what the upload did instead of a plain upload, for the log
};

// "Action on Existing Files", as the connection dialog stores it.
constexpr long kReplaceExisting = 0;
constexpr long kAppendToExisting = 1;
constexpr long kKeepBoth = 3;
constexpr long kSkipExisting = 5;
// "Keep both" names the new file "name (2).ext", "name (3).ext", ...; past this many it gives up.
constexpr int kMaxKeptCopies = 99;

// "Proxy Type" as the connection dialog lists them: none, SOCKS4, SOCKS4A, SOCKS5, HTTP.
constexpr long kProxyNone = 0;
constexpr long kProxyHttp = 4;
constexpr long kProxyAuthenticationNtlm = 1;

// Sends the transfer through the connection's proxy. An HTTP proxy carries FTP through a
// tunnel (CONNECT), the only way an upload passes one.
void UseProxy(CURL* curl, const Key& key, std::string& proxyPassword) {
  const long type = key.Number(u"Proxy Type", kProxyNone);
  const std::string host = winlayer::ToUtf8(key.Text(u"Proxy Server Address"));
  if (type == kProxyNone || host.empty()) return;
  static constexpr long kCurlTypes[] = {0, CURLPROXY_SOCKS4, CURLPROXY_SOCKS4A, CURLPROXY_SOCKS5, CURLPROXY_HTTP};
  curl_easy_setopt(curl, CURLOPT_PROXY, host.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXYTYPE, type >= 1 && type <= kProxyHttp ? kCurlTypes[type] : kCurlTypes[kProxyHttp]);
  const long port = key.Number(u"Proxy Port", 0);
  if (port > 0 && port <= 65535) curl_easy_setopt(curl, CURLOPT_PROXYPORT, port);
  if (type == kProxyHttp) curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
  const std::u16string user = key.Text(u"Proxy User Name");
  if (user.empty()) return;
  const std::u16string domain = key.Text(u"Proxy Domain");
  const bool ntlm = type == kProxyHttp && key.Number(u"Proxy Authentication", 0) == kProxyAuthenticationNtlm;
  const std::string login = winlayer::ToUtf8(ntlm && !domain.empty() ? domain + u"\\" + user : user);
  proxyPassword = Password(key, u"Proxy User Password");
  curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, login.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
  if (type == kProxyHttp) curl_easy_setopt(curl, CURLOPT_PROXYAUTH, ntlm ? CURLAUTH_NTLM : CURLAUTH_BASIC);
}

// Whether the server holds a file at the URL (its size can be asked). A server that answers
// but cannot say counts as holding it, so that nothing is overwritten on a guess; a server that
// cannot be reached or logged in to answers nothing, and the upload fails with the reason.
enum class RemoteFile { kAbsent, kThere, kNoAnswer };

RemoteFile AskForRemoteFile(CURL* curl, const std::string& url, CURLcode* failure) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
  // The file's time is asked (MDTM), which a server refuses for a file it does not hold.
  curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_FILETIME, 0L);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  switch (rc) {
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
      return RemoteFile::kAbsent;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_USE_SSL_FAILED:
    case CURLE_LOGIN_DENIED:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSH:
    case CURLE_PROXY:
      *failure = rc;
      return RemoteFile::kNoAnswer;
    default:
      return RemoteFile::kThere;
  }
}

// The host-key check of an SFTP connection: libcurl's answer for the server's key, kept so that
// a refusal is reported as such wherever in the upload it happened.
struct HostKeyCheck {
  std::u16string file;  // the known-hosts file, as the user names it
  bool refused = false;
  curl_khmatch match = CURLKHMATCH_OK;
};

int CheckHostKey(CURL*, const curl_khkey*, const curl_khkey*, curl_khmatch match, void* data) {
  auto* check = static_cast<HostKeyCheck*>(data);
  if (match == CURLKHMATCH_OK) return CURLKHSTAT_FINE;
  check->refused = true;
  check->match = match;
  return CURLKHSTAT_REJECT;
}

std::u16string HostKeyRefusal(const HostKeyCheck& check) {
  return check.match == CURLKHMATCH_MISMATCH
             ? u"The server's host key differs from the one the known-hosts file " + check.file +
                   u" holds for it; the server may not be the one it claims to be. Nothing was sent."
             : u"The server's host key is not in the known-hosts file " + check.file + u". Nothing was sent.";
}

// The known-hosts file: the one the connection names, else the user's own.
bool KnownHostsFile(const Key& key, std::u16string& file) {
  file = key.Text(u"Known Hosts File");
  if (!file.empty()) return true;
  WCHAR profile[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile) != S_OK || !profile[0]) return false;
  file = std::u16string(profile) + u"\\.ssh\\known_hosts";
  return true;
}

// One transfer's handle, secrets and open file, released (the secrets wiped) on every way out.
struct Transfer {
  CURL* curl = curl_easy_init();
  std::string password;
  std::string proxyPassword;
  FILE* file = nullptr;
  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    Wipe(password.data(), password.size());
    Wipe(proxyPassword.data(), proxyPassword.size());
    if (curl) curl_easy_cleanup(curl);
    if (file) std::fclose(file);
  }
};

std::string KeptCopyName(const std::string& name, int copy) {
  const std::size_t dot = name.rfind('.');
  const std::string suffix = " (" + std::to_string(copy) + ")";
  return dot == std::string::npos || dot == 0 ? name + suffix : name.substr(0, dot) + suffix + name.substr(dot);
}

// A failed transfer: the server's refusal code when it gave one, else libcurl's reason.
Outcome Unanswered(CURL* curl, CURLcode rc, const char* error) {
  long reply = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
  if (reply >= 400 && reply <= 0xFFFF) return {(static_cast<DWORD>(reply) << 16) | kResultRefused, {}};
  const std::string reason = error[0] ? error : curl_easy_strerror(rc);
  return {kResultNoReply, winlayer::FromUtf8(reason)};
}

Outcome Run(const Key& key, const std::u16string& upload, bool test) {
  const std::u16string server = key.Text(u"Server Address");
  if (server.empty()) return {kResultBadKey, u"The connection names no server."};
  const long mode = key.Number(u"Security Mode", 0);
  const long port = key.Number(u"Port", 0);
  // Outlive the handle, which points at them.
  char error[CURL_ERROR_SIZE] = {};
  HostKeyCheck hostKey;
  Transfer transfer;
  CURL* curl = transfer.curl;
  if (!curl) return {kResultNoReply, u"The transfer library could not start."};
  // Security mode 1 is explicit TLS on the FTP port, 2 implicit TLS, 3 SFTP.
  const char* scheme = mode == 2 ? "ftps://" : mode == 3 ? "sftp://" : "ftp://";
  std::string host = winlayer::ToUtf8(server);
  for (char c : host)
    if (c == '/' || c == '@' || c == '?' || c == '#' || static_cast<unsigned char>(c) <= ' ')
      return {kResultBadKey, u"The server address is not a host name."};
  if (mode == 3) {
    if (!KnownHostsFile(key, hostKey.file))
      return {kResultNoReply, u"The user's known-hosts file cannot be found, so the server's host key cannot be checked."};
    curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, winlayer::HostPath(hostKey.file).c_str());
    curl_easy_setopt(curl, CURLOPT_SSH_KEYFUNCTION, CheckHostKey);
    curl_easy_setopt(curl, CURLOPT_SSH_KEYDATA, &hostKey);
  }
  const std::string folderUrl = scheme + host + RemotePath(curl, key.Text(u"Remote Directory"));
  std::string url = folderUrl;
  if (!test) url += Escaped(curl, FileName(upload));
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (port > 0 && port <= 65535) curl_easy_setopt(curl, CURLOPT_PORT, port);
  const std::string user = winlayer::ToUtf8(key.Text(u"Login Name"));
  transfer.password = Password(key, u"Password");
  curl_easy_setopt(curl, CURLOPT_USERNAME, user.empty() ? "anonymous" : user.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, transfer.password.c_str());
  if (mode == 1) curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (!key.Switch(u"Is Passive")) curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kServerTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kServerTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp,ftps,sftp");
  UseProxy(curl, key, transfer.proxyPassword);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

  Outcome done;
  const long action = key.Number(u"Action on Existing Files", kReplaceExisting);
  // The folders are made as the upload goes, and already for the question whether a file is
  // there: one in a folder not made yet is not.
  if (!test) curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
  if (!test && (action == kSkipExisting || action == kKeepBoth)) {
    // A refused server answers nothing about its files: that is a failure, not a file there.
    CURLcode failure = CURLE_OK;
    const RemoteFile asked = AskForRemoteFile(curl, url, &failure);
    if (hostKey.refused) return {kResultNoReply, HostKeyRefusal(hostKey)};
    if (asked == RemoteFile::kNoAnswer) return Unanswered(curl, failure, error);
    const bool there = asked == RemoteFile::kThere;
    if (there && action == kSkipExisting)
      return {kResultDone, {}, u"Skipped: the server holds " + winlayer::FromUtf8(FileName(upload)) + u" already"};
    if (there) {
      int copy = 2;
      std::string kept;
      for (; copy <= kMaxKeptCopies; ++copy) {
        kept = KeptCopyName(FileName(upload), copy);
        const RemoteFile copyAsked = AskForRemoteFile(curl, folderUrl + Escaped(curl, kept), &failure);
        if (copyAsked == RemoteFile::kNoAnswer) return Unanswered(curl, failure, error);
        if (copyAsked == RemoteFile::kAbsent) break;
      }
      if (copy > kMaxKeptCopies)
        return {kResultNoReply, u"The server holds too many copies of " + winlayer::FromUtf8(FileName(upload)) + u"."};
      url = folderUrl + Escaped(curl, kept);
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      done.note = u"Kept the server's file; uploaded as " + winlayer::FromUtf8(kept);
    }
  }

  if (test) {
    // Log in and change to the directory; nothing is listed or sent.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    transfer.file = std::fopen(winlayer::HostPath(upload).c_str(), "rb");
    if (!transfer.file) return {kResultNoReply, u"The file to upload cannot be read: " + upload};
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READDATA, transfer.file);
    if (key.Number(u"Transfer Method", 0) == 1) curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    if (action == kAppendToExisting) curl_easy_setopt(curl, CURLOPT_APPEND, 1L);
  }
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) return done;
  if (hostKey.refused) return {kResultNoReply, HostKeyRefusal(hostKey)};
  return Unanswered(curl, rc, error);
}

void Log(const Key& key, const std::u16string& line) {
  if (!key.Switch(u"Logging")) return;
  const std::u16string path = key.Text(u"Logfile");
  if (path.empty()) return;
  if (FILE* log = std::fopen(winlayer::HostPath(path).c_str(), "a")) {
    std::fprintf(log, "%s\n", winlayer::ToUtf8(line).c_str());
    std::fclose(log);
  }
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) {
    std::fprintf(stderr, "usage: QxUploadToFTP KEY [FILE]\n");
    ExitProcess(kResultBadKey);
  }
  const std::u16string keyPath = argv[1];
  Key key(keyPath);
  if (!key.Open()) ExitProcess(kResultBadKey);
  const bool test = key.Switch(u"Test Connection");
  const std::u16string upload = argc >= 3 ? std::u16string(argv[2]) : key.Text(u"Group Filename");
  LocalFree(argv);
  if (!test && upload.empty()) ExitProcess(kResultBadKey);

  curl_global_init(CURL_GLOBAL_DEFAULT);
  const Outcome outcome = Run(key, upload, test);
  curl_global_cleanup();

  const std::u16string target = key.Text(u"Server Address");
  if (outcome.code == kResultDone) {
    if (!outcome.note.empty()) Log(key, outcome.note);
    Log(key, (test ? u"Connection test passed: " : u"Uploaded " + upload + u" to ") + target);
    if (!test && key.Switch(u"Show Success"))
      MessageBoxW(nullptr, (u"The file was uploaded to " + target + u".").c_str(), u"FTP upload", MB_OK | MB_ICONINFORMATION);
  } else {
    const std::u16string text = outcome.message.empty()
                                    ? u"The server refused the request (reply " +
                                          winlayer::FromUtf8(std::to_string(outcome.code >> 16)) + u")."
                                    : outcome.message;
    if (!outcome.message.empty()) key.SetText(u"Error Message", outcome.message);
    Log(key, (test ? u"Connection test failed: " : u"Upload failed: ") + text);
    if (!test && key.Switch(u"Show Error")) MessageBoxW(nullptr, text.c_str(), u"FTP upload", MB_OK | MB_ICONWARNING);
  }
  // A job's key is the program's to remove once done; a test's belongs to the dialog that reads
  // the result from it.
  if (!test) RegDeleteTreeW(HKEY_CURRENT_USER, keyPath.c_str());
  ExitProcess(outcome.code);
}
