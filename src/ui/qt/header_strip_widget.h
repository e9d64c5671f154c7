#pragma once
// The pairing window's header strip: draws the picture that the window logic computes from the
// desktop's colours, the strip's size and the current page, and hands left-button releases back.
#include <QWidget>
#include <functional>

namespace vo {

class HeaderStripWidget : public QWidget {
 public:
  HeaderStripWidget(QWidget* parent, std::function<int()> page,
                    std::function<void(int x, int y, int width, int height)> clicked);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<int()> page_;
  std::function<void(int, int, int, int)> clicked_;
};

}  // namespace vo
