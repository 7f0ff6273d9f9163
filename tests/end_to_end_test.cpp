// A whole download with the real ffmpeg: the loopback site serves a master playlist with three
// variants whose 1280x720 stream was made by ffmpeg; the window's button does the rest.

#include "HlsStream.h"
#include "QtPrinters.h"
#include "TestEnvironment.h"
#include "TestSite.h"
#include "WindowFixture.h"
#include "platform/ProgressBar.h"
#include "platform/Shell.h"
#include "settings/Pref.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

namespace {
class EndToEndTest : public WindowFixture {
protected:
    void SetUp() override {
        // The skip comes before the base SetUp, so no window is opened when ffmpeg is missing.
        if (HlsStream::Ffmpeg().isEmpty() || HlsStream::Ffprobe().isEmpty())
            GTEST_SKIP() << "ffmpeg is not installed (./test.sh installs it)";
        WindowFixture::SetUp();
        folder = TestEnvironment::FreshFolder(QStringLiteral("e2e"));
        // The stream is 4 seconds long, which the ProbeDuration checks below expect.
        ASSERT_TRUE(HlsStream::Make(QDir(folder).filePath(QStringLiteral("hls")), 4));
        site.ServeFolder(QStringLiteral("/hls/"), QDir(folder).filePath(QStringLiteral("hls")));
        // Of the three variants, only the 720p entry is a full URL into the served folder. The
        // 1080p one is never requested, which the checks after the download confirm.
        site.SetPlaylist("#EXTM3U\n"
                         "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=640x360\n"
                         "360p.m3u8\n"
                         "#EXT-X-STREAM-INF:BANDWIDTH=1500000,RESOLUTION=1280x720\n" +
                         site.URL(QStringLiteral("/hls/720p.m3u8")).toUtf8() +
                         "\n"
                         "#EXT-X-STREAM-INF:BANDWIDTH=4000000,RESOLUTION=1920x1080\n"
                         "1080p.m3u8\n");
        OpenWindow();
        window->SiteHost = site.Host();
    }

    // Presses the button and waits for the run to end in the window and for the file to open.
    void Download(const QString& output) {
        ui.launched.clear();
        window->iPassword()->setText(QStringLiteral("secret"));
        window->iUsername()->setText(QStringLiteral("alice"));
        window->iToolPath()->setText(HlsStream::Ffmpeg());
        window->iSavePath()->setText(output);
        QTest::mouseClick(window->StartButton(), Qt::LeftButton);
        ASSERT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
        EXPECT_EQ(Info()->text(), QStringLiteral("Downloading..."));
        // Real ffmpeg can take a while, so the wait for the end of the run allows up to 120000 ms.
        ASSERT_TRUE(WaitFor([&] { return Info()->text() == QLatin1String("Fertig."); }, 120000));
        ASSERT_TRUE(WaitFor([&] { return !ui.launched.isEmpty(); }));
    }

    TestSite site;
    QString folder;
};

TEST_F(EndToEndTest, DownloadsTheStreamIntoAnMp4ThatOpens) {
    const QString output = QDir(folder).filePath(QStringLiteral("trelvix.mp4"));
    Download(output);

    EXPECT_EQ(ui.launched, QStringList({output}));
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_NEAR(HlsStream::ProbeDuration(output), 4.0, 0.5);
    // At the end the bar stands exactly at its maximum.
    EXPECT_EQ(window->bar()->Value(), window->bar()->Maximum());
    EXPECT_TRUE(window->StartButton()->isEnabled());
    EXPECT_TRUE(window->Log()->toPlainText().contains(QStringLiteral("Duration:")));
    EXPECT_TRUE(site.Faults().isEmpty()) << site.Faults().join('|').toStdString();
    // ffmpeg fetched the 720p variant only.
    EXPECT_FALSE(site.RequestsTo(QStringLiteral("/hls/720p.m3u8")).empty());
    EXPECT_TRUE(site.RequestsTo(QStringLiteral("/hls/1080p.m3u8")).empty());

    // The four fields are in the settings file.
    Pref::ResetForTesting();
    Pref::Init();
    EXPECT_EQ(Pref::Value(QStringLiteral("Username")), QStringLiteral("alice"));
    EXPECT_EQ(Pref::Value(QStringLiteral("Password")), QStringLiteral("secret"));
    EXPECT_EQ(Pref::Value(QStringLiteral("ToolPath")), HlsStream::Ffmpeg());
    EXPECT_EQ(Pref::Value(QStringLiteral("SavePath")), output);
}

TEST_F(EndToEndTest, SecondRunToTheSamePathPutsTheFirstFileInTheTrash) {
    const QString output = QDir(folder).filePath(QStringLiteral("again.mp4"));
    // This run puts nothing in the Trash. The second run to the same name then moves this file
    // there.
    Download(output);
    QFile first(output);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray firstBytes = first.readAll();
    first.close();

    Download(output);
    EXPECT_NEAR(HlsStream::ProbeDuration(output), 4.0, 0.5);
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QStringLiteral("/Trash");
    QFile trashed(trash + QStringLiteral("/files/again.mp4"));
    ASSERT_TRUE(trashed.open(QIODevice::ReadOnly));
    // Equal bytes show the trashed file is the first run's output. The .trashinfo entry under info
    // is the record the freedesktop Trash layout keeps next to each file.
    EXPECT_EQ(trashed.readAll(), firstBytes);
    EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/info/again.mp4.trashinfo")));
}
} // namespace
