// SPDX-License-Identifier: GPL-3.0-or-later

// An address with a user and password in it: the password is sent with every request, and never
// shown or published.
#include "FeedServer.h"
#include "core/Error.h"
#include "support/Controls.h"
#include "support/DialogScript.h"
#include "support/PrivateBus.h"
#include "ui/FeedTextView.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QComboBox>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace nuv;

namespace {

// Runs a window on a feed whose address carries a user and password, then looks for the password
// wherever a user or another program could read it. The fixture puts the same credentials in the
// feed address and in both enclosure addresses, and gives the window a private D-Bus bus to
// publish on. The test gathers window, accessibility, metadata, dialog and exception texts into
// one list and searches them together. It then reads the server's request log to prove that the
// credentials were still sent.
constexpr auto kPassword = "s3cr3t-pw";

// Every text assistive technology can read from `object` and the objects below it.
void collectAccessibleTexts(QAccessibleInterface* object, QStringList& texts)
{
    // A child may have no accessible interface; the null check also lets the caller pass a query's
    // result straight in.
    if (!object)
        return;
    for (const QAccessible::Text kind :
         {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help, QAccessible::Accelerator})
        texts << object->text(kind);
    if (QAccessibleTextInterface* text = object->textInterface())
        texts << text->text(0, text->characterCount());
    for (int i = 0; i < object->childCount(); ++i)
        collectAccessibleTexts(object->child(i), texts);
}

// Writes one key=value line for each entry, joining the value's text and list forms because a
// variant may hold either. A plain string also converts to a list of one and so appears twice,
// which does no harm to the substring searches made on the result.
QString metadataText(const QVariantMap& metadata)
{
    QStringList values;
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        values << it.key() + "=" + it.value().toString() + it.value().toStringList().join(',');
    return values.join('\n');
}

class Credentials : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so nothing goes on without a
        // bus.
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        server.start();
        const std::string base =
            "http://listener:" + std::string(kPassword) + "@127.0.0.1:" + std::to_string(server.port());
        // Two episodes: the first points at a file the server lacks, so that its check fails and
        // raises a message; the second points at real audio.
        server.setBody("/rss/1.xml", "<rss><channel><item><title>Gone</title><enclosure url='" + base +
                                         "/missing.wav'/></item><item><title>Tone</title><enclosure url='" + base +
                                         "/audio/1.wav'/></item></channel></rss>");
        settings.feedUrl = QString::fromStdString(base + "/rss/1.xml");
        settings.audioOutput = "null";
        settings.desktopId = "org.nuv.NUV";
        settings.timeouts = {std::chrono::seconds(5), std::chrono::seconds(5)};
    }

    // Asks for the property over a separate client connection, as another program would.
    QVariantMap Metadata()
    {
        QDBusConnection client = bus.client();
        QDBusMessage message = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.nuv", "/org/mpris/MediaPlayer2",
                                                              "org.freedesktop.DBus.Properties", "Get");
        message.setArguments({QString("org.mpris.MediaPlayer2.Player"), QString("Metadata")});
        QDBusPendingCall pending = client.asyncCall(message);
        // Waiting this way keeps the thread's event loop turning, so that objects living in this
        // thread can answer; a blocking call would stop it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 15'000)) << "no answer";
        // Properties.Get wraps its answer in a variant, which is unwrapped before the map is read.
        // With no reply arguments, value(0) is an invalid variant and the map comes out empty.
        return qdbus_cast<QVariantMap>(pending.reply().arguments().value(0).value<QDBusVariant>().variant());
    }

    PrivateBus bus;
    tools::FeedServer server;
    MainSettings settings;
};

TEST_F(Credentials, ThePasswordIsSentButNeverShownOrPublished)
{
    MainWindow window(settings);
    window.show();
    auto* episodes = control<QComboBox>(window, "episodeList");
    auto* select = control<QPushButton>(window, "selectButton");
    QStringList shown;
    DialogScript dialogs;
    // One more answer than the two boxes expected, so an unexpected third one shows up in the
    // count below.
    dialogs.press(QMessageBox::Ok).press(QMessageBox::Ok).press(QMessageBox::Ok);

    episodes->setCurrentIndex(0);  // its check fails, and says which address
    select->click();
    episodes->setCurrentIndex(1);  // opens
    select->click();
    // Gathered while the second episode is open, when the caption and metadata describe a real
    // address.
    shown << window.windowTitle() << metadataText(Metadata()) << control<FeedTextView>(window, "feedText")->text();
    collectAccessibleTexts(QAccessible::queryAccessibleInterface(&window), shown);
    // The feed is broken only now, since the window above had to load it first. Both the reload
    // and the second window then get status 500.
    server.misbehave("/rss/1.xml", {.status = 500});
    control<QPushButton>(window, "reloadButton")->click();
    try {
        MainWindow failing(settings);  // as at start-up
        ADD_FAILURE() << "the feed loaded";
    } catch (const Error& e) {
        shown << QString::fromUtf8(e.what());
    }

    // Fatal, because the checks below index both boxes.
    ASSERT_EQ(dialogs.seen().size(), 2u) << dialogs.texts().join(" | ").toStdString();
    for (const DialogScript::Seen& box : dialogs.seen())
        shown << box.caption << box.text << box.details;
    // The user name stays visible in messages and just the password is dropped, while the
    // published metadata checked below loses both.
    EXPECT_TRUE(dialogs.seen()[0].text.contains("http://listener@127.0.0.1:")) << dialogs.seen()[0].text.toStdString();
    EXPECT_TRUE(dialogs.seen()[1].text.startsWith("Cannot load the episode list from http://listener@127.0.0.1:"));
    EXPECT_TRUE(metadataText(Metadata()).contains("xesam:url=http://127.0.0.1:"))
        << metadataText(Metadata()).toStdString();
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains(kPassword)) << text.toStdString();

    // HTTP Basic authentication sends "user:password" in Base64, so the log is searched for that
    // form rather than for the plain password.
    const std::string credentials = "Basic " + QByteArray("listener:").append(kPassword).toBase64().toStdString();
    int sentWithCredentials = 0;
    for (const auto& request : server.requests()) {
        const auto authorization = request.headers.find("authorization");
        // Adds 1 for a request whose header matches exactly and 0 otherwise; a request without the
        // header is not an error here.
        sentWithCredentials += authorization != request.headers.end() && authorization->second == credentials;
    }
    // A lower bound, as the second window's own load of the feed comes on top of these four.
    EXPECT_GE(sentWithCredentials, 4) << "the feed, the two checks and the reload send the credentials";
}

}  // namespace
