// The e-mail sender.
//
//   QxSendEmail SERVER PORT USER PASSWORD Yes|No SENDER
//     sends a test message from SENDER to SENDER through the server (SSL on with "Yes"), shows
//     how it went, and sets "Global\FleetdeskEmailSenderFinish" when it has finished.
//   QxSendEmail KEY
//     sends a job's output: KEY (under HKEY_CURRENT_USER) holds "Output Filename" and the sub key
//     "Email Settings" with the printer's e-mail values ("SMTP Server", "SMTP Port",
//     "SMTP UserName", "SMTP Password" in the settings store's hexadecimal form, "SMTP Enable
//     SSL", "SMTP Sender Email", "Email To", "Email Cc", "Email Bcc", "Email Subject",
//     "Email Body"); the key is removed afterwards.
//
// Exit code 0 when the server took the message, 1 when it did not, 2 for bad arguments or key.
// The password goes to libcurl only; no message or log shows it.
#include <curl/curl.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <settings/passwords.h>
#include <win/layer.h>
#include <win/windows.h>

namespace {

constexpr const WCHAR* kFinishEvent = u"Global\\FleetdeskEmailSenderFinish";
constexpr const WCHAR* kCaption = u"E-mail sender";
constexpr DWORD kSent = 0;
constexpr DWORD kNotSent = 1;
constexpr DWORD kBadRequest = 2;
constexpr long kServerTimeoutSeconds = 120;
// The body may be as long as the settings allow (65536 characters).
constexpr DWORD kMaxValueChars = 65537;

void Wipe(void* data, std::size_t bytes) {
  auto* p = static_cast<volatile unsigned char*>(data);
  while (bytes--) *p++ = 0;
}

struct Message {
  std::string server, port, user, password, sender;
  bool ssl = false;
  std::vector<std::string> to, cc, bcc;
  std::string subject, body;
  std::u16string attachment;
};

// A header value on one line: a line break in a setting cannot add headers of its own.
std::string OneLine(std::string text) {
  for (auto& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

std::vector<std::string> Addresses(const std::string& list) {
  std::vector<std::string> out;
  std::string item;
  for (char c : list + ";") {
    if (c != ';') {
      item += c;
      continue;
    }
    const std::size_t first = item.find_first_not_of(" \t");
    const std::size_t last = item.find_last_not_of(" \t");
    if (first != std::string::npos) out.push_back(OneLine(item.substr(first, last - first + 1)));
    item.clear();
  }
  return out;
}

// The message's date in the form mail headers carry (RFC 5322), in UTC.
std::string DateHeader(std::time_t now) {
  std::tm utc{};
  gmtime_r(&now, &utc);
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday % 7], utc.tm_mday,
                kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// A message id no other message has: random bits and the time, at the sender's domain (a
// receiver threads replies and drops duplicates by it).
std::string MessageIdHeader(const std::string& sender, std::time_t now) {
  std::random_device random;
  char unique[64];
  std::snprintf(unique, sizeof unique, "%llx.%08x%08x%08x", static_cast<unsigned long long>(now), random(), random(),
                random());
  std::string domain = "localhost";
  if (const std::size_t at = sender.rfind('@'); at != std::string::npos && at + 1 < sender.size()) {
    std::string candidate = sender.substr(at + 1);
    const bool plain = candidate.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
                       std::string::npos;
    if (plain) domain = candidate;
  }
  return "Message-ID: <" + std::string(unique) + "@" + domain + ">";
}

std::string Joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& a : list) out += (out.empty() ? "" : ", ") + a;
  return out;
}

// Sends the message; on failure `reason` says why (the server's reply when there was one).
bool Send(const Message& m, std::string& reason) {
  CURL* curl = curl_easy_init();
  if (!curl) {
    reason = "The mail library could not start.";
    return false;
  }
  for (char c : m.server)
    if (c == '/' || c == '@' || c == '?' || c == '#' || static_cast<unsigned char>(c) <= ' ') {
      curl_easy_cleanup(curl);
      reason = "The SMTP server is not a host name.";
      return false;
    }
  long port = 0;
  for (char c : m.port) port = (c >= '0' && c <= '9' && port < 100000) ? port * 10 + (c - '0') : 100000;
  if (port <= 0 || port > 65535) {
    curl_easy_cleanup(curl);
    reason = "The SMTP port is not a port number.";
    return false;
  }
  // Port 465 speaks TLS from the start; any other port with SSL on must switch to it.
  const std::string url = std::string(m.ssl && port == 465 ? "smtps://" : "smtp://") + m.server + ":" + std::to_string(port);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  if (m.ssl) curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (!m.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, m.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m.password.c_str());
  }
  const std::string from = "<" + OneLine(m.sender) + ">";
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_slist* recipients = nullptr;
  for (const auto* list : {&m.to, &m.cc, &m.bcc})
    for (const auto& a : *list) recipients = curl_slist_append(recipients, ("<" + a + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);

  curl_slist* headers = nullptr;
  const std::time_t now = std::time(nullptr);
  const std::string lines[] = {DateHeader(now),
                               MessageIdHeader(OneLine(m.sender), now),
                               "From: " + OneLine(m.sender),
                               "To: " + Joined(m.to),
                               m.cc.empty() ? std::string() : "Cc: " + Joined(m.cc),
                               "Subject: " + OneLine(m.subject)};
  for (const auto& line : lines)
    if (!line.empty()) headers = curl_slist_append(headers, line.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_mime* mime = curl_mime_init(curl);
  curl_mimepart* text = curl_mime_addpart(mime);
  curl_mime_data(text, m.body.c_str(), CURL_ZERO_TERMINATED);
  curl_mime_type(text, "text/plain; charset=utf-8");
  bool ok = true;
  if (!m.attachment.empty()) {
    curl_mimepart* file = curl_mime_addpart(mime);
    const std::string host = winlayer::HostPath(m.attachment);
    const std::size_t slash = m.attachment.find_last_of(u"\\/");
    const std::string name = winlayer::ToUtf8(slash == std::u16string::npos ? m.attachment : m.attachment.substr(slash + 1));
    if (curl_mime_filedata(file, host.c_str()) != CURLE_OK) {
      reason = "The file to send cannot be read: " + winlayer::ToUtf8(m.attachment);
      ok = false;
    }
    curl_mime_filename(file, name.c_str());
    curl_mime_type(file, "application/octet-stream");
    curl_mime_encoder(file, "base64");
  }
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kServerTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kServerTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  if (ok) {
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
      long reply = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
      reason = error[0] ? error : curl_easy_strerror(rc);
      if (reply > 0) reason += " (server reply " + std::to_string(reply) + ")";
      ok = false;
    }
  }
  curl_mime_free(mime);
  curl_slist_free_all(headers);
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  return ok;
}

class Key {
 public:
  explicit Key(const std::u16string& path) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  bool Open() const { return key_ != nullptr; }
  std::u16string Text(LPCWSTR name) const {
    std::u16string buffer(kMaxValueChars + 1, u'\0');
    DWORD type = 0;
    DWORD bytes = kMaxValueChars * sizeof(WCHAR);
    if (!key_ || RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) !=
                     ERROR_SUCCESS ||
        type != REG_SZ)
      return {};
    buffer.resize(winlayer::Length(buffer.c_str()));
    return buffer;
  }
  std::string Utf8(LPCWSTR name) const { return winlayer::ToUtf8(Text(name)); }

