#include "image_button.h"

namespace jobstarter {
namespace {

constexpr UINT_PTR kSubclassId = 0x51424E;

// Premultiplied once, however many states show it.
std::shared_ptr<CImage> Premultiplied(std::shared_ptr<CImage> image) {
  if (image->GetBPP() == 32) image->Premultiply();
  return image;
}

std::shared_ptr<CImage> LoadPicture(HINSTANCE module, UINT id) {
  if (id == 0) return nullptr;
  auto image = std::make_shared<CImage>();
  if (!image->LoadFromResource(module, id)) return nullptr;
  return Premultiplied(std::move(image));
}

std::shared_ptr<CImage> LoadPictureFile(LPCWSTR file) {
  if (!file || !*file) return nullptr;
  auto image = std::make_shared<CImage>();
  if (!image->LoadFromFile(file)) return nullptr;
  return Premultiplied(std::move(image));
}

}  // namespace

CImageButton::CImageButton()
    : normalColour_(GetSysColor(COLOR_BTNFACE)),
      hoverColour_(GetSysColor(COLOR_BTNFACE)),
      pressedColour_(GetSysColor(COLOR_BTNFACE)),
      disabledColour_(GetSysColor(COLOR_BTNFACE)) {}

CImageButton::~CImageButton() { Unsubclass(); }

void CImageButton::Unsubclass() {
  if (m_hWnd && IsWindow(m_hWnd)) RemoveWindowSubclass(m_hWnd, SubclassProc, kSubclassId);
  m_hWnd = nullptr;
}

BOOL CImageButton::SubclassDlgItem(UINT id, HWND parent) {
  HWND button = GetDlgItem(parent, static_cast<int>(id));
  if (!button) return FALSE;
  Unsubclass();
  if (!SetWindowSubclass(button, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) return FALSE;
  m_hWnd = button;
  return TRUE;
}

BOOL CImageButton::SetImages(HINSTANCE module, UINT normal, UINT hover, UINT pressed, UINT disabled, BOOL resize) {
  return UsePictures(LoadPicture(module, normal), LoadPicture(module, hover), LoadPicture(module, pressed),
                     LoadPicture(module, disabled), resize);
}

BOOL CImageButton::SetImages(HINSTANCE module, UINT normal, UINT hover, UINT pressed, BOOL resize) {
  return SetImages(module, normal, hover, pressed, 0, resize);
}

BOOL CImageButton::SetImages(LPCWSTR file) {
  std::shared_ptr<CImage> picture = LoadPictureFile(file);
  return UsePictures(picture, picture, picture, nullptr, FALSE);
}

void CImageButton::SetColours(COLORREF normal, COLORREF hover, COLORREF pressed) {
  SetColours(normal, hover, pressed, normal);
}

void CImageButton::SetColours(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled) {
  normalColour_ = normal;
  hoverColour_ = hover;
  pressedColour_ = pressed;
  disabledColour_ = disabled;
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

BOOL CImageButton::UsePictures(std::shared_ptr<CImage> normal, std::shared_ptr<CImage> hover,
                               std::shared_ptr<CImage> pressed, std::shared_ptr<CImage> disabled, BOOL resize) {
  normal_ = std::move(normal);
  hover_ = std::move(hover);
  pressed_ = std::move(pressed);
  disabled_ = std::move(disabled);
  if (m_hWnd) {
    // A quick second click is two clicks, not a double click.
    const ULONG_PTR style = GetClassLongPtrW(m_hWnd, GCL_STYLE);
    if (style & CS_DBLCLKS) SetClassLongPtrW(m_hWnd, GCL_STYLE, static_cast<LONG_PTR>(style & ~CS_DBLCLKS));
    if (resize && normal_)
      SetWindowPos(m_hWnd, nullptr, 0, 0, normal_->GetWidth(), normal_->GetHeight(),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return normal_ && hover_ && pressed_;
}

void CImageButton::DrawItem(const DRAWITEMSTRUCT* item) {
  if (!item) return;
  COLORREF colour = normalColour_;
  const CImage* picture = normal_.get();
  if (item->itemState & ODS_SELECTED) {
    colour = pressedColour_;
    picture = pressed_.get();
  } else if (hovering_ && !(item->itemState & ODS_DISABLED)) {
    colour = hoverColour_;
    picture = hover_.get();
  }
  if (item->itemState & ODS_DISABLED) {
    colour = disabledColour_;
    if (disabled_) picture = disabled_.get();
  }
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(item->hDC, &item->rcItem, brush);
  DeleteObject(brush);
  if (!picture) return;
  const RECT& r = item->rcItem;
  const int left = (r.left + r.right - picture->GetWidth()) / 2;
  const int top = (r.top + r.bottom - picture->GetHeight()) / 2;
  if (!picture->AlphaBlend(item->hDC, left, top, 255)) picture->BitBlt(item->hDC, left, top);
}

LRESULT CALLBACK CImageButton::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR data) {
  auto* self = reinterpret_cast<CImageButton*>(data);
  switch (message) {
    case WM_MOUSEMOVE:
      if (!self->hovering_) {
        TRACKMOUSEEVENT track{sizeof track, TME_HOVER | TME_LEAVE, hwnd, HOVER_DEFAULT};
        TrackMouseEvent(&track);
        self->hovering_ = true;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      break;
    case WM_MOUSELEAVE:
      self->hovering_ = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case WM_MOUSEHOVER:
      return 0;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, SubclassProc, kSubclassId);
      self->m_hWnd = nullptr;
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace jobstarter
