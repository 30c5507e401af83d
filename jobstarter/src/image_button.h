// An owner-drawn push button that shows a picture with per-pixel transparency, with its own
// picture and background colour for the normal, hover, pressed and disabled states.
#pragma once

#include <memory>

#include <win/windows.h>

#include "image.h"

namespace jobstarter {

class CImageButton {
 public:
  CImageButton();
  ~CImageButton();
  CImageButton(const CImageButton&) = delete;
  CImageButton& operator=(const CImageButton&) = delete;

  // Takes over the dialog's button (it has the owner-draw style).
  BOOL SubclassDlgItem(UINT id, HWND parent);
  // Loads the pictures from the module's "PNG" resources (disabled may be 0: none); with
  // `resize` the button takes the normal picture's size. TRUE when normal, hover and pressed
  // were loaded.
  BOOL SetImages(HINSTANCE module, UINT normal, UINT hover, UINT pressed, UINT disabled, BOOL resize);
  // The same without a disabled picture.
  BOOL SetImages(HINSTANCE module, UINT normal, UINT hover, UINT pressed, BOOL resize);
  // One PNG file shown in the normal, hover and pressed states; TRUE when it was loaded.
  BOOL SetImages(LPCWSTR file);
  // Background colours of the states; with three, the disabled state takes the normal colour.
  void SetColours(COLORREF normal, COLORREF hover, COLORREF pressed);
  void SetColours(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled);
  // The parent's WM_DRAWITEM for this button.
  void DrawItem(const DRAWITEMSTRUCT* item);

  HWND m_hWnd = nullptr;
  bool Hovering() const { return hovering_; }

 private:
  static LRESULT CALLBACK SubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  void Unsubclass();
  // Takes the pictures of the states, fits the button to them and repaints it.
  BOOL UsePictures(std::shared_ptr<CImage> normal, std::shared_ptr<CImage> hover, std::shared_ptr<CImage> pressed,
                   std::shared_ptr<CImage> disabled, BOOL resize);

  COLORREF normalColour_, hoverColour_, pressedColour_, disabledColour_;
  // One picture may fill several states: each is freed once.
  std::shared_ptr<CImage> normal_, hover_, pressed_, disabled_;
  bool hovering_ = false;
};

}  // namespace jobstarter
