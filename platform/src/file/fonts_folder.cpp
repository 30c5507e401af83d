// The Fonts folder under the Windows directory: on this system the installed fonts live where
// fontconfig keeps them, so the folder shows each TrueType file that fontconfig finds as a link
// to it, made the first time a path in the folder is used under a state root.
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <cerrno>

#include <win/layer.h>

#include "ddi/font.h"
#include "file/file_common.h"

namespace winlayer::files {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The Windows path names the Fonts folder or something inside it.
bool InFontsFolder(std::u16string_view path) {
  if (path.size() >= 4 && (path.starts_with(u"\\\\?\\") || path.starts_with(u"//?/"))) path.remove_prefix(4);
  static const std::u16string folder = UserFolder(UserFolderId::Windows) + u"\\Fonts";
  if (path.size() < folder.size()) return false;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    const char16_t a = path[i], b = folder[i];
    if (IsSeparator(a) && IsSeparator(b)) continue;
    if (!EqualNoCase(std::u16string_view(&a, 1), std::u16string_view(&b, 1))) return false;
  }
  return path.size() == folder.size() || IsSeparator(path[folder.size()]);
}

}  // namespace

void PrepareFontsFolder(std::u16string_view windowsPath) {
  if (!InFontsFolder(windowsPath)) return;
  static std::mutex lock;
  static std::set<std::string> prepared;  // state roots whose folder is filled
  std::lock_guard guard(lock);
  const std::string root = StateRoot();
  if (prepared.count(root)) return;
  const std::string folder = HostPath(UserFolder(UserFolderId::Windows) + u"\\Fonts");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return;
  for (const ddi::InstalledFont& font : ddi::InstalledFonts()) {
    if (!font.trueType) continue;
    const std::filesystem::path file(font.file);
    // Two folders of fontconfig may hold files of one name; the first one listed is shown.
    const std::string link = folder + "/" + file.filename().string();
    if (symlink(font.file.c_str(), link.c_str()) != 0 && errno != EEXIST) continue;
  }
  prepared.insert(root);
}

}  // namespace winlayer::files
