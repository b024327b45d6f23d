// The log file and message handler. Opening the log turns the process's standard error into
// the file, so every case that opens it runs in a child process (gtest death tests) and the
// test reads the file the child left behind.
#include "foundation/message_output.h"
#include "tests/support/temp_folder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace {

// The child process writes the log and the parent reads it back, with the temporary folder as the
// link between them. Checks on the log text therefore belong after the child has ended.
class MessageOutput : public testing::Test {
protected:
    QString CommonFolder() const { return m_folder.FilePath(QStringLiteral("common")); }
    QString LogFolder() const { return CommonFolder() + QStringLiteral("/Varnic Roriroreda"); }

    // Finds the file through the same path function the tests use for the log. The marker text
    // keeps a missing file apart from an empty one when a comparison fails.
    static QString LogText(const QString& name = QStringLiteral("Lumetra"))
    {
        QFile file(ZMessageOutput::GetLogFilePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("<no log file>");
        return QString::fromUtf8(file.readAll());
    }

    // Runs `body` in a child process that ends normally afterwards.
    static void InChild(const std::function<void()>& body)
    {
        // std::_Exit ends the child without running destructors or exit handlers, so its copy of
        // the fixture is not torn down while the parent still needs the folder. The empty pattern
        // accepts whatever is on standard error.
        EXPECT_EXIT(
            {
                body();
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "");
    }

    // Reports failure through exit code 3, because a gtest assertion that fails in the child would
    // not reach the parent. InChild expects 0 and so fails.
    static void OpenOrFail(const QString& name = QStringLiteral("Lumetra"))
    {
        if (!ZMessageOutput::Open(name))
            std::_Exit(3);
    }

private:
    TestSupport::TempFolder m_folder;
};

} // namespace

TEST_F(MessageOutput, LogFileLivesInTheVendorFolderOfTheCommonDataFolder)
{
    EXPECT_EQ(ZMessageOutput::GetLogFilePath(QStringLiteral("Lumetra")),
              QDir::toNativeSeparators(LogFolder() + QStringLiteral("/Lumetra.log")));
}

TEST_F(MessageOutput, EachMessageIsOneLineWithItsTypePrefix)
{
    ASSERT_FALSE(QDir(LogFolder()).exists()) << "Open must create the folder itself";
    InChild([] {
        OpenOrFail();
        qDebug().noquote() << "first";
        qInfo("second");
        qWarning("third");
        qCritical("fourth");
        qDebug().noquote() << "value %1 kept";
        std::fputs("raw standard error\n", stderr);
    });
    // "Info:  " has two spaces to be as wide as "Debug: ". The %1 must come through untouched, and
    // the last line has no prefix because it was written straight to the redirected standard
    // error.
    EXPECT_EQ(LogText(), QStringLiteral("Debug: first\n"
                                        "Info:  second\n"
                                        "Warning: third\n"
                                        "Critical: fourth\n"
                                        "Debug: value %1 kept\n"
                                        "raw standard error\n"));
}

TEST_F(MessageOutput, FatalMessageIsWrittenThenTheProcessAborts)
{
    // Any abnormal end satisfies this, even exit code 3 from OpenOrFail. The comparison below is
    // what proves that the log was opened and the fatal message written.
    EXPECT_DEATH(
        {
            OpenOrFail();
            qDebug().noquote() << "before";
            qFatal("bad %s", "thing");
        },
        "");
    EXPECT_EQ(LogText(), QStringLiteral("Debug: before\nFatal: bad thing\n"));
}

TEST_F(MessageOutput, EveryOpenStartsTheFileAfresh)
{
    InChild([] {
        OpenOrFail();
        qDebug().noquote() << "first run";
    });
    ASSERT_EQ(LogText(), QStringLiteral("Debug: first run\n"));

    // Opens twice in one process: both the first child's text and the line written before the
    // reopening must be gone.
    InChild([] {
        OpenOrFail();
        qDebug().noquote() << "second run, before reopening";
        OpenOrFail();
        qDebug().noquote() << "second run";
    });
    EXPECT_EQ(LogText(), QStringLiteral("Debug: second run\n"));
}

TEST_F(MessageOutput, NameOutsideLatin1IsEncodedForTheFileSystem)
{
    // Letters that Latin-1 cannot hold, used for the file name; the message adds one of them to
    // check that the contents are UTF-8.
    const QString name = QString::fromUtf8("\xD0\x9B\xD1\x83\xD0\xBC\xCE\xA9");
    InChild([name] {
        OpenOrFail(name);
        qDebug().noquote() << QString::fromUtf8("\xCE\xA9 nm");
    });
    EXPECT_EQ(LogText(name), QString::fromUtf8("Debug: \xCE\xA9 nm\n"));
}

TEST_F(MessageOutput, LogThatCannotBeOpenedLeavesStandardErrorAndTheDefaultHandler)
{
    struct Case {
        const char* name;
        QString blocker; // a plain file where a folder or the log must go
    };
    // In the first case a plain file takes the folder's place. In the second, creating the parent
    // of "Lumetra.log/x" makes Lumetra.log itself a folder.
    const Case cases[] = {
        {"log folder is a file", LogFolder()},
        {"log file is a folder", LogFolder() + QStringLiteral("/Lumetra.log/x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both removals are needed: the first clears a folder, the second the plain file that the
        // first case leaves at the same path.
        QDir(LogFolder()).removeRecursively();
        QFile::remove(LogFolder());
        QDir().mkpath(QFileInfo(c.blocker).absolutePath());
        QFile blocker(c.blocker);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        // Code 1 means Open claimed success and code 2 that the handler was installed anyway;
        // qInstallMessageHandler returns the previous handler, which is how the child finds out.
        // The pattern then shows that standard error was not redirected.
        EXPECT_EXIT(
            {
                if (ZMessageOutput::Open(QStringLiteral("Lumetra")))
                    std::_Exit(1);
                const QtMessageHandler current = qInstallMessageHandler(nullptr);
                if (current == &ZMessageOutput::MessageHandler)
                    std::_Exit(2);
                std::fputs("still on standard error\n", stderr);
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "still on standard error");
    }
}

TEST_F(MessageOutput, OverlongMessageIsCutToTheLineLimit)
{
    // The limit covers the whole line: 7 units of prefix, room units of text and 1 for the line
    // end.
    const int room = ZMessageOutput::kMaxLineUnits - 7 - 1;       // "Debug: " and the line end
    const QString smiley = QString::fromUtf8("\xF0\x9F\x98\x80"); // a surrogate pair
    struct Case {
        const char* name;
        QString message;
        QString kept;
    };
    // A surrogate pair takes two units and must not be split. After room - 1 letters one unit is
    // left, so the pair is dropped and the line ends one unit short; after room - 2 letters it
    // fits exactly. The plain text must be at least room units long, which holds while
    // kMaxLineUnits is at most 10008.
    const Case cases[] = {
        {"plain", QString(10000, QLatin1Char('x')), QString(room, QLatin1Char('x'))},
        {"pair across the limit", QString(room - 1, QLatin1Char('y')) + smiley + "tail",
         QString(room - 1, QLatin1Char('y'))},
        {"pair just inside", QString(room - 2, QLatin1Char('z')) + smiley + "tail",
         QString(room - 2, QLatin1Char('z')) + smiley},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = c.message;
        InChild([message] {
            OpenOrFail();
            qDebug().noquote() << message;
            qDebug().noquote() << "next";
        });
        // The second message shows that a cut line still gets its line end.
        EXPECT_EQ(LogText(), "Debug: " + c.kept + "\nDebug: next\n");
    }
}

TEST_F(MessageOutput, ConcurrentWritersNeverMixWithinALine)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    const QString payload(300, QLatin1Char('#'));
    // Thread and line number make every text unique, and the long payload gives interleaved writes
    // a chance to show.
    auto lineText = [&payload](int thread, int line) {
        return QStringLiteral("thread %1 line %2 ").arg(thread).arg(line) + payload;
    };
    InChild([&] {
        OpenOrFail();
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            // t is copied because the loop goes on changing it; lineText may be a reference since
            // the threads are joined before it goes away.
            writers.emplace_back([t, &lineText] {
                for (int i = 0; i < kLines; ++i)
                    qDebug().noquote() << lineText(t, i);
            });
        }
        // Without the joins the child could exit while lines are still being written.
        for (std::thread& writer : writers)
            writer.join();
    });

    QStringList lines = LogText().split(QLatin1Char('\n'));
    // Splitting text that ends with a line end leaves one empty last piece, which is taken off
    // before counting.
    ASSERT_EQ(lines.takeLast(), QString()) << "the log ends with a line end";
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // Threads may finish in any order, so the lines are compared as sets. Together with the count
    // of 8 * 200 = 1600 this also rules out duplicates, which a set alone would hide.
    std::set<QString> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i)
            expected.insert("Debug: " + lineText(t, i));
    EXPECT_EQ(std::set<QString>(lines.begin(), lines.end()), expected);
}
