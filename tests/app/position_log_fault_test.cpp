// The position log in the real window when the disk stops taking data, and when its file or
// folder goes away.

#include <sys/resource.h>

#include <filesystem>

#include "platform/stop_signals.h"
#include "tests/app/window_fixture.h"

namespace retrosig::test {
namespace {

// Files of this process may hold at most `bytes` while it lives (ulimit -f): the OS takes
// what fits, then refuses with EFBIG, as a full disk refuses with ENOSPC. It counts for every
// file the process writes, the trace's too.
class SizeLimit {
public:
    explicit SizeLimit(rlim_t bytes) {
        TurnWriteSignalsIntoErrors();  // as the tool does first thing
        ::getrlimit(RLIMIT_FSIZE, &before_);
        rlimit lowered = before_;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    ~SizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before_); }
    SizeLimit(const SizeLimit&) = delete;
    SizeLimit& operator=(const SizeLimit&) = delete;

private:
    rlimit before_{};
};

QString Position(int x, int y) {
    return QString::fromUtf8("Position Horizontale X = : %1\r\nPosition Verticale Y = : %2")
        .arg(x)
        .arg(y);
}

const QString kCaughtUp = QString::fromUtf8(
    "Fichier \"temp.txt\" : écriture rétablie, les positions en attente sont écrites");
constexpr int kCeilingMs = 5000;  // the window retries every 0.5 s

using WindowPositionLog = WindowTest;

TEST_F(WindowPositionLog, TheDiskRefusesThenTakesDataAgain) {
    MainWindow& window = StartWindow();
    {
        const SizeLimit limit(8);  // "0,0\r\n" and 3 bytes: the next record is cut
        ClickAt({50, 60});
        ClickAt({61, 70});
        EXPECT_EQ(window.StatusText(),
                  Position(61, 70) +
                      QString::fromUtf8("\r\nFichier \"temp.txt\" : écriture impossible (taille "
                                        "maximale de fichier atteinte) ; 2 positions en attente, "
                                        "écrites dès que possible"));
        EXPECT_EQ(ReadFile("temp.txt"), "0,0\r\n50,");
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.StatusText() == kCaughtUp; }, kCeilingMs))
        << window.StatusText().toStdString();
    EXPECT_EQ(ReadFile("temp.txt"), "0,0\r\n50,60\r\n61,70\r\n");
    ClickAt({72, 80});
    EXPECT_EQ(window.StatusText(), Position(72, 80));
    EXPECT_EQ(ReadFile("temp.txt"), "0,0\r\n50,60\r\n61,70\r\n72,80\r\n");
}

TEST_F(WindowPositionLog, AnOriginRefusedAtStartUpStillComesFirst) {
    {
        const SizeLimit limit(0);
        MainWindow& window = StartWindow();
        // One start-up problem among others: the limit also keeps the ports' lock files out.
        EXPECT_TRUE(window.StatusText().split("\r\n").contains(QString::fromUtf8(
            "Fichier \"temp.txt\" : écriture impossible (taille maximale de fichier atteinte) ; "
            "1 position en attente, écrite dès que possible")))
            << window.StatusText().toStdString();
        ClickAt({50, 60});
        EXPECT_EQ(ReadFile("temp.txt"), "");
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->StatusText() == kCaughtUp; }, kCeilingMs))
        << window_->StatusText().toStdString();
    EXPECT_EQ(ReadFile("temp.txt"), "0,0\r\n50,60\r\n");
}

struct Gone {
    const char* name;
    bool folder;
    const char* notice;
};

void PrintTo(const Gone& row, std::ostream* out) { *out << row.name; }

class GoneLog : public WindowTest, public ::testing::WithParamInterface<Gone> {};

TEST_P(GoneLog, IsToldAtOnceAndUnderEachClick) {
    const Gone& gone = GetParam();
    MainWindow& window = StartWindow();
    ClickAt({50, 60});
    if (gone.folder) {
        std::filesystem::remove_all(dir_);
    } else {
        std::filesystem::remove("temp.txt");
    }
    const QString notice = QString::fromUtf8(gone.notice);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.StatusText() == notice; }, kCeilingMs))
        << window.StatusText().toStdString();
    ClickAt({61, 70});
    EXPECT_EQ(window.StatusText(), Position(61, 70) + "\r\n" + notice);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "temp.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, GoneLog,
    ::testing::Values(
        Gone{"FileRemoved", false,
             "Fichier \"temp.txt\" supprimé : les positions ne sont plus enregistrées"},
        Gone{"FolderDeleted", true,
             "Dossier de \"temp.txt\" supprimé : les positions ne sont plus enregistrées"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowPositionLog, RecordsStillWaitingAtCloseAreCounted) {
    MainWindow& window = StartWindow();
    {
        const SizeLimit limit(5);
        ClickAt({50, 60});
        ClickAt({61, 70});
        // Gone before the disk takes data again: the two never reach a file.
        std::filesystem::remove("temp.txt");
    }
    window.close();
    EXPECT_NE(TraceText().find("error: Fichier \"temp.txt\" : 2 positions n'ont pas pu être "
                               "écrites avant la fermeture"),
              std::string::npos)
        << TraceText();
}

}  // namespace
}  // namespace retrosig::test
