#include "ui/win32/win32_dialog.h"

// The common controls' header needs the Windows header before it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>
// clang-format on

#include <algorithm>

#include "platform/win32/wide_text.h"
#include "ui/win32/dialog_template.h"
#include "ui/win32/window_fonts.h"

namespace vo {

namespace {

constexpr COLORREF kWarningRed = RGB(255, 0, 0);
constexpr UINT_PTR kHeaderStripSubclass = 1;
// The strip is a plain static child (child, visible, grey frame) that the front end paints.
constexpr DWORD kHeaderStripStyle = WS_CHILD | WS_VISIBLE | SS_GRAYFRAME;

// Text for a control. Text that is not valid UTF-8 (a name from the network, say) has no UTF-16
// form; its place shows the replacement character rather than nothing.
std::wstring Wide(std::string_view text) {
  return WideFromUtf8(text).value_or(std::wstring(1, L'\uFFFD'));
}

std::string TextOf(HWND control) {
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return Utf8FromWide(text);
}

UINT MessageBoxStyle(const Message& message) {
  UINT style = 0;
  switch (message.buttons) {
    case MessageButtons::kOk:
      style = MB_OK;
      break;
    case MessageButtons::kOkCancel:
      style = MB_OKCANCEL;
      break;
    case MessageButtons::kYesNo:
      style = MB_YESNO;
      break;
  }
  switch (message.icon) {
    case MessageIcon::kInformation:
      return style | MB_ICONINFORMATION;
    case MessageIcon::kQuestion:
      return style | MB_ICONQUESTION;
    case MessageIcon::kWarning:
      return style | MB_ICONWARNING;
    case MessageIcon::kError:
      return style | MB_ICONERROR;
  }
  return style;
}

// The window's size in pixels for a width in dialog units of its font.
int PixelsAcross(HWND window, int dialogUnits) {
  RECT rect{0, 0, dialogUnits, 0};
  MapDialogRect(window, &rect);
  return rect.right;
}

// The pixels that `text` takes on one line in `control`'s font.
int TextWidth(HWND control, const std::wstring& text) {
  HDC dc = GetDC(control);
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

int LineHeight(HWND control) {
  HDC dc = GetDC(control);
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  if (old) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return metrics.tmHeight;
}

// The pixels a one-line control needs for `text`: the text and, for buttons and check boxes, the
// frame or box drawn around it. Zero for a control that wraps or shows no text.
int NeededWidth(HWND control, ControlKind kind, const std::wstring& text) {
  if (text.empty()) return 0;
  RECT rect{};
  GetClientRect(control, &rect);
  switch (kind) {
    case ControlKind::kLabel:
      // A label with room for two lines wraps its text.
      return rect.bottom < 2 * LineHeight(control) ? TextWidth(control, text) + 1 : 0;
    case ControlKind::kButton:
    case ControlKind::kDefaultButton:
      // Half a line of room on either side of the text, inside the button's edges.
      return TextWidth(control, text) + LineHeight(control) + 2 * GetSystemMetrics(SM_CXEDGE);
    case ControlKind::kCheckBox:
      return TextWidth(control, text) + GetSystemMetrics(SM_CXMENUCHECK) +
             2 * GetSystemMetrics(SM_CXEDGE);
    default:
      return 0;
  }
}

bool IsPicture(HWND control) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
  wchar_t className[16] = {};
  GetClassNameW(control, className, 16);
  const DWORD type = style & SS_TYPEMASK;
  return lstrcmpiW(className, L"Static") == 0 && (type == SS_ICON || type == SS_BITMAP);
}

}  // namespace

Win32Dialog::Win32Dialog(HINSTANCE module, int templateId, std::vector<ControlRow> rows,
                         const WindowFonts& fonts, GradientFillFunction gradientFill,
                         std::map<int, std::string> samples)
    : module_(module),
      templateId_(templateId),
      rows_(std::move(rows)),
      fonts_(fonts),
      gradientFill_(gradientFill),
      samples_(std::move(samples)) {
  for (const ControlRow& row : rows_) {
    if (row.kind == ControlKind::kListView)
      playerList_ = std::make_unique<Win32PlayerList>(changes_);
    if (row.id != kStaticControl) texts_[row.id] = row.text;
  }
}

Win32Dialog::~Win32Dialog() {
  if (window_) DestroyWindow(window_);
}

bool Win32Dialog::Create(HWND owner) {
  std::vector<std::byte> dialogTemplate = LoadDialogTemplate(module_, templateId_);
  if (!ClearVisibleStyle(dialogTemplate)) return false;
  CreateDialogIndirectParamW(module_, reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()),
                             owner, &Win32Dialog::Procedure, reinterpret_cast<LPARAM>(this));
  return window_ != nullptr;
}

