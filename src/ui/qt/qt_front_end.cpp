#include "ui/qt/qt_front_end.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <thread>

#include "app/instance_requests.h"
#include "platform/posix/instance_channel.h"
#include "ui/qt/pictures.h"
#include "ui/qt/qt_dialog.h"

namespace vo {

namespace {

// How often the loop looks at the stop conditions that come from outside Qt, and how long the
// channel's thread waits for a request before it looks whether to end.
constexpr std::chrono::milliseconds kLookInterval{200};

}  // namespace

QtFrontEnd::QtFrontEnd(int& argc, char** argv, HelperState& state, const DesktopServices& services)
    : state_(state), application_(std::make_unique<QApplication>(argc, argv)) {
  QApplication::setApplicationName(QStringLiteral("vuvarer-ovozed"));
  // No display name: Qt would append it to every window title, and the configuration window's
  // title is the one its table gives, as the user and a desktop's window list look for it.
  QApplication::setDesktopFileName(QStringLiteral("vuvarer-ovozed"));
  QApplication::setWindowIcon(PictureIcon(kEmblemPicture));
  // A hidden window, a closed message or pairing window does not end the helper: only a quit does.
  QApplication::setQuitOnLastWindowClosed(false);
  window_ = std::make_unique<QtConfigWindow>(state, services, [this] {
    // Also asked while the window is being destroyed, when the loop never ran.
    if (window_) window_->ClosePairingWindow();
    QCoreApplication::exit(0);
  });
}

QtFrontEnd::~QtFrontEnd() {
  window_.reset();
  application_.reset();
}

void QtFrontEnd::Run(InstanceChannelServer* channel, const std::atomic<bool>& stopRequested) {
  std::atomic<bool> channelEnds{false};
  std::atomic<bool> quitAsked{false};
  std::thread requests;
  if (channel) {
    requests = std::thread([&] {
      FrontEndRequests frontEnd{
          .quit =
              [&] {
                quitAsked = true;
                window_->Post([this] { window_->KillRequested(); });
              },
          .server = [] {},
          .show = [this] { window_->Post([this] { window_->ShowRequested(); }); },
      };
      while (!channelEnds) {
        channel->ServeOne(kLookInterval, [&](const std::string& request) {
          std::string text = AnswerInstanceRequest(state_, request, frontEnd);
          return InstanceAnswer{std::move(text), quitAsked.load()};
        });
      }
    });
  }
  QTimer stopWatch;
  QObject::connect(&stopWatch, &QTimer::timeout, [&] {
    if (stopRequested || state_.serverFailed) {
      window_->ClosePairingWindow();
      QCoreApplication::exit(0);
    }
  });
  stopWatch.start(kLookInterval);
  if (state_.windowMayShow) window_->ShowRequested();
  QApplication::exec();
  stopWatch.stop();
  window_->Ended();
  channelEnds = true;
  if (requests.joinable()) requests.join();
}

void ShowStartProblem(int& argc, char** argv, std::string_view caption, std::string_view text) {
  std::unique_ptr<QApplication> application;
  if (!QCoreApplication::instance()) application = std::make_unique<QApplication>(argc, argv);
  QMessageBox box(QMessageBox::Critical,
                  QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                  QMessageBox::Ok);
  box.exec();
}

}  // namespace vo
