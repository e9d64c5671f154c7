#include "ui/qt/qt_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTreeWidget>

#include "ui/qt/header_strip_widget.h"
#include "ui/qt/pictures.h"
#include "ui/qt/qt_player_list.h"

namespace vo {

namespace {

// Point sizes of the small labels (version and build) and of the passcode.
constexpr qreal kSmallPoints = 6;
constexpr qreal kLargePoints = 18;
// A port has at most five digits; the box takes no more.
constexpr int kNumberEditMaxLength = 5;
constexpr QColor kWarningRed{255, 0, 0};

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The windows' multi-line texts end their lines the Windows way.
QString WithPlainLineEnds(std::string_view text) {
  return ToQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QFont FontFor(FontRole role, const QFont& dialogFont) {
  QFont font = dialogFont;
  switch (role) {
    case FontRole::kNormal:
      break;
    case FontRole::kBold:
      font.setBold(true);
      break;
    case FontRole::kSmall:
      font.setPointSizeF(kSmallPoints);
      break;
    case FontRole::kLarge:
      font.setPointSizeF(kLargePoints);
      break;
  }
  return font;
}

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return QMessageBox::Information;
    case MessageIcon::kQuestion:
      return QMessageBox::Question;
    case MessageIcon::kWarning:
      return QMessageBox::Warning;
    case MessageIcon::kError:
      return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kOk:
      return QMessageBox::Ok;
    case MessageButtons::kOkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::kYesNo:
      return QMessageBox::Yes | QMessageBox::No;
  }
  return QMessageBox::Ok;
}

// An icon or bitmap: the picture drawn at the control's size, its proportions kept, from the
// control's top left corner as the templates' pictures sit.
QLabel* MakePicture(QWidget* parent, int picture, const QRect& rect) {
  auto* label = new QLabel(parent);
  const int side = std::min(rect.width(), rect.height());
  QSize size = picture == kIllustrationPicture ? rect.size() : QSize(side, side);
  label->setPixmap(PicturePixmap(picture, size, parent->devicePixelRatioF()));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// The pixels a one-line control needs for `text`: the text and, for buttons and check boxes, the
// frame or box the style draws around it. Zero for a control that wraps or shows no text.
int NeededWidth(QWidget* widget, const ControlRow& row, const QString& text, int height) {
  const int textWidth = widget->fontMetrics().horizontalAdvance(text);
  switch (row.kind) {
    case ControlKind::kLabel:
      // A label with room for two lines wraps its text.
      return height < 2 * widget->fontMetrics().height() ? textWidth + 1 : 0;
    case ControlKind::kButton:
    case ControlKind::kDefaultButton:
    case ControlKind::kCheckBox: {
      auto* button = static_cast<QAbstractButton*>(widget);
      const int frame =
          button->sizeHint().width() - widget->fontMetrics().horizontalAdvance(button->text());
      return textWidth + std::max(frame, 0);
    }
    default:
      return 0;
  }
}

}  // namespace

QtDialog::QtDialog(const WindowSpec& window, std::span<const ControlRow> controls, QWidget* owner,
                   const std::map<int, std::string>& samples)
    : QDialog(owner), units_(BaseUnitsOf(QApplication::font())), window_(window), changes_(this) {
  setWindowTitle(QString::fromUtf8(window.title));
  Qt::WindowFlags flags = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
  // The main window has a taskbar button and can be minimised; an owned one is a dialog.
  flags |= owner ? Qt::Dialog : (Qt::Window | Qt::WindowMinimizeButtonHint);
  setWindowFlags(flags);
  for (const ControlRow& row : controls) {
    QWidget* widget = BuildControl(row);
    placed_.emplace_back(widget, row);
    for (const QString& text :
         {WithPlainLineEnds(row.text),
          samples.contains(row.id) ? ToQString(samples.at(row.id)) : QString()}) {
      units_ =
          WidenedToFit(units_, row.rect.width,
                       NeededWidth(widget, row, text, DialogUnitsDown(units_, row.rect.height)));
    }
  }
  PlaceControls();
}

void QtDialog::PlaceControls() {
  for (auto& [widget, row] : placed_) widget->setGeometry(ToPixels(units_, row.rect));
  setFixedSize(DialogUnitsAcross(units_, window_.width), DialogUnitsDown(units_, window_.height));
}

QtDialog::~QtDialog() = default;

QWidget* QtDialog::BuildControl(const ControlRow& row) {
  const QRect rect = ToPixels(units_, row.rect);
  QWidget* widget = nullptr;
  const QString text = WithPlainLineEnds(row.text);
  switch (row.kind) {
    case ControlKind::kIcon:
    case ControlKind::kBitmap:
      widget = MakePicture(this, row.picture, rect);
      break;
    case ControlKind::kButton:
    case ControlKind::kDefaultButton: {
      auto* button = new QPushButton(text, this);
      button->setAutoDefault(false);
      button->setDefault(row.kind == ControlKind::kDefaultButton);
      connect(button, &QPushButton::clicked, this, [this, id = row.id] {
        if (events_.command) events_.command(id);
      });
      widget = button;
      break;
    }
    case ControlKind::kLabel: {
      auto* label = new QLabel(text, this);
      label->setWordWrap(true);
      label->setAlignment((row.style & kCentred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
      if (row.style & (kWarningColour | kPasscodeColour)) {
        QPalette colours = label->palette();
        const QColor colour =
            row.style & kWarningColour
                ? kWarningRed
                : QColor(kPasscodeGreen.red, kPasscodeGreen.green, kPasscodeGreen.blue);
        colours.setColor(QPalette::WindowText, colour);
        label->setPalette(colours);
      }
      widget = label;
      break;
    }
    case ControlKind::kCheckBox: {
      auto* box = new QCheckBox(text, this);
      connect(box, &QCheckBox::toggled, this, [this, id = row.id](bool checked) {
        auto lock = changes_.Lock();
        checked_[id] = checked;
      });
      connect(box, &QCheckBox::clicked, this, [this, id = row.id] {
        if (events_.command) events_.command(id);
      });
      widget = box;
      break;
    }
    case ControlKind::kNumberEdit: {
      auto* edit = new QLineEdit(text, this);
      edit->setValidator(
          new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
      edit->setMaxLength(kNumberEditMaxLength);
      connect(edit, &QLineEdit::textChanged, this, [this, id = row.id](const QString& typed) {
        auto lock = changes_.Lock();
        texts_[id] = typed.toStdString();
      });
      widget = edit;
      break;
    }
    case ControlKind::kListView: {
      auto* list = new QTreeWidget(this);
      list->setColumnCount(1);
      list->setHeaderLabels({text});
      list->setRootIsDecorated(false);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setSelectionBehavior(QAbstractItemView::SelectRows);
      list->header()->setStretchLastSection(true);
      playerList_ = std::make_unique<QtPlayerList>(list);
      connect(list, &QTreeWidget::itemSelectionChanged, this, [this] {
        playerList_->TakeSelectionFromWidget();
        if (events_.selectionChanged) events_.selectionChanged();
      });
      widget = list;
      break;
    }
    case ControlKind::kReadOnlyText: {
      auto* box = new QPlainTextEdit(text, this);
      box->setReadOnly(true);
      widget = box;
      break;
    }
    case ControlKind::kHeaderStrip:
      widget = new HeaderStripWidget(
          this, [this] { return events_.headerPage ? events_.headerPage() : 0; },
          [this](int x, int y, int width, int height) {
            if (events_.headerClicked) events_.headerClicked(x, y, width, height);
          });
      break;
  }
  widget->setFont(FontFor(row.font, QApplication::font()));
  if (row.style & kStartsDisabled) widget->setEnabled(false);
  if (row.startsHidden) widget->hide();
  // Static controls share one id; the others are found by it.
  if (row.id != kStaticControl) {
    widget->setObjectName(QString::number(row.id));
    widgets_[row.id] = widget;
    rects_[row.id] = row.rect;
    texts_[row.id] = row.text;
  }
  return widget;
}

QWidget* QtDialog::Control(int id) const {
  auto found = widgets_.find(id);
  return found == widgets_.end() ? nullptr : found->second;
}

void QtDialog::QueueFor(int id, std::function<void(QWidget&)> change) {
  QWidget* widget = Control(id);
  if (!widget) return;
  changes_.Queue([widget, change = std::move(change)] { change(*widget); });
}

void QtDialog::ShowControl(int id, bool shown) {
  {
    auto lock = changes_.Lock();
    QueueFor(id, [shown](QWidget& widget) { widget.setVisible(shown); });
  }
  changes_.Deliver();
}

void QtDialog::SetControlText(int id, std::string_view text) {
  {
    auto lock = changes_.Lock();
    texts_[id] = std::string(text);
    QueueFor(id, [shown = WithPlainLineEnds(text)](QWidget& widget) {
      if (auto* label = qobject_cast<QLabel*>(&widget)) {
        label->setText(shown);
      } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
        button->setText(shown);
      } else if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
        edit->setText(shown);
      } else if (auto* box = qobject_cast<QPlainTextEdit*>(&widget)) {
        box->setPlainText(shown);
      }
    });
  }
  changes_.Deliver();
}

std::string QtDialog::ControlText(int id) const {
  auto lock = changes_.Lock();
  auto found = texts_.find(id);
  return found == texts_.end() ? std::string() : found->second;
}

void QtDialog::SetControlChecked(int id, bool checked) {
  {
    auto lock = changes_.Lock();
    checked_[id] = checked;
    QueueFor(id, [checked](QWidget& widget) {
      if (auto* box = qobject_cast<QCheckBox*>(&widget)) box->setChecked(checked);
    });
  }
  changes_.Deliver();
}

bool QtDialog::ControlChecked(int id) const {
  auto lock = changes_.Lock();
  auto found = checked_.find(id);
  return found != checked_.end() && found->second;
}

void QtDialog::EnableControl(int id, bool enabled) {
  {
    auto lock = changes_.Lock();
    QueueFor(id, [enabled](QWidget& widget) { widget.setEnabled(enabled); });
  }
  changes_.Deliver();
}

void QtDialog::SetControlWidth(int id, int width) {
  {
    auto lock = changes_.Lock();
    auto rect = rects_.find(id);
    if (rect == rects_.end()) return;
    rect->second.width = width;
    QueueFor(id, [pixels = ToPixels(units_, rect->second)](QWidget& widget) {
      widget.setGeometry(pixels);
    });
  }
  changes_.Deliver();
}

void QtDialog::Refresh() {
  changes_.PostRedraw([this] {
    if (events_.refreshed) events_.refreshed();
    update();
  });
}

void QtDialog::HideWindow() {
  changes_.Post([this] { hide(); });
}

void QtDialog::ShowWindowInFront() {
  changes_.Post([this] {
    showNormal();
    raise();
    activateWindow();
  });
}

MessageAnswer QtDialog::Ask(const Message& message) {
  QMessageBox box(ToQtIcon(message.icon), ToQString(message.caption), ToQString(message.text),
                  ToQtButtons(message.buttons), isVisible() ? this : nullptr);
  switch (box.exec()) {
    case QMessageBox::Ok:
      return MessageAnswer::kOk;
    case QMessageBox::Cancel:
      return MessageAnswer::kCancel;
    case QMessageBox::Yes:
      return MessageAnswer::kYes;
    case QMessageBox::No:
      return MessageAnswer::kNo;
    default:
      return UnansweredMessage(message.buttons);
  }
}

void QtDialog::closeEvent(QCloseEvent* event) {
  // The logic decides whether the window hides or the helper ends.
  event->ignore();
  if (events_.closeBox) events_.closeBox();
}

void QtDialog::reject() {
  if (events_.command) events_.command(kCancelCommand);
}

}  // namespace vo
