// A program outside the project, as an application would be: it links only the platform layer
// and asks the spooler what two installed printers of the system offer (DeviceCapabilitiesW),
// comparing the answers with the paper and resolution lists the printers keep.
#include <win/windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("capabilities-consumer: %s failed\n", what.c_str());
    ++failures;
  }
}

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

const std::u16string kMaker = u"SOFTWARE\\Quorvane Software LLC\\";

struct Paper {
  WORD code;
  LONG width;   // tenths of a millimetre
  LONG height;
  std::u16string title;
};

HKEY Create(const std::u16string& path) {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  return key;
}

void SetDword(HKEY key, const char16_t* name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

void SetText(HKEY key, const char16_t* name, const std::u16string& text) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * 2));
}

DWORD GetDword(HKEY key, const char16_t* name, DWORD fallback) {
  DWORD value = 0, size = sizeof(value), type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return fallback;
  return value;
}

std::u16string GetText(HKEY key, const char16_t* name) {
  char16_t buffer[300] = {};
  DWORD size = sizeof(buffer) - 2, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) return {};
  return buffer;
}

// The printer's own list, as it keeps it for this user: the available papers in order.
std::vector<Paper> StoredPapers(const std::u16string& printer) {
  std::vector<Paper> papers;
  HKEY list = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, (kMaker + printer + u"\\PapersList").c_str(), 0, KEY_READ, &list) != ERROR_SUCCESS)
    return papers;
  const DWORD count = GetDword(list, u"Count", 0);
  for (DWORD i = 1; i <= count; ++i) {
    HKEY entry = nullptr;
    std::u16string name;
    for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
    if (RegOpenKeyExW(list, name.c_str(), 0, KEY_READ, &entry) != ERROR_SUCCESS) continue;
    if (GetDword(entry, u"Available", 0)) {
      const std::u16string units = GetText(entry, u"Units");
      LONG w = static_cast<LONG>(GetDword(entry, u"Width", 0)), h = static_cast<LONG>(GetDword(entry, u"Height", 0));
      if (units == u"Inches") {
        w = static_cast<LONG>(w * 2.54 + 0.5);
        h = static_cast<LONG>(h * 2.54 + 0.5);
      }
      papers.push_back({static_cast<WORD>(GetDword(entry, u"WindowsPaperCode", 0)), w, h, GetText(entry, u"Title")});
    }
    RegCloseKey(entry);
  }
  RegCloseKey(list);
  return papers;
}

void CheckPapers(const std::u16string& printer, const std::vector<Paper>& expected) {
  const std::string p = Narrow(printer);
  const int n = DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERS, nullptr, nullptr);
  Check(n == static_cast<int>(expected.size()),
        p + ": paper count " + std::to_string(n) + " of " + std::to_string(expected.size()));
  if (n <= 0 || n != static_cast<int>(expected.size())) return;
  std::vector<WORD> codes(n + 1, 0xEEEE);
  std::vector<POINT> sizes(n + 1, POINT{-7, -7});
  std::vector<char16_t> names((n + 1) * 64, u'#');
  Check(DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(codes.data()), nullptr) == n,
        p + ": DC_PAPERS");
  Check(DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERSIZE, reinterpret_cast<LPWSTR>(sizes.data()), nullptr) == n,
        p + ": DC_PAPERSIZE");
  Check(DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERNAMES, names.data(), nullptr) == n, p + ": DC_PAPERNAMES");
  for (int i = 0; i < n; ++i) {
    const auto& e = expected[i];
    const std::string at = p + " paper " + std::to_string(i) + " (" + Narrow(e.title) + ")";
    Check(codes[i] == e.code, at + ": code " + std::to_string(codes[i]));
    Check(sizes[i].x == e.width && sizes[i].y == e.height,
          at + ": size " + std::to_string(sizes[i].x) + "x" + std::to_string(sizes[i].y));
    Check(std::u16string(&names[i * 64]) == e.title.substr(0, 63), at + ": name " + Narrow(&names[i * 64]));
  }
  Check(codes[n] == 0xEEEE && sizes[n].x == -7 && names[n * 64] == u'#', p + ": nothing written behind the list");
}

std::vector<std::pair<LONG, LONG>> Resolutions(const std::u16string& printer) {
  const int n = DeviceCapabilitiesW(printer.c_str(), nullptr, DC_ENUMRESOLUTIONS, nullptr, nullptr);
  std::vector<std::pair<LONG, LONG>> pairs;
  if (n <= 0) return pairs;
  std::vector<LONG> raw(2 * n);
  if (DeviceCapabilitiesW(printer.c_str(), nullptr, DC_ENUMRESOLUTIONS, reinterpret_cast<LPWSTR>(raw.data()), nullptr) != n)
    return pairs;
  for (int i = 0; i < n; ++i) pairs.emplace_back(raw[2 * i], raw[2 * i + 1]);
  return pairs;
}