 private:
  HKEY key_ = nullptr;
};

bool IsYes(const std::string& text) { return text.size() == 3 && (text[0] | 0x20) == 'y' && (text[1] | 0x20) == 'e' && (text[2] | 0x20) == 's'; }

DWORD TestMessage(int argc, LPWSTR* argv) {
  Message m;
  m.server = winlayer::ToUtf8(argv[1]);
  m.port = winlayer::ToUtf8(argv[2]);
  m.user = winlayer::ToUtf8(argv[3]);
  m.password = winlayer::ToUtf8(argv[4]);
  m.ssl = IsYes(winlayer::ToUtf8(argv[5]));
  m.sender = winlayer::ToUtf8(argv[6]);
  (void)argc;
  m.to = {OneLine(m.sender)};
  m.subject = "Test e-mail";
  m.body = "This test message was sent with the printer's SMTP settings.";
  std::string reason;
  const bool sent = Send(m, reason);
  Wipe(m.password.data(), m.password.size());
  // The settings dialog waits for this before it comes back.
  if (HANDLE finished = OpenEventW(EVENT_MODIFY_STATE, FALSE, kFinishEvent)) {
    SetEvent(finished);
    CloseHandle(finished);
  }
  const std::u16string text = sent ? u"The test e-mail was sent to " + winlayer::FromUtf8(m.sender) + u"."
                                   : u"The test e-mail could not be sent: " + winlayer::FromUtf8(reason);
  MessageBoxW(nullptr, text.c_str(), kCaption, MB_OK | (sent ? MB_ICONINFORMATION : MB_ICONWARNING));
  return sent ? kSent : kNotSent;
}