void Win32Dialog::RunModal(HWND owner) {
  std::vector<std::byte> dialogTemplate = LoadDialogTemplate(module_, templateId_);
  if (dialogTemplate.empty()) return;
  modal_ = true;
  DialogBoxIndirectParamW(module_, reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()),
                          owner, &Win32Dialog::Procedure, reinterpret_cast<LPARAM>(this));
  modal_ = false;
}

void Win32Dialog::EndModal() {
  if (window_ && modal_) EndDialog(window_, 0);
}

INT_PTR CALLBACK Win32Dialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    auto* self = reinterpret_cast<Win32Dialog*>(lParam);
    self->Initialise(window);
    // The focus starts on the default button, not on the first box, whose text would show
    // selected.
    for (const ControlRow& row : self->rows_) {
      if (row.kind != ControlKind::kDefaultButton) continue;
      HWND button = GetDlgItem(window, row.id);
      // The window itself is not shown yet: the button's own style says whether it shows.
      if (button && (GetWindowLongPtrW(button, GWL_STYLE) & WS_VISIBLE) &&
          IsWindowEnabled(button)) {
        SetFocus(button);
        return FALSE;
      }
    }
    return TRUE;
  }
  auto* self = reinterpret_cast<Win32Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
  return self ? self->Handle(message, wParam, lParam) : FALSE;
}

