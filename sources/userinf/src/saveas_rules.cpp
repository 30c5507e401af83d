// Which check boxes of the Save As dialog a format allows, and how the cover page, separate
// pages and encryption exclude one another.
#include <drvui/saveas.h>

#include <drvui/services.h>
#include <settings/devmode.h>

namespace {

constexpr DWORD kEmfFormat = 18;
constexpr DWORD kDepth24 = 3;

// Depth bits of the colour mask in the order the list shows them.
constexpr DepthItem kDepthBits[] = {
    {0x1, 243},  // one bit per pixel -> depth 0
    {0x4, 244},  // 8 bits -> depth 2
    {0x8, 245},  // 8-bit grey -> depth 1
    {0x2, 246},  // 24 bits -> depth 3
};
DWORD DepthOfBit(DWORD bit) {
  switch (bit) {
    case 0x1: return 0;
    case 0x4: return 2;
    case 0x8: return 1;
    default: return 3;
  }
}

void Disable(SaveAsControl& c) {
  c.enabled = false;
  c.checked = false;
}

// Encryption is offered by the cover-page rules for the formats with PDF options.
void OfferEncryption(SaveAsControls& controls, DWORD format) {
  controls.encryption.enabled = IsPdfOptionFormat(format) != FALSE;
  if (!controls.encryption.enabled) controls.encryption.checked = false;
}

}  // namespace

// Fax and group-4 style TIFFs and the raw fax images hold one bit per pixel; JPEG has no
// one-bit form; the container and record formats take no depth at all.
DWORD FormatColourMask(DWORD f) {
  constexpr DWORD kAll = 0xF, kMono = 0x1, kNoMono = 0xE, kNone = 0;
  if (f == 4 || f == 5 || f == 6 || f == 7 || f == 8 || (f >= 11 && f <= 15) || (f >= 21 && f <= 23) ||
      f == 30 || (f >= 42 && f <= 45))
    return kMono;
  if (f == 10 || f == 16 || f == 17 || f == 33) return kNoMono;
  if (f == kEmfFormat || f == 19 || f == 39) return kNone;
  if (f > 48) return kNone;
  return kAll;
}

std::vector<DepthItem> ColourDepthItems(DWORD mask) {
  std::vector<DepthItem> items;
  for (const DepthItem& bit : kDepthBits) {
    if (mask & bit.depth) items.push_back({DepthOfBit(bit.depth), bit.stringId});
  }
  return items;
}

bool SeparatePagesAllowed(DWORD format, bool leafscopeViewer) {
  return IsMultipageFormat(format) && CanSavePagesSeparately(format) && !leafscopeViewer;
}

bool FormatHasOptions(DWORD format, DWORD depth) {
  FormatOptionFlags flags{};
  return ClassifyFormatOptions(format, depth, &flags) != FALSE;
}

void ApplyFormatRules(SaveAsControls& c, const FormatRuleInputs& in) {
  const DWORD f = in.format;
  c.separatePages.enabled = SeparatePagesAllowed(f, in.leafscopeViewer);
  if (in.formatChanged) c.separatePages.checked = !IsMultipageFormat(f);

  c.append.enabled = IsAppendableFormat(f) != FALSE;
  if (!c.append.enabled) c.append.checked = false;

  if (f == kEmfFormat) {
    Disable(c.textWatermark);
    Disable(c.textStampOptions);
    Disable(c.imageWatermark);
    Disable(c.watermarkOptions);
    Disable(c.encryption);
  } else {
    c.textWatermark.enabled = true;
    c.imageWatermark.enabled = true;
    c.textStampOptions.enabled = c.textWatermark.checked;
    c.watermarkOptions.enabled = c.imageWatermark.checked;
    if (f == 36 || f == 40 || f == 41) {
      c.encryption.enabled = true;
      c.encryption.checked = in.recordEncryption;
    } else {
      Disable(c.encryption);
    }
  }

  c.depths.clear();
  const std::vector<DepthItem> items = ColourDepthItems(FormatColourMask(f));
  c.depthListEnabled = !items.empty();
  if (!items.empty()) {
    auto allowed = [&](DWORD depth) {
      for (const DepthItem& item : items)
        if (item.depth == depth) return true;
      return false;
    };
    for (const DepthItem& item : items) c.depths.push_back(item.depth);
    c.selectedDepth = allowed(in.recordDepth) ? in.recordDepth : allowed(kDepth24) ? kDepth24 : items.front().depth;
  } else {
    c.selectedDepth = in.recordDepth;
  }

  c.options.enabled = FormatHasOptions(f, c.selectedDepth);
}

void ApplyCoverPageRules(SaveAsControls& c, DWORD f, bool leafscopeViewer, bool coverPageOffered) {
  if (c.coverPage.checked) {
    Disable(c.separatePages);
    Disable(c.encryption);
  } else if (c.separatePages.checked) {
    Disable(c.coverPage);
    OfferEncryption(c, f);
  } else if (c.encryption.checked) {
    Disable(c.coverPage);
    c.separatePages.enabled = SeparatePagesAllowed(f, leafscopeViewer);
    c.separatePages.checked = false;
  } else {
    c.coverPage.enabled = coverPageOffered;
    if (!coverPageOffered) c.coverPage.checked = false;
    OfferEncryption(c, f);
    const bool wasEnabled = c.separatePages.enabled;
    c.separatePages.enabled = SeparatePagesAllowed(f, leafscopeViewer);
    if (c.separatePages.enabled && !wasEnabled) c.separatePages.checked = false;
    if (!IsMultipageFormat(f)) c.separatePages.checked = true;
  }
  if (!coverPageOffered) Disable(c.coverPage);
}