DWORD JobMessage(const std::u16string& keyPath) {
  Key job(keyPath);
  Key settings(keyPath + u"\\Email Settings");
  if (!job.Open() || !settings.Open()) return kBadRequest;
  Message m;
  m.server = settings.Utf8(u"SMTP Server");
  m.port = settings.Utf8(u"SMTP Port");
  m.user = settings.Utf8(u"SMTP UserName");
  const std::u16string encoded = settings.Text(u"SMTP Password");
  std::u16string plain(encoded.size() / 2 + 1, u'\0');
  if (!encoded.empty() && DecodeHexText(encoded.c_str(), plain.data(), static_cast<DWORD>(plain.size()))) {
    m.password = winlayer::ToUtf8(plain.c_str());
    Wipe(plain.data(), plain.size() * sizeof(char16_t));
  }
  m.ssl = IsYes(settings.Utf8(u"SMTP Enable SSL"));
  m.sender = settings.Utf8(u"SMTP Sender Email");
  m.to = Addresses(settings.Utf8(u"Email To"));
  m.cc = Addresses(settings.Utf8(u"Email Cc"));
  m.bcc = Addresses(settings.Utf8(u"Email Bcc"));
  m.subject = settings.Utf8(u"Email Subject");
  m.body = settings.Utf8(u"Email Body");
  m.attachment = job.Text(u"Output Filename");
  std::string reason;
  bool sent = false;
  if (m.server.empty() || m.sender.empty() || m.to.size() + m.cc.size() + m.bcc.size() == 0)
    reason = "The e-mail settings name no server, sender or recipient.";
  else
    sent = Send(m, reason);
  Wipe(m.password.data(), m.password.size());
  if (!sent) {
    MessageBoxW(nullptr, (u"The e-mail could not be sent: " + winlayer::FromUtf8(reason)).c_str(), kCaption,
                MB_OK | MB_ICONWARNING);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, keyPath.c_str());
  return sent ? kSent : kNotSent;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  DWORD result = kBadRequest;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (argv && argc == 7) result = TestMessage(argc, argv);
  else if (argv && argc == 2) result = JobMessage(argv[1]);
  else std::fprintf(stderr, "usage: QxSendEmail SERVER PORT USER PASSWORD Yes|No SENDER | QxSendEmail KEY\n");
  curl_global_cleanup();
  if (argv) {
    for (int i = 0; i < argc; ++i) Wipe(argv[i], winlayer::Length(argv[i]) * sizeof(WCHAR));
    LocalFree(argv);
  }
  ExitProcess(result);
}