void Win32Dialog::Initialise(HWND window) {
  window_ = window;
  {
    auto lock = changes_.Lock();
    // Each window made from the template starts from the template's texts.
    checked_.clear();
    for (const ControlRow& row : rows_) {
      if (row.id != kStaticControl) texts_[row.id] = row.text;
    }
  }
  changes_.SetWindow(window);
  for (const ControlRow& row : rows_) {
    HWND control = row.id == kStaticControl ? nullptr : GetDlgItem(window, row.id);
    HFONT font = fonts_.Font(row.font);
    if (control && font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  FitTextsAcross();
  for (const ControlRow& row : rows_) {
    HWND control = row.id == kStaticControl ? nullptr : GetDlgItem(window, row.id);
    if (row.kind == ControlKind::kHeaderStrip) {
      RECT rect{row.rect.x, row.rect.y, row.rect.x + row.rect.width, row.rect.y + row.rect.height};
      MapDialogRect(window, &rect);
      rect.left = MulDiv(rect.left, widenedAcross_, templateAcross_);
      rect.right = MulDiv(rect.right, widenedAcross_, templateAcross_);
      control =
          CreateWindowExW(0, L"STATIC", L"", kHeaderStripStyle, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, window,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), module_, nullptr);
      if (control) {
        SetWindowSubclass(control, &Win32Dialog::HeaderStripProcedure, kHeaderStripSubclass,
                          reinterpret_cast<DWORD_PTR>(this));
      }
    }
    if (!control) continue;
    if (HFONT font = fonts_.Font(row.font))
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (row.startsHidden) ShowWindow(control, SW_HIDE);
    if (row.style & kStartsDisabled) EnableWindow(control, FALSE);
    if (row.kind == ControlKind::kListView && playerList_) {
      // One column over the list's width, leaving room for a vertical scroll bar.
      RECT client{};
      GetClientRect(control, &client);
      std::wstring header = Wide(row.text);
      LVCOLUMNW column{};
      column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
      column.fmt = LVCFMT_LEFT;
      column.cx = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL);
      column.pszText = header.data();
      SendMessageW(control, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
      SendMessageW(control, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                   LVS_EX_FULLROWSELECT);
      playerList_->SetControl(control);
    }
  }
  if (events_.initialised) events_.initialised();
}

void Win32Dialog::FitTextsAcross() {
  // The template's pixels across for 4 dialog units: the font's average character width.
  RECT unit{0, 0, 4, 8};
  MapDialogRect(window_, &unit);
  templateAcross_ = std::max<int>(unit.right, 1);
  widenedAcross_ = templateAcross_;
  for (const ControlRow& row : rows_) {
    HWND control = row.id == kStaticControl ? nullptr : GetDlgItem(window_, row.id);
    if (!control) continue;
    RECT rect{};
    GetWindowRect(control, &rect);
    const int width = rect.right - rect.left;
    if (width <= 0) continue;
    std::vector<std::wstring> texts{Wide(row.text)};
    if (auto sample = samples_.find(row.id); sample != samples_.end()) {
      texts.push_back(Wide(sample->second));
    }
    for (const std::wstring& text : texts) {
      const int needed = NeededWidth(control, row.kind, text);
      while (MulDiv(width, widenedAcross_, templateAcross_) < needed) ++widenedAcross_;
    }
  }
  if (widenedAcross_ == templateAcross_) return;
  // Every control keeps its place in proportion; pictures keep their size.
  for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&rect), 2);
    const int width = rect.right - rect.left;
    SetWindowPos(child, nullptr, MulDiv(rect.left, widenedAcross_, templateAcross_), rect.top,
                 IsPicture(child) ? width : MulDiv(width, widenedAcross_, templateAcross_),
                 rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT frame{};
  GetWindowRect(window_, &frame);
  RECT client{};
  GetClientRect(window_, &client);
  const int extra = MulDiv(client.right, widenedAcross_, templateAcross_) - client.right;
  // Widened about its centre, where the template placed it.
  SetWindowPos(window_, nullptr, frame.left - extra / 2, frame.top,
               frame.right - frame.left + extra, frame.bottom - frame.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR Win32Dialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kApplyChangesMessage:
      // The queue of this window, or another queue that delivers through it.
      reinterpret_cast<WindowChanges*>(lParam)->ApplyAll();
      return TRUE;
    case WM_COMMAND:
      Command(wParam);
      return TRUE;
    case WM_CLOSE:
      if (events_.closeBox) events_.closeBox();
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code == LVN_ITEMCHANGED && playerList_ &&
          (reinterpret_cast<const NMLISTVIEW*>(lParam)->uChanged & LVIF_STATE)) {
        playerList_->TakeSelectionFromControl();
        if (events_.selectionChanged) events_.selectionChanged();
      }
      return FALSE;
    }
    case WM_CTLCOLORSTATIC:
      return StaticColours(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DESTROY:
      if (events_.destroyed) events_.destroyed();
      if (playerList_) playerList_->SetControl(nullptr);
      changes_.SetWindow(nullptr);
      window_ = nullptr;
      return TRUE;
    default:
      break;
  }
  if (events_.message) {
    if (std::optional<INT_PTR> answer = events_.message(message, wParam, lParam)) return *answer;
  }
  return FALSE;
}

void Win32Dialog::Command(WPARAM wParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (code == EN_CHANGE) {
    // The user's typing, recorded as the logic's own changes are; a recorded change being applied
    // is in the record already, and a later one may be waiting behind it.
    if (changes_.Applying()) return;
    HWND control = GetDlgItem(window_, id);
    std::string typed = TextOf(control);
    auto lock = changes_.Lock();
    texts_[id] = std::move(typed);
    return;
  }
  // Clicks on buttons and menu items (0) and keyboard accelerators (1) are commands; the other
  // notifications are not.
  if (code != BN_CLICKED && code != 1) return;
  const ControlRow* row = RowOf(id);
  if (row && row->kind == ControlKind::kCheckBox) {
    const bool checked = IsDlgButtonChecked(window_, id) == BST_CHECKED;
    auto lock = changes_.Lock();
    checked_[id] = checked;
  }
  if (events_.command) events_.command(id);
}

