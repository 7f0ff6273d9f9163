// The test main shared by every test executable: a private home folder, the offscreen
// platform, one QApplication, and a recording user interface so that nothing ever waits for
// a person.

#include "RecordingUserInterface.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/trelvix-test-home-XXXXXX"));
    if (!home.isValid())
        return 2;
    TestEnvironment::UsePrivateHome(home.path());
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    RecordingUserInterface quiet;
    ScopedUserInterface installed(quiet);
    return RUN_ALL_TESTS();
}