// B's own paper list, as the user left it in an earlier session: the printer's first use for the
// user seeds the user's settings from the driver's data file, so a list kept before it would be
// replaced by the data file's.
int Prepare(const std::u16string& b) {
  Check(DeviceCapabilitiesW(b.c_str(), nullptr, DC_SIZE, nullptr, nullptr) == 220, "B: first use");
  Check(StoredPapers(b).size() > 2, "B: the first use seeds the data file's papers");
  HKEY list = Create(kMaker + b + u"\\PapersList");
  SetDword(list, u"Count", 3);
  const struct {
    const char16_t* key;
    const char16_t* title;
    DWORD code, width, height, available;
    const char16_t* units;
  } papers[] = {{u"1", u"Wide Banner", 300, 5000, 3000, 1, u"MM"},
                {u"2", u"Letter", 1, 850, 1100, 0, u"Inches"},
                {u"3", u"A4", 9, 2100, 2970, 1, u"MM"}};
  for (const auto& p : papers) {
    HKEY entry = Create(kMaker + b + u"\\PapersList\\" + p.key);
    SetText(entry, u"Title", p.title);
    SetDword(entry, u"Available", p.available);
    SetDword(entry, u"AdvancedPaperSize", 0);
    SetDword(entry, u"Width", p.width);
    SetDword(entry, u"Height", p.height);
    SetDword(entry, u"WindowsPaperCode", p.code);
    SetText(entry, u"Units", p.units);
    RegCloseKey(entry);
  }
  RegCloseKey(list);
  if (failures == 0) std::printf("capabilities-consumer: prepared\n");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::u16string a = u"Outside A", b = u"Outside B";
  if (argc > 1 && std::strcmp(argv[1], "prepare") == 0) return Prepare(b);

  // A: the list seeded from the driver's data file on first use.
  Check(DeviceCapabilitiesW(a.c_str(), nullptr, DC_PAPERS, nullptr, nullptr) > 0, "A answers papers");
  const auto papersA = StoredPapers(a);
  Check(!papersA.empty(), "A keeps a paper list");
  CheckPapers(a, papersA);

  CheckPapers(b, {{300, 5000, 3000, u"Wide Banner"},
                  {9, 2100, 2970, u"A4"}});
  // A again, after B: each printer keeps its own list in the process.
  CheckPapers(a, papersA);

  const auto resA = Resolutions(a);
  const std::vector<std::pair<LONG, LONG>> builtIn = {{204, 98}, {204, 196}, {100, 100}, {200, 200}, {300, 300}, {600, 600}};
  Check(resA.size() == 7, "A: seven built-in resolutions (" + std::to_string(resA.size()) + ")");
  if (resA.size() == 7) {
    Check(std::vector<std::pair<LONG, LONG>>(resA.begin(), resA.begin() + 6) == builtIn, "A: built-in resolutions");
    Check(resA[6].first > 0 && resA[6].second > 0, "A: the custom resolution is the record's own");
  }
  // B's own resolution list, written once its first use has set the printer up for this user.
  {
    HKEY res = Create(kMaker + b + u"\\Resolutions");
    SetDword(res, u"Number of Resolutions", 3);
    const struct {
      const char16_t* key;
      DWORD x, y, visible;
    } resolutions[] = {{u"1", 150, 150, 1}, {u"2", 600, 600, 0}, {u"3", 300, 200, 1}};
    for (const auto& r : resolutions) {
      HKEY entry = Create(kMaker + b + u"\\Resolutions\\" + r.key);
      SetText(entry, u"Name", u"Mine");
      SetDword(entry, u"Code", 1);
      SetDword(entry, u"DPI X", r.x);
      SetDword(entry, u"DPI Y", r.y);
      SetDword(entry, u"Visible", r.visible);
      SetDword(entry, u"Custom", 0);
      RegCloseKey(entry);
    }
    RegCloseKey(res);
  }
  const auto resB = Resolutions(b);
  std::string got;
  for (auto& r : resB) got += std::to_string(r.first) + "x" + std::to_string(r.second) + " ";
  Check(resB == std::vector<std::pair<LONG, LONG>>{{150, 150}, {300, 200}}, "B: its visible resolutions: " + got);

  Check(DeviceCapabilitiesW(a.c_str(), nullptr, DC_SIZE, nullptr, nullptr) == 220, "DC_SIZE");
  Check(DeviceCapabilitiesW(a.c_str(), nullptr, DC_EXTRA, nullptr, nullptr) == 6659, "DC_EXTRA");
  Check(DeviceCapabilitiesW(a.c_str(), nullptr, DC_DRIVER, nullptr, nullptr) == 1763, "DC_DRIVER");
  Check(DeviceCapabilitiesW(a.c_str(), nullptr, DC_BINADJUST, nullptr, nullptr) == 0, "DC_BINADJUST");

  if (failures == 0) std::printf("capabilities-consumer: ok\n");
  return failures == 0 ? 0 : 1;
}
