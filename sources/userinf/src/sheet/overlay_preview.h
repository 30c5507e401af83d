// The small page preview of the text overlays (the annotation line, the page header and footer,
// the text stamp): where the page and the text land, as pure functions the tests read, and the
// drawing of the picture through the layer's GDI.
#pragma once
#include <string>

#include <win/windows.h>

// The box the preview page is fitted into, in preview pixels.
struct OverlayPreviewBox {
  int width;
  int height;
};
inline constexpr OverlayPreviewBox kAnnotationPreviewBox{135, 165};
inline constexpr OverlayPreviewBox kOverlayDialogPreviewBox{175, 240};

// The page in device pixels: the paper (tenths of a millimetre) at the X resolution on both axes,
// turned for landscape. A paper or resolution of 0 or less gives a page of 0 x 0.
struct OverlayPageSize {
  int width;
  int height;
};
OverlayPageSize ComputeOverlayPageSize(int paperWidth, int paperLength, int xDpi, bool landscape);

// The preview page in preview pixels and the scale from page pixels. A page of no size cannot be
// scaled: it fills the box with scale 0, and nothing is drawn on it.
struct OverlayPreviewFrame {
  int width;
  int height;
  double scale;
};
OverlayPreviewFrame FitOverlayPreview(OverlayPageSize page, OverlayPreviewBox box);

// 0.5 added and the fraction cut off, kept inside an int.
int RoundOverlay(double value);

// An offset of the stored unit (0 tenths of a millimetre, 1 hundredths of an inch, 2 pixels) in
// page pixels. Pixels of Y are taken at the Y resolution; a resolution of 0 leaves them as they are.
POINT ConvertOverlayOffset(int unit, LONG x, LONG y, int xDpi, int yDpi);

// A rotation in degrees as an angle from 0 to 359.
int NormalizeOverlayAngle(LONG degrees);

// How far the box of a text w x h turned by the angle (counter-clockwise, 0-359) reaches from its
// anchor, the bottom left of the unturned text; each extent rounded.
struct RotatedTextBox {
  int up;
  int left;
  int down;
  int right;
};
RotatedTextBox ComputeRotatedTextBox(int textWidth, int textHeight, int angle);

// Where the anchor lies for the five positions (0 top left, 1 top right, 2 centre, 3 bottom
// left, 4 bottom right; any other code is the top left) on a page W x H.
POINT OverlayCornerAnchor(int position, int pageWidth, int pageHeight, const RotatedTextBox& box);

// The top left of a header (or footer) text w x h for the positions 0 left, 1 centre, 2 right
// (any other code is the left), one preview pixel in from the side at the scale.
POINT HeaderFooterAnchor(int position, bool footer, int pageWidth, int pageHeight, int textWidth, int textHeight,
                         double scale);

// The text stamp's colour at a visibility list index (0 full strength, 9 faintest): each channel
// moved toward white; an index of none (-1) goes past full strength and stays within 0-255.
COLORREF FadeOverlayColour(COLORREF colour, int visibilityIndex);

// One preview to draw.
enum class OverlayAnchorKind { Corners, Header, Footer };
struct OverlayPreviewRequest {
  OverlayPreviewBox box = kAnnotationPreviewBox;
  int paperWidth = 0;   // tenths of a millimetre
  int paperLength = 0;
  int xDpi = 0;
  int yDpi = 0;
  bool landscape = false;
  LOGFONTW font{};
  LONG rotation = 0;    // degrees, counter-clockwise
  std::u16string text;
  COLORREF colour = 0;
  OverlayAnchorKind anchor = OverlayAnchorKind::Corners;
  int position = 0;
  int unit = 2;
  LONG offsetX = 0;
  LONG offsetY = 0;
};

// Where the request puts things, for a text of the given extent in page pixels.
struct OverlayPreviewLayout {
  OverlayPageSize page;
  OverlayPreviewFrame frame;
  POINT origin;   // where the text is drawn, in page pixels, offsets added
  bool drawsText; // false on a page of no size
};
OverlayPreviewLayout LayOutOverlayPreview(const OverlayPreviewRequest& request, int textWidth, int textHeight);

// The font the preview draws with: the request's (Arial 16 for a height of 0), at the device's
// resolution, turned by the rotation.
LOGFONTW OverlayPreviewFont(const OverlayPreviewRequest& request);

// The picture: a shadowed, framed page with the text on it; NULL when no bitmap can be made. The
// layout used is given back when asked for.
HBITMAP DrawOverlayPreview(const OverlayPreviewRequest& request, OverlayPreviewLayout* layout = nullptr);

// Puts the picture into the SS_BITMAP static and deletes the one it showed before.
void ShowOverlayPreviewPicture(HWND dialog, int control, HBITMAP picture);
