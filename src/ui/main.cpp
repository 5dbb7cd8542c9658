#include "platform/Dialogs.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QIcon>
#include <exception>

using namespace nuv;

namespace {

MainSettings installedSettings()
{
    MainSettings settings;
    // The environment may point a developer's build at another feed server.
    const QString feedOverride = qEnvironmentVariable("NUV_FEED_URL");
    settings.feedUrl = feedOverride.isEmpty() ? QStringLiteral(NUV_FEED_URL) : feedOverride;
    settings.homepage = QStringLiteral(NUV_HOMEPAGE);
    settings.homepageSearch = QString::fromUtf8(NUV_HOMEPAGE_SEARCH);
    settings.desktopId = QStringLiteral(NUV_DESKTOP_ID);
    return settings;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(NUV_DESKTOP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(NUV_DESKTOP_ID)));
    try {
        MainWindow window(installedSettings());
        window.show();
        app.exec();
    } catch (const std::exception& e) {
        Dialogs::showException(QString::fromUtf8(e.what()));
    } catch (...) {
        Dialogs::showException(QString());
    }
    return 0;
}