INT_PTR Win32Dialog::StaticColours(HDC dc, HWND control) {
  const ControlRow* row = RowOf(GetDlgCtrlID(control));
  if (!row) return FALSE;
  if (row->style & kWarningColour) {
    SetTextColor(dc, kWarningRed);
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
  }
  if (row->style & kPasscodeColour) {
    SetTextColor(dc, RGB(kPasscodeGreen.red, kPasscodeGreen.green, kPasscodeGreen.blue));
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
  }
  return FALSE;
}

LRESULT CALLBACK Win32Dialog::HeaderStripProcedure(HWND strip, UINT message, WPARAM wParam,
                                                   LPARAM lParam, UINT_PTR, DWORD_PTR self) {
  return reinterpret_cast<Win32Dialog*>(self)->HandleHeaderStrip(strip, message, wParam, lParam);
}

LRESULT Win32Dialog::HandleHeaderStrip(HWND strip, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      // A static control lets clicks through to the window below it; the strip takes its own.
      return HTCLIENT;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(strip, &paint);
      RECT client{};
      GetClientRect(strip, &client);
      PaintHeaderStripInto(dc, client, events_.headerPage ? events_.headerPage() : 0,
                           GetSysColor(COLOR_BTNFACE), fonts_.Font(FontRole::kBold), gradientFill_);
      EndPaint(strip, &paint);
      return 0;
    }
    case WM_LBUTTONUP: {
      RECT client{};
      GetClientRect(strip, &client);
      if (events_.headerClicked) {
        events_.headerClicked(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), client.right,
                              client.bottom);
      }
      return 0;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(strip, &Win32Dialog::HeaderStripProcedure, kHeaderStripSubclass);
      break;
    default:
      break;
  }
  return DefSubclassProc(strip, message, wParam, lParam);
}

