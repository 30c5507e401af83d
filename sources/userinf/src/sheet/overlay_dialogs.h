// The page header, page footer and text stamp dialogs: one dialog procedure over a table of the
// three kinds (their templates, controls, registry values and messages), each with its page
// preview. Nothing is written before OK.
#pragma once
#include <drvui/text_overlays.h>
#include <win/windows.h>

struct QuorvaneDEVMODE;

enum class OverlayKind { Header, Footer, TextStamp };

// What a dialog edits while it is open; zero-filled before it starts.
struct HeaderFooterDialogState {
  HMODULE resources;
  QuorvaneDEVMODE* devmode;
  LOGFONTW font;
  COLORREF colour;
  WCHAR expandedText[128];   // the text of the last preview
  WCHAR acceptedX[32];       // the last accepted texts of the offset edits
  WCHAR acceptedY[32];
};
struct TextStampDialogState : HeaderFooterDialogState {
  BOOL saveAsMode;
  WCHAR acceptedRotation[32];
};

// The dialogs; each returns the dialog's result, 0 at once with no owner or no record.
INT_PTR ShowHeaderDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode);
INT_PTR ShowFooterDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode);
// ShowTextStampDialog and ShowTextStampDialogForSaveAs: drvui/text_overlays.h.

INT_PTR CALLBACK HeaderDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FooterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TextStampDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The preview: the text with its macros expanded into the label and the state, then the picture.
void UpdateHeaderPreview(HWND dialog, HeaderFooterDialogState* state);
void UpdateFooterPreview(HWND dialog, HeaderFooterDialogState* state);
void UpdateTextStampPreview(HWND dialog, TextStampDialogState* state);
void DrawHeaderPreview(HWND dialog, HeaderFooterDialogState* state);
void DrawFooterPreview(HWND dialog, HeaderFooterDialogState* state);
void DrawTextStampPreview(HWND dialog, TextStampDialogState* state);

// The names of the registry values OK writes, in the order it writes them, are told to this
// function as each is written (NULL: nobody listens).
using OverlayWriteListener = void (*)(LPCWSTR valueName);
void SetOverlayWriteListener(OverlayWriteListener listener);

// A macro of the macro lists by its code 0-11; NULL for another code.
LPCWSTR OverlayMacroText(int code);
// The text after the insert button: the macro appended, cut at 127 characters.
void AppendOverlayMacro(LPWSTR text, int code);
