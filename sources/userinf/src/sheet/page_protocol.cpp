// The steps every page of the sheet takes around its own work: its initialisation, its help icon
// and its end.
#include <settings/lifecycle.h>

#include "help_icon.h"
#include "sheet/property_sheet.h"
#include "sheet/sheet_services.h"

PropertySheetContext* GetPageContext(HWND page) {
  return page ? reinterpret_cast<PropertySheetContext*>(GetWindowLongPtrW(page, DWLP_USER)) : nullptr;
}

PropertySheetContext* BeginPageInit(HWND page, LPARAM pageRecord, LPCWSTR balloonTemplate) {
  const auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(pageRecord);
  auto* context = record ? reinterpret_cast<PropertySheetContext*>(record->lParam) : nullptr;
  if (!context) return nullptr;
  context->BaselineDevMode = *context->WorkingDevMode;
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
  CreatePageTooltips(balloonTemplate, page, context);
  return context;
}

void KeepPageReadOnly(HWND page, const PropertySheetContext* context) {
  if (!page || !context || !context->ReadOnly) return;
  for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) EnableWindow(child, FALSE);
}

void FinishPageInit(HWND page, PropertySheetContext* context) {
  if (!context) return;
  drvui::SetHelpIcon(page, context->ResourceLibrary);
  UpdatePageChangedState(page, context);
  KeepPageReadOnly(page, context);
  const int show = IsApplyButtonVisible(page, context) ? SW_SHOW : SW_HIDE;
  ShowWindow(GetDlgItem(page, kRestoreDefaultsButton), show);
  ShowWindow(GetDlgItem(page, kRestoreDefaultsInfoIcon), show);
}

void RestorePageDefaults(PropertySheetContext* context) {
  if (!context) return;
  DefaultEnvironment(context->Printer, context->WorkingDevMode);
  context->SelectedProfile[0] = 0;
  context->ImageFileName[0] = 0;
}

BOOL HandleHelpIconMouse(HWND page, UINT message, LPARAM lParam, PropertySheetContext* context, int topic) {
  return drvui::HelpIconMouse(page, message, lParam, context ? context->Printer : nullptr, topic) ? TRUE : FALSE;
}

INT_PTR HandlePageNotify(HWND page, PropertySheetContext* context, LPARAM lParam, const PageNotifyHandlers& handlers) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (!header) return FALSE;
  switch (header->code) {
    case PSN_SETACTIVE:
      if (handlers.setActive) handlers.setActive();
      SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
      return TRUE;
    case PSN_KILLACTIVE: {
      const bool stay = handlers.mayLeave && !handlers.mayLeave();
      SetWindowLongPtrW(page, DWLP_MSGRESULT, stay ? TRUE : FALSE);
      return TRUE;
    }
    case PSN_APPLY:
      OnApply(page, context, handlers.showRestartWarning);
      return TRUE;
    case PSN_QUERYCANCEL:
      OnCancel(context);
      SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);
      return TRUE;
  }
  return FALSE;
}

void EndPage(HWND page) { drvui::DropHelpIcon(page); }


namespace {
// How deep the calling thread is in page procedures: a command a page sends itself while it
// handles another message (an edit's EN_CHANGE as the page fills it in) is part of that work.
thread_local int t_pageDepth = 0;
struct PageDepth {
  PageDepth() { ++t_pageDepth; }
  ~PageDepth() { --t_pageDepth; }
  PageDepth(const PageDepth&) = delete;
  PageDepth& operator=(const PageDepth&) = delete;
};
}  // namespace

INT_PTR RunPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam, const PageProcedure& procedure) {
  const PageDepth depth;
  ForwardCommandToBalloon(page, message, wParam, lParam);
  if (message == WM_INITDIALOG) return procedure.init(page, lParam);
  PropertySheetContext* context = GetPageContext(page);
  if (!context) return FALSE;
  switch (message) {
    case WM_DESTROY:
      if (procedure.destroy) procedure.destroy(page, context);
      EndPage(page);
      return FALSE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
      return HandleHelpIconMouse(page, message, lParam, context, procedure.helpTopic);
    case WM_COMMAND:
      // A read-only sheet changes nothing, whatever notification its controls send.
      if (context->ReadOnly) return TRUE;
      // What changed before a command of the user's is not the sheet's doing.
      if (t_pageDepth == 1) NoteOthersWrites(context->WorkingDevMode, &context->Writes);
      if (LOWORD(wParam) == kRestoreDefaultsButton) {
        if (HIWORD(wParam) == BN_CLICKED && ConfirmRestoreDefaults(context, page)) {
          RestorePageDefaults(context);
          (procedure.afterDefaults ? procedure.afterDefaults : procedure.setActive)(page, context);
          UpdatePageChangedState(page, context);
        }
        return TRUE;
      }
      if (procedure.command && procedure.command(page, context, LOWORD(wParam), HIWORD(wParam))) {
        if (procedure.showSettings) procedure.showSettings(page, context);
        UpdatePageChangedState(page, context);
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (procedure.beforeApply && header && header->code == PSN_APPLY && !context->ReadOnly)
        procedure.beforeApply(page, context);
      PageNotifyHandlers handlers{.setActive = [&] { procedure.setActive(page, context); }};
      if (procedure.mayLeave) handlers.mayLeave = [&] { return procedure.mayLeave(page, context); };
      const INT_PTR handled = HandlePageNotify(page, context, lParam, handlers);
      // Showing the settings again enables controls by the settings' rules.
      KeepPageReadOnly(page, context);
      // A page may write as it is left or shown, without a change state to bring up to date.
      if (header && header->code <= PSN_FIRST && header->code > PSN_FIRST - 100 && !context->ReadOnly)
        NoteSheetWrites(context->WorkingDevMode, &context->Writes);
      return handled;
    }
  }
  return procedure.other ? procedure.other(page, context, message, wParam, lParam) : FALSE;
}