const ControlRow* Win32Dialog::RowOf(int id) const {
  if (id == kStaticControl) return nullptr;
  for (const ControlRow& row : rows_) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

void Win32Dialog::QueueFor(int id, std::function<void(HWND control)> change) {
  changes_.Queue([this, id, change = std::move(change)] {
    if (!window_) return;
    if (HWND control = GetDlgItem(window_, id)) change(control);
  });
}

void Win32Dialog::ShowControl(int id, bool shown) {
  {
    auto lock = changes_.Lock();
    QueueFor(id, [shown](HWND control) { ShowWindow(control, shown ? SW_SHOWNORMAL : SW_HIDE); });
  }
  changes_.Deliver();
}

void Win32Dialog::SetControlText(int id, std::string_view text) {
  {
    auto lock = changes_.Lock();
    texts_[id] = std::string(text);
    QueueFor(id, [shown = Wide(text)](HWND control) { SetWindowTextW(control, shown.c_str()); });
  }
  changes_.Deliver();
}

std::string Win32Dialog::ControlText(int id) const {
  auto lock = changes_.Lock();
  auto found = texts_.find(id);
  return found == texts_.end() ? std::string() : found->second;
}

void Win32Dialog::SetControlChecked(int id, bool checked) {
  {
    auto lock = changes_.Lock();
    checked_[id] = checked;
    QueueFor(id, [checked](HWND control) {
      SendMessageW(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    });
  }
  changes_.Deliver();
}

bool Win32Dialog::ControlChecked(int id) const {
  auto lock = changes_.Lock();
  auto found = checked_.find(id);
  return found != checked_.end() && found->second;
}

void Win32Dialog::EnableControl(int id, bool enabled) {
  {
    auto lock = changes_.Lock();
    QueueFor(id, [enabled](HWND control) { EnableWindow(control, enabled ? TRUE : FALSE); });
  }
  changes_.Deliver();
}

void Win32Dialog::SetControlWidth(int id, int width) {
  {
    auto lock = changes_.Lock();
    if (!RowOf(id)) return;
    QueueFor(id, [this, width](HWND control) {
      RECT rect{};
      GetWindowRect(control, &rect);
      const int pixels = MulDiv(PixelsAcross(window_, width), widenedAcross_, templateAcross_);
      SetWindowPos(control, nullptr, 0, 0, pixels, rect.bottom - rect.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
  }
  changes_.Deliver();
}

void Win32Dialog::Refresh() {
  changes_.PostRedraw([this] {
    if (events_.refreshed) events_.refreshed();
    if (window_) {
      RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
  });
}

void Win32Dialog::HideWindow() {
  changes_.Post([this] {
    if (window_) ShowWindow(window_, SW_HIDE);
  });
}

void Win32Dialog::ShowWindowInFront() {
  changes_.Post([this] {
    if (!window_) return;
    ShowWindow(window_, SW_RESTORE);
    SetForegroundWindow(window_);
  });
}

MessageAnswer Win32Dialog::Ask(const Message& message) {
  const std::wstring caption = Wide(message.caption);
  const std::wstring text = Wide(message.text);
  switch (MessageBoxW(window_, text.c_str(), caption.c_str(), MessageBoxStyle(message))) {
    case IDOK:
      return MessageAnswer::kOk;
    case IDCANCEL:
      return MessageAnswer::kCancel;
    case IDYES:
      return MessageAnswer::kYes;
    case IDNO:
      return MessageAnswer::kNo;
    default:
      // Closed by a quit request, or never shown.
      return UnansweredMessage(message.buttons);
  }
}

void Win32PlayerList::SetControl(HWND list) {
  list_ = list;
}

void Win32PlayerList::TakeSelectionFromControl() {
  // A row deleted by a recorded change has already moved the recorded selection.
  if (changes_.Applying() || !list_) return;
  // The control's rows match the record only once every recorded change is on it.
  changes_.ApplyAll();
  const auto index = SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
  auto lock = changes_.Lock();
  rows_.selected.reset();
  if (index >= 0) rows_.selected = static_cast<std::size_t>(index);
}

std::size_t Win32PlayerList::RowCount() const {
  auto lock = changes_.Lock();
  return rows_.Count();
}

std::string Win32PlayerList::RowText(std::size_t row) const {
  auto lock = changes_.Lock();
  return rows_.Text(row);
}

void Win32PlayerList::SetRowText(std::size_t row, std::string_view text) {
  {
    auto lock = changes_.Lock();
    if (!rows_.SetText(row, text)) return;
    changes_.Queue([this, row, shown = Wide(text)]() mutable {
      if (!list_) return;
      LVITEMW item{};
      item.iSubItem = 0;
      item.pszText = shown.data();
      SendMessageW(list_, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    });
  }
  changes_.Deliver();
}

void Win32PlayerList::InsertRow(std::size_t row, std::string_view text) {
  {
    auto lock = changes_.Lock();
    row = rows_.Insert(row, text);
    changes_.Queue([this, row, shown = Wide(text)]() mutable {
      if (!list_) return;
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(row);
      item.pszText = shown.data();
      SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    });
  }
  changes_.Deliver();
}

void Win32PlayerList::DeleteRow(std::size_t row) {
  {
    auto lock = changes_.Lock();
    if (!rows_.Delete(row)) return;
    changes_.Queue([this, row] {
      if (list_) SendMessageW(list_, LVM_DELETEITEM, row, 0);
    });
    QueueSelection();
  }
  changes_.Deliver();
}

void Win32PlayerList::QueueSelection() {
  changes_.Queue([this, selected = rows_.selected] {
    if (!list_) return;
    // The control keeps the selection as the record has it: none once its row has gone.
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    item.state = 0;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    if (selected) {
      item.state = LVIS_SELECTED;
      SendMessageW(list_, LVM_SETITEMSTATE, *selected, reinterpret_cast<LPARAM>(&item));
    }
  });
}

std::optional<std::size_t> Win32PlayerList::SelectedRow() const {
  auto lock = changes_.Lock();
  return rows_.selected;
}

}  // namespace vo
