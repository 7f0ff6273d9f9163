// Replays every stored fuzz input, the seeds under fuzz/corpus/<target>/ and the inputs that once
// broke a rule or crashed under fuzz/crashes/<target>/, through the same entry functions the
// fuzzers run (built here with the normal compiler), and keeps the faults they found as tests.

#include "FuzzTargets.h"
#include "QtPrinters.h"
#include "converter/MyShell.h"
#include "mainwindow/SiteModule.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPlainTextEdit>
#include <QStringList>
#include <gtest/gtest.h>

namespace {
QString FuzzFolder() {
    return QDir::cleanPath(QStringLiteral(TRELVIX_TEST_DATA_DIR "/../../fuzz"));
}

QStringList FilesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

class FuzzCorpusTest : public ::testing::TestWithParam<FuzzTargets::Target> {
protected:
    void TearDown() override { FuzzTargets::SetViolationHandler(nullptr); }
};

TEST_P(FuzzCorpusTest, EveryStoredInputKeepsTheRules) {
    const FuzzTargets::Target& target = GetParam();
    const QString name = QString::fromUtf8(target.name);
    const QStringList seeds = FilesUnder(FuzzFolder() + QStringLiteral("/corpus/") + name);
    ASSERT_FALSE(seeds.isEmpty()) << "no seeds for " << target.name;
    const QStringList inputs =
        seeds + FilesUnder(FuzzFolder() + QStringLiteral("/crashes/") + name);

    QString current;
    FuzzTargets::SetViolationHandler([&](const QString& rule) {
        ADD_FAILURE() << current.toStdString() << ": " << rule.toStdString();
    });
    for (const QString& path : inputs) {
        current = path;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(
            target.run(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())),
            0)
            << path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusTest, ::testing::ValuesIn(FuzzTargets::All()),
                         [](const auto& info) { return std::string(info.param.name); });

// Found by fuzzing: a read that ended inside a UTF-8 sequence that the next read broke made
// the log lose the character after it (a line break there joined two lines).
class FeedShell : public MyShell {
public:
    using MyShell::HandleOutput;
};

struct ReadsCase {
    const char* name;
    std::vector<QByteArray> reads;
    const char* log; // UTF-8
};

void PrintTo(const ReadsCase& c, std::ostream* os) {
    *os << c.name;
}

class BrokenUtf8Test : public ::testing::TestWithParam<ReadsCase> {};

TEST_P(BrokenUtf8Test, NothingAfterABrokenSequenceIsLost) {
    QPlainTextEdit log;
    FeedShell shell;
    shell.Log = &log;
    QByteArray whole;
    for (const QByteArray& read : GetParam().reads) {
        shell.HandleOutput(read);
        whole += read;
    }
    EXPECT_EQ(log.toPlainText(), QString::fromUtf8(GetParam().log));

    QPlainTextEdit oneRead;
    FeedShell other;
    other.Log = &oneRead;
    other.HandleOutput(whole);
    EXPECT_EQ(log.toPlainText(), oneRead.toPlainText());
}

INSTANTIATE_TEST_SUITE_P(
    Reads, BrokenUtf8Test,
    ::testing::Values(
        ReadsCase{"LeadByteThenLetter", {"a\xef", "m(\n"}, "a\xEF\xBF\xBDm(\n"},
        ReadsCase{"TwoOfThreeThenLineBreak",
                  {"caf\xe2\x82", "\n  Duration: 00:00:04.00\n"},
                  "caf\xEF\xBF\xBD\xEF\xBF\xBD\n  Duration: 00:00:04.00\n"},
        ReadsCase{"EmptyReadBetween", {"x\xc3", "", "\n"}, "x\xEF\xBF\xBD\n"},
        ReadsCase{"WholeSequenceAcrossReads", {"caf\xc3", "\xa9\n"}, "caf\xC3\xA9\n"},
        ReadsCase{"FourByteAcrossThreeReads", {"\xf0\x9f", "\x98", "\x80!"}, "\xF0\x9F\x98\x80!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BrokenUtf8DurationTest, DurationLineAfterABrokenSequenceIsRead) {
    QPlainTextEdit log;
    FeedShell shell;
    shell.Log = &log;
    shell.HandleOutput("title: caf\xe9");
    shell.HandleOutput("\n  Duration: 00:12:34.56, start: 0.0\n");
    EXPECT_DOUBLE_EQ(shell.Duration, 754.56);
}

// Found by fuzzing: a stream line with a control character was taken as the stream URL
// unchanged; a NUL in it would have cut the converter's argument short.
TEST(StreamLineControlCharacterTest, IsRefused) {
    const QString playlist = QStringLiteral("http://127.0.0.1:8080/video/master.m3u8");
    for (const QString& line :
         {QStringLiteral("http://h/a.m3u8\x0e"), QStringLiteral("http://h/a\tb.m3u8"),
          QString(QStringLiteral("http://h/a")) + QChar(0) + "b", QStringLiteral("http://h/\x7f"),
          QStringLiteral("x\x1b/y.m3u8")})
        EXPECT_EQ(SiteModule::UsableStreamURL(line, playlist), QString()) << line.toStdString();
    EXPECT_EQ(SiteModule::UsableStreamURL(QStringLiteral("http://h/a.m3u8"), playlist),
              QStringLiteral("http://h/a.m3u8"));
}
} // namespace
